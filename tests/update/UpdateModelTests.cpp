// The update model with its world replaced: the daily check, quiet and loud failures, and installing.
#include "UpdateFixture.h"

#include "platform/UserDefaults.h"
#include "update/UpdateModel.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ostrilan;
using Kind = UpdateModel::State::Kind;

namespace {

// Drives a future to its end by pumping this thread's event loop. A blocking wait would keep work
// posted to this thread from running, so a future that depends on such work would never finish.
// There is no timeout: a future that never completes hangs the test.
void wait(QFuture<void> future) {
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more pass delivers events posted around the moment the future finished, so the
    // assertions that follow see their effects.
    QCoreApplication::processEvents();
}

class UpdateModelTest : public ::testing::Test {
  protected:
    updatetest::TempDir config;
    // A fixed clock, handed to the model through the fakes, lets the tests compare times exactly,
    // down to the one second between 86,399 and 86,400.
    Date now = std::chrono::system_clock::from_time_t(1'800'000'000);
    int fetches = 0;
    // The feed fails unless a test assigns another answer.
    std::expected<UpdateFeed, UpdateError> answer =
        std::unexpected(UpdateError::of(UpdateError::Kind::badFeed));
    std::string version = "1.0";
    bool replaceable = true;
    std::vector<std::string> opened, relaunched;
    // Keeps the callback beyond the end of install, so a test can report progress after the
    // installation is over.
    UpdateInstaller::Progress lastProgress;
    std::expected<std::string, UpdateError> installResult = std::string("/opt/ostrilan");
    bool packageManaged = false;
    int installs = 0;

    // Points the configuration directory at this test's own temporary one. It has to happen before
    // a test stores a setting or builds a model.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // The url is relative on purpose: the test that opens the download expects it resolved against
    // the feed's address.
    static UpdateFeed feed(const std::string& v) {
        UpdateFeed f;
        f.version = v;
        f.url = "Ostrilan.zip";
        f.sha256 = "ab";
        return f;
    }

    // The lambdas capture the fixture by pointer, so a field changed after the model is built
    // takes effect at the next call, and the fixture must outlive the model. Only feedURL is
    // copied into its lambda.
    UpdateModel::Dependencies fakes(const std::string& feedURL = "https://example.org/update.json") {
        UpdateModel::Dependencies d;
        d.feedURL = [feedURL] { return feedURL; };
        d.fetchFeed = [this](const std::string&, const Cancellation&) {
            ++fetches;
            return answer;
        };
        d.currentVersion = [this] { return version; };
        d.bundlePath = [] { return std::optional<std::string>("/opt/ostrilan"); };
        d.canReplace = [this](const std::string&) { return replaceable; };
        d.install = [this](const UpdateFeed&, const std::string&, const std::string&,
                           const UpdateInstaller::Progress& p) {
            // Progress is stored but not called here, so a state reached during install carries no
            // fraction unless a test reports one.
            lastProgress = p;
            ++installs;
            return installResult;
        };
        d.openURL = [this](const std::string& url) { opened.push_back(url); };
        d.relaunch = [this](const std::string& bundle) { relaunched.push_back(bundle); };
        d.now = [this] { return now; };
        d.packageManaged = [this] { return packageManaged; };
        return d;
    }
};

} // namespace

// The version row's version: the installed copy's, else the one the build carries; "dev" only
// where there is none.
TEST_F(UpdateModelTest, DisplaysDevOnlyWithoutAVersion) {
    struct Case {
        bool installed;
        std::string current, build, shown;
    };
    // An empty version in an installed copy gives "dev" even though the build carries 0.1.0; the
    // build's version counts only when there is no bundle path. With 2.0 installed and 0.1.0
    // built, 2.0 is shown.
    const Case cases[] = {{true, "0.1.0", "0.1.0", "0.1.0"},
                          {false, "0", "0.1.0", "0.1.0"},
                          {false, "0", "", "dev"},
                          {true, "", "0.1.0", "dev"},
                          {true, "2.0", "0.1.0", "2.0"}};
    for (const Case& c : cases) {
        auto d = fakes();
        version = c.current;
        if (!c.installed) d.bundlePath = [] { return std::optional<std::string>(); };
        d.buildVersion = [build = c.build] { return build; };
        UpdateModel model(d);
        EXPECT_EQ(model.displayVersion(), c.shown) << c.installed << " " << c.current << " " << c.build;
    }
}

TEST_F(UpdateModelTest, ChecksAtMostOnceADay) {
    // The same version as the running one, so a check succeeds without finding an update.
    answer = feed("1.0");
    struct Case {
        std::optional<double> lastCheckedAgo;
        bool automatic;
        bool checks;
    };
    // A day is 86,400 seconds and the limit is inclusive: 86,399 seconds ago is too early, 86,400
    // is due. A last check 60 seconds in the future is not due either, and with automatic checks
    // off even a first check is skipped.
    const Case cases[] = {
        {std::nullopt, true, true}, {86'399, true, false},        {86'400, true, true},
        {-60, true, false},         {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        platform::UserDefaults::setBoolean(UpdateModel::automaticKey, c.automatic);
        // The cases share one settings store, so the key is written or removed each time;
        // otherwise a value left by the previous case would decide this one.
        if (c.lastCheckedAgo)
            platform::UserDefaults::setNumber(UpdateModel::lastCheckedKey,
                                              json::toReferenceSeconds(now) - *c.lastCheckedAgo);
        else
            platform::UserDefaults::remove(UpdateModel::lastCheckedKey);
        UpdateModel model(fakes());
        fetches = 0;
        wait(model.checkIfDue());
        EXPECT_EQ(fetches, c.checks ? 1 : 0)
            << (c.lastCheckedAgo ? *c.lastCheckedAgo : -1) << " " << c.automatic;
    }
}

TEST_F(UpdateModelTest, QuietFailuresLeaveNoTraceAndLoudOnesSaySo) {
    UpdateModel model(fakes());
    // A quiet check that fails leaves the state idle and records no time, so it does not count as
    // the day's check.
    wait(model.check(true));
    EXPECT_EQ(model.state(), UpdateModel::State::idle());
    EXPECT_FALSE(model.lastChecked());

    wait(model.check(false));
    EXPECT_EQ(model.state(),
              UpdateModel::State::failed(
                  "Couldn't reach the update server. The update information couldn't be read."));
    answer = std::unexpected(UpdateError::transport("host not found"));
    wait(model.check(false));
    EXPECT_EQ(
        model.state(),
        UpdateModel::State::failed(
            "Couldn't reach the update server (host not found). Check the network, or try again later."));

    answer = feed("1.0");
    wait(model.check(false));
    EXPECT_EQ(model.state().kind, Kind::upToDate);
    EXPECT_EQ(model.lastChecked(), now);

    // An update found earlier survives a later quiet failure: the state stays available with 1.1
    // instead of falling back to idle or failed.
    answer = feed("1.1");
    wait(model.check(true));
    EXPECT_EQ(model.state(), UpdateModel::State::available(feed("1.1")));
    answer = std::unexpected(UpdateError::of(UpdateError::Kind::badFeed));
    wait(model.check(true));
    EXPECT_EQ(model.state(), UpdateModel::State::available(feed("1.1")));
}

TEST_F(UpdateModelTest, ForgetsAStoredValueThatIsNotADate) {
    // A string where a number belongs reads as no last check, and the stored value itself is
    // removed.
    platform::UserDefaults::setString(UpdateModel::lastCheckedKey, "yesterday");
    UpdateModel model(fakes());
    EXPECT_FALSE(model.lastChecked());
    EXPECT_FALSE(platform::UserDefaults::string(UpdateModel::lastCheckedKey));
}

TEST_F(UpdateModelTest, InstallsOnlyFromAvailableAndIgnoresLateProgress) {
    UpdateModel model(fakes());
    // With no update available, install finishes without changing the state.
    wait(model.install());
    EXPECT_EQ(model.state(), UpdateModel::State::idle());

    answer = feed("2.0");
    wait(model.check(false));
    wait(model.install());
    EXPECT_EQ(model.state(), UpdateModel::State::installing(feed("2.0")));
    EXPECT_EQ(relaunched, std::vector<std::string>{"/opt/ostrilan"});
    // Stops the test here if install was never reached, rather than calling an empty callback.
    ASSERT_TRUE(lastProgress);
    lastProgress(0.5);
    // Lets a queued state change arrive before the comparison, so a late 0.5 would show up if the
    // model accepted it.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.state(), UpdateModel::State::installing(feed("2.0")));
}

TEST_F(UpdateModelTest, ReportsAFailedInstallationInItsOwnWords) {
    installResult = std::unexpected(UpdateError::of(UpdateError::Kind::notSigned));
    answer = feed("2.0");
    UpdateModel model(fakes());
    wait(model.check(false));
    wait(model.install());
    EXPECT_EQ(model.state(),
              UpdateModel::State::failed("The downloaded app isn't validly signed, so it wasn't installed."));
    // Relaunching follows only a successful install; after a failure the running copy stays.
    EXPECT_TRUE(relaunched.empty());
}

TEST_F(UpdateModelTest, OpensTheDownloadWhenThisCopyCannotBeReplaced) {
    replaceable = false;
    answer = feed("2.0");
    {
        // The relative "Ostrilan.zip" joined to the https feed address gives the URL that is
        // opened. Nothing was installed, so the state stays available.
        UpdateModel model(fakes());
        wait(model.check(false));
        wait(model.install());
        EXPECT_EQ(model.state(), UpdateModel::State::available(feed("2.0")));
        EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/Ostrilan.zip"});
    }
    // The same relative name under an http feed resolves to an http download, which is refused
    // with a message.
    UpdateModel plain(fakes("http://example.org/update.json"));
    wait(plain.check(false));
    wait(plain.install());
    EXPECT_EQ(plain.state(),
              UpdateModel::State::failed("The download address isn't https, so it wasn't used."));
}

TEST_F(UpdateModelTest, ACopyThePackageManagerUpdatesInstallsNothing) {
    answer = feed("2.0");
    for (bool managed : {true, false}) {
        packageManaged = managed;
        fetches = installs = 0;
        opened.clear();
        relaunched.clear();
        // The first pass ends with a successful check at the fixed time. Were that kept, the
        // second pass would see zero seconds elapsed and its daily check would not fetch.
        platform::UserDefaults::remove(UpdateModel::lastCheckedKey);
        UpdateModel model(fakes());
        EXPECT_EQ(model.managedByPackageManager(), managed);
        EXPECT_EQ(model.replacesInPlace(), !managed);
        // No quiet daily check for a packaged copy; one asked for still tells what is published.
        wait(model.checkIfDue());
        EXPECT_EQ(fetches, managed ? 0 : 1);
        wait(model.check(false));
        EXPECT_EQ(model.state(), UpdateModel::State::available(feed("2.0")));
        // For a managed copy this neither installs, opens the download nor relaunches, and the
        // update remains available. That differs from a copy that merely can't be replaced, where
        // the download is opened.
        wait(model.install());
        EXPECT_EQ(installs, managed ? 0 : 1) << managed;
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(relaunched.size(), managed ? 0u : 1u);
        EXPECT_EQ(model.state().kind, managed ? Kind::available : Kind::installing);
    }
}

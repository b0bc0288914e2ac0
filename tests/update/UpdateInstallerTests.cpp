// The installer against a loopback HTTPS server: a signed 2.0 tree replaces a 1.0 tree in one rename
// (the old one kept beside it), and every forged, damaged or mismatched download is refused with
// nothing changed.
#include "UpdateFixture.h"

#include "foundation/Fmt.h"
#include "platform/InstallTree.h"
#include "platform/Shell.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateModel.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace ostrilan;
using namespace updatetest;
namespace fs = std::filesystem;

namespace {

// Gives a test a served folder, an installed 1.0 tree and a key to sign with. A test publishes an
// archive with its feed into site, then lets the installer work on the tree in home. Staging lies
// outside both, so building an archive never shows up in a digest of home.
class Installer : public ::testing::Test {
  protected:
    TempDir site, home, staging;
    // Declared after site because it takes that path while being constructed; on the way out the
    // server stops before its folder is removed.
    Server server{site.path};
    Publisher publisher;
    std::string installed;

    void SetUp() override {
        fs::create_directories(home.path + "/Applications");
        installed = makeCopy(home.path + "/Applications", "1.0");
    }

    // The self-signed certificate has to be handed over, since no system store knows it.
    UpdateTrust trust() const { return {publisher.publicKey(), server.certificate}; }

    // Publishes an archive and its feed; `tweak` may change the feed before it is written.
    UpdateFeed publish(const std::string& archiveName, const std::function<void(UpdateFeed&)>& tweak = {}) {
        std::string archive = site.path + "/" + archiveName;
        UpdateFeed feed;
        feed.version = "2.0";
        // A bare file name, which the installer resolves against the feed's address.
        feed.url = archiveName;
        // The archive must already be in the site folder: checksum, size and signature are all
        // taken from its real bytes. Whatever a test leaves alone is therefore right, and the one
        // value it spoils is what gets the download refused.
        feed.sha256 = sha256(archive);
        feed.size = int64_t(fs::file_size(archive));
        feed.signature = publisher.sign(archive);
        // An empty function must not be called, as that would throw.
        if (tweak) tweak(feed);
        write(site.path + "/update.json", feed.toJson().dump());
        return feed;
    }

    // Only the tree takes the given version; the feed keeps saying 2.0. Passing "2.0.0" therefore
    // makes a properly signed archive whose content disagrees with its feed.
    UpdateFeed publishCopy(const std::string& version = "2.0",
                           const std::string& bundleID = "org.ostrilan.Ostrilan",
                           const std::function<void(UpdateFeed&)>& tweak = {}) {
        std::string app = makeCopy(staging.path, version, bundleID);
        zipFolder(site.path + "/Ostrilan-2.0.zip", app);
        // Clears the way for the next call, which builds its tree at the same path.
        fs::remove_all(app);
        return publish("Ostrilan-2.0.zip", tweak);
    }

    // Installs from the feed in memory without fetching update.json; the address serves only to
    // resolve the download. A case may thus change the returned feed after it was published.
    std::expected<std::string, UpdateError> run(const UpdateFeed& feed) {
        return UpdateInstaller::install(feed, server.url("/update.json"), installed, {}, trust());
    }
};

} // namespace

TEST_F(Installer, InstallsASignedCopyInPlaceAndLeavesNoTemporaryFolder) {
    // The returned feed is ignored on purpose here: the test takes the route of a real update and
    // fetches the published one.
    publishCopy();
    auto feed = UpdateInstaller::fetchFeed(server.url("/update.json"), trust());
    ASSERT_TRUE(feed) << feed.error().description();
    std::vector<double> fractions;
    auto done = UpdateInstaller::install(
        *feed, server.url("/update.json"), installed, [&](double f) { fractions.push_back(f); }, trust());
    ASSERT_TRUE(done) << done.error().description();
    // A successful install returns the path of the tree it replaced.
    EXPECT_EQ(*done, installed);
    EXPECT_EQ(platform::InstallTree::manifest(installed)->version, "2.0");
    EXPECT_EQ(read(installed + "/bin/ostrilan-cli"), "#!/bin/sh\necho 2.0\n");
    // The old tree waits beside the new one, and no download folder is left.
    EXPECT_EQ(entries(home.path + "/Applications"),
              (std::vector<std::string>{".ostrilan.previous", "ostrilan"}));
    // The old tree is kept whole, not just its name.
    EXPECT_EQ(read(home.path + "/Applications/.ostrilan.previous/bin/ostrilan-cli"), "#!/bin/sh\necho 1.0\n");
    ASSERT_FALSE(fractions.empty());
    // Progress is a fraction, and the last report must be the full 1.0.
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

TEST_F(Installer, RefusesEveryDownloadItCannotProveAndChangesNothing) {
    // A second valid key pair that the installer isn't told to trust.
    Publisher stranger;
    struct Case {
        const char* name;
        // Run only when its turn comes, because the cases overwrite each other's archive and
        // update.json in the one site folder.
        std::function<UpdateFeed()> prepare;
        // Empty where the sentence contains a size that is known only after publishing.
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"no signature",
         [&] {
             return publishCopy("2.0", "org.ostrilan.Ostrilan", [](UpdateFeed& f) { f.signature.reset(); });
         },
         "The downloaded app isn't validly signed, so it wasn't installed."},
        {"signature of other bytes",
         [&] {
             // The trusted key signs, but over a different file, so the signature is well formed
             // and fails only for this archive.
             write(staging.path + "/other", "other bytes");
             std::string forged = publisher.sign(staging.path + "/other");
             return publishCopy("2.0", "org.ostrilan.Ostrilan", [&](UpdateFeed& f) { f.signature = forged; });
         },
         "The downloaded app isn't validly signed, so it wasn't installed."},
        {"signature by another key",
         [&] {
             return publishCopy("2.0", "org.ostrilan.Ostrilan", [&](UpdateFeed& f) {
                 // The change runs after the archive has been written, so the stranger signs the
                 // very bytes that will be downloaded.
                 f.signature = stranger.sign(site.path + "/Ostrilan-2.0.zip");
             });
         },
         "The downloaded app isn't validly signed, so it wasn't installed."},
        {"digest differs",
         [&] {
             // The right length for a digest but the wrong value. The signature still matches, so
             // the checksum alone must stop this one.
             return publishCopy("2.0", "org.ostrilan.Ostrilan",
                                [](UpdateFeed& f) { f.sha256 = std::string(64, '0'); });
         },
         "The download didn't match the published checksum, so it wasn't installed."},
        {"bigger than announced",
         [&] { return publishCopy("2.0", "org.ostrilan.Ostrilan", [](UpdateFeed& f) { *f.size -= 1; }); },
         ""},
        {"other version", [&] { return publishCopy("2.0.0"); },
         "The download is version 2.0.0, not 2.0, so it wasn't installed."},
        {"other app", [&] { return publishCopy("2.0", "org.example.Other"); },
         "The download is a different app, so it wasn't installed."},
        {"missing archive",
         [&] {
             auto feed = publishCopy();
             // Changed after publishing, so the address leads to a file that was never written to
             // the site.
             feed.url = "gone.zip";
             return feed;
         },
         "The download failed: the server answered 404"},
        {"plain http download",
         [&] {
             auto feed = publishCopy();
             // Signature and checksum stay right; the scheme alone is reason enough to refuse.
             feed.url = "http://127.0.0.1:" + std::to_string(server.port) + "/Ostrilan-2.0.zip";
             return feed;
         },
         "The download address isn't https, so it wasn't used."},
        {"entry climbing out",
         [&] {
             // From here on the archives are signed and measured correctly, so it is the unpacking
             // or the look at the content that must refuse them.
             writeZip(site.path + "/evil.zip",
                      {{"ostrilan/", Entry::Type::folder, {}}, {"../../escaped", Entry::Type::file, "x"}});
             return publish("evil.zip");
         },
         "The download didn't contain Ostrilan."},
        {"absolute entry",
         [&] {
             // The absolute path points into home, where a file that got through would change the
             // digest.
             writeZip(site.path + "/evil.zip", {{"ostrilan/", Entry::Type::folder, {}},
                                                {home.path + "/escaped", Entry::Type::file, "x"}});
             return publish("evil.zip");
         },
         "The download didn't contain Ostrilan."},
        {"link named like the app",
         [&] {
             // A manifest where the link leads, outside the unpacked files.
             fs::create_directories(staging.path + "/share/ostrilan");
             // This manifest has the expected version and identifier, so an installer that
             // followed the link would take the staging folder for the app.
             write(staging.path + "/share/ostrilan/install.json",
                   platform::InstallTree::encode({"2.0", "org.ostrilan.Ostrilan", "", {}}));
             // The archive's only entry is the link itself.
             writeZip(site.path + "/evil.zip", {{"ostrilan", Entry::Type::symlink, staging.path}});
             return publish("evil.zip");
         },
         "The download didn't contain Ostrilan."},
        {"writing through a link",
         [&] {
             // The link comes first and leads to home; the next entry then names a file beneath
             // it. Written through the link, it would land in home as "escaped".
             writeZip(site.path + "/evil.zip", {{"ostrilan/", Entry::Type::folder, {}},
                                                {"ostrilan/share", Entry::Type::symlink, home.path},
                                                {"ostrilan/share/escaped", Entry::Type::file, "x"}});
             return publish("evil.zip");
         },
         "The download didn't contain Ostrilan."},
        {"no app at the top",
         [&] {
             // A complete manifest, but one folder too deep: the app is expected at the top of the
             // archive, and "inner/ostrilan" is not searched for.
             writeZip(site.path + "/evil.zip",
                      {{"inner/", Entry::Type::folder, {}},
                       {"inner/ostrilan/share/ostrilan/", Entry::Type::folder, {}},
                       {"inner/ostrilan/share/ostrilan/install.json", Entry::Type::file,
                        platform::InstallTree::encode({"2.0", "org.ostrilan.Ostrilan", "", {}})}});
             return publish("evil.zip");
         },
         "The download didn't contain Ostrilan."},
    };
    // Taken once for all cases, since no refusal may leave a trace and the tree stays the same 1.0
    // copy throughout.
    const std::string before = treeDigest(home.path);
    for (const auto& c : cases) {
        UpdateFeed feed = c.prepare();
        auto result = run(feed);
        ASSERT_FALSE(result) << c.name;
        // Uses the lowered size from the feed: for an archive of 900 bytes the feed announces 899,
        // and the sentence must name 899.
        std::string sentence = c.sentence.empty() ? "The download failed: it was bigger than the " +
                                                        Fmt::bytes(*feed.size) + " announced"
                                                  : c.sentence;
        // The exact sentence shows which check refused; a refusal for some other reason fails the
        // test too.
        EXPECT_EQ(result.error().description(), sentence) << c.name;
        // Covers the whole of home, so a leftover temporary folder beside the app counts as a
        // change.
        EXPECT_EQ(treeDigest(home.path), before) << c.name;
    }
}

TEST_F(Installer, FetchesOnlyOverTrustedHttps) {
    publishCopy();
    auto plain = UpdateInstaller::fetchFeed(
        "http://127.0.0.1:" + std::to_string(server.port) + "/update.json", trust());
    ASSERT_FALSE(plain);
    // Refused for its scheme, although the trust passed in is the right one.
    EXPECT_EQ(plain.error().kind, UpdateError::Kind::insecureFeed);
    // Text that is no address at all is told so; a server that can't be reached is a whole sentence.
    for (const char* text : {"notaurl", "", "ostrilan.org/update.json", "https://"}) {
        auto odd = UpdateInstaller::fetchFeed(text, trust());
        ASSERT_FALSE(odd) << text;
        EXPECT_EQ(odd.error().kind, UpdateError::Kind::notAnAddress) << text;
    }
    EXPECT_EQ(UpdateError::transport("host not found").description(),
              "Couldn't reach the update server (host not found). Check the network, or try again later.");

    // Publishing writes update.json and no moved.json, so getting version 2.0 here means that the
    // fetch was led on to the published feed.
    auto redirected = UpdateInstaller::fetchFeed(server.url("/moved.json"), trust());
    ASSERT_TRUE(redirected) << redirected.error().description();
    EXPECT_EQ(redirected->version, "2.0");

    auto missing = UpdateInstaller::fetchFeed(server.url("/nothing.json"), trust());
    ASSERT_FALSE(missing);
    // The server was reached and only the feed was missing, so this isn't reported as a transport
    // failure.
    EXPECT_EQ(missing.error().kind, UpdateError::Kind::badFeed);

    // The same key and address as before, but without the server's certificate: the connection
    // itself must now fail.
    UpdateTrust untrusted{publisher.publicKey(), ""};
    auto stranger = UpdateInstaller::fetchFeed(server.url("/update.json"), untrusted);
    ASSERT_FALSE(stranger);
    EXPECT_EQ(stranger.error().kind, UpdateError::Kind::transport);
    EXPECT_FALSE(stranger.error().description().empty());
}

// Whether Qt's secure layer (its TLS plugin, which loads the TLS libraries) is in this process.
bool secureLayerLoaded() {
    // Linux lists the files mapped into the process here, loaded libraries among them. Searching
    // for part of a name also finds versioned ones such as libssl.so.3.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("opensslbackend") != std::string::npos || line.find("libssl.so") != std::string::npos)
            return true;
    return false;
}

// A check whose server's host is not found (no network, no name server) fails as the transfer did,
// without loading the secure layer, which would stay for the life of the process; once the host is
// found the transfer goes on as before. In a fresh process of its own, in a network of its own where
// no name server answers and only the loopback is up.
TEST(InstallerChecks, AHostNotFoundLoadsNoSecureLayer) {
    if (geteuid() != 0) GTEST_SKIP() << "a network of its own needs root";
    // This style starts the test program anew for the child instead of only forking it. A plain
    // fork would inherit libraries that earlier tests had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto check = [] {
        // The child reports through its exit code and error output, the two things EXPECT_EXIT
        // looks at. _Exit leaves at once, without running destructors or exit handlers.
        auto fail = [](const std::string& why) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::_Exit(1);
        };
        // Done before the first fetch, so threads started by later work inherit the empty network.
        if (::unshare(CLONE_NEWNET) != 0) fail("no network of its own");
        // In a new network even the loopback starts switched off, and the localhost fetch below
        // needs it.
        if (Shell::run("ip", {"link", "set", "lo", "up"}, 30).status != 0) fail("no loopback");
        // Without this starting point, a later finding could not be blamed on a fetch.
        if (secureLayerLoaded()) fail("loaded before any check");
        // The first name can't exist anywhere, as .invalid is reserved; the second is an ordinary
        // name that fails because nothing answers here.
        for (const char* host : {"updates.ostrilan.invalid", "ostrilan.org"}) {
            auto lost = UpdateInstaller::fetchFeed("https://" + std::string(host) + "/update.json", {});
            if (lost || lost.error().description() != UpdateError::transport("host not found").description())
                fail(std::string(host) + ": " + (lost ? "fetched" : lost.error().description()));
            // Looked at after each host, so the message names the one that loaded it.
            if (secureLayerLoaded()) fail(std::string(host) + ": loaded for a host not found");
        }
        // A host that is found: the transfer is tried, and refused on a closed port.
        auto refused = UpdateInstaller::fetchFeed("https://localhost:1/update.json", {});
        if (refused || refused.error().description() !=
                           UpdateError::transport("the connection was refused").description())
            fail("localhost: " + (refused ? std::string("fetched") : refused.error().description()));
        // Also proves that the search works: if it never found anything, the checks above would
        // pass without meaning.
        if (!secureLayerLoaded()) fail("localhost: the transfer ran without the secure layer");
        std::fprintf(stderr, "checked\n");
        std::_Exit(0);
    };
    // The pattern is anchored at both ends, so any other error output from the child fails the
    // test as well.
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "^checked\n$");
}

TEST(InstallerChecks, CanReplaceOnlyASelfContainedTreeInAWritableFolder) {
    // Two folders, because makeCopy gives both trees the same name.
    TempDir dir, packaged;
    std::string tree = makeCopy(dir.path, "1.0");
    EXPECT_TRUE(UpdateInstaller::canReplace(tree));
    // A trailing slash names the same tree and must not change the answer.
    EXPECT_TRUE(UpdateInstaller::canReplace(tree + "/"));
    // A folder inside the tree and the one around it are both refused, though each is writable and
    // close to a valid manifest.
    EXPECT_FALSE(UpdateInstaller::canReplace(tree + "/bin"));
    EXPECT_FALSE(UpdateInstaller::canReplace(dir.path));
    // The same layout as the tree above, differing only in the kind its manifest states.
    std::string managed =
        makeCopy(packaged.path, "1.0", "org.ostrilan.Ostrilan", platform::InstallTree::Kind::package);
    EXPECT_FALSE(UpdateInstaller::canReplace(managed));
    // A shared prefix (/usr/local, say) is never swapped as a whole, whatever its manifest says.
    for (const char* other :
         {"lib", "bin/python3", "share/info", "share/man/man1/ls.1.gz", "libexec/other"}) {
        // A fresh prefix each round, so that a single foreign entry has to be enough for the
        // refusal.
        TempDir shared;
        std::string prefix = makeCopy(shared.path, "1.0");
        // For "share/man/man1/ls.1.gz" this makes share/man/man1; for "lib" the parent is the
        // prefix itself, and lib becomes a plain file.
        fs::create_directories(fs::path(prefix + "/" + other).parent_path());
        write(prefix + "/" + other, "");
        EXPECT_FALSE(UpdateInstaller::canReplace(prefix)) << other;
        // Feed and trust are empty, yet the error speaks of the prefix: the tree is examined
        // before the feed, and nothing is downloaded first.
        auto refused = UpdateInstaller::install({}, "https://example.org/update.json", prefix, {}, {});
        ASSERT_FALSE(refused) << other;
        EXPECT_EQ(refused.error().description(),
                  "Ostrilan couldn't replace itself: " + prefix + " holds more than Ostrilan");
    }
    // Valid JSON without the details of a manifest, written over the one that made this same tree
    // replaceable above.
    write(tree + "/share/ostrilan/install.json", "{\"installedBy\": \"someone\"}");
    EXPECT_FALSE(UpdateInstaller::canReplace(tree));
}

TEST_F(Installer, CommandLinePrintsTheFeedAndInstallsOverACopy) {
    auto feed = publishCopy();
    // The command line tool is a separate process, so the trust that other tests pass as an
    // argument reaches it through environment variables.
    Shell::Environment seams = {{"OSTRILAN_TEST_UPDATE_CA", server.certificate},
                                {"OSTRILAN_TEST_UPDATE_PUBLIC_KEY", publisher.publicKeyBase64()}};
    const std::string feedURL = server.url("/update.json");
    // This line appears in all three outputs below. It shows the first 12 digits of the checksum
    // followed by an ellipsis.
    const std::string latest = "Latest: 2.0 \u00b7 " + Fmt::bytes(*feed.size) + " \u00b7 sha256 " +
                               feed.sha256.substr(0, 12) + "\u2026\n";

    // Without a tree to install over, the tool compares the feed with its own version. The
    // expected text holds only while the version being built is older than 2.0.
    auto check = Shell::run(OSTRILAN_CLI_PATH, {"update", "--feed=" + feedURL}, 60, seams);
    EXPECT_EQ(check.status, 0) << check.stderrText;
    EXPECT_EQ(check.stdoutText, "Feed: " + feedURL + "\n" + latest + "Installed: " + OSTRILAN_VERSION +
                                    "\nAn update is available.\n");

    // With a tree given, the installed version is read from that tree, hence 1.0 and not the
    // tool's own.
    auto done =
        Shell::run(OSTRILAN_CLI_PATH, {"update", "--feed=" + feedURL, "--install=" + installed}, 60, seams);
    EXPECT_EQ(done.status, 0) << done.stderrText;
    EXPECT_EQ(done.stdoutText,
              "Feed: " + feedURL + "\n" + latest + "Installed: 1.0\nInstalled 2.0 at " + installed + ".\n");
    EXPECT_EQ(platform::InstallTree::manifest(installed)->version, "2.0");

    // The tree is now at 2.0, equal to the feed. Having nothing to do is a success, so the status
    // stays 0.
    auto again =
        Shell::run(OSTRILAN_CLI_PATH, {"update", "--feed=" + feedURL, "--install=" + installed}, 60, seams);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.stdoutText,
              "Feed: " + feedURL + "\n" + latest + "Installed: 2.0\nUp to date; nothing to install.\n");

    auto unreachable =
        Shell::run(OSTRILAN_CLI_PATH, {"update", "--feed=https://127.0.0.1:1/update.json"}, 60, seams);
    EXPECT_EQ(unreachable.status, 1);
    // The error goes to standard output and is the first thing printed there.
    EXPECT_TRUE(unreachable.stdoutText.starts_with("error: ")) << unreachable.stdoutText;
}

TEST_F(Installer, CommandLineLeavesATreeOfThePackageManagerAlone) {
    // Replaces the self-contained tree from SetUp with one of the other kind at the same path.
    fs::remove_all(installed);
    installed = makeCopy(home.path + "/Applications", "1.0", "org.ostrilan.Ostrilan",
                         platform::InstallTree::Kind::package);
    publishCopy();
    const std::string before = treeDigest(home.path);
    auto done = Shell::run(OSTRILAN_CLI_PATH,
                           {"update", "--feed=" + server.url("/update.json"), "--install=" + installed}, 60,
                           {{"OSTRILAN_TEST_UPDATE_CA", server.certificate},
                            {"OSTRILAN_TEST_UPDATE_PUBLIC_KEY", publisher.publicKeyBase64()}});
    EXPECT_EQ(done.status, 1);
    // Only the end is compared, as other lines may come before the error.
    EXPECT_TRUE(done.stdoutText.ends_with(
        "error: Ostrilan couldn't replace itself: the package manager installed this copy, so updates come "
        "through the package manager\n"))
        << done.stdoutText;
    // The refusal must come before anything is written, so not even a temporary folder may remain.
    EXPECT_EQ(treeDigest(home.path), before);
}

// The update model on a fixture tree and the real installer: a self-contained tree is swapped for
// the new one, a tree of the package manager is left as it is.
TEST_F(Installer, TheModelSwapsASelfContainedTreeAndLeavesAPackagedOneAlone) {
    // Published once, since both rounds can use the same feed and archive.
    publishCopy();
    for (auto kind : {platform::InstallTree::Kind::selfContained, platform::InstallTree::Kind::package}) {
        // The first round leaves a 2.0 tree and its previous copy behind; the second has to begin
        // with a lone 1.0 tree again.
        fs::remove_all(home.path + "/Applications");
        fs::create_directories(home.path + "/Applications");
        installed = makeCopy(home.path + "/Applications", "1.0", "org.ostrilan.Ostrilan", kind);
        std::vector<std::string> relaunched, opened;
        // Starts from the real dependencies and replaces those that would reach the public feed,
        // the running program's own copy or the desktop.
        UpdateModel::Dependencies d = UpdateModel::live();
        d.feedURL = [this] { return server.url("/update.json"); };
        d.fetchFeed = [this](const std::string& url, const Cancellation& cancellation) {
            return UpdateInstaller::fetchFeed(url, trust(), &cancellation);
        };
        // Read from the tree at the time of the call, so after a swap it would give the new
        // version.
        d.currentVersion = [this] { return platform::InstallTree::manifest(installed)->version; };
        d.bundlePath = [this] { return std::optional(installed); };
        d.packageManaged = [this] {
            return platform::InstallTree::manifest(installed)->kind == platform::InstallTree::Kind::package;
        };
        // The real installer, given the test's key and certificate.
        d.install = [this](const UpdateFeed& feed, const std::string& url, const std::string& over,
                           const UpdateInstaller::Progress& progress) {
            return UpdateInstaller::install(feed, url, over, progress, trust());
        };
        // Opening and relaunching are only recorded, so the test process is neither replaced nor
        // left with a browser window.
        d.openURL = [&](const std::string& url) { opened.push_back(url); };
        d.relaunch = [&](const std::string& tree) { relaunched.push_back(tree); };
        UpdateModel model(d);
        // Keeps handling events while it waits, so that work queued for this thread can run;
        // simply blocking could wait for ever. The last call handles what was queued just as the
        // future finished.
        auto wait = [](QFuture<void> future) {
            while (!future.isFinished())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::processEvents();
        };
        wait(model.check(false));
        // Both kinds learn of the update; they differ only in what installing does.
        ASSERT_EQ(model.state().kind, UpdateModel::State::Kind::available) << model.state().message;
        // Taken after the check, so the comparison below covers the install step alone.
        const std::string before = treeDigest(home.path);
        wait(model.install());
        // Neither kind falls back to opening a page.
        EXPECT_TRUE(opened.empty());
        if (kind == platform::InstallTree::Kind::package) {
            EXPECT_TRUE(model.managedByPackageManager());
            // The request is declined without an error, and the update stays on offer.
            EXPECT_EQ(model.state().kind, UpdateModel::State::Kind::available);
            EXPECT_TRUE(relaunched.empty());
            EXPECT_EQ(treeDigest(home.path), before);
        } else {
            EXPECT_FALSE(model.managedByPackageManager());
            // The state remains at installing after success, because the relaunch that would end
            // this process was only recorded.
            EXPECT_EQ(model.state().kind, UpdateModel::State::Kind::installing) << model.state().message;
            // Exactly one relaunch, with the path of the tree that was swapped.
            EXPECT_EQ(relaunched, std::vector<std::string>{installed});
            EXPECT_EQ(read(installed + "/bin/ostrilan-cli"), "#!/bin/sh\necho 2.0\n");
            // The old copy is still there to go back to, at the path the platform code itself
            // works out.
            EXPECT_EQ(read(platform::InstallTree::previousCopyOf(installed) + "/bin/ostrilan-cli"),
                      "#!/bin/sh\necho 1.0\n");
        }
    }
}

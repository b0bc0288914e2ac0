// The background screen's model with its scan and log reading replaced: one scan at a time, only
// the latest log reading counts, failures keep the loops, cleaned leftovers leave the report.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "apps/BackgroundModel.h"
#include "cleanup/CleanupItem.h"

#include "BackgroundTestSupport.h"

using namespace ostrilan;
using namespace ostrilan::backgroundtest;
using LogState = BackgroundModel::LogState;

namespace {

// Qt allows one application object per process and keeps referring to argc and argv for as long as
// it lives, so all three are static. The object is made on the first call, shared by the tests
// after that, and never deleted.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "test_apps";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the main thread's events until `done` holds, for at most ten seconds.
template <typename Done> bool runUntil(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Results that worker threads hand to the main thread arrive only while events are
        // processed, so sleeping here instead would leave `done` false until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // One more pass handles events that were already queued when the condition became true, so
    // that signals counted by a test have arrived.
    QCoreApplication::processEvents();
    return true;
}

// The label is the last part of the path: "/u/a.service" gives "a.service". A path without a slash
// becomes the label whole, because npos + 1 is 0.
LaunchdPlist plist(const std::string& path, LaunchdFolder folder = LaunchdFolder::userUnits) {
    LaunchdPlist p;
    p.path = path;
    p.folder = folder;
    p.label = path.substr(path.rfind('/') + 1);
    p.program = "/nonexistent/program";
    p.size = 40;
    return p;
}

// The first `leftovers` paths become leftovers as well as plists, and the rest are plists only.
// With three paths and 2, the third is a file that is listed but not a leftover.
BackgroundReport reportOf(std::vector<std::string> paths, size_t leftovers) {
    BackgroundReport report;
    for (const auto& path : paths)
        report.plists.push_back(plist(path));
    for (size_t i = 0; i < leftovers && i < report.plists.size(); ++i)
        report.leftovers.push_back({report.plists[i], LaunchdLeftover::Reason::programGone, std::nullopt});
    return report;
}

// A loop of a system unit with no plist attached; tests tell loops apart by label and spawn count.
CrashLoop loop(const std::string& label, int spawns) {
    CrashLoop l;
    l.label = label;
    l.domain = "system";
    l.spawns = spawns;
    l.isUnit = true;
    return l;
}

// A reader that waits for its gate, then gives `result`.
struct GatedReader {
    // Members are initialised in this order, so the gate must come before the future taken from
    // it. The counter is shared because a reader may still be running when this struct has gone.
    std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    // The returned function holds its own copies of the future, the counter and the result, and
    // touches nothing of this struct. It counts the call before it waits, so a count of 1 means
    // that the reader has started, not that it has returned.
    BackgroundModel::Reader reader(std::expected<LogReport, Shell::Failure> result) const {
        return [opened = opened, calls = calls, result](const std::vector<LaunchdPlist>&) {
            ++*calls;
            opened.wait();
            return result;
        };
    }
    // May be called once per reader, since setting a promise a second time throws. Opening before
    // the reading starts is fine: the wait then returns at once.
    void open() const { gate->set_value(); }
};

LogReport loops(std::vector<CrashLoop> list, bool truncated = false, bool fromJournal = true) {
    return LogReport{std::move(list), truncated, fromJournal};
}

class BackgroundModelTest : public ::testing::Test {
  protected:
    // A new fixture is built before each test body, so the application exists before any model or
    // event loop needs it.
    BackgroundModelTest() { application(); }
};

} // namespace

TEST_F(BackgroundModelTest, StartsEmpty) {
    BackgroundModel model([] { return BackgroundReport{}; });
    // The scan function would give an empty report, but none is there yet: a report that found
    // nothing is different from no report.
    EXPECT_FALSE(model.report());
    EXPECT_FALSE(model.isScanning());
    EXPECT_EQ(model.logState(), LogState::idle());
    EXPECT_TRUE(model.crashLoops().empty());
}

// The gate holds the first scan open, so the second call is certain to come while one is running.
TEST_F(BackgroundModelTest, ASecondScanWhileOneRunsDoesNothing) {
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    auto scans = std::make_shared<std::atomic<int>>(0);
    BackgroundModel model([opened, scans] {
        ++*scans;
        opened.wait();
        return reportOf({"/u/a.service"}, 1);
    });
    int changes = 0;
    // Connected before the first scan, so that the signal for the start of scanning is counted
    // too.
    QObject::connect(&model, &BackgroundModel::changed, [&] { ++changes; });
    auto first = model.scan(false);
    // True as soon as scan() returns, before any event has been processed; this is what turns the
    // second call away.
    EXPECT_TRUE(model.isScanning());
    auto second = model.scan(false);
    EXPECT_TRUE(second.isFinished()); // returned at once
    gate->set_value();
    ASSERT_TRUE(runUntil([&] { return first.isFinished() && !model.isScanning(); }));
    // Had the second call been queued rather than ignored, this would reach 2.
    EXPECT_EQ(scans->load(), 1);
    ASSERT_TRUE(model.report());
    EXPECT_EQ(model.report()->leftovers.size(), 1u);
    EXPECT_EQ(model.logState(), LogState::idle()); // no log reading asked for
    EXPECT_EQ(changes, 3);                         // scanning, the report, done scanning
}

// The first reading is held back while the second one starts and finishes, then it is let go. Its
// result, 150 starts of old.service, must not replace the newer one.
TEST_F(BackgroundModelTest, TheLatestLogReadingWinsEvenWhenTheFirstFinishesLast) {
    BackgroundModel model([] { return BackgroundReport{}; });
    GatedReader slow, fast;
    model.readLog({}, slow.reader(loops({loop("old.service", 150)})));
    EXPECT_EQ(model.logState(), LogState::reading());
    model.readLog({}, fast.reader(loops({loop("new.service", 120)})));
    fast.open();
    ASSERT_TRUE(runUntil([&] { return model.logState().kind == LogState::Kind::done; }));
    slow.open();
    // The count goes up before the reader waits, so this proves only that the slow reader ran, not
    // that its result has been delivered. That is why the loop below is needed.
    ASSERT_TRUE(runUntil([&] { return slow.calls->load() == 1; }));
    // Give the late result every chance to arrive; it must be dropped.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(model.crashLoops().size(), 1u);
    EXPECT_EQ(model.crashLoops()[0].label, "new.service");
    EXPECT_EQ(model.logState().kind, LogState::Kind::done);
    EXPECT_FALSE(model.logState().warning);
}

// The two readings run one after the other on the same model. A failure changes the state and its
// message but leaves the list of loops alone, so a reader of the screen keeps the last known
// result.
TEST_F(BackgroundModelTest, AFailedReadingKeepsTheLoopsOfTheLastGoodOne) {
    BackgroundModel model([] { return BackgroundReport{}; });
    GatedReader good;
    good.open();
    model.readLog({}, good.reader(loops({loop("flaky.service", 100)})));
    ASSERT_TRUE(runUntil([&] { return model.logState().kind == LogState::Kind::done; }));

    GatedReader bad;
    bad.open();
    const std::string sentence = "No service manager runs this machine, so there is no journal of restarts "
                                 "for Ostrilan to read.";
    // An unexpected value makes the reader return the failure itself; the model has to pass its
    // sentence on word for word.
    model.readLog({}, bad.reader(std::unexpected(Shell::Failure{sentence})));
    ASSERT_TRUE(runUntil([&] { return model.logState().kind == LogState::Kind::failed; }));
    EXPECT_EQ(model.logState(), LogState::failed(sentence));
    ASSERT_EQ(model.crashLoops().size(), 1u);
    EXPECT_EQ(model.crashLoops()[0].label, "flaky.service");
}

// A reading that was cut short still counts as done, with a warning beside it. Which of the two
// warnings is used depends on whether the lines came from the journal.
TEST_F(BackgroundModelTest, ACutShortReadingCarriesItsWarning) {
    struct Case {
        bool fromJournal;
        std::string warning;
    };
    const Case cases[] = {{true, LaunchdLog::journalTruncationWarning()},
                          {false, LaunchdLog::truncationWarning()}};
    for (const auto& c : cases) {
        // A new model for each case, so that the done state of the first cannot satisfy the wait
        // of the second.
        BackgroundModel model([] { return BackgroundReport{}; });
        GatedReader reader;
        reader.open();
        model.readLog({}, reader.reader(loops({}, true, c.fromJournal)));
        ASSERT_TRUE(runUntil([&] { return model.logState().kind == LogState::Kind::done; }));
        EXPECT_EQ(model.logState().warning, c.warning);
        EXPECT_TRUE(model.logState().date);
    }
}

// The model is destroyed while its reading is still held at the gate. Its destructor must not wait
// for the reading, because the gate opens only after the block and such a wait would never end.
TEST_F(BackgroundModelTest, AReadingWhoseModelIsGoneIsDropped) {
    GatedReader reader;
    {
        BackgroundModel model([] { return BackgroundReport{}; });
        model.readLog({}, reader.reader(loops({loop("x.service", 100)})));
    }
    reader.open();
    // The reading still has to run to the end after its model has gone; its result then has
    // nowhere to go.
    ASSERT_TRUE(runUntil([&] { return reader.calls->load() == 1; }));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SUCCEED(); // nothing touched the destroyed model
}

// Three files are listed and the first two are leftovers. Cleaning is tried without a report, with
// an empty list, with a whole folder and with a path that is only the beginning of a name.
TEST_F(BackgroundModelTest, RemovingWhatWasCleaned) {
    BackgroundModel model([] {
        return reportOf({"/h/.config/systemd/user/gone.service", "/h/.config/autostart/tray.desktop",
                         "/h/.config/systemd/user/kept.service"},
                        2);
    });
    // Nothing to remove from without a report.
    CleanedItems cleaned;
    cleaned.trashed["/h/.config/autostart"] = 10;
    int changes = 0;
    QObject::connect(&model, &BackgroundModel::changed, [&] { ++changes; });
    model.removeCleaned(cleaned);
    EXPECT_FALSE(model.report());
    // The signal is sent only when something was really removed.
    EXPECT_EQ(changes, 0);

    auto scanned = model.scan(false);
    ASSERT_TRUE(runUntil([&] { return scanned.isFinished() && !model.isScanning(); }));
    GatedReader reader;
    reader.open();
    model.readLog({}, reader.reader(loops({loop("gone.service", 100)})));
    ASSERT_TRUE(runUntil([&] { return model.logState().kind == LogState::Kind::done; }));
    // A copy, since the model's own report is about to change.
    const auto before = *model.report();

    changes = 0;
    model.removeCleaned(CleanedItems{});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model.report()->plists, before.plists);

    // A cleaned folder covers the leftover inside it, and its file.
    model.removeCleaned(cleaned);
    // The cleaned path is the autostart folder, so tray.desktop goes from both lists: leftovers
    // drop from 2 to 1 and plists from 3 to 2, which moves kept.service to index 1.
    ASSERT_EQ(model.report()->leftovers.size(), 1u);
    EXPECT_EQ(model.report()->leftovers[0].plist.path, "/h/.config/systemd/user/gone.service");
    ASSERT_EQ(model.report()->plists.size(), 2u);
    EXPECT_EQ(model.report()->plists[1].path, "/h/.config/systemd/user/kept.service");
    EXPECT_EQ(model.report()->date, before.date);
    // Removing files touches neither the loops nor the state of the log, even though the log
    // reading was made for the same report.
    EXPECT_EQ(model.crashLoops().size(), 1u);
    EXPECT_EQ(model.logState().kind, LogState::Kind::done);

    // A name that only begins like a cleaned path is not inside it.
    CleanedItems prefix;
    // "gone.serv" is the start of "gone.service", but no slash follows it there, so the file must
    // stay. A plain comparison of beginnings would remove it.
    prefix.trashed["/h/.config/systemd/user/gone.serv"] = 1;
    model.removeCleaned(prefix);
    EXPECT_EQ(model.report()->leftovers.size(), 1u);
}

TEST_F(BackgroundModelTest, AScanAfterTheSampleReplacesItsReportAndKeepsItsLoop) {
    BackgroundModel model([] { return reportOf({"/u/only.service"}, 0); });
    auto now = std::chrono::system_clock::now();
    // The sample fills the report, the loops and the log state at once, and takes the given time
    // as the date of the reading.
    model.loadSample(now);
    ASSERT_TRUE(model.report());
    EXPECT_EQ(model.report()->plists.size(), 9u);
    EXPECT_EQ(model.report()->leftovers.size(), 4u);
    EXPECT_EQ(model.logState(), LogState::done(now, std::nullopt));
    ASSERT_EQ(model.crashLoops().size(), 1u);

    auto scanned = model.scan(false);
    ASSERT_TRUE(runUntil([&] { return scanned.isFinished() && !model.isScanning(); }));
    // The scan replaces the sample's nine plists with its single one instead of adding to them. As
    // it was started without a log reading, the sample's loop and reading date stay.
    ASSERT_EQ(model.report()->plists.size(), 1u);
    EXPECT_EQ(model.report()->plists[0].path, "/u/only.service");
    ASSERT_EQ(model.crashLoops().size(), 1u);
    EXPECT_EQ(model.crashLoops()[0].spawns, 4378);
    EXPECT_EQ(model.logState(), LogState::done(now, std::nullopt));
}

// The whole way on a test root: the scan asks a fake systemctl, the log comes from a fake
// journalctl, and a machine unit the manager has loaded from its own file is to be stopped through
// the helper before its file goes.
TEST_F(BackgroundModelTest, ScanAndLogWithFakeServiceManagerTools) {
    TestRoot t;
    t.bootManager();
    const std::string unit = t.root + "/etc/systemd/system/flaky.service";
    writeFile(unit, "[Service]\nExecStart=/nonexistent/flaky\nRestart=always\n");
    writeFile(t.home + "/.config/systemd/user/mine.service", "[Service]\nExecStart=/nonexistent/mine\n");
    // The script answers only for flaky.service and exits with 1 for other units, which the scan
    // takes as no answer. FragmentPath names the planted file itself: that match is what lets the
    // cleanup stop the unit through the manager.
    t.tool("systemctl",
           "case \"$*\" in *flaky.service*) printf 'ActiveState=activating\\nSubState=auto-restart\\n"
           "ExecMainStatus=1\\nNRestarts=140\\nFragmentPath=" +
               unit + "\\n';; *) exit 1;; esac");
    std::string restart = R"({"MESSAGE":"flaky.service: Scheduled restart job, restart counter is at 7.",)"
                          R"("UNIT":"flaky.service"})";
    std::string journal;
    for (int i = 0; i < 140; ++i)
        journal += restart + "\n";
    writeFile(t.base + "/journal.json", journal);
    // The user's journal is empty and the machine's holds 140 lines, so the loop found below can
    // come only from the machine's.
    t.tool("journalctl", "case \"$1\" in --user) exit 0;; *) cat " + t.base + "/journal.json;; esac");

    auto environment = t.environment();
    BackgroundModel model([environment] { return BackgroundScanner::scan(environment); });
    auto scanned = model.scan(false);
    ASSERT_TRUE(runUntil([&] { return scanned.isFinished() && !model.isScanning(); }));
    ASSERT_TRUE(model.report());
    const auto& report = *model.report();
    // Neither program exists, so both units are leftovers; only the one under /etc needs an
    // administrator.
    ASSERT_EQ(report.leftovers.size(), 2u);
    EXPECT_EQ(report.adminOnly().size(), 1u);
    ASSERT_TRUE(report.adminOnly()[0].status);
    // The manager reports 140 restarts, and the first start is added to them: 140 + 1.
    EXPECT_EQ(report.adminOnly()[0].status->runs, 141);

    auto items = report.cleanupItems(false, 501, true);
    ASSERT_EQ(items.size(), 2u);
    // The user manager didn't answer for it: it is asked again before the file goes.
    EXPECT_EQ(items[0].launchdService, "user/mine.service");
    // The prefix tells which manager to ask, the user's own or the machine's.
    EXPECT_EQ(items[1].launchdService, "system/flaky.service");
    EXPECT_EQ(items[1].notes.back(),
              "The service manager stops and disables it first, then its file goes to the Trash.");
    EXPECT_EQ(items[1].source, "Background");
    EXPECT_EQ(report.cleanupItems(false, 501, false).size(), 1u); // without the helper, only the user's
    // Without the helper the commands are for the user to paste into a terminal.
    const Finding admin = report.adminFinding(false);
    EXPECT_EQ(admin.manualHint,
              "Needs an administrator: copy the commands for each one and run them in a terminal.");
    ASSERT_EQ(admin.items.size(), 1u);
    EXPECT_EQ(admin.items[0].blockedReason,
              "Belongs to root. Copy the commands and run them in a terminal, or "
              "install Ostrilan's helper in Settings.");
    EXPECT_NE(admin.explanation.find("run them in a terminal"), std::string::npos) << admin.explanation;

    // The real reader stands where the gated ones do in the other tests, and the scanned plists
    // are handed in so that a loop can be tied to its file.
    model.readLog(report.plists, [environment](const std::vector<LaunchdPlist>& plists) {
        return CrashLoops::read(plists, environment);
    });
    // Waits for either ending, so that a failed reading shows its message in the check below
    // rather than running into the ten seconds.
    ASSERT_TRUE(runUntil([&] {
        auto kind = model.logState().kind;
        return kind == LogState::Kind::done || kind == LogState::Kind::failed;
    }));
    ASSERT_EQ(model.logState().kind, LogState::Kind::done) << model.logState().message;
    ASSERT_EQ(model.crashLoops().size(), 1u);
    EXPECT_EQ(model.crashLoops()[0].label, "flaky.service");
    // One spawn for each journal line. The counter written in the message, 7 in every line, is not
    // what is counted.
    EXPECT_EQ(model.crashLoops()[0].spawns, 140);
    EXPECT_TRUE(model.crashLoops()[0].plist);
}

// The background items screen: its header, footer, the user's and the administrator's leftover
// rows (a leftover user unit, an autostart entry whose program is gone, a machine unit), the
// commands they copy, and the crash-loop list's status and rows, as pure functions; the screen on a
// real application model; renders of it in the window.
#include <chrono>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "app/AppModel.h"
#include "apps/BackgroundNames.h"
#include "foundation/Fmt.h"
#include "platform/Paths.h"
#include "ui/components/LazyColumn.h"
#include "ui/screens/background/BackgroundText.h"
#include "ui/screens/background/BackgroundView.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanMainView.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using ostrilan::testing::await;
using ostrilan::testing::Bench;
using ostrilan::testing::settle;
namespace BT = ostrilan::ui::BackgroundText;

namespace {

// A fixed time in place of the clock. The functions that word an age take the current time as an
// argument, so offsets from this value give the same text on every run.
const BT::Date backgroundNow = std::chrono::system_clock::from_time_t(1'760'000'000);

// Only what the rows read is set. The unreadable and malformed marks keep their defaults, and the
// footer test sets them where it needs them.
LaunchdPlist plist(const std::string& path, LaunchdFolder folder, std::optional<std::string> label,
                   std::optional<std::string> program,
                   std::optional<std::string> description = std::nullopt) {
    LaunchdPlist p;
    p.path = path;
    p.folder = folder;
    p.label = std::move(label);
    p.program = std::move(program);
    p.description = std::move(description);
    p.size = 300;
    return p;
}

// The default reason, a program that is gone, is the one that makes a user's item safe to add.
// Tests for the other case pass or set `cannotRun`.
LaunchdLeftover leftover(LaunchdPlist p,
                         LaunchdLeftover::Reason reason = LaunchdLeftover::Reason::programGone) {
    return {std::move(p), reason, std::nullopt};
}

// A leftover user unit, an autostart entry whose program is gone and a machine unit.
struct Leftovers {
    LaunchdLeftover unit =
        leftover(plist("/home/u/.config/systemd/user/acme-sync.service", LaunchdFolder::userUnits,
                       "acme-sync.service", "/home/u/.local/bin/acme-sync", "Acme file sync"));
    LaunchdLeftover autostart =
        leftover(plist("/home/u/.config/autostart/acme-tray.desktop", LaunchdFolder::userAutostart,
                       "acme-tray.desktop", "/opt/acme/tray", "Acme Tray"));
    // The only one of the three without a description, so its row has to take its title from the
    // unit's name. Its folder makes it the administrator's.
    LaunchdLeftover machine =
        leftover(plist("/etc/systemd/system/acme-update.service", LaunchdFolder::systemUnits,
                       "acme-update.service", "/opt/acme/updater"));
    BackgroundReport report() const {
        BackgroundReport r;
        r.leftovers = {unit, autostart, machine};
        // A report's file list holds the leftovers' files as well, which is what lets the footer
        // count the others by subtraction. Here every file is a leftover, so there are no others.
        r.plists = {unit.plist, autostart.plist, machine.plist};
        r.date = backgroundNow;
        return r;
    }
};

// Stands for an empty Review queue: whatever id is asked about, it isn't queued.
BT::Contains none() {
    return [](const std::string&) { return false; };
}

} // namespace

TEST(BackgroundText, TakeawayClauses) {
    // The arguments are the leftovers, how many of those belong to root, and the restarting
    // helpers. The root count is part of the first, not added to it: 3, 1, 2 means three items,
    // one of them root's.
    EXPECT_EQ(BT::takeaway(0, 0, 0), "Everything set up to run on its own still has a program to run.");
    EXPECT_EQ(BT::takeaway(1, 1, 0), "1 item points to apps that are gone, all belonging to root.");
    EXPECT_EQ(BT::takeaway(2, 0, 1), "2 items point to apps that are gone, and one helper restarts all day.");
    EXPECT_EQ(BT::takeaway(0, 0, 1), "one helper restarts all day.");
    EXPECT_EQ(
        BT::takeaway(3, 1, 2),
        "3 items point to apps that are gone, 1 of them belonging to root, and 2 helpers restart all day.");
}

TEST(BackgroundText, FacesScanButtonCapsAndFooter) {
    // The first argument is whether there is a report, the second whether a scan is running. The
    // report wins, so the results stay up during a rescan.
    EXPECT_EQ(BT::face(false, false), BT::Face::empty);
    EXPECT_EQ(BT::face(false, true), BT::Face::asking);
    EXPECT_EQ(BT::face(true, true), BT::Face::results) << "a rescan keeps the old report on screen";
    BackgroundReport report;
    report.date = backgroundNow - std::chrono::seconds(30);
    // A null report means nothing has been scanned yet, and the title invites a first look instead
    // of giving an age.
    EXPECT_EQ(BT::scanButton(nullptr, false, false, backgroundNow).title, "Look at background items");
    EXPECT_EQ(BT::scanButton(&report, false, false, backgroundNow).help, "Scanned just now");
    // A date slightly ahead of the clock still reads as just now, 30 seconds here, while 2 minutes
    // ahead gives a dash instead of an age that makes no sense.
    report.date = backgroundNow + std::chrono::seconds(30);
    EXPECT_EQ(BT::scanButton(&report, false, false, backgroundNow).help, "Scanned just now");
    report.date = backgroundNow + std::chrono::minutes(2);
    EXPECT_EQ(BT::scanButton(&report, false, false, backgroundNow).help, "Scanned \u2014");
    EXPECT_FALSE(BT::scanButton(&report, false, true, backgroundNow).enabled)
        << "disabled while the journal is read";
    // A running scan disables the button in the same way as the journal's reading above.
    EXPECT_FALSE(BT::scanButton(&report, true, false, backgroundNow).enabled);

    // 10 files, 2 leftovers, 1 unreadable: 7 others.
    for (int i = 0; i < 10; ++i)
        report.plists.push_back(plist("/etc/systemd/system/u" + std::to_string(i) + ".service",
                                      LaunchdFolder::systemUnits, std::nullopt, std::nullopt));
    report.plists[9].isUnreadable = true;
    // The two leftovers are the first files of the list and the unreadable one is the last, so no
    // file is in both groups and 10 - 2 - 1 leaves 7.
    report.leftovers = {leftover(report.plists[0]), leftover(report.plists[1])};
    // The heading counts all 10 files, leftovers and unreadable ones included, unlike the footer's
    // 7.
    EXPECT_EQ(BT::caps(report), "Background \u00b7 10 services and startup entries");
    auto lines = BT::footer(report);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].text.starts_with("7 other services and startup entries")) << lines[0].text;
    EXPECT_EQ(lines[1].text, "1 file is private to root, so Ostrilan can't say what it runs: "
                             "/etc/systemd/system/u9.service.");
    report.plists[8].isUnreadable = true;
    lines = BT::footer(report);
    EXPECT_TRUE(
        lines.back().text.starts_with("2 files are private to root, so Ostrilan can't say what they run: "));
    // A file the user could read that doesn't parse is malformed, said on a line of its own.
    report.plists[7].isUnreadable = true;
    // This file carries both marks, and malformed wins: the line about root's files still counts
    // 2, not 3.
    report.plists[7].isMalformed = true;
    // A path in the user's home folder lets the last line also show that the home part is
    // shortened to a tilde.
    report.plists[7].path = Paths::home() + "/.config/autostart/broken.desktop";
    lines = BT::footer(report);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].text.starts_with("2 files are private to root")) << lines[1].text;
    EXPECT_EQ(lines[2].text, "1 file is malformed, so Ostrilan can't say what it runs: "
                             "~/.config/autostart/broken.desktop.");
    EXPECT_EQ(lines[2].symbol, "exclamationmark.triangle");
    // Only the first two files are left, and both are leftovers, so 2 - 2 leaves nothing to
    // mention. The marked files are gone too, and with them their lines.
    report.plists.resize(2);
    EXPECT_TRUE(BT::footer(report).empty()) << "2 files, both leftovers: no line";
}

// The user's own leftovers: what each is (its Description=), why it is a leftover, its kind line,
// its safety and the Add button that turns into "In Review".
TEST(BackgroundText, UserUnitAndAutostartRows) {
    const Leftovers l;
    // The second argument says whether the item is already in Review. It changes the button only
    // in its title, symbol, help and whether it can be pressed.
    auto unit = BT::userRow(l.unit, false);
    EXPECT_EQ(unit.title, "Acme file sync");
    EXPECT_EQ(unit.note, l.unit.note());
    EXPECT_EQ(unit.kind, "Your own service \u00b7 " + l.unit.plist.schedule.description());
    EXPECT_EQ(unit.safety, SafetyLevel::safe);
    EXPECT_EQ(unit.symbol, "arrow.triangle.2.circlepath");
    // Comparing whole buttons covers title, symbol, help and the enabled state together, so a
    // change to any of them shows up here.
    EXPECT_EQ(
        unit.button,
        (BT::Button{"Add", "plus",
                    "Add to Review: systemd stops and disables it, then its file goes to the Trash", true}));
    EXPECT_EQ(unit.copyText, l.unit.plist.path) << "Copy path copies the full path";
    EXPECT_EQ(BT::userRow(l.unit, true).button,
              (BT::Button{"In Review", "checkmark", "Already in Review", false}));

    auto entry = BT::userRow(l.autostart, false);
    EXPECT_EQ(entry.title, "Acme Tray");
    // The note has to name the missing program, so the user can see why the entry counts as a
    // leftover.
    EXPECT_NE(entry.note.find("/opt/acme/tray"), std::string::npos) << entry.note;
    EXPECT_TRUE(entry.kind.starts_with("Starts with your desktop \u00b7 ")) << entry.kind;
    // An autostart entry has no service to stop or disable, so its help only speaks of the Trash,
    // unlike the unit's above.
    EXPECT_EQ(entry.button.help, "Add to Review: the entry goes to the Trash");

    auto unmounted = l.unit;
    // A program under /Volumes/ may be on a drive that just isn't connected, so its absence
    // doesn't prove that the app is gone and the item drops to review.
    unmounted.plist.program = "/Volumes/Backup/acme";
    EXPECT_EQ(BT::userRow(unmounted, false).safety, SafetyLevel::review);
    unmounted.plist.program = "/Volumes";
    EXPECT_EQ(BT::userRow(unmounted, false).safety, SafetyLevel::safe)
        << "the test is a prefix with the slash";
    auto broken = l.unit;
    // Only the reason differs from the unit above, so it alone lowers the item from safe to
    // review.
    broken.reason = LaunchdLeftover::Reason::cannotRun;
    EXPECT_EQ(BT::userRow(broken, false).safety, SafetyLevel::review);
}

TEST(BackgroundText, AddAllCountsTheSafeAndFollowsTheQueue) {
    Leftovers l;
    auto report = l.report();
    auto broken = l.unit;
    broken.plist.path = "/home/u/.config/systemd/user/broken.service";
    broken.reason = LaunchdLeftover::Reason::cannotRun;
    report.leftovers.push_back(broken);
    // Of the four leftovers in the report, two drop out for different reasons: the broken one
    // because of its reason, the machine's because of its owner.
    EXPECT_EQ(BT::safeCount(report), 2u) << "the unit and the entry; not the broken one, not the machine's";
    EXPECT_EQ(BT::addAll(report, 1000, none()), (BT::Button{"Add all 2 to Review", "plus", {}, true}));
    // Queue entries are known by an id made from the file's path, so the queue here is a plain set
    // of such ids.
    std::set<std::string> queued{CleanupItem::trashID(l.unit.plist.path),
                                 CleanupItem::trashID(l.autostart.plist.path)};
    // The set is captured by reference, so the erase below is seen by the same function on its
    // next call.
    auto contains = [&](const std::string& id) { return queued.contains(id); };
    EXPECT_EQ(BT::addAll(report, 1000, contains), (BT::Button{"All in Review", "checkmark", {}, false}));
    queued.erase(CleanupItem::trashID(l.autostart.plist.path));
    // One of the two is still queued, yet the title says 2: it counts the safe items, not those
    // left to add. How many were new is said by the message after the press.
    EXPECT_EQ(BT::addAll(report, 1000, contains)->title, "Add all 2 to Review");
    BackgroundReport machineOnly;
    machineOnly.leftovers = {l.machine};
    // With nothing safe to add there is no button at all, which is different from the disabled
    // "All in Review".
    EXPECT_EQ(BT::addAll(machineOnly, 1000, none()), std::nullopt)
        << "a root-owned leftover is not safe to add";
}

// The machine's units: without the helper the row shows and copies the commands (a checked unit
// name, single-quoted; the file to the Trash with its record), with the helper it is added to Review.
TEST(BackgroundText, MachineUnitRowsAndCommands) {
    Leftovers l;
    // The arguments after the leftover are whether the helper is ready, whether the item is
    // already in Review, and the user's id.
    auto copy = BT::adminRow(l.machine, false, false, 1000);
    // Disabling comes first, while the unit file is still in place for systemd to work with. The
    // file goes to the Trash only after that.
    const std::string commands = "sudo systemctl disable --now 'acme-update.service'\n"
                                 "sudo gio trash '/etc/systemd/system/acme-update.service'";
    EXPECT_EQ(copy.commands, commands);
    EXPECT_EQ(copy.copyText, commands);
    EXPECT_TRUE(copy.kind.empty());
    // The same unit is review here and safe with the helper below, so the safety of a machine unit
    // depends on how it would be removed and not only on what it is.
    EXPECT_EQ(copy.safety, SafetyLevel::review);
    EXPECT_EQ(copy.action, BT::LeftoverRow::Action::copy);
    EXPECT_EQ(copy.button.title, "Copy");
    EXPECT_EQ(copy.symbol, "gearshape.2.fill");
    EXPECT_EQ(copy.title, BackgroundNames::title("acme-update.service"));
    // These two belong to macOS. Neither may turn up in commands meant for a Linux terminal.
    for (const auto* never : {"launchctl", "~/.Trash"})
        EXPECT_EQ(copy.copyText.find(never), std::string::npos) << never;

    auto ready = BT::adminRow(l.machine, true, false, 1000);
    // With the helper there is nothing for the user to run, so the commands go away and the kind
    // line, empty above, is filled in.
    EXPECT_EQ(ready.commands, std::nullopt);
    EXPECT_EQ(ready.kind, "System service, runs as root \u00b7 " + l.machine.plist.schedule.description());
    EXPECT_EQ(ready.safety, SafetyLevel::safe);
    EXPECT_EQ(ready.action, BT::LeftoverRow::Action::add);
    EXPECT_EQ(BT::adminRow(l.machine, true, true, 1000).action, BT::LeftoverRow::Action::inReview);

    // A name that is not plain gets no systemctl line; a quote in a path is written '\''.
    auto odd = l.machine;
    // The space and the semicolon keep this from being a plain unit name. The systemctl line is
    // left out as a whole instead of being quoted, and only the file's line remains.
    odd.plist.label = "acme update;rm -rf ~.service";
    odd.plist.path = "/etc/systemd/system/it's.service";
    // In the shell, '\'' closes the quoted text, adds a quote of its own and opens it again, so
    // the argument is read back as it's.service. The second backslash is only for the C++ literal.
    EXPECT_EQ(BT::adminRow(odd, false, false, 1000).copyText,
              "sudo gio trash '/etc/systemd/system/it'\\''s.service'");
}

TEST(BackgroundText, AdministratorListHeadAndCopyAll) {
    Leftovers l;
    auto report = l.report();
    auto second = l.machine;
    second.plist.path = "/etc/xdg/autostart/acme-old.desktop";
    // An entry in the system's autostart folder belongs to the administrator just as a system unit
    // does, so two of the four leftovers are on this list.
    second.plist.folder = LaunchdFolder::systemAutostart;
    second.plist.label = "acme-old.desktop";
    report.leftovers.push_back(second);
    ASSERT_EQ(report.adminOnly().size(), 2u);

    auto copy = BT::adminHead(report, false, 1000, none());
    EXPECT_TRUE(copy.copies);
    EXPECT_EQ(copy.button.title, "Copy all the commands");
    EXPECT_EQ(copy.intro, report.adminFinding(false).explanation);
    // The text is each leftover's own commands in list order, with a single line break between
    // them, so it can be pasted and run in one go.
    EXPECT_EQ(BT::copyAllText(report, 1000),
              l.machine.adminCommands(1000) + "\n" + second.adminCommands(1000));
    EXPECT_EQ(BT::copyAllToast(1), "Copied the commands for 1 item.");
    EXPECT_EQ(BT::copyAllToast(2), "Copied the commands for 2 items.");

    const auto items = BT::adminItems(report, 1000);
    ASSERT_EQ(items.size(), 2u);
    // The items carry the same path-based ids as the user's, so one queue can tell for both kinds
    // whether an item is already there.
    EXPECT_EQ(items[0].id, CleanupItem::trashID(l.machine.plist.path));
    // With the helper the head turns from copying to adding, and the button then follows the queue
    // as the user's list does.
    auto add = BT::adminHead(report, true, 1000, none());
    EXPECT_FALSE(add.copies);
    EXPECT_EQ(add.button, (BT::Button{"Add all 2 to Review", "plus", {}, true}));
    auto all = BT::adminHead(report, true, 1000, [](const std::string&) { return true; });
    EXPECT_EQ(all.button, (BT::Button{"All in Review", "checkmark", {}, false}));
    BackgroundReport userOnly;
    userOnly.leftovers = {l.unit};
    EXPECT_TRUE(BT::adminItems(userOnly, 1000).empty());

    EXPECT_EQ(BT::addedToast(0), "Nothing was added: those items are already in Review.");
    EXPECT_EQ(BT::addedToast(1), "Added 1 item to Review.");
    EXPECT_EQ(BT::addedToast(3), "Added 3 items to Review.");
}

TEST(BackgroundText, JournalStatus) {
    using S = BackgroundModel::LogState;
    // The second argument says whether there are loops to list. It matters only once the reading
    // is done, where it picks between the two closing texts.
    EXPECT_EQ(BT::logStatus(S::idle(), false, backgroundNow).text, "The journal hasn't been read yet.");
    EXPECT_TRUE(
        BT::logStatus(S::reading(), false, backgroundNow).text.starts_with("Reading a day of the journal"));
    EXPECT_EQ(BT::logStatus(S::failed("journalctl failed (1)."), false, backgroundNow).text,
              "Couldn't read the journal: journalctl failed (1).");
    auto empty =
        BT::logStatus(S::done(backgroundNow - std::chrono::seconds(30), std::nullopt), false, backgroundNow);
    EXPECT_EQ(empty.text,
              "Nothing is stuck in a restart loop: in the last 24 hours systemd started no helper "
              "more than a hundred times.");
    // The age follows the same rule as the scan button's: 30 seconds back is just now, and 2
    // minutes ahead of the clock, as in the case below, gives a dash.
    EXPECT_EQ(empty.age, "Read just now");
    EXPECT_EQ(empty.warning, std::nullopt);
    auto loops =
        BT::logStatus(S::done(backgroundNow + std::chrono::minutes(2), "Cut short."), true, backgroundNow);
    EXPECT_TRUE(loops.text.starts_with("systemd started these hundreds of times in the last 24 hours: "))
        << loops.text;
    // The warning is kept beside the result instead of replacing it, so loops found in a reading
    // that was cut short are still listed.
    EXPECT_EQ(loops.warning, "Cut short.");
    EXPECT_EQ(loops.age, "Read \u2014");
}

// A crash loop with its count and last exit: what it is, how often, why, what to do, and the
// command that turns it off (for the machine's units with sudo).
TEST(BackgroundText, CrashLoopRows) {
    CrashLoop loop;
    loop.label = "acme-sync.service";
    loop.domain = "user";
    // A day has 1,440 minutes, and 1,440 / 480 gives the "about every 3 minutes" in the row's
    // text.
    loop.spawns = 480;
    loop.lastExitCode = 1;
    loop.isUnit = true;
    loop.plist = plist("/home/u/.config/systemd/user/acme-sync.service", LaunchdFolder::userUnits,
                       "acme-sync.service", "/home/u/.local/bin/acme-sync");
    auto row = BT::crashRow(loop, false);
    EXPECT_EQ(row.label, "acme-sync.service");
    EXPECT_EQ(row.started, "Started 480 times in the last 24 hours, about every 3 minutes. " + loop.cause());
    EXPECT_NE(row.started.find("exit code 1"), std::string::npos) << row.started;
    // A loop in the user's domain needs --user and no sudo. For the system domain below it is the
    // other way round.
    EXPECT_EQ(row.commands, "systemctl --user disable --now 'acme-sync.service'");
    EXPECT_EQ(row.reveal, loop.plist->path);
    EXPECT_EQ(row.appIcon, std::nullopt);
    EXPECT_EQ(row.advice,
              "Update or reinstall the app it belongs to. To stop it now, copy the command and run it "
              "in a terminal; it can be undone with systemctl --user enable.");

    loop.domain = "system";
    loop.lastExitCode = 0;
    // Knowing the app changes the title to "Acme's background helper" and lets the advice name it,
    // where the row above could only speak of the app the helper belongs to.
    loop.appName = "Acme";
    loop.appPath = "/opt/acme";
    row = BT::crashRow(loop, true);
    EXPECT_EQ(row.label, "acme-sync.service \u00b7 runs as root");
    EXPECT_EQ(row.commands, "sudo systemctl disable --now 'acme-sync.service'");
    EXPECT_EQ(row.title, "Acme's background helper");
    EXPECT_EQ(row.appIcon, "/opt/acme");
    EXPECT_TRUE(
        row.advice.starts_with("Quitting and reopening Acme may settle it; otherwise it's how this version "
                               "of Acme is built, and an update is the fix."))
        << row.advice;

    // The loop keeps its label and is still marked as a unit. Dropping the file alone is enough to
    // take away both the commands and the path to reveal.
    loop.plist.reset();
    loop.lastExitCode.reset();
    row = BT::crashRow(loop, true);
    EXPECT_EQ(row.reveal, std::nullopt);
    EXPECT_EQ(row.commands, std::nullopt) << "no file: nothing to copy and no Login Items button";
    EXPECT_TRUE(row.advice.starts_with("A helper Acme started for itself")) << row.advice;

    // The opposite case: there is a file, so it can be revealed, but the name isn't plain and
    // never goes into a command.
    loop.label = "not plain!.service";
    loop.plist = plist("/x.service", LaunchdFolder::userUnits, loop.label, std::nullopt);
    EXPECT_EQ(BT::crashRow(loop, false).commands, std::nullopt);
    EXPECT_EQ(BT::crashRow(loop, false).reveal, "/x.service");
}

namespace {

using uitest::showAt;

// Loops of the journal's reading: a user service with its count and last exit, and a machine one.
std::vector<CrashLoop> loopsOf(const Leftovers& l) {
    CrashLoop user;
    user.label = "acme-sync.service";
    user.domain = "user";
    user.spawns = 480;
    user.lastExitCode = 1;
    user.isUnit = true;
    user.plist = l.unit.plist;
    CrashLoop machine;
    machine.label = "acme-indexer.service";
    machine.domain = "system";
    // 1,440 minutes / 2,160 starts is one start about every 40 seconds. This loop has no file set,
    // unlike the user's, which shares the file of the leftover unit.
    machine.spawns = 2'160;
    machine.lastExitCode = 0;
    machine.keepAlive = true;
    machine.isUnit = true;
    machine.appName = "Acme";
    return {machine, user};
}

// The model with the report of `Leftovers`, scanned, and the journal read with `loops`.
std::unique_ptr<AppModel> staged(Bench& bench, const Leftovers& l, std::vector<CrashLoop> loops,
                                 bool helper = false) {
    // Stored settings are cleared before the model is built, so that none left by an earlier test
    // can change what is shown.
    ostrilan::testing::clearDefaults();
    *bench.report = l.report();
    if (helper) *bench.helperStatus = PrivilegedHelper::ServiceStatus::enabled;
    auto d = bench.dependencies();
    // The themes go into the dependencies before these are moved into the model. After the move
    // `d` must not be used again.
    OstrilanMainView::useThemes(d);
    auto model = std::make_unique<AppModel>(std::move(d));
    // The helper's state is settled before any view exists, so the rows start out with the right
    // action, copy or add.
    await(model->refreshHelperStatus());
    // This has to finish before the journal is read, because the next call takes the file list out
    // of the report, and without a scan there is no report to take it from.
    await(model->background().scan(false));
    model->background().readLog(
        model->background().report()->plists,
        [loops](const std::vector<LaunchdPlist>&) -> std::expected<LogReport, Shell::Failure> {
            return LogReport{loops, false, true};
        });
    // The reading finishes later, so this waits for its done state. A view made earlier could
    // still show the journal as being read, without its rows.
    EXPECT_TRUE(ostrilan::testing::waitUntil(
        [&] { return model->background().logState().kind == BackgroundModel::LogState::Kind::done; }));
    settle();
    return model;
}

// Finds a row by the title on screen, and gives null when there is none, so callers assert before
// using it. They look the row up again after a change to the queue instead of keeping the old
// pointer.
LeftoverRowView* rowTitled(BackgroundView& view, const std::string& title) {
    for (auto* row : view.leftoverRows())
        if (row->shown().title == title) return row;
    return nullptr;
}

} // namespace

// The first visit: the empty state, then the helper's state and a scan on show, then the results.
TEST(BackgroundView, ScansOnFirstShow) {
    Bench bench;
    ostrilan::testing::clearDefaults();
    *bench.report = Leftovers().report();
    AppModel model(bench.dependencies());
    BackgroundView view(model);
    // Building the view doesn't start a scan. Showing it below does, and this check comes in
    // between to prove it.
    EXPECT_EQ(view.shownFace(), BT::Face::empty);
    showAt(view, QSize(1000, 900));
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.background().report().has_value(); }));
    // The report reaches the model first and the view follows through the event loop, so pending
    // events have to run before the face and the rows are checked.
    settle();
    EXPECT_EQ(view.shownFace(), BT::Face::results);
    EXPECT_EQ(view.leftoverRows().size(), 3u);
}

// "Add" queues the user's unit and turns into "In Review"; "Add all" then adds only what was not
// queued yet and says how many; a second press says nothing was added. Without the helper the
// machine's unit copies its commands.
TEST(BackgroundView, AddCopyAndAddAll) {
    Bench bench;
    Leftovers l;
    auto model = staged(bench, l, loopsOf(l));
    // The view holds on to the model, so it is declared after it and is destroyed first, while the
    // model still exists.
    BackgroundView view(*model);
    showAt(view, QSize(1100, 1600));
    ASSERT_EQ(view.shownFace(), BT::Face::results);
    auto* takeaway = view.findChild<QLabel*>("takeaway");
    ASSERT_NE(takeaway, nullptr);
    // The numbers come from the staged data: three leftovers, the machine's unit among them as
    // root's, and two loops.
    EXPECT_EQ(
        takeaway->text().toStdString(),
        "3 items point to apps that are gone, 1 of them belonging to root, and 2 helpers restart all day.");
    EXPECT_EQ(view.crashRows().size(), 2u);

    LeftoverRowView* unit = rowTitled(view, "Acme file sync");
    ASSERT_NE(unit, nullptr);
    unit->button()->click();
    settle();
    EXPECT_TRUE(model->cleanup().contains(CleanupItem::trashID(l.unit.plist.path)));
    // The message uses the name made from the unit's label, not the description "Acme file sync"
    // that the row has as its title.
    EXPECT_EQ(model->toast(),
              "Added \u201c" + BackgroundNames::title("acme-sync.service") + "\u201d to Review.");
    unit = rowTitled(view, "Acme file sync");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->button()->text().toStdString(), "In Review");
    EXPECT_FALSE(unit->button()->isEnabled());

    // The button still says 2 although the unit is queued by now, as its title counts safe items
    // and not the remaining ones. Hidden buttons are passed over.
    HButton* addAll = nullptr;
    for (auto* b : view.findChildren<HButton*>())
        if (b->isVisible() && b->text() == "Add all 2 to Review") addAll = b;
    ASSERT_NE(addAll, nullptr);
    addAll->click();
    settle();
    EXPECT_EQ(model->toast(), "Added 1 item to Review.") << "the unit was queued already";
    // The list's button is disabled once everything is queued, as checked below, so the second
    // press is made on the model directly.
    model->queueLeftovers(nullptr);
    EXPECT_EQ(model->toast(), AppModel::alreadyQueuedToast);
    bool allIn = false;
    for (auto* b : view.findChildren<HButton*>())
        allIn |= b->isVisible() && b->text() == "All in Review" && !b->isEnabled();
    EXPECT_TRUE(allIn);

    LeftoverRowView* machine = rowTitled(view, BackgroundNames::title("acme-update.service"));
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->button()->text().toStdString(), "Copy");
    machine->button()->click();
    // The view works with the real user's id, so the expected text is built with it and not with
    // the fixed 1000 of the tests above.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              l.machine.adminCommands(uint32_t(::getuid())));
    EXPECT_EQ(model->toast(), BT::copiedCommands);
    // Copying leaves the queue alone: the user is going to run the commands, so Review must not
    // hold the file as well.
    EXPECT_FALSE(model->cleanup().contains(CleanupItem::trashID(l.machine.plist.path)));
    // Without the helper the list's button copies too, and its message counts the one machine
    // unit, not all three leftovers.
    BackgroundView::adminAll(*model);
    EXPECT_EQ(model->toast(), "Copied the commands for 1 item.");
}

// With the helper ready, the machine's unit is added to Review through it, and the list's add-all
// counts what it newly queued.
TEST(BackgroundView, HelperReadyQueuesRootLeftovers) {
    Bench bench;
    Leftovers l;
    auto model = staged(bench, l, {}, true);
    // Asserted first because everything after it depends on the helper. Without it the row would
    // offer "Copy" and nothing would be queued.
    ASSERT_EQ(model->helperAvailability(), PrivilegedHelper::Availability::enabled);
    BackgroundView view(*model);
    showAt(view, QSize(1100, 1400));
    LeftoverRowView* machine = rowTitled(view, BackgroundNames::title("acme-update.service"));
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->shown().safety, SafetyLevel::safe);
    EXPECT_EQ(machine->button()->text().toStdString(), "Add");
    BackgroundView::adminAll(*model);
    EXPECT_EQ(model->toast(), "Added 1 item to Review.");
    EXPECT_TRUE(model->cleanup().contains(CleanupItem::trashID(l.machine.plist.path)));
    // The unit is in the queue now, so the second call adds nothing, and the message says so
    // instead of counting it again.
    BackgroundView::adminAll(*model);
    EXPECT_EQ(model->toast(), BT::addedToast(0));
}

// The main window on the background section with the three leftovers and two restart loops, dark
// and light, at the minimum and a wide size; and the report with nothing to show.
TEST(BackgroundRender, LeftoversAndLoopsInTheWindow) {
    for (Appearance scheme : {Appearance::dark, Appearance::light})
        for (QSize size : {QSize(1040, 680), QSize(1600, 1000)}) {
            // Gives each of the four pictures its own name, such as background-dark-1040, so none
            // overwrites another. The same name marks a failure's theme and size.
            const std::string file = std::string("background-") +
                                     (scheme == Appearance::dark ? "dark" : "light") + "-" +
                                     std::to_string(size.width());
            SCOPED_TRACE(file);
            // Declared before the model and the window, so it is undone only after both are
            // destroyed. The model's own appearance is set to match below.
            uitest::ThemeScope theme("ostrilan", scheme);
            Bench bench;
            Leftovers l;
            auto model = staged(bench, l, loopsOf(l));
            model->setAppearance(scheme == Appearance::dark ? AppearancePreference::dark
                                                            : AppearancePreference::light);
            // The section is chosen before the window is built, so it opens on this screen.
            model->setSection(AppSection::background);
            OstrilanMainView view(*model);
            showAt(view, size);
            // The cast gives null if the panel shows some other screen, so the check after it also
            // proves that the section led here.
            auto* screen = dynamic_cast<BackgroundView*>(view.panel()->screen());
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->shownFace(), BT::Face::results);
            // This first picture isn't looked at. Events still pending after it are run before the
            // second one, which is the picture checked.
            uitest::render(view, size, file);
            settle();
            EXPECT_FALSE(uitest::render(view, size, file).isNull());
        }
    uitest::ThemeScope theme("ostrilan", Appearance::dark);
    Bench bench;
    ostrilan::testing::clearDefaults();
    AppModel model(bench.dependencies());
    // The bench's own report is left as it comes, without leftovers, and no journal is read, so
    // the sentence below is the one for zero of everything.
    await(model.background().scan(false));
    BackgroundView view(model);
    showAt(view, QSize(1040, 680));
    auto* takeaway = view.findChild<QLabel*>("takeaway");
    ASSERT_NE(takeaway, nullptr);
    EXPECT_EQ(takeaway->text().toStdString(),
              "Everything set up to run on its own still has a program to run.");
    EXPECT_TRUE(view.leftoverRows().empty());
    uitest::render(view, QSize(1040, 680), "background-nothing-dark-1040");
}

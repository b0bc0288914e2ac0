/*
 * Checks the scanning side of background items, from text to report. Parser tests feed unit files,
 * desktop entries and recorded tool output straight in. Scan tests plant files and small scripts
 * in a temporary root and pass its environment to the scanner, so everything has to be in place
 * before the scan is called. The crash loop tests turn log lines into spawns and give those to
 * CrashLoops::find, which groups them by service and applies the threshold; CrashLoops::read does
 * the whole way with tools.
 */
#include <gtest/gtest.h>

#include "apps/BackgroundNames.h"
#include "apps/BackgroundScanner.h"
#include "apps/CrashLoop.h"
#include "cleanup/CleanupItem.h"
#include "platform/DesktopEntry.h"
#include "platform/UnitFile.h"

#include "BackgroundTestSupport.h"

using namespace ostrilan;
using namespace ostrilan::backgroundtest;

// The largest unit that divides the span evenly is used: 5400 seconds is one and a half hours, so
// it reads "90 minutes". A single unit drops its number, which lets the text follow the word
// "every".
TEST(BackgroundSchedule, SpanWording) {
    const std::pair<int64_t, const char*> cases[] = {{86400, "day"}, {172800, "2 days"},
                                                     {3600, "hour"}, {5400, "90 minutes"},
                                                     {60, "minute"}, {90, "90 seconds"}};
    for (auto [seconds, text] : cases)
        EXPECT_EQ(LaunchdSchedule::span(seconds), text) << seconds;
}

// A launchd agent and a systemd timer with the same times must read alike. RunAtLoad matches
// OnStartupSec, 3600 seconds matches 1h, and an Hour without a Minute is the full hour, 09:00.
TEST(BackgroundSchedule, SameWordingForPlistsAndTimers) {
    TestRoot t;
    auto environment = t.environment();
    writeFile(
        t.home + "/Library/LaunchAgents/agent.plist",
        plistXML("<key>Label</key><string>agent</string><key>RunAtLoad</key><true/><key>StartInterval</key>"
                 "<integer>3600</integer><key>StartCalendarInterval</key><array><dict><key>Hour</key>"
                 "<integer>9</integer></dict><dict><key>Hour</key><integer>17</integer><key>Minute</key>"
                 "<integer>30</integer></dict></array>"));
    // Neither this hidden file nor the one below with its ending in capitals is listed, which is
    // why three plists are expected and not five.
    writeFile(t.home + "/Library/LaunchAgents/.hidden.plist", plistXML(""));
    writeFile(t.home + "/Library/LaunchAgents/agent.PLIST", plistXML(""));
    writeFile(
        t.home + "/.config/systemd/user/report.timer",
        "[Timer]\nOnStartupSec=1min\nOnUnitActiveSec=1h\nOnCalendar=*-*-* 09:00:00\nOnCalendar=Mon 17:30\n");
    writeFile(t.home + "/.config/systemd/user/socket.socket", "[Socket]\nListenStream=/tmp/x\n");
    auto plists =
        BackgroundScanner::plists({LaunchdFolder::userAgents, LaunchdFolder::userUnits}, environment);
    ASSERT_EQ(plists.size(), 3u);
    const char* expected = "Runs once at login · Runs every hour · Runs at 09:00, 17:30";
    EXPECT_EQ(plists[0].schedule.description(), expected);
    EXPECT_EQ(plists[1].schedule.description(), expected);
    // A socket unit has no time of its own: it waits for a connection.
    EXPECT_EQ(plists[2].schedule.description(), "Runs when another program asks for it");
}

TEST(BackgroundUnitFile, AwkwardFile) {
    auto unit = platform::UnitFile::parse(fixture("awkward.service"));
    // values() gives what is left for a key after the whole file is read, while value() gives a
    // single one. A key without a usable value gives nothing rather than an empty text.
    EXPECT_EQ(unit.values("Service", "Environment"), std::vector<std::string>{"C=3"});
    EXPECT_EQ(unit.value("Service", "Restart"), "always");
    EXPECT_EQ(unit.value("Unit", "Description"), "An awkward unit");
    EXPECT_FALSE(unit.value("Unit", "Orphan"));
    EXPECT_EQ(unit.values("Install", "WantedBy").size(), 2u);
    // The unit is turned into the same type that a launchd plist gives, so later steps need not
    // know which kind of file it came from.
    auto plist =
        LaunchdPlist::parseUnit(unit, "/etc/systemd/system/awkward.service", LaunchdFolder::systemUnits);
    EXPECT_EQ(plist.program, "/opt/tool/bin/run");
    EXPECT_EQ(plist.schedule.description(), "Starts at start-up and stays running");
    auto crlf = platform::UnitFile::parse(fixture("crlf.service"));
    // The comparison is exact, so a carriage return left at the end of the value would fail it.
    EXPECT_EQ(crlf.value("Service", "ExecStart"), "/usr/bin/crlf");
    EXPECT_EQ(crlf.value("Service", "NoNewline"), "yes");
}

// An entry can be turned off in two ways, by Hidden=true or by the GNOME key set to false. The
// program is taken from Exec without its quotes and arguments, so the space in "My App" must not
// cut it short.
TEST(BackgroundDesktopEntry, OffAndQuotedPrograms) {
    auto hidden =
        platform::DesktopEntry::parse("[Desktop Entry]\nExec=\"/opt/My App/run\" --x %U\nHidden=true\n");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->program, "/opt/My App/run");
    EXPECT_TRUE(hidden->isOff());
    auto off = platform::DesktopEntry::parse("[Desktop Entry]\nExec=tool\nX-GNOME-Autostart-enabled=false\n");
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->isOff());
    // Without a [Desktop Entry] group there is no entry at all, which is how a scan can tell a
    // malformed file.
    EXPECT_FALSE(platform::DesktopEntry::parse("no group here"));
}

TEST(BackgroundStatus, RecordedAnswers) {
    auto launchd = LaunchdStatus::parse(fixture("launchctl-print.txt"));
    EXPECT_FALSE(launchd.isRunning);
    EXPECT_EQ(launchd.runs, 3);
    EXPECT_EQ(launchd.lastExitCode, 78);
    EXPECT_TRUE(launchd.keepAlive);
    EXPECT_EQ(launchd.parentBundleID, "com.example.app");
    // Never having exited gives no code, while text that is there but is not a number gives -1.
    // Callers can tell the two apart, and a real negative code such as -9 is kept.
    EXPECT_EQ(LaunchdStatus::parse("last exit code = (never exited)").lastExitCode, std::nullopt);
    EXPECT_EQ(LaunchdStatus::parse("last exit code = -9").lastExitCode, -9);
    EXPECT_EQ(LaunchdStatus::parse("last exit code = odd").lastExitCode, -1);
    // Only an absolute path is accepted as the file a service was loaded from.
    EXPECT_EQ(LaunchdStatus::parse("path = relative/x.plist").path, std::nullopt);

    auto failed = LaunchdStatus::parseUnitShow(fixture("systemctl-show-failed.txt"));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->isRunning);
    EXPECT_EQ(failed->runs, 5);
    EXPECT_EQ(failed->lastExitCode, 203);
    EXPECT_EQ(failed->path, "/etc/systemd/system/backup.service");
    auto running = LaunchdStatus::parseUnitShow(fixture("systemctl-show-running.txt"));
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->isRunning);
    // A unit that is running has no last exit code to report, so it cannot be mistaken for one
    // that failed.
    EXPECT_EQ(running->lastExitCode, std::nullopt);
    // An answer about a unit the manager doesn't know gives no status, not one filled with zeros.
    EXPECT_FALSE(LaunchdStatus::parseUnitShow(fixture("systemctl-show-unknown.txt")));
}

// Figures past what 64 bits or the clock hold, in files and tool output other programs write: the
// bad value is passed over and the rest is read.
TEST(BackgroundBadNumbers, OutOfRangeFiguresArePassedOver) {
    TestRoot t;
    // Spans that add or multiply past 2^63 give no interval; the timer is still listed.
    const std::pair<const char*, const char*> timers[] = {{"huge.timer", "9223372036854775807w"},
                                                          {"sum.timer", "9223372036854775807s 1s"},
                                                          {"digits.timer", "99999999999999999999"},
                                                          {"fine.timer", "1d 2h"}};
    for (auto [name, span] : timers)
        writeFile(t.home + "/.config/systemd/user/" + name,
                  std::string("[Timer]\nOnUnitActiveSec=") + span + "\n");
    auto plists = BackgroundScanner::plists({LaunchdFolder::userUnits}, t.environment());
    ASSERT_EQ(plists.size(), 4u);
    for (const auto& plist : plists) {
        if (plist.label == "fine.timer")
            EXPECT_EQ(plist.schedule.interval, 93600);
        else
            EXPECT_EQ(plist.schedule.interval, std::nullopt) << plist.label.value_or("");
    }

    // A code past what an int holds is an unreadable one.
    EXPECT_EQ(LaunchdStatus::parse("last exit code = 9999999999").lastExitCode, -1);
    // The lowest value an int can hold is still a proper code; only what lies beyond it becomes
    // -1.
    EXPECT_EQ(LaunchdStatus::parse("last exit code = -2147483648").lastExitCode, INT32_MIN);
    // A count that doesn't fit is left at 0.
    EXPECT_EQ(LaunchdStatus::parse("runs = 99999999999\nlast exit code = 2").runs, 0);

    // Journal times of 19 and 17 digits are past the clock; those lines are skipped, the rest read.
    auto line = [](const char* micros, const char* unit) {
        return std::string(R"({"__REALTIME_TIMESTAMP":")") + micros +
               R"(","MESSAGE":"Scheduled restart job","UNIT":")" + unit + "\"}\n";
    };
    // Seventeen digits fit in 64 bits but mean about 100 billion seconds, while a 64-bit clock in
    // nanoseconds ends near 9.2 billion, in the year 2262. Nineteen nines are already past 64
    // bits.
    auto spawns = LaunchdLog::parseJournal(
        line("9999999999999999999", "nineteen.service") + line("99999999999999999", "seventeen.service") +
            line("99999999999999999999999", "long.service") + line("1765785600000000", "fine.service"),
        "system");
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_EQ(spawns[0].label, "fine.service");
    // 1765785600000000 microseconds divided by a million.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(spawns[0].date), 1765785600);
}

// A backslash at the end of a line joins it to the next, so a line of nothing else adds only an
// empty beginning. The key or group after it must still be found, and a backslash as the very last
// character has nothing to join.
TEST(BackgroundUnitFile, ALineOfOnlyABackslash) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"[Service]\n\\", std::nullopt},
        {"[Service]\n\\\n", std::nullopt},
        {"[Service]\n\\\n\nExecStart=/bin/x\n", "/bin/x"},
        {"[Service]\n\\\n\\\nExecStart=/bin/x\n", "/bin/x"},
        {"\\\n\\\n[Service]\nExecStart=/bin/x", "/bin/x"}};
    for (const auto& [text, program] : cases)
        EXPECT_EQ(platform::UnitFile::parse(text).value("Service", "ExecStart"), program) << text;
}

// Case doesn't matter, and a leading "com" is passed over. A label that names two makers,
// homebrew.docker.helper, belongs to Homebrew.
TEST(BackgroundNames, Makers) {
    const std::pair<const char*, const char*> vendors[] = {{"homebrew.docker.helper", "Homebrew"},
                                                           {"com.docker.helper", "Docker"},
                                                           {"Homebrew.foo.bar", "Homebrew"},
                                                           {"com.Google.Foo", "Google"},
                                                           {"google", "Google"},
                                                           {"docker.service", "Docker"}};
    for (auto [label, maker] : vendors)
        EXPECT_EQ(BackgroundNames::vendor(label), maker) << label;
    EXPECT_FALSE(BackgroundNames::vendor(""));
    EXPECT_FALSE(BackgroundNames::vendor("com.example.agent"));
    // The maker replaces "com.google." and the rest of the label follows. When nothing would
    // follow, as in the next line, the label stays as it is.
    EXPECT_EQ(BackgroundNames::title("com.google.keystone.agent"), "Google keystone.agent");
    EXPECT_EQ(BackgroundNames::title("com.google"), "com.google");
}

// Units and entries in a test root: leftovers of each kind, links and vendor units left alone, and
// the service manager asked only about plain unit names.
TEST(BackgroundScan, LeftoversInTestRoot) {
    TestRoot t;
    t.bootManager();
    std::string calls = t.base + "/calls";
    std::string present = t.tool("present", "exit 0");
    // Each call is written to a file before it is answered, so the test can see later what was
    // asked. The quoted 'X' keeps the shell from changing the fixture's text, which must end with
    // a line break for the closing X to stand alone.
    t.tool("systemctl", "echo \"$@\" >> " + calls + "\ncase \"$*\" in *broken.service*) cat <<'X'\n" +
                            fixture("systemctl-show-failed.txt") +
                            "X\n;; *gone.service*) printf 'ActiveState=failed\\nFragmentPath=" + t.home +
                            "/.config/systemd/user/gone.service\\n';; *) exit 1;; esac");
    writeFile(t.home + "/.config/systemd/user/gone.service",
              "[Unit]\nDescription=Gone Sync Agent\n[Service]\nExecStart=/nonexistent/gone --x\n");
    std::filesystem::create_directories(t.home + "/.config/systemd/user/default.target.wants");
    // This link is what makes gone.service enabled. It is not listed as a unit of its own.
    std::filesystem::create_symlink(t.home + "/.config/systemd/user/gone.service",
                                    t.home + "/.config/systemd/user/default.target.wants/gone.service");
    // systemctl would read a name that starts with a dash as an option, so this unit must be
    // judged by its file alone.
    writeFile(t.home + "/.config/systemd/user/-dash.service", "[Service]\nExecStart=/nonexistent/dash\n");
    writeFile(t.home + "/.config/systemd/user/empty.service", "");
    // The program exists here, so only the manager's answer, exit code 203, can make this a
    // leftover.
    writeFile(t.root + "/etc/systemd/system/broken.service", "[Service]\nExecStart=" + present + "\n");
    // A vendor unit is listed but is never a leftover, although its program is missing.
    writeFile(t.root + "/usr/lib/systemd/system/vendor.service",
              "[Service]\nExecStart=/nonexistent/vendor\n");
    std::filesystem::create_directories(t.root + "/etc/systemd/system/multi-user.target.wants");
    // The link in /etc points at the vendor unit; alias.service must not appear as a second unit.
    std::filesystem::create_symlink(t.root + "/usr/lib/systemd/system/vendor.service",
                                    t.root + "/etc/systemd/system/alias.service");
    writeFile(t.root + "/etc/xdg/autostart/tray.desktop",
              "[Desktop Entry]\nName=Tray Helper\nExec=/nonexistent/tray\n");
    writeFile(t.root + "/etc/xdg/autostart/bad.desktop", "\x01\x02 not a key file");

    auto report = BackgroundScanner::scan(t.environment());
    std::vector<std::string> names;
    for (const auto& plist : report.plists)
        names.push_back(plist.path.substr(plist.path.rfind('/') + 1));
    // Folders come one after another, and the files within each are in byte order, which puts the
    // dash before the letters.
    EXPECT_EQ(names,
              (std::vector<std::string>{"-dash.service", "empty.service", "gone.service", "broken.service",
                                        "bad.desktop", "tray.desktop", "vendor.service"}));
    ASSERT_EQ(report.leftovers.size(), 5u);
    EXPECT_EQ(report.leftovers[0].reason, LaunchdLeftover::Reason::programGone);
    // No status, because the manager was never asked about this name.
    EXPECT_FALSE(report.leftovers[0].status);
    EXPECT_EQ(report.leftovers[1].reason, LaunchdLeftover::Reason::emptyStub);
    EXPECT_EQ(report.leftovers[2].plist.label, "gone.service");
    ASSERT_TRUE(report.leftovers[2].status);
    EXPECT_EQ(report.leftovers[3].reason, LaunchdLeftover::Reason::cannotRun);
    // Five tries is the run count from the recorded answer, and 203 its exit code.
    EXPECT_EQ(report.leftovers[3].note(),
              "The program is there, but the service manager can't run it (exit code 203), after 5 tries. "
              "Reinstalling its app may fix it; otherwise it's just noise.");
    EXPECT_EQ(report.leftovers[4].plist.label, "tray.desktop");
    // Named by Description= and Name=, and an enabled unit says so; the others keep their file names.
    EXPECT_EQ(report.leftovers[2].title(), "Gone Sync Agent");
    EXPECT_TRUE(report.leftovers[2].plist.isEnabled);
    EXPECT_EQ(report.leftovers[4].title(), "Tray Helper");
    EXPECT_EQ(report.leftovers[0].title(), "-dash.service");
    EXPECT_FALSE(report.leftovers[0].plist.isEnabled);
    // This is bad.desktop: it is listed with the others but cannot be judged, so it is not among
    // the leftovers.
    EXPECT_EQ(report.unreadable().size(), 1u);
    EXPECT_EQ(readFile(calls).find("-dash"), std::string::npos);

    // The three in the user's own folder can go without an administrator; broken.service and
    // tray.desktop cannot. Together they are the five leftovers.
    EXPECT_EQ(report.removable().size(), 3u);
    EXPECT_EQ(report.adminOnly().size(), 2u);
    auto items = report.cleanupItems(false, 501, true);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[2].launchdService, "user/gone.service");
    // The recorded answer names backup.service as the loaded file. Stopping the unit through the
    // manager would act on that one, so only the file is cleaned.
    EXPECT_FALSE(items[3].launchdService); // the manager loaded it from another file
    EXPECT_FALSE(items[0].launchdService);
    // Without the helper the two that need an administrator drop out: 5 - 2 = 3.
    EXPECT_EQ(report.cleanupItems(true, 501, false).size(), 3u);
    EXPECT_EQ(items[2].title, "Gone Sync Agent");
    EXPECT_NE(items[2].notes[1].find(" · enabled"), std::string::npos) << items[2].notes[1];
    // Put in the Trash with its record, after the service manager has let go of it.
    EXPECT_EQ(report.leftovers[2].adminCommands(501),
              "systemctl --user disable --now 'gone.service'\ngio trash '" + t.home +
                  "/.config/systemd/user/gone.service'");
    // A unit of the machine needs sudo on both lines and goes without --user; the user's own,
    // above, is the other way round.
    EXPECT_EQ(report.leftovers[3].adminCommands(501),
              "sudo systemctl disable --now 'broken.service'\nsudo gio trash '" + t.root +
                  "/etc/systemd/system/broken.service'");
}

// A program on a disk that may only be unplugged or unmounted now is no proof of an uninstall: under
// the folders where removable and extra disks are mounted, and under a mount point the mount list
// names that isn't mounted, the leftover needs review and says so; elsewhere it is a plain leftover.
TEST(BackgroundScan, ProgramsOnDisksThatMayBeAwayNeedReview) {
    TestRoot t;
    auto environment = t.environment();
    environment.mountTable = t.base + "/mountinfo";
    environment.mountList = t.base + "/fstab";
    // The fifth field of each line is a mount point, so only / and /srv/mounted are mounted now.
    writeFile(environment.mountTable, "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                                      "23 22 8:3 / /srv/mounted rw,relatime - ext4 /dev/sda3 rw\n");
    // /srv/data is listed here but missing from the table above, so its disk counts as away.
    // /srv/mounted is in both, and /srv/old stands in a comment and is not listed at all.
    writeFile(environment.mountList, "# /etc/fstab\nUUID=1 / ext4 defaults 0 1\n"
                                     "UUID=2 /srv/data ext4 defaults,nofail 0 2\n"
                                     "UUID=3 /srv/mounted ext4 defaults 0 2\n"
                                     "/dev/sdb1 none swap sw 0 0\n#UUID=4 /srv/old ext4 defaults 0 2\n");
    // The letters in front of the names keep the files in the order of this table, because the
    // loop below pairs each leftover with its case by index. "/mediafiles" only begins like
    // "/media" and is not inside it.
    const struct {
        const char* name;
        std::string program;
        bool away;
    } cases[] = {
        {"a-media", "/media/ana/USB/bin/sync", true},  {"b-run-media", "/run/media/ana/Disk/bin/sync", true},
        {"c-mnt", "/mnt/backup/bin/sync", true},       {"d-listed", "/srv/data/bin/sync", true},
        {"e-mounted", "/srv/mounted/bin/sync", false}, {"f-commented", "/srv/old/bin/sync", false},
        {"g-elsewhere", "/opt/gone/bin/sync", false},  {"h-mediafile", "/mediafiles/bin/sync", false},
    };
    for (const auto& c : cases)
        writeFile(t.home + "/.config/systemd/user/" + c.name + ".service",
                  "[Service]\nExecStart=" + c.program + " --watch\n");
    const auto report = BackgroundScanner::scan(environment);
    // Has to stop the test on a mismatch, since the loop indexes the leftovers by the number of
    // cases.
    ASSERT_EQ(report.leftovers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& leftover = report.leftovers[i];
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(leftover.plist.program, cases[i].program);
        EXPECT_EQ(leftover.needsReview(), cases[i].away);
        const std::string note = leftover.note();
        // Just one of the two sentences may appear: "which is gone" for a plain leftover, or the
        // one about the disk when it may be away.
        EXPECT_EQ(note.find("which is gone") == std::string::npos, cases[i].away) << note;
        EXPECT_EQ(note.find("on a disk that isn't mounted right now") != std::string::npos, cases[i].away)
            << note;
    }
    // The finding marks itself for review once any of its items does.
    EXPECT_EQ(report.finding().safety, SafetyLevel::review);
}

// A user's own entry that doesn't parse is told from a file Ostrilan may not read.
TEST(BackgroundScan, AMalformedEntryOfTheUsersIsToldFromAPrivateOne) {
    TestRoot t;
    writeFile(t.home + "/.config/autostart/broken.desktop", "\x01\x02 not a key file");
    writeFile(t.home + "/.config/autostart/fine.desktop", "[Desktop Entry]\nName=Fine\nExec=/bin/true\n");
    const auto report = BackgroundScanner::scan(t.environment());
    const auto unreadable = report.unreadable();
    // The file can be opened but holds no entry, so it is both unreadable and malformed. The good
    // entry beside it must not be counted.
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].path, t.home + "/.config/autostart/broken.desktop");
    EXPECT_TRUE(unreadable[0].isMalformed);
}

// A systemctl script is there, but bootManager() wasn't called, so the scan must not run it. The
// leftover is still found from its file, only without a status.
TEST(BackgroundScan, NoServiceManagerAsksNothing) {
    TestRoot t;
    std::string calls = t.base + "/calls";
    t.tool("systemctl", "echo called >> " + calls);
    writeFile(t.home + "/.config/systemd/user/gone.service", "[Service]\nExecStart=/nonexistent/gone\n");
    auto report = BackgroundScanner::scan(t.environment());
    ASSERT_EQ(report.leftovers.size(), 1u);
    EXPECT_FALSE(report.leftovers[0].status);
    // The script would create this file on its first call, so its absence proves that nothing was
    // asked.
    EXPECT_FALSE(std::filesystem::exists(calls));
}

TEST(BackgroundLeftover, CommandsNeverReplaceAndQuote) {
    LaunchdLeftover daemon;
    daemon.plist.path = "/Library/LaunchDaemons/it's.plist";
    daemon.plist.folder = LaunchdFolder::daemons;
    daemon.plist.label = "com.example.helper";
    // mv -n leaves a file of the same name in the Trash alone. The quote in the name ends the
    // quoted text, is written escaped, and opens it again, so the shell sees one argument.
    EXPECT_EQ(daemon.adminCommands(501), "sudo launchctl bootout system/com.example.helper\n"
                                         "sudo mv -n '/Library/LaunchDaemons/it'\\''s.plist' ~/.Trash/");
    daemon.plist.label = "has space";
    // A label with a space is not put into a command at all, so the launchctl line is left out.
    EXPECT_EQ(daemon.adminCommands(501).find("launchctl"), std::string::npos);
}

namespace {

// Every copy ends with a line break, so results can be joined and still hold one record per line.
std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line + "\n";
    return text;
}

} // namespace

TEST(BackgroundCrashLoops, ThresholdOnRecordedJournal) {
    std::string lines = fixture("journal-lines.json");
    std::string restart = lines.substr(0, lines.find('\n'));
    auto recorded = LaunchdLog::parseJournal(lines, "system");
    ASSERT_EQ(recorded.size(), 2u); // a restart and a failed start; the rest is not a start
    EXPECT_EQ(recorded[1].label, "broken.service");
    // The same lines give another count for the user's journal, so the domain decides which of
    // them are starts of its own services.
    EXPECT_EQ(LaunchdLog::parseJournal(lines, "user").size(), 1u);

    // One below the threshold finds nothing and exactly 100 is enough.
    auto ninetyNine = LaunchdLog::parseJournal(repeated(restart, 99), "system");
    EXPECT_TRUE(CrashLoops::find(ninetyNine, {}, 100, true).empty());
    auto hundred =
        CrashLoops::find(LaunchdLog::parseJournal(repeated(restart, 100), "system"), {}, 100, true);
    ASSERT_EQ(hundred.size(), 1u);
    // A day of 86400 seconds divided by 100 starts is 864.
    EXPECT_EQ(hundred[0].frequency(), "100 times in the last 24 hours, about every 864 seconds.");
    EXPECT_EQ(hundred[0].service(), "system/flaky.service");
    EXPECT_EQ(hundred[0].disableCommands(), "sudo systemctl disable --now 'flaky.service'");
    // No exit code was given with these spawns, so the cause can only say that none is known.
    EXPECT_EQ(hundred[0].cause(), "the service manager keeps restarting it; it hasn't said why.");
}

// The same agent runs for two users, 60 and 40 times. Neither reaches 100 alone; the user number
// is dropped from the id and they count together. Apple's own service is ignored in spite of its
// 200 lines, and a line that doesn't parse is skipped.
TEST(BackgroundCrashLoops, LaunchdLogLines) {
    std::string text =
        repeated("2024-05-01 10:00:00.123 Df launchd[1:2] [gui/501/com.example.agent [9]:] xpcproxy spawned",
                 60) +
        repeated("2024-05-01 10:00:01.000 Df launchd[1:2] [gui/502/com.example.agent [9]:] xpcproxy spawned",
                 40) +
        repeated("2024-05-01 10:00:01.000 Df launchd[1:2] [system/com.apple.thing] xpcproxy spawned", 200) +
        "garbage line\n";
    auto loops = CrashLoops::find(LaunchdLog::parse(text), {}, 100);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].id(), "gui/com.example.agent");
    EXPECT_EQ(loops[0].spawns, 100);

    // A date the clock cannot hold is no spawn at all, not one in another century.
    const std::string line = " Df launchd[1:2] [gui/501/com.example.agent [9]:] xpcproxy spawned\n";
    EXPECT_EQ(LaunchdLog::parse("2024-05-01 10:00:00.123" + line).size(), 1u);
    // The year 2300 lies past the end of a 64-bit nanosecond clock, in 2262, where the value would
    // wrap round to a wrong date.
    EXPECT_TRUE(LaunchdLog::parse("2300-05-01 10:00:00.123" + line).empty());
}

TEST(BackgroundCrashLoops, ReadFailures) {
    // The tool failed without saying why, so the message falls back to its exit code.
    auto plain = LaunchdLog::reading(Shell::Result{1, {}, {}, false});
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, "log show failed (1).");
    // Exit code 0 is not enough: with no output and a hint on stderr, the tool was not allowed to
    // see the journal. That must not pass for a journal without loops. The hint becomes the
    // message, without its line break.
    auto partial = LaunchdLog::journalReading(
        Shell::Result{
            0, {}, "Hint: You are currently not seeing messages from other users and the system.\n", false},
        "system");
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error().message,
              "Hint: You are currently not seeing messages from other users and the system.");

    TestRoot t; // no service manager and no log tool: the plain answer, without running anything
    auto none = CrashLoops::read({}, t.environment());
    ASSERT_FALSE(none);
    EXPECT_EQ(
        none.error().message,
        "No service manager runs this machine, so there is no journal of restarts for Ostrilan to read.");
}

TEST(BackgroundCrashLoops, WholeReadingWithFakeTools) {
    TestRoot t;
    t.bootManager();
    std::string lines = fixture("journal-lines.json");
    writeFile(t.base + "/system.json", repeated(lines.substr(0, lines.find('\n')), 150));
    // The unit name holds a semicolon and a space, which would be a second command if it ever
    // reached a shell.
    writeFile(t.base + "/user.json",
              repeated(R"({"MESSAGE":"Scheduled restart job","USER_UNIT":"x;rm -rf.service"})", 120));
    t.tool("journalctl",
           "case \"$1\" in --user) cat " + t.base + "/user.json;; *) cat " + t.base + "/system.json;; esac");
    std::string calls = t.base + "/calls";
    // The answer is the same for every unit, so a missing exit code below can only mean that
    // systemctl was not asked.
    t.tool("systemctl", "echo \"$@\" >> " + calls +
                            "\nprintf "
                            "'ActiveState=failed\\nExecMainStatus=1\\nNRestarts=9\\nFragmentPath=/etc/"
                            "systemd/system/flaky.service\\n'");
    auto report = CrashLoops::read({}, t.environment());
    ASSERT_TRUE(report);
    ASSERT_EQ(report->loops.size(), 2u);
    // The machine's unit with 150 starts comes first and has been asked about.
    EXPECT_EQ(report->loops[0].lastExitCode, 1);
    EXPECT_EQ(report->loops[0].cause(),
              "It fails every time (exit code 1) and the service manager restarts it.");
    // The user's loop with 120 starts is still reported, but its name is not one to pass on, so it
    // has no exit code.
    EXPECT_FALSE(report->loops[1].lastExitCode);
    EXPECT_EQ(readFile(calls).find("rm"), std::string::npos); // a name from the log is checked before use
}

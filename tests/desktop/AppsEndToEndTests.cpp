// The Apps section in the real program on a test home: an AppImage is uninstalled from its row on
// the apps screen (it and its chosen related items go through Review to the freedesktop Trash and
// come back with put-back); and a leftover user unit is sent from the background screen through
// Review, so that its file lies in the Trash (and the user's service manager, where one runs, no
// longer lists it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../app/AppTestSupport.h"
#include "DesktopTestSupport.h"
#include "apps/AppsModel.h"
#include "cleanup/TrashLedger.h"
#include "foundation/Fmt.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

TEST(AppsEndToEnd, UninstallsAnAppImageFromItsRowAndPutsItBack) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    application();
    DesktopHome home;
    home.saveScan();
    const std::string image =
        saveKritaApp(home, std::chrono::system_clock::now() - std::chrono::hours(24 * 400));
    // Its desktop entry, 136 bytes, that goes with it: the apps reading knows no size for it, so the
    // check before the run measures it.
    const std::string launcher = home.root + "/data/applications/krita.desktop";
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Krita\nExec=krita\n#";
    writeFile(launcher, entry + std::string(135 - entry.size(), '-') + "\n");
    ASSERT_EQ(fs::file_size(launcher), 136u);
    {
        std::ifstream in(home.root + "/data/Ostrilan/apps.json");
        std::stringstream text;
        text << in.rdbuf();
        auto saved = AppsModel::decode(Json::parse(text.str()));
        saved.apps.front().launchers = {launcher};
        writeFile(home.root + "/data/Ostrilan/apps.json", AppsModel::encode(saved).dump());
    }

    const std::string total = Fmt::bytes(2'000'000 + 1'000'000 + 4'096);
    const std::string script = "painted\n"
                               "restored\n"
                               "click Apps\n"
                               "section apps\n"
                               "text 1 app you haven't opened in 3 months takes " +
                               Fmt::bytes(2'000'000 + 1'000'000 + 4'096 + 500'000) +
                               ".\n"
                               "click 1 year\n"
                               "text 1 app you haven't opened in year takes " +
                               Fmt::bytes(2'000'000 + 1'000'000 + 4'096 + 500'000) +
                               ".\n"
                               "click Uninstall Krita\n"
                               "click Uninstall: add " +
                               total +
                               " to Review\n"
                               "named In Review: Krita\n"
                               "click Review\n"
                               "section review\n"
                               "text Krita: App data\n"
                               "text Krita: Desktop entry\n"
                               "text 136 bytes\n"
                               "click Move to Trash \u00B7 " +
                               total +
                               "\n"
                               "click Move to Trash " +
                               total +
                               "\n"
                               "text 4 of 4 done\n"
                               // The run's end is handled: the app is off the list.
                               "click Apps\n"
                               "section apps\n"
                               "absent Uninstall Krita\n"
                               "put-back Krita\n"
                               "put-back Krita: Desktop entry\n"
                               "put-back Krita: App data\n"
                               "put-back Krita: Settings\n"
                               // Put back, the app is listed again without a new look.
                               "named Uninstall Krita\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok text 4 of 4 done\n"), std::string::npos) << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("ok named Uninstall Krita\n"), std::string::npos) << result.stdoutText;
    // Back where they were, and out of the Trash.
    for (const char* back : {"/Applications/Krita.AppImage", "/.config/kritarc",
                             "/.local/share/krita/brushes.bundle", "/data/applications/krita.desktop"})
        EXPECT_TRUE(fs::exists(home.root + back)) << back;
    for (const char* trashed : {"Krita.AppImage", "kritarc", "krita", "krita.desktop"})
        EXPECT_FALSE(fs::exists(home.root + "/data/Trash/files/" + trashed)) << trashed;
    EXPECT_EQ(fs::file_size(image), 2'000'000u);
    EXPECT_TRUE(fs::exists(home.root + "/.cache/krita/tiles")); // not chosen, never moved
    // The desktop entry's record holds its size.
    TrashLedger history(home.root + "/data/Ostrilan/history.json");
    std::optional<int64_t> recorded;
    for (const auto& record : history.entries().unpacked())
        if (record.originalPath == launcher) recorded = record.size;
    EXPECT_EQ(recorded, std::optional<int64_t>(136));
}

TEST(AppsEndToEnd, AnAppImageChangedTodayButUnopenedForMonthsIsListedAsUnused) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const std::string image = home.root + "/Applications/Krita.AppImage";
    writeFile(image, std::string(200'000, 'k'));
    // Its settings written today, as a copy or a restore of the home writes them.
    writeFile(home.root + "/.config/krita/kritarc", "[General]\n");
    // Last read nine months ago; setting the times makes its change time now, as a chmod +x does.
    const auto nineMonths = std::chrono::system_clock::now() - std::chrono::hours(24 * 270);
    struct utimbuf times {};
    times.actime = times.modtime = std::chrono::system_clock::to_time_t(nineMonths);
    ASSERT_EQ(::utime(image.c_str(), &times), 0);

    const std::string script = "painted\n"
                               "click Apps\n"
                               "section apps\n"
                               "click Look at my apps\n"
                               "named Uninstall Krita\n"
                               "text ~" +
                               Fmt::ago(nineMonths) +
                               "\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok named Uninstall Krita\n"), std::string::npos) << result.stdoutText;
}

// Drawing an app's icon changes nothing about the app: the AppImage's access time, which the apps
// screen reads as when it was last opened, is the same after a look at Apps as before, so the
// second look (a fresh reading) still says so. Its desktop entry's Icon= is in no theme, so the
// icon is the one of the file's type, which is read from the file itself.
TEST(AppsEndToEnd, DrawingAnAppsIconLeavesWhenItWasLastOpenedAlone) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const std::string image = home.root + "/Applications/Gizmo.AppImage";
    writeFile(image, "\x7f"
                     "ELF" +
                         std::string(4, '\0') + "AI\x02" + std::string(200'000, 'g'));
    const std::string entry = home.root + "/.local/share/applications/gizmo.desktop";
    writeFile(entry,
              "[Desktop Entry]\nType=Application\nName=Gizmo\nExec=" + image + "\nIcon=gizmo-in-no-theme\n");
    const auto nineMonths = std::chrono::system_clock::now() - std::chrono::hours(24 * 270);
    struct utimbuf times {};
    times.actime = times.modtime = std::chrono::system_clock::to_time_t(nineMonths);
    for (const std::string& path : {image, entry})
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    // Only a file system that records reads can show the fault.
    const std::string probe = home.root + "/probe";
    writeFile(probe, "probe");
    ASSERT_EQ(::utime(probe.c_str(), &times), 0);
    std::string read;
    std::ifstream(probe) >> read;
    struct stat seen {};
    ASSERT_EQ(::stat(probe.c_str(), &seen), 0);
    if (seen.st_atime == times.actime) GTEST_SKIP() << "this file system doesn't record when a file is read";

    const std::string script = "painted\n"
                               "click Apps\n"
                               "section apps\n"
                               "click Look at my apps\n"
                               "named Uninstall Gizmo\n"
                               "text ~" +
                               Fmt::ago(nineMonths) +
                               "\n"
                               "quit\n";
    for (int look = 1; look <= 2; ++look) {
        SCOPED_TRACE("look " + std::to_string(look));
        fs::remove(home.root + "/data/Ostrilan/apps.json"); // each look reads the apps afresh
        const auto result = runProgram(home, script);
        EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
        EXPECT_NE(result.stdoutText.find("ok text ~" + Fmt::ago(nineMonths) + "\n"), std::string::npos)
            << result.stdoutText;
        ASSERT_EQ(::stat(image.c_str(), &seen), 0);
        EXPECT_EQ(seen.st_atime, times.actime);
    }
}

// A leftover user unit sent from the background screen through Review, in a world of the test's
// own (a private mount namespace with a /run of its own): where the user's service manager runs (a
// fake systemctl that says it disabled the unit) the file goes to the Trash after the disable;
// where none runs, the file and its enable link stay, and the run says why.
TEST(AppsEndToEnd, ForgetsALeftoverUserUnitThroughReviewOnlyOnceItsManagerLetsGo) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    if (!Shell::which("unshare")) GTEST_SKIP() << "unshare is missing: run scripts/setup";
    struct Case {
        std::string name;
        bool manager;
    };
    for (const Case& c : {Case{"a service manager runs", true}, Case{"no service manager runs", false}}) {
        SCOPED_TRACE(c.name);
        DesktopHome home;
        home.saveScan();
        const std::string units = home.root + "/.config/systemd/user";
        const std::string unit = units + "/acme-sync.service";
        writeFile(unit, "[Unit]\nDescription=Acme file sync\n\n[Service]\nExecStart=" + home.root +
                            "/.local/bin/acme-sync --watch\n\n[Install]\nWantedBy=default.target\n");
        fs::create_directories(units + "/default.target.wants");
        fs::create_symlink(unit, units + "/default.target.wants/acme-sync.service");
        const std::string calls = home.root + "/systemctl.calls";
        // Its own /run, and a fake systemctl first on the search path that records what it is asked.
        std::string prelude = "mount -t tmpfs tmpfs /run\n";
        if (c.manager)
            prelude += "mkdir -p /run/systemd/system\nmount -t tmpfs tmpfs /usr/local\nmkdir /usr/local/bin\n"
                       "printf '#!/bin/sh\\necho \"$*\" >> " +
                       calls + "\\n' > /usr/local/bin/systemctl\nchmod 755 /usr/local/bin/systemctl\n";
        const std::string outcome =
            c.manager
                ? "text 1 of 1 done\n"
                : "text 0 of 1 done\n"
                  "text Ostrilan couldn't ask the service manager about acme-sync.service (none runs on "
                  "this computer), so it left its file where it is. Run the cleanup again where your "
                  "service manager runs, or disable it there with \"systemctl --user disable --now "
                  "acme-sync.service\".\n";
        const std::string script = "painted\n"
                                   "restored\n"
                                   "click Apps\n"
                                   "section apps\n"
                                   "click Background\n"
                                   "section background\n"
                                   "named Acme file sync\n"
                                   "click Add Acme file sync\n"
                                   "toast Added \u201Cacme-sync.service\u201D to Review.\n"
                                   "named In Review Acme file sync\n"
                                   "click Review\n"
                                   "section review\n"
                                   "text Acme file sync\n"
                                   "click-first Move to Trash \u00B7 \n"
                                   "click-first Move to Trash \n" +
                                   outcome + "quit\n";
        const auto result = runProgramInPrivateMounts(home, script, prelude);
        EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
        EXPECT_EQ(result.stderrText, "");
        EXPECT_EQ(fs::exists(unit), !c.manager);
        EXPECT_EQ(fs::exists(home.root + "/data/Trash/files/acme-sync.service"), c.manager);
        EXPECT_EQ(fs::exists(home.root + "/data/Trash/info/acme-sync.service.trashinfo"), c.manager);
        if (c.manager) {
            std::ifstream in(calls);
            const std::string asked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(asked.find("--user disable --now -- acme-sync.service\n"), std::string::npos) << asked;
        } else {
            EXPECT_TRUE(fs::exists(units + "/default.target.wants/acme-sync.service")); // leads somewhere
        }
    }
}

// Units whose programs lie on disks that may only be unplugged (under /media/<user>, /run/media/<user>
// and /mnt) are no leftovers of uninstalled apps: each says to plug the disk in first. And the user's
// own autostart entry that doesn't parse is said to be malformed, not private to root.
TEST(AppsEndToEnd, ProgramsOnDisksThatMayBeAwayAndAMalformedEntryAreToldAsTheyAre) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string units = home.root + "/.config/systemd/user/";
    const std::vector<std::pair<std::string, std::string>> programs{
        {"Photo import", "/media/ada/PHOTOS/bin/photo-import"},
        {"Music sync", "/run/media/ada/MUSIC/sync/music-sync"},
        {"Backup mirror", "/mnt/backup/tools/mirror"}};
    std::string script = "painted\n"
                         "restored\n"
                         "click Apps\n"
                         "section apps\n"
                         "click Background\n"
                         "section background\n";
    for (size_t i = 0; i < programs.size(); ++i) {
        const auto& [title, program] = programs[i];
        ASSERT_FALSE(fs::exists(program)) << program;
        writeFile(units + "away-" + std::to_string(i) + ".service",
                  "[Unit]\nDescription=" + title + "\n\n[Service]\nExecStart=" + program +
                      "\n\n[Install]\nWantedBy=default.target\n");
        script += "named " + title + "\n";
        script += "text Points to " + program +
                  ", on a disk that isn't mounted right now. Plug it in and scan again before deciding; it's "
                  "only a leftover if the program is gone from that disk too.\n";
    }
    writeFile(home.root + "/.config/autostart/broken.desktop", "this is no desktop entry\n[\n");
    script += "text 1 file is malformed, so Ostrilan can't say what it runs: "
              "~/.config/autostart/broken.desktop.\n"
              "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok text 1 file is malformed"), std::string::npos) << result.stdoutText;
}

} // namespace
} // namespace ostrilan::testing

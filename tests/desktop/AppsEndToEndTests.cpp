// The Apps section in the real program on a test home: an AppImage is uninstalled from its row on
// the apps screen (it and its chosen related items go through Review to the freedesktop Trash and
// come back with put-back); and a leftover user unit is sent from the background screen through
// Review, so that its file lies in the Trash (and the user's service manager, where one runs, no
// longer lists it).
#include <gtest/gtest.h>

#include <utime.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../app/AppTestSupport.h"
#include "DesktopTestSupport.h"
#include "apps/AppsModel.h"
#include "foundation/Fmt.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

TEST(AppsEndToEnd, UninstallsAnAppImageFromItsRowAndPutsItBack) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string image =
        saveKritaApp(home, std::chrono::system_clock::now() - std::chrono::hours(24 * 400));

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
                               "click Move to Trash \u00B7 " +
                               total +
                               "\n"
                               "click Move to Trash " +
                               total +
                               "\n"
                               "text 3 of 3 done\n"
                               "put-back Krita\n"
                               "put-back Krita: App data\n"
                               "put-back Krita: Settings\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok text 3 of 3 done\n"), std::string::npos) << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("ok put-back Krita: Settings\n"), std::string::npos)
        << result.stdoutText;
    // Back where they were, and out of the Trash.
    for (const char* back :
         {"/Applications/Krita.AppImage", "/.config/kritarc", "/.local/share/krita/brushes.bundle"})
        EXPECT_TRUE(fs::exists(home.root + back)) << back;
    for (const char* trashed : {"Krita.AppImage", "kritarc", "krita"})
        EXPECT_FALSE(fs::exists(home.root + "/data/Trash/files/" + trashed)) << trashed;
    EXPECT_EQ(fs::file_size(image), 2'000'000u);
    EXPECT_TRUE(fs::exists(home.root + "/.cache/krita/tiles")); // not chosen, never moved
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

TEST(AppsEndToEnd, ForgetsALeftoverUserUnitThroughReview) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string unit = home.root + "/.config/systemd/user/acme-sync.service";
    writeFile(unit, "[Unit]\nDescription=Acme file sync\n\n[Service]\nExecStart=" + home.root +
                        "/.local/bin/acme-sync --watch\n\n[Install]\nWantedBy=default.target\n");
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
                               "click-first Move to Trash \n"
                               "text 1 of 1 done\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_FALSE(fs::exists(unit));
    EXPECT_TRUE(fs::exists(home.root + "/data/Trash/files/acme-sync.service"));
    EXPECT_TRUE(fs::exists(home.root + "/data/Trash/info/acme-sync.service.trashinfo"));
    // Where the user's service manager runs, it no longer knows the unit.
    const auto manager = Shell::run("systemctl", {"--user", "is-system-running"}, 10, home.environment(""));
    if (manager.stdoutText.find("running") != std::string::npos ||
        manager.stdoutText.find("degraded") != std::string::npos) {
        const auto listed = Shell::run("systemctl", {"--user", "list-unit-files", "acme-sync.service"}, 10,
                                       home.environment(""));
        EXPECT_EQ(listed.stdoutText.find("acme-sync.service"), std::string::npos) << listed.stdoutText;
    }
}

} // namespace
} // namespace ostrilan::testing

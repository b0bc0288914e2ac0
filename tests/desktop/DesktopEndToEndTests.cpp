// The real desktop program under a virtual X server (xvfb-run): started with a test home (HOME,
// the XDG folders and the runtime folder in a temporary folder) that holds a saved scan, driven
// by a script through the program's test drive, and ended with no error on its standard error.
//
// Extending the run: add steps to a script (the verbs are listed in ostrilan/TestDrive.h). A step
// waits on a condition, never on a time; buttons are found by their accessible name or text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DesktopTestSupport.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

// The saved scan's three files went to the freedesktop Trash, each with its record.
void expectInTheTrash(const DesktopHome& home) {
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
        EXPECT_FALSE(fs::exists(home.root + "/.cache/thumbnails/" + name)) << name;
        EXPECT_TRUE(fs::exists(home.root + "/data/Trash/files/" + name)) << name;
        EXPECT_TRUE(fs::exists(home.root + "/data/Trash/info/" + name + ".trashinfo")) << name;
    }
}

TEST(DesktopEndToEnd, StartsOnTheSavedScanSwitchesSectionsAndQuitsCleanly) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string script = "painted\n"
                               "restored\n"
                               "text Scanned 2 hours ago\n"
                               "click Storage\n"
                               "section storage\n"
                               "click Review\n"
                               "section review\n"
                               "click Home\n"
                               "section overview\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok section review\n"), std::string::npos) << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("ok quit\n"), std::string::npos) << result.stdoutText;
}

// What a start holds: the menu bar's extension chevron is drawn, so no image format plugin (and
// none of the image libraries behind them) is loaded by the first frame or by Home with the
// restored scan. (A file list's icons may load them later, when that screen is first shown.)
TEST(DesktopEndToEnd, AStartLoadsNoImageFormatPlugin) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string script = "painted\n"
                               "not-loaded /imageformats/\n"
                               "restored\n"
                               "section overview\n"
                               "not-loaded /imageformats/\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok not-loaded /imageformats/\n"), std::string::npos)
        << result.stdoutText << result.stderrText;
}

// The whole way of a cleanup: the safe items queued from Home, confirmed on Review, moved to the
// freedesktop Trash with a record each, and the run panel's result.
TEST(DesktopEndToEnd, QueuesFromHomeConfirmsOnReviewAndMovesToTheTrash) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string script = "painted\n"
                               "restored\n"
                               "click Add to Review\n"
                               "click Review\n"
                               "section review\n"
                               "click Move to Trash · 12 KB\n"
                               "click Move to Trash 12 KB\n"
                               "text 3 of 3 done\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    expectInTheTrash(home);
}

// The same cleanup by keyboard alone: Tab to the control, Space or Return to press it, Escape to
// turn the confirmation down once; focus comes back to the button that asked. The confirmation's
// focus starts on its default button, and Return presses that one wherever the focus is.
TEST(DesktopEndToEnd, TheKeyboardAloneQueuesConfirmsAndMovesToTheTrash) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string script = "painted\n"
                               "restored\n"
                               "focused Home\n"
                               "tab-to Add to Review\n"
                               "key Space\n"
                               "tab-to Review\n"
                               "key Return\n"
                               "section review\n"
                               "text All 3 checked and ready\n"
                               "tab-to Move to Trash · 12 KB\n"
                               "key Space\n"
                               "focused Move to Trash 12 KB\n"
                               "key Escape\n"
                               "focused Move to Trash · 12 KB\n"
                               "key Return\n"
                               "focused Move to Trash 12 KB\n"
                               "key Tab\n"
                               "focused Cancel\n"
                               "key Return\n"
                               "text 3 of 3 done\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok key Escape\n"), std::string::npos) << result.stdoutText;
    expectInTheTrash(home);
}

TEST(DesktopEndToEnd, AFailingStepEndsWithStatusOneAndSaysWhich) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const auto result = runProgram(home, "painted\nsection nowhere\nquit\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.stderrText.find("step \"section nowhere\" failed"), std::string::npos)
        << result.stderrText;
}

} // namespace
} // namespace ostrilan::testing

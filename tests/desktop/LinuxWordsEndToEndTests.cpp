// The real program under a virtual X server speaks of this computer: on Developer, Settings ›
// General, Local AI, Telemetry and Memory no visible text names another system's tools, places or
// parts, in any case (a dial draws its title in capitals).
#include <gtest/gtest.h>

#include <string>

#include "DesktopTestSupport.h"

namespace ostrilan::testing {
namespace {

TEST(LinuxWordsEndToEnd, NoScreenNamesAnotherSystemsToolsPlacesOrParts) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const char* words[] = {"Xcode",    "Homebrew",  "OrbStack", "Time Machine", "Full Disk Access",
                           "menu bar", "Bundle ID", "E-CORES",  "SOC TEMP"};
    auto noneOfTheWords = [&] {
        std::string steps;
        for (const char* word : words)
            steps += std::string("unseen ") + word + "\n";
        return steps;
    };
    // Each screen is shown (a text of its own is there) before the words are looked for.
    const std::string script =
        "painted\n"
        // Developer is a tab of the disk's group, reached from Storage.
        "click Storage\n"
        "section storage\n"
        "click Developer\n"
        "section developer\n"
        "text What do your developer tools take up?\n" +
        noneOfTheWords() +
        "click Local AI\n"
        "section localAI\n"
        "named Runs while Ostrilan is open, including from the status area (panel).\n" +
        noneOfTheWords() +
        "click Telemetry\n"
        "section telemetry\n"
        "telemetry-samples 2\n"
        "named CPU load\n" +
        noneOfTheWords() +
        "click Memory\n"
        "section memory\n"
        "named Free now\n" +
        noneOfTheWords() +
        "menu Settings\u2026\n"
        "named General\n"
        "named Show in status area (panel)\n" +
        noneOfTheWords() + "quit\n";
    const auto result = runProgram(home, script);
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok unseen SOC TEMP\n"), std::string::npos) << result.stdoutText;
}

} // namespace
} // namespace ostrilan::testing

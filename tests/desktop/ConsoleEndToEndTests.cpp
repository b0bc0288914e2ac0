// The status-area console in the real program under a virtual X server without any status-area
// host: the program says once that there is none, the console opens from the main window's View
// menu, holds a telemetry viewer while shown, and Escape closes it.
#include <gtest/gtest.h>

#include "DesktopTestSupport.h"
#include "platform/Shell.h"

using namespace ostrilan;
using namespace ostrilan::testing;

TEST(ConsoleEndToEnd, WithoutAStatusAreaOpensFromTheMenuAndEscapeClosesIt) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const std::string script =
        std::string("painted\n") +
        "toast This desktop has no status area: open the console from View \u203a Status Console." +
        "\n"
        "menu Status Console\n"
        "window Ostrilan Console\n"
        "telemetry-viewers 1\n"
        "key Escape\n"
        "gone Ostrilan Console\n"
        "telemetry-viewers 0\n"
        "menu Status Console\n"
        "window Ostrilan Console\n"
        "telemetry-viewers 1\n"
        "key Escape\n"
        "gone Ostrilan Console\n"
        "quit\n";
    const auto result = runProgram(home, script);
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok quit"), std::string::npos) << result.stdoutText;
}

// A system's briefing card in the real desktop program, on the telemetry section: a row opens it
// beside itself, its switch acts in place (the guard's row changes with it) and leaves it open,
// Escape closes it; from the keyboard the card takes the focus and gives it back to the row; and a
// navigation button closes it and shows its section.
#include <gtest/gtest.h>

#include "DesktopTestSupport.h"

namespace ostrilan::testing {
namespace {

TEST(BriefingEndToEnd, ARowOpensItsCardWhichActsAndClosesWithEscape) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const std::string script = "painted\n"
                               "click Telemetry\n"
                               "section telemetry\n"
                               "telemetry-samples 1\n"
                               // The guard is armed in a new home; its row opens its card.
                               "click Freeze guard: Armed · warnings on\n"
                               "named Freeze guard briefing\n"
                               "click DISARM GUARD\n"
                               "named Freeze guard: Disarmed\n"
                               "named Freeze guard briefing\n"
                               "key Escape\n"
                               "absent Freeze guard briefing\n"
                               // From the keyboard.
                               "tab-to Freeze guard: Disarmed\n"
                               "key Space\n"
                               "named Freeze guard briefing\n"
                               "focused Close\n"
                               "tab-to ARM GUARD\n"
                               "key Space\n"
                               "named Freeze guard: Armed · warnings on\n"
                               "key Escape\n"
                               "absent Freeze guard briefing\n"
                               "focused Freeze guard: Armed · warnings on\n"
                               // A navigation closes the card and shows its section.
                               "click-first Memory pressure: \n"
                               "named Memory pressure briefing\n"
                               "click OPEN MEMORY\n"
                               "section memory\n"
                               "absent Memory pressure briefing\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok focused Freeze guard: Armed · warnings on\n"), std::string::npos)
        << result.stdoutText;
}

} // namespace
} // namespace ostrilan::testing

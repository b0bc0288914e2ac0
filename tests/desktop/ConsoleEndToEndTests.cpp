// The status-area console in the real program under a virtual X server. Without any status-area
// host the program says once that there is none, and the console opens from the main window's View
// menu, holds a telemetry viewer while shown, and Escape closes it. With a host (a watcher's
// stand-in on a private session bus, or an X11 tray manager's that comes later) the icon joins it,
// a click opens the console, Escape closes it.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "DesktopTestSupport.h"
#include "platform/Shell.h"

using namespace ostrilan;
using namespace ostrilan::testing;

namespace {

// The test drive's steps, written into the home; their file's path.
std::string written(const DesktopHome& home, const std::string& steps) {
    const std::string script = home.root + "/drive";
    std::ofstream(script) << steps;
    return script;
}

// What a stand-in host recorded.
std::string recorded(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ConsoleEndToEnd, WithoutAStatusAreaOpensFromTheMenuAndEscapeClosesIt) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    // The overview screen on show holds one telemetry viewer; the console holds another while shown.
    const std::string script =
        std::string("painted\n") +
        "toast This desktop has no status area: open the console from View \u203a Status Console." +
        "\n"
        "menu Status Console\n"
        "window Ostrilan Console\n"
        "telemetry-viewers 2\n"
        "key Escape\n"
        "gone Ostrilan Console\n"
        "telemetry-viewers 1\n"
        "menu Status Console\n"
        "window Ostrilan Console\n"
        "telemetry-viewers 2\n"
        "key Escape\n"
        "gone Ostrilan Console\n"
        "quit\n";
    const auto result = runProgram(home, script);
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok quit"), std::string::npos) << result.stdoutText;
}

TEST(ConsoleEndToEnd, WithAStatusAreaTheIconAppearsAndAClickOpensTheConsole) {
    for (const bool late : {false, true}) {
        // Late: the status area appears after the window is up, and the program joins it then.
        SCOPED_TRACE(late ? "a status area that comes later" : "a status area from the start");
        if (!Shell::which("xvfb-run") || !Shell::which("dbus-run-session"))
            GTEST_SKIP() << "xvfb-run or dbus-run-session is missing: run scripts/setup";
        DesktopHome home;
        const std::string record = home.root + "/items";
        const std::string steps = "painted\n"
                                  "window Ostrilan Console\n"
                                  "telemetry-viewers 2\n"
                                  "key Escape\n"
                                  "gone Ostrilan Console\n"
                                  "telemetry-viewers 1\n"
                                  "quit\n";
        const std::string script = written(home, steps);
        std::vector<std::string> arguments = {"--", OSTRILAN_STATUS_WATCHER_PATH};
        if (late) arguments.push_back("--late");
        for (const std::string& a :
             {record, std::string("xvfb-run"), std::string("-a"), std::string("-f"),
              home.root + "/Xauthority", std::string("-s"), std::string("-screen 0 1600x1000x24"),
              std::string(OSTRILAN_DESKTOP_PATH)})
            arguments.push_back(a);
        const auto result = Shell::run("dbus-run-session", arguments, 300, home.environment(script));
        ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
        // The icon registered with the host under the program's bus name.
        const std::string registered = recorded(record);
        EXPECT_NE(registered.find(':'), std::string::npos) << registered;
        EXPECT_NE(result.stdoutText.find("ok gone Ostrilan Console"), std::string::npos) << result.stdoutText;
    }
}

// An X11 panel's tray of the older kind (XEmbed) that starts after the window is up, without any
// session bus: the program hears the tray manager take the display's tray selection, docks its
// icon there, and the icon's click opens the console.
TEST(ConsoleEndToEnd, AnXEmbedTrayThatComesLaterIsJoined) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const std::string record = home.root + "/docked";
    const std::string steps =
        std::string("painted\n") +
        "toast This desktop has no status area: open the console from View \u203a Status Console.\n"
        "window Ostrilan Console\n"
        "key Escape\n"
        "gone Ostrilan Console\n"
        "quit\n";
    const std::string script = written(home, steps);
    const auto result = Shell::run("xvfb-run",
                                   {"-a", "-f", home.root + "/Xauthority", "-s", "-screen 0 1600x1000x24",
                                    OSTRILAN_XEMBED_TRAY_PATH, record, OSTRILAN_DESKTOP_PATH},
                                   300, home.environment(script));
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    const std::string docked = recorded(record);
    EXPECT_TRUE(docked.starts_with("docked ")) << docked;
    EXPECT_NE(result.stdoutText.find("ok gone Ostrilan Console"), std::string::npos) << result.stdoutText;
}

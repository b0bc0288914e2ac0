// The quit drive: the real program ended in every way a session ends it, each time with the status
// that way gives and nothing else: Ctrl+Q (the Quit action) from each of its windows, a window
// manager's close, SIGTERM at a random moment of start-up and the X connection cut. Built with the
// sanitizers (`make sanitize`), a report or a leak at the end fails the run too. Beside it, Ctrl+W
// closes each secondary window and leaves the program running.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopTestSupport.h"
#include "platform/Shell.h"

namespace ostrilan::testing {
namespace {

// The steps that open each of the program's windows, and the title it then has.
struct Window {
    const char* what;
    std::string opening;
    std::string title;
};

const std::vector<Window>& windows() {
    static const std::vector<Window> all = {
        {"the main window", "", "Ostrilan"},
        {"Settings", "menu Settings\u2026\n", "General"},
        {"the telemetry window", "click Telemetry\nsection telemetry\nclick Pop out\n", "Ostrilan Telemetry"},
        {"the status-area console", "menu Status Console\n", "Ostrilan Console"},
    };
    return all;
}

void expectNoReport(const std::string& err) {
    const auto report = sanitizerReport(err);
    EXPECT_FALSE(report.has_value()) << *report << "\n" << err;
}

// The program ends as `expected` (a wait status) within a minute, with no sanitizer report and no
// core.
void expectEnded(LiveProgram& program, int expected) {
    const auto status = program.wait(60);
    const std::string out = program.stdoutText(), err = program.stderrText();
    ASSERT_TRUE(status.has_value()) << "still running\n" << out << err;
    EXPECT_EQ(describeStatus(*status), describeStatus(expected)) << out << err;
    EXPECT_FALSE(WIFSIGNALED(*status) && WCOREDUMP(*status)) << err;
    expectNoReport(err);
}

constexpr int exitedWith(int code) {
    return code << 8;
}

TEST(QuitEndToEnd, CtrlQQuitsFromEveryWindow) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    for (const Window& window : windows()) {
        SCOPED_TRACE(window.what);
        DesktopHome home;
        // "ends" fails the run (status 1) unless the key ends the program first.
        const auto result = runProgram(home, "painted\n" + window.opening + "window " + window.title +
                                                 "\nactive " + window.title + "\nkey Ctrl+Q\nends\n");
        EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
        EXPECT_NE(result.stdoutText.find("ok key Ctrl+Q\n"), std::string::npos) << result.stdoutText;
        expectNoReport(result.stderrText);
    }
}

TEST(QuitEndToEnd, CtrlWClosesEachSecondaryWindowAndTheProgramRunsOn) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    std::string script = "painted\n";
    for (const Window& window : windows())
        if (window.title != "Ostrilan")
            script += window.opening + "window " + window.title + "\nactive " + window.title +
                      "\nkey Ctrl+W\ngone " + window.title + "\n";
    // Still running, its main window up: the drive's own quit ends it.
    script += "window Ostrilan\nquit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    for (const char* gone :
         {"ok gone General\n", "ok gone Ostrilan Telemetry\n", "ok gone Ostrilan Console\n"})
        EXPECT_NE(result.stdoutText.find(gone), std::string::npos) << gone << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("ok quit\n"), std::string::npos) << result.stdoutText;
}

TEST(QuitEndToEnd, EndedWithEveryWindowOpenNothingOutlivesWhatItShows) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    // The event loop ends with each window still open (the drive's own quit): the telemetry window,
    // which nothing owns, goes before the model it shows, the others with their owners.
    std::string script = "painted\n";
    for (const Window& window : windows())
        script += window.opening + "window " + window.title + "\n";
    DesktopHome home;
    const auto result = runProgram(home, script + "quit\n");
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok quit\n"), std::string::npos) << result.stdoutText;
    expectNoReport(result.stderrText);
}

TEST(QuitEndToEnd, AWindowManagersCloseOfTheLastPrimaryWindowEndsTheProgram) {
    if (!Shell::which("Xvfb")) GTEST_SKIP() << "Xvfb is missing: run scripts/setup";
    struct Close {
        std::string after; // the drive's line that comes first
        std::string title;
    };
    struct Case {
        const char* what;
        std::string steps; // before "ends"
        std::vector<Close> closes;
    };
    const std::vector<Case> cases = {
        {"the main window alone", "painted\n", {{"ok painted", "Ostrilan"}}},
        // Settings belongs to the main window: it goes with it.
        {"the main window with Settings open",
         "painted\nmenu Settings\u2026\nwindow General\n",
         {{"ok window General", "Ostrilan"}}},
        // The telemetry window is a window of its own: the program runs on with it, then ends with it.
        {"the main window, then the telemetry window",
         "painted\nclick Telemetry\nsection telemetry\nclick Pop out\nwindow Ostrilan Telemetry\ngone "
         "Ostrilan\n",
         {{"ok window Ostrilan Telemetry", "Ostrilan"}, {"ok gone Ostrilan", "Ostrilan Telemetry"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XServer server;
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        DesktopHome home;
        LiveProgram program(home, server, c.steps + "ends\n");
        for (const Close& close : c.closes) {
            ASSERT_TRUE(program.waitForLine(close.after, 240))
                << program.stdoutText() << program.stderrText();
            ASSERT_TRUE(server.closeWindow(close.title)) << "no window titled " << close.title;
        }
        expectEnded(program, exitedWith(0));
    }
}

TEST(QuitEndToEnd, SigtermAtARandomMomentOfStartUpEndsItByTheSignal) {
    if (!Shell::which("Xvfb")) GTEST_SKIP() << "Xvfb is missing: run scripts/setup";
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    // How long start-up takes here, to the first frame: a first run, signalled once it is up.
    std::chrono::milliseconds startUp{};
    {
        DesktopHome home;
        const auto began = std::chrono::steady_clock::now();
        LiveProgram program(home, server, "painted\nends\n");
        ASSERT_TRUE(program.waitForLine("ok painted", 240)) << program.stdoutText() << program.stderrText();
        startUp =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        ::kill(program.pid(), SIGTERM);
        expectEnded(program, SIGTERM);
    }
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<long> moment(0, startUp.count());
    for (int run = 0; run < 5; ++run) {
        const std::chrono::milliseconds delay(moment(random));
        SCOPED_TRACE("SIGTERM " + std::to_string(delay.count()) + " ms after the start, of " +
                     std::to_string(startUp.count()) + " ms to the first frame");
        DesktopHome home;
        LiveProgram program(home, server, "painted\nends\n");
        // Ended before the moment came (it must not): the status says so below.
        if (!program.wait(std::chrono::duration<double>(delay).count())) ::kill(program.pid(), SIGTERM);
        expectEnded(program, SIGTERM);
    }
}

TEST(QuitEndToEnd, TheXConnectionCutEndsItWithQtsStatus) {
    if (!Shell::which("Xvfb")) GTEST_SKIP() << "Xvfb is missing: run scripts/setup";
    // With each window open, the console last (a popup in front).
    std::string steps = "painted\n";
    for (const Window& window : windows())
        steps += window.opening + "window " + window.title + "\n";
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    DesktopHome home;
    LiveProgram program(home, server, steps + "ends\n");
    ASSERT_TRUE(program.waitForLine("ok window Ostrilan Console", 240))
        << program.stdoutText() << program.stderrText();
    server.cut();
    // Qt ends a program whose X connection broke with exit(1), saying so; the program then ends at
    // once, with no static object destroyed under the workers that use them.
    expectEnded(program, exitedWith(1));
    const std::string err = program.stderrText();
    EXPECT_NE(err.find("The X11 connection broke"), std::string::npos) << err;
    EXPECT_EQ(err.find("test drive:"), std::string::npos) << err;
}

} // namespace
} // namespace ostrilan::testing

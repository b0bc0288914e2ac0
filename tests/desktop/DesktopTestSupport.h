#pragma once
// The desktop program's end-to-end bench: a test home (HOME, the XDG folders and the runtime folder
// in a temporary folder) that can hold a saved scan, and one run of the real program under a virtual
// X server (xvfb-run) driven by a script of test-drive steps (the verbs are in ostrilan/TestDrive.h).
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/Shell.h"
#include "scan/KnowledgeBase.h"
#include "scan/KnowledgeRule.h"

namespace ostrilan::testing {

// The knowledge base's rule of `id`, or null.
inline const KnowledgeRule* ruleOf(const std::string& id) {
    for (const auto* rule : KnowledgeBase::rules())
        if (rule && rule->id == id) return rule;
    return nullptr;
}

struct DesktopHome {
    std::string root;
    DesktopHome();
    ~DesktopHome();
    DesktopHome(const DesktopHome&) = delete;
    DesktopHome& operator=(const DesktopHome&) = delete;

    // The home's folders, the script, and the test's own sanitizer settings (sanitizerSettings).
    Shell::Environment environment(const std::string& script) const;
    // A saved scan of three 4 KB cache files in ~/.cache/thumbnails that exist, as the last scan
    // left it two hours ago: one safe finding, "Test caches".
    void saveScan() const;
    std::string savedScanPath() const { return root + "/data/Ostrilan/last-scan.bin"; }
};

// An AppImage "Krita" of 2,000,000 bytes in ~/Applications with its settings (4,096 bytes counted),
// app data (1,000,000) and cache (500,000), saved as the apps model's last reading; `lastUsed` is
// when it was last opened, if it ever was. Returns the AppImage's path.
std::string saveKritaApp(const DesktopHome& home,
                         std::optional<std::chrono::system_clock::time_point> lastUsed = std::nullopt);

// Runs the program on the home with `steps` as its script (five minutes at most); `program` is the
// build's desktop program unless a copy of it is named; `extra` is laid over its environment.
Shell::Result runProgram(const DesktopHome& home, const std::string& steps,
                         const std::string& program = OSTRILAN_DESKTOP_PATH,
                         const Shell::Environment& extra = {});

// The same in a private mount namespace of its own: `prelude`, a shell script run there first as
// root, builds the world the program sees (a /run without a service manager, a fake tool).
Shell::Result runProgramInPrivateMounts(const DesktopHome& home, const std::string& steps,
                                        const std::string& prelude);

// The test's own sanitizer settings (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS), which the program
// run from a sanitizer build reads: a leak or a report there fails the run as it fails the test.
Shell::Environment sanitizerSettings();
// The first line of a sanitizer's report in `text` (a program's standard error), if any.
std::optional<std::string> sanitizerReport(const std::string& text);
// A wait status as a person reads it: "status 0", "signal 15", "signal 11, core dumped".
std::string describeStatus(int status);

// A virtual X server of the test's own (Xvfb on a free display), ended when it goes. Nothing is
// running when `display` is empty.
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }
    // Ends the server at once: every client's connection breaks.
    void cut();
    // Asks the mapped top-level window titled `title` to close, as a window manager does (the
    // WM_DELETE_WINDOW message); false when there is no such window.
    bool closeWindow(const std::string& title) const;

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The program started on `server` with `steps` as its script and not waited for; its output goes to
// files in the home. Killed when it goes, if it still runs.
class LiveProgram {
  public:
    LiveProgram(const DesktopHome& home, const XServer& server, const std::string& steps,
                const std::string& program = OSTRILAN_DESKTOP_PATH);
    ~LiveProgram();
    LiveProgram(const LiveProgram&) = delete;
    LiveProgram& operator=(const LiveProgram&) = delete;
    pid_t pid() const { return pid_; }
    // Waits until the program has printed the line `line`, at most `seconds`; false when it ended or
    // the time ran out first.
    bool waitForLine(const std::string& line, double seconds);
    // The wait status once the program has ended, waiting at most `seconds`; nothing while it runs.
    std::optional<int> wait(double seconds);
    std::string stdoutText() const;
    std::string stderrText() const;

  private:
    std::string out_, err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace ostrilan::testing

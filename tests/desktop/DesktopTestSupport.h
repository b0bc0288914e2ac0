#pragma once
// The desktop program's end-to-end bench: a test home (HOME, the XDG folders and the runtime folder
// in a temporary folder) that can hold a saved scan, and one run of the real program under a virtual
// X server (xvfb-run) driven by a script of test-drive steps (the verbs are in ostrilan/TestDrive.h).
#include <chrono>
#include <optional>
#include <string>

#include "platform/Shell.h"

namespace ostrilan::testing {

struct DesktopHome {
    std::string root;
    DesktopHome();
    ~DesktopHome();
    DesktopHome(const DesktopHome&) = delete;
    DesktopHome& operator=(const DesktopHome&) = delete;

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

} // namespace ostrilan::testing

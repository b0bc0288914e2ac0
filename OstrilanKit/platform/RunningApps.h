#pragma once
// The running applications: processes whose executable lies in an app the app index knows. Quitting
// one sends SIGTERM through a pidfd (a reused pid is never signalled); opening one starts the app's
// executable in a process group of its own.
//
// Which process is which app: a Flatpak app's processes run in its "app-flatpak-<id>-…" control
// group, an AppImage's carry its path in APPIMAGE, and the others' executables lie in the app (its
// folder, its program, or the outermost ".app" bundle of the path).
//
// `RunningApps` is an interface so that callers take it by reference and tests pass their own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopApps.h"

namespace ostrilan::platform {

class RunningApps {
  public:
    struct App {
        int32_t pid = 0;
        std::optional<std::string> bundleID; // the app's identifier, as the app index has it
        std::string name;                    // the name the user knows the app by
        std::string path;                    // the app's folder or file
        bool operator==(const App&) const = default;
    };

    virtual ~RunningApps() = default;

    // One process per running app (its main one), in ascending pid order. Blocking.
    virtual std::vector<App> list() const = 0;

    // Asks the app to quit (SIGTERM). False when it was not running or could not be signalled.
    virtual bool quit(const App& app) = 0;

    // Starts the app found at `path`. False when it could not be started.
    virtual bool launch(const std::string& path) = 0;

    // The platform's own answer, shared; lives for the whole process.
    static RunningApps& system();
    // The same over another process folder and other app folders.
    static std::unique_ptr<RunningApps> make(std::string procRoot, DesktopAppRoots roots);
};

} // namespace ostrilan::platform

#pragma once
// One picture of what runs right now: the running apps, every process's name, and the working
// folders and open or mapped files of the processes that can be read. Taken in one call, passed by value.
#include <set>
#include <string>
#include <vector>

#include "platform/DesktopApps.h"
#include "platform/RunningApps.h"
#include "readings/RunningProcesses.h"

namespace ostrilan {

struct RunningState {
    std::set<std::string> bundleIDs; // lower-cased
    std::set<std::string> appNames;
    std::set<std::string> processNames;
    // Every name a running app goes by on this OS, as `appKey` folds it: the running apps' names
    // and ids, each process's executable, and the Name=, StartupWMClass= and Exec= program of the
    // desktop entries whose program runs.
    std::set<std::string> appKeys;
    std::vector<RunningProcesses::WorkingDirectory> workingDirectories;
    // The files processes hold open or have mapped, sorted by path (RunningProcesses::openFiles).
    std::vector<RunningProcesses::WorkingDirectory> openFiles;
    // Some other user's processes couldn't be read: what they hold is not in the lists above.
    bool othersUnchecked = false;

    // This moment, from the platform's running apps, /proc and the installed desktop entries. Blocking.
    static RunningState current();
    // The same with the apps from `apps`, the processes of `procRoot` and the desktop entries of
    // `desktop` (tests pass their own).
    static RunningState current(const platform::RunningApps& apps, const std::string& procRoot = "/proc",
                                const std::vector<platform::DesktopApp>& desktop = {});

    // Whether the app a rule names (such as "Firefox" or "Google Chrome") runs: by its exact name,
    // else by its folded name among `appKeys`.
    bool runsApp(const std::string& name) const;
    // A name folded for matching: lower case, blanks and "_" as "-", and one distribution suffix
    // ("-esr", "-bin", "-stable", "-browser") dropped, so "Firefox ESR", "firefox-esr" and
    // "Firefox" all read "firefox", "google-chrome-stable" and "Google Chrome" "google-chrome".
    static std::string appKey(const std::string& name);

    // The processes that work in `path`, or hold open or run code from a file at or below it.
    std::vector<RunningProcesses::WorkingDirectory> users(const std::string& path) const;

    // Whether the tool a command needs (CommandSpec::requiresRunning) is running.
    bool isRunning(const std::string& tool) const;

    // Unicode lower case, as bundle identifiers and tool names are compared.
    static std::string lowerCased(const std::string& text);

    bool operator==(const RunningState&) const = default;
};

} // namespace ostrilan

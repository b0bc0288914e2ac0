#pragma once
// One picture of what runs right now: the running apps, every process's name, and the working
// folders and open or mapped files of the processes that can be read. Taken in one call, passed by value.
#include <set>
#include <string>
#include <vector>

#include "readings/RunningProcesses.h"
#include "platform/RunningApps.h"

namespace ostrilan {

struct RunningState {
    std::set<std::string> bundleIDs; // lower-cased
    std::set<std::string> appNames;
    std::set<std::string> processNames;
    std::vector<RunningProcesses::WorkingDirectory> workingDirectories;
    // The files processes hold open or have mapped, sorted by path (RunningProcesses::openFiles).
    std::vector<RunningProcesses::WorkingDirectory> openFiles;

    // This moment, from the platform's running apps and /proc. Blocking.
    static RunningState current();
    // The same with the apps from `apps` and the processes of `procRoot` (tests pass their own).
    static RunningState current(const platform::RunningApps& apps, const std::string& procRoot = "/proc");

    // The processes that work in `path`, or hold open or run code from a file at or below it.
    std::vector<RunningProcesses::WorkingDirectory> users(const std::string& path) const;

    // Whether the tool a command needs (CommandSpec::requiresRunning) is running.
    bool isRunning(const std::string& tool) const;

    // Unicode lower case, as bundle identifiers and tool names are compared.
    static std::string lowerCased(const std::string& text);

    bool operator==(const RunningState&) const = default;
};

} // namespace ostrilan

#pragma once
// One picture of what runs right now: the running apps, every process's name and the working folders
// of the processes that can be read. Taken in one call, passed by value.
#include <set>
#include <string>
#include <vector>

#include "memory/RunningProcesses.h"
#include "platform/RunningApps.h"

namespace ostrilan {

struct RunningState {
    std::set<std::string> bundleIDs; // lower-cased
    std::set<std::string> appNames;
    std::set<std::string> processNames;
    std::vector<RunningProcesses::WorkingDirectory> workingDirectories;

    // This moment, from the platform's running apps and /proc. Blocking.
    static RunningState current();
    // The same with the apps from `apps` (tests pass their own).
    static RunningState current(const platform::RunningApps& apps);

    // Whether the tool a command needs (CommandSpec::requiresRunning) is running.
    bool isRunning(const std::string& tool) const;

    // Unicode lower case, as bundle identifiers and tool names are compared.
    static std::string lowerCased(const std::string& text);

    bool operator==(const RunningState&) const = default;
};

} // namespace ostrilan

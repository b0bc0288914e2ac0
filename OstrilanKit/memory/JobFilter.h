#pragma once
// Which processes may belong to a developer job at all, judged from the executable's path alone.
// System programs, app bundles, shells, terminal multiplexers, remote-login tools and Ostrilan's own
// programs never do.
#include "platform/SystemPrograms.h"

#include <string>
#include <unordered_set>

namespace ostrilan::JobFilter {

// The 31 names of shells, multiplexers, login tools and sandboxes that never form a job (exact matches).
const std::unordered_set<std::string>& protectedNames();

// Ostrilan's own programs: offering to stop them would end the app that offers it.
const std::unordered_set<std::string>& ownNames();

// The system's own programs on macOS: its twelve folders and no extra names.
const platform::SystemPrograms& macOSRows();

// `executable` is the full path the kernel reports for the process. Uses this OS's rows.
bool isCandidate(const std::string& executable);
// The same rule with the given rows of system programs.
bool isCandidate(const std::string& executable, const platform::SystemPrograms& system);

} // namespace ostrilan::JobFilter

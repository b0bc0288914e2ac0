#pragma once
// The running app's version and the comparison of version strings.
#include <string>

namespace ostrilan::AppVersion {

// The build's version when the running program is an installed copy, else "0".
std::string current();

// True when `candidate` is newer: dot-separated pieces compared as the numbers they start with
// (missing pieces and pieces without leading digits count as 0).
bool isNewer(const std::string& candidate, const std::string& current);

} // namespace ostrilan::AppVersion

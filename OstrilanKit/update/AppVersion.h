#pragma once
// The running app's version and the comparison of version strings.
#include <string>

namespace ostrilan::AppVersion {

// The version the build carries, installed or in its build folder; "0" for a build without one.
std::string current();

// True when `candidate` is newer: dot-separated pieces compared as the numbers they start with
// (missing pieces and pieces without leading digits count as 0).
bool isNewer(const std::string& candidate, const std::string& current);

} // namespace ostrilan::AppVersion

#pragma once
// The running app's version and the comparison of version strings.
#include <string>

namespace ostrilan::AppVersion {

// The running copy's "CFBundleShortVersionString", or "0" outside an installed copy.
std::string current();

// True when `candidate` is newer: dot-separated pieces compared as the numbers they start with
// (missing pieces and pieces without leading digits count as 0).
bool isNewer(const std::string& candidate, const std::string& current);

} // namespace ostrilan::AppVersion

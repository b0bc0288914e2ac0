#pragma once
// The duplicate-file search. For now only the check the cleanup repeats at the moment it acts.
#include <optional>
#include <string>

namespace ostrilan::DuplicateFinder {

// The SHA-256 digest of a whole file as 64 lower-case hex digits; nothing when it can't be read to
// the end. A final link is not followed. Blocking.
std::optional<std::string> digest(const std::string& path);

// True when both files can be read to the end and their digests match.
bool identical(const std::string& a, const std::string& b);

} // namespace ostrilan::DuplicateFinder

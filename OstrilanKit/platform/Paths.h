#pragma once
// The system's own folder, the home folder and "~" expansion.
#include <optional>
#include <string>

namespace ostrilan::Paths {

// The folder "Ostrilan" under the per-user data folder, created when missing (a failure to create
// it is ignored: a later read or write there fails on its own). Callers append file names.
std::string appSupport();
// The same folder's path without creating it, for those that only read or compare: a dry run
// leaves no trace.
std::string appSupportPath();

// The home folder, read once per process.
const std::string& home();

// "~" and a leading "~/" become the home folder; "~user" and a "~" further in are left alone.
std::string expand(const std::string& path);

// The path with every symbolic link, "." and ".." resolved; nothing when it does not exist.
std::optional<std::string> canonical(const std::string& path);

} // namespace ostrilan::Paths

#pragma once
// Shallow listing of a folder. Blocking; no shared state.
#include <string>
#include <vector>

namespace ostrilan::Directory {

// The names in `folder` without "." and "..", sorted bytewise so that "the first one found" does not
// depend on the file system. Empty when the folder is missing or cannot be read.
std::vector<std::string> names(const std::string& folder);

} // namespace ostrilan::Directory

#pragma once
// The keep list: paths the user told the system to keep, stored under "excludedPaths".
#include <string>
#include <vector>

#include "scan/Finding.h"

namespace ostrilan::Exclusions {

inline constexpr const char* defaultsKey = "excludedPaths";

// The stored list; empty when the key is missing or not an array of strings.
std::vector<std::string> stored();

// True when `path` equals an entry or lies below it (entry followed by "/"). Pure.
bool covers(const std::string& path, const std::vector<std::string>& kept);

// Appends `path` to the stored list unless it is already there. Main thread only.
void add(const std::string& path);
// Removes every entry equal to `path` and always writes the list back. Main thread only.
void remove(const std::string& path);

// Drops covered items (items without a path stay), then findings left with no items, no command
// and no size override. A kept list that is empty changes nothing.
void apply(std::vector<Finding>& findings, const std::vector<std::string>& kept);

} // namespace ostrilan::Exclusions

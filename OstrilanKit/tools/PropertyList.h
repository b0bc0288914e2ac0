#pragma once
// Reads the string values of a property list's top-level dictionary (XML or binary form).
#include <map>
#include <optional>
#include <string>

namespace ostrilan::Providers {

// The top-level string entries of the property list at `path`; entries of other types are left out.
// Nothing when the file cannot be read, is not a property list or its top level is not a dictionary.
std::optional<std::map<std::string, std::string>> readPlistStrings(const std::string& path);

} // namespace ostrilan::Providers

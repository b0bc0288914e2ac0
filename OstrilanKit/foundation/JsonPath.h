#pragma once
// The JSON form of a path. Paths (and texts made from file names) are bytes, which JSON text cannot
// always hold. One that is valid UTF-8 is a JSON string, exactly as before; one that is not is an
// array of its pieces in order: a string for each run of valid UTF-8 and the number (0-255) of each
// byte that is not. So "/a/caf\xE9.txt" is ["/a/caf",233,".txt"], and reading gives back every byte.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"

namespace ostrilan::json {

Json pathValue(std::string_view path);
// Throws DecodeError for a value that is neither form; `key` names the field in the message.
std::string pathFrom(const Json& value, const char* key);
std::string requirePath(const Json& object, const char* key);
// Missing or null gives nothing.
std::optional<std::string> optionalPath(const Json& object, const char* key);
Json pathArray(const std::vector<std::string>& paths);
std::vector<std::string> requirePathArray(const Json& object, const char* key);
// Missing or null gives an empty list.
std::vector<std::string> pathArrayOrEmpty(const Json& object, const char* key);

} // namespace ostrilan::json

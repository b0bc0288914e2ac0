/*
 * Looks up single keys in an os-release style file, reading it anew for each lookup, and picks the
 * system's display name from them.
 */
#include "platform/OperatingSystem.h"

#include <fstream>

namespace ostrilan::platform {

std::optional<std::string> osReleaseValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The "=" in the prefix keeps "VERSION" from matching "VERSION_ID=". The first matching
        // line wins.
        if (!line.starts_with(key + "=")) continue;
        std::string value = line.substr(key.size() + 1);
        // The length test keeps a lone quote from counting as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::string systemName(const std::string& osRelease) {
    for (const char* key : {"NAME", "PRETTY_NAME"})
        if (auto value = osReleaseValue(osRelease, key); value && !value->empty()) return *value;
    return "Linux";
}

} // namespace ostrilan::platform

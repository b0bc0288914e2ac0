#pragma once
// What the running operating system calls itself.
#include <optional>
#include <string>

namespace ostrilan::platform {

inline constexpr const char* defaultOSRelease = "/etc/os-release";

// One KEY=value line of an os-release style file (also /etc/machine-info), surrounding quotes
// removed; absent when the file cannot be read or has no such key.
std::optional<std::string> osReleaseValue(const std::string& path, const std::string& key);

// The system's name for people ("Debian GNU/Linux"): os-release's NAME, else its PRETTY_NAME, else
// "Linux".
std::string systemName(const std::string& osRelease = defaultOSRelease);

} // namespace ostrilan::platform

#pragma once
// The installed copy the running program belongs to: a folder "<name>.app" whose "Contents" holds
// the programs and "Info.plist". A program run from a build folder has no bundle.
#include <optional>
#include <string>

namespace ostrilan::platform::MainBundle {

// The bundle folder of the running program (the nearest ancestor of its executable named "*.app"
// that holds "Contents/Info.plist"), symbolic links resolved; nothing outside a bundle.
std::optional<std::string> path();

// The bundle folder that holds `executable`, by the same rule.
std::optional<std::string> bundleOf(const std::string& executable);

// A string of the bundle's Info.plist; nothing when the bundle, the file or the key is missing or
// the value is not a string.
std::optional<std::string> infoString(const std::string& bundlePath, const char* key);
std::optional<std::string> infoString(const char* key);

} // namespace ostrilan::platform::MainBundle

#pragma once
// Other programs' app bundles: a folder "<name>.app" whose "Contents" holds the programs and
// "Info.plist". Ostrilan's own installation is no bundle (platform/InstallTree.h).
#include <optional>
#include <string>

namespace ostrilan::platform::MainBundle {

// The bundle folder that holds `executable` (the nearest ancestor named "*.app" that holds
// "Contents/Info.plist"), symbolic links resolved; nothing outside a bundle.
std::optional<std::string> bundleOf(const std::string& executable);

// A string of the bundle's Info.plist; nothing when the bundle, the file or the key is missing or
// the value is not a string.
std::optional<std::string> infoString(const std::string& bundlePath, const char* key);

} // namespace ostrilan::platform::MainBundle

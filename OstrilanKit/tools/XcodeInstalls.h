#pragma once
// The copies of the Xcode app on this machine and the "xcode-installs" finding made of them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "scan/Finding.h"
#include "tools/ToolSetup.h"

namespace ostrilan::Providers {

// One Xcode app bundle.
struct XcodeApp {
    std::string path;                 // the bundle, a folder ending in ".app"
    std::string version;              // CFBundleShortVersionString
    std::optional<std::string> build; // DTXcodeBuild, else ProductBuildVersion
    std::optional<Date> lastUsed;     // Spotlight's last-used date
    int64_t size = 0;                 // 0 here; the finding assembly puts in the tree's size
    bool operator==(const XcodeApp&) const = default;
};

// The Xcode bundles directly inside the application folders, in listing order. Blocks while it asks
// Spotlight once per bundle (10 s time-out each). Empty when there is none.
std::vector<XcodeApp> installedXcodes(const ToolSetup& setup = {});

// What "mdls -raw" printed for a date attribute; nothing for "(null)", an empty or an unreadable text.
std::optional<Date> parseSpotlightDate(std::string_view text);

// The finding "xcode-installs", or nothing for an empty list. `selectedDeveloperDir` is what
// "xcode-select -p" printed when it succeeded; `now` dates the notes.
std::optional<Finding> xcodeInstalls(const std::vector<XcodeApp>& xcodes,
                                     const std::optional<std::string>& selectedDeveloperDir,
                                     Date now = std::chrono::system_clock::now());

} // namespace ostrilan::Providers

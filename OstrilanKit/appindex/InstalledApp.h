#pragma once
// An app a user could remove: its size, its last use, what it keeps in the user's folders, and how it
// is removed. Plain value; nothing here touches the disk.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actions/CommandSpec.h"
#include "appindex/RelatedItem.h"
#include "foundation/Json.h"

namespace ostrilan {

struct InstalledApp {
    std::string path; // the app's identity and what `appSize` measures: a bundle, an AppImage, the
                      // folder of a hand-installed app, a Flatpak app's folder
    std::string name;
    std::optional<std::string> bundleID; // the bundle identifier, Flatpak app id or desktop entry id
    std::optional<std::string> version;
    int64_t appSize = 0;
    std::optional<Date> lastUsed;
    bool lastUsedEstimated = false; // `lastUsed` is the estimate from file times
    bool isAppStore = false;
    std::vector<RelatedItem> related; // largest first

    // How the app is removed. Without a command, `path` goes to the Trash together with `launchers`.
    // With one (a Flatpak app), the command removes it and Flatpak's folders are never moved.
    std::optional<CommandSpec> uninstallCommand;
    std::vector<std::string> launchers; // desktop entries that start the app, trashed with it

    const std::string& id() const { return path; }

    // Bytes of the related items of medium and high confidence; hidden folders (low) are not counted.
    int64_t dataSize() const;

    // "No usage recorded", "Last active … (estimated)" or "Last used …", relative to now.
    std::string lastUsedText() const;
    std::string lastUsedText(Date now) const;

    // Why an estimated date is coarse, for a detail line beside `lastUsedText`.
    static constexpr const char* estimateNote =
        "Estimated from when the app's files and data were last read or changed. Linux updates "
        "access times at most once a day (relatime), so the date can be a day early.";

    bool operator==(const InstalledApp&) const = default;
};

// Keys as the field names; "bundleID", "version", "lastUsed" and "uninstallCommand" left out when
// absent, "launchers" when empty. Reading needs only "path": a missing or null "name" is the last
// path component without its extension, other missing or null keys their defaults. A key present
// with a value of the wrong type throws DecodeError.
void to_json(Json& j, const InstalledApp& app);
void from_json(const Json& j, InstalledApp& app);

} // namespace ostrilan

template <> struct std::hash<ostrilan::InstalledApp> {
    size_t operator()(const ostrilan::InstalledApp& app) const noexcept;
};

#pragma once
// A folder or file that an installed app keeps outside itself (its settings, caches, data, launchers
// of background work), with how sure the system is that it belongs to the app. Plain value.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/Json.h"

namespace ostrilan {

struct RelatedItem {
    // Ordered by value, so confidences compare.
    enum class Confidence : int {
        low = 0,    // hidden folders in the home folder, matched by a squashed name
        medium = 1, // machine-wide data, background items, shared developer data, other-name matches
        high = 2,   // named exactly after the identifier, or after the display name
    };

    std::string path; // absolute, home folder written out; the identity
    std::string kind; // one of the texts in `Kind`
    int64_t size = 0; // allocated bytes of the item and everything below it
    Confidence confidence = Confidence::low;
    bool needsAdmin = false; // outside the home folder

    const std::string& id() const { return path; }

    // The kind texts.
    struct Kind {
        static constexpr std::string_view appData = "App data";
        static constexpr std::string_view cache = "Cache";
        static constexpr std::string_view sandboxedData = "Sandboxed data";
        static constexpr std::string_view settings = "Settings";
        static constexpr std::string_view windowState = "Window state";
        static constexpr std::string_view webStorage = "Web storage";
        static constexpr std::string_view cookies = "Cookies";
        static constexpr std::string_view webData = "Web data";
        static constexpr std::string_view scripts = "Scripts";
        static constexpr std::string_view logs = "Logs";
        static constexpr std::string_view appDataAllUsers = "App data (all users)";
        static constexpr std::string_view cacheAllUsers = "Cache (all users)";
        static constexpr std::string_view backgroundItem = "Background item";
        static constexpr std::string_view sharedData = "Shared data";
        static constexpr std::string_view sharedDataSameDeveloper = "Shared data (same developer)";
        static constexpr std::string_view hiddenFolder = "Hidden folder";
    };

    bool operator==(const RelatedItem&) const = default;
};

// All five keys are required; "confidence" is 0, 1 or 2, anything else throws DecodeError.
void to_json(Json& j, const RelatedItem& item);
void from_json(const Json& j, RelatedItem& item);

} // namespace ostrilan

template <> struct std::hash<ostrilan::RelatedItem> {
    size_t operator()(const ostrilan::RelatedItem& item) const noexcept;
};

#pragma once
// A finding: one thing on the disk that can free space, with its items.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions/CommandSpec.h"
#include "actions/SafetyLevel.h"
#include "foundation/Json.h"
#include "scan/StorageCategory.h"

namespace ostrilan {

// One path or one command inside a finding.
struct FindingItem {
    std::string id;
    std::string title;
    std::optional<std::string> detail;
    std::optional<std::string> path; // absent for a command or an object only a tool knows
    int64_t size = 0;
    std::optional<Date> modified;
    std::optional<Date> lastUsed;
    std::optional<CommandSpec> command;
    SafetyLevel safety = SafetyLevel::review;
    std::vector<std::string> notes;
    std::optional<std::string> blockedReason; // while present the item is never cleanable
    std::optional<std::string> ownerName;
    std::optional<std::string> ownerBundleID;
    std::vector<std::string> worktreeRepos;

    bool isCleanable() const;
    bool operator==(const FindingItem&) const = default;
};

struct Finding {
    std::string id;
    std::string title;
    std::string explanation;
    StorageCategory category = StorageCategory::other;
    SafetyLevel safety = SafetyLevel::review;
    std::vector<FindingItem> items;
    std::optional<CommandSpec> command;
    std::optional<std::string> manualHint; // a finding with a hint offers no action of its own
    std::vector<std::string> quitApps;
    std::string source = "Knowledge base";
    std::optional<int64_t> sizeOverride;

    int64_t size() const;
    std::vector<FindingItem> cleanableItems() const;
    int64_t cleanableSize() const;
    bool isActionable() const;
    std::string baseID() const;
    // One or two findings: a "#safe" part and, when it has something cleanable, a "#review" part.
    std::vector<Finding> splitBySafety() const;
};

void to_json(Json& j, const FindingItem& item);
void from_json(const Json& j, FindingItem& item); // throws DecodeError
void to_json(Json& j, const Finding& finding);
void from_json(const Json& j, Finding& finding); // throws DecodeError

} // namespace ostrilan

template <>
struct std::hash<ostrilan::FindingItem> {
    size_t operator()(const ostrilan::FindingItem& item) const noexcept;
};

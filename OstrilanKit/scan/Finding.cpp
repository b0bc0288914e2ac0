/*
 * Decides what a finding offers for cleaning and how many bytes that is, splits it by safety, and
 * converts findings and items to and from JSON. FindingItem::isCleanable is the gate for single
 * items: the item list, the sums, isActionable and the split all go through it. A command on the
 * finding itself bypasses the items, so the methods that handle one test it first. The hash at the
 * end must stay in step with the item's defaulted equality.
 */
#include "scan/Finding.h"

#include <functional>

#include "foundation/Checked.h"
#include "foundation/JsonPath.h"

namespace ostrilan {

// A blocked reason or the keep level wins over a command. An item with neither a command nor a
// path gives nothing to act on, so it is not cleanable.
bool FindingItem::isCleanable() const {
    if (blockedReason) return false;
    if (safety == SafetyLevel::keep) return false;
    if (command) return true;
    return path.has_value();
}

// The override replaces the sum even when there are items. Without one, an empty finding has size
// 0.
int64_t Finding::size() const {
    if (sizeOverride) return *sizeOverride;
    int64_t total = 0;
    for (const auto& item : items)
        total = Checked::saturatedSum(total, item.size);
    return total;
}

std::vector<FindingItem> Finding::cleanableItems() const {
    std::vector<FindingItem> out;
    for (const auto& item : items)
        if (item.isCleanable()) out.push_back(item);
    return out;
}

// With a command the finding counts as a whole: its full size, or 0 at the keep level, whatever
// its items say. Without one only cleanable items count, so of a 10 byte cleanable item and a 30
// byte blocked one the result is 10.
int64_t Finding::cleanableSize() const {
    if (command) return safety == SafetyLevel::keep ? 0 : size();
    int64_t total = 0;
    for (const auto& item : items)
        if (item.isCleanable()) total = Checked::saturatedSum(total, item.size);
    return total;
}

// The keep level and a manual hint are tested first, so either one turns off even a finding that
// has a command.
bool Finding::isActionable() const {
    if (safety == SafetyLevel::keep) return false;
    if (manualHint) return false;
    if (command) return true;
    for (const auto& item : items)
        if (item.isCleanable()) return true;
    return false;
}

// Gives the first non-empty piece between "#" signs, which undoes the suffixes added by
// splitBySafety: "logs#safe" gives "logs". Leading signs are skipped, so "##a#b" gives "a".
std::string Finding::baseID() const {
    size_t start = 0;
    while (start < id.size()) {
        size_t end = id.find('#', start);
        if (end == std::string::npos) end = id.size();
        if (end > start) return id.substr(start, end - start);
        start = end + 1;
    }
    // Reached when the id is empty or made of "#" signs alone; it is then its own base.
    return id;
}

std::vector<Finding> Finding::splitBySafety() const {
    // A finding-level command cannot be divided among items, so such a finding stays whole, as
    // does one with nothing to act on.
    if (command || !isActionable()) return {*this};
    std::vector<FindingItem> cleanable = cleanableItems();
    std::vector<FindingItem> safeItems;
    for (const auto& item : cleanable)
        if (item.safety == SafetyLevel::safe) safeItems.push_back(item);
    if (safeItems.empty()) return {*this};
    // Nothing to separate when the finding is safe and so is each cleanable item. A review finding
    // whose cleanable items are all safe goes on and comes back as a single "#safe" part.
    if (safeItems.size() == cleanable.size() && safety == SafetyLevel::safe) return {*this};

    Finding safePart = *this;
    safePart.id = id + "#safe";
    safePart.items = safeItems;
    safePart.safety = SafetyLevel::safe;

    Finding reviewPart = *this;
    reviewPart.id = id + "#review";
    reviewPart.items.clear();
    bool reviewHasCleanable = false;
    // Walks all items, not just the cleanable ones, so blocked items stay visible in the review
    // part. With a safe item A, a review item B and a blocked item C, A goes to "#safe" and B and
    // C to "#review". Without B, C alone does not justify a second part and only "#safe" is
    // returned.
    for (const auto& item : items) {
        bool cleanableSafe = item.isCleanable() && item.safety == SafetyLevel::safe;
        if (cleanableSafe) continue;
        reviewPart.items.push_back(item);
        reviewHasCleanable = reviewHasCleanable || item.isCleanable();
    }
    reviewPart.safety = moreCautious(safety, SafetyLevel::review);

    if (reviewHasCleanable) return {safePart, reviewPart};
    return {safePart};
}

// Absent optional fields are left out rather than written as null, while size, safety and the two
// lists are always present.
void to_json(Json& j, const FindingItem& item) {
    j = Json::object();
    // The id, the title and the detail are made from the path, so they keep its bytes too.
    j["id"] = json::pathValue(item.id);
    j["title"] = json::pathValue(item.title);
    if (item.detail) j["detail"] = json::pathValue(*item.detail);
    if (item.path) j["path"] = json::pathValue(*item.path);
    j["size"] = item.size;
    if (item.modified) j["modified"] = json::toReferenceSeconds(*item.modified);
    if (item.lastUsed) j["lastUsed"] = json::toReferenceSeconds(*item.lastUsed);
    if (item.command) j["command"] = *item.command;
    j["safety"] = item.safety;
    j["notes"] = item.notes;
    if (item.blockedReason) j["blockedReason"] = *item.blockedReason;
    if (item.ownerName) j["ownerName"] = *item.ownerName;
    if (item.ownerBundleID) j["ownerBundleID"] = *item.ownerBundleID;
    j["worktreeRepos"] = json::pathArray(item.worktreeRepos);
}

// Only id, title and safety must be there. Each field is assigned, so an item that is decoded into
// twice keeps nothing from the first time.
void from_json(const Json& j, FindingItem& item) {
    json::requireObjectValue(j, "a finding item");
    item.id = json::requirePath(j, "id");
    item.title = json::requirePath(j, "title");
    item.safety = json::requireValue<SafetyLevel>(j, "safety");
    item.detail = json::optionalPath(j, "detail");
    item.path = json::optionalPath(j, "path");
    item.size = json::optionalInt64(j, "size").value_or(0);
    item.modified = json::optionalDate(j, "modified");
    item.lastUsed = json::optionalDate(j, "lastUsed");
    item.command = json::optionalValue<CommandSpec>(j, "command");
    item.notes = json::stringArrayOrEmpty(j, "notes");
    item.blockedReason = json::optionalString(j, "blockedReason");
    item.ownerName = json::optionalString(j, "ownerName");
    item.ownerBundleID = json::optionalString(j, "ownerBundleID");
    item.worktreeRepos = json::pathArrayOrEmpty(j, "worktreeRepos");
}

void to_json(Json& j, const Finding& f) {
    j = Json::object();
    j["id"] = f.id;
    j["title"] = f.title;
    j["explanation"] = f.explanation;
    j["category"] = f.category;
    j["safety"] = f.safety;
    j["items"] = f.items;
    if (f.command) j["command"] = *f.command;
    if (f.manualHint) j["manualHint"] = *f.manualHint;
    j["quitApps"] = f.quitApps;
    j["source"] = f.source;
    if (f.sizeOverride) j["sizeOverride"] = *f.sizeOverride;
}

void from_json(const Json& j, Finding& f) {
    json::requireObjectValue(j, "a finding");
    f.id = json::requireString(j, "id");
    f.title = json::requireString(j, "title");
    f.category = json::requireValue<StorageCategory>(j, "category");
    f.safety = json::requireValue<SafetyLevel>(j, "safety");
    f.explanation = json::optionalString(j, "explanation").value_or("");
    f.items.clear();
    // A missing or null "items" leaves the list empty; another type that is not an array throws.
    if (auto it = j.find("items"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) throw DecodeError("key \"items\" is not an array");
        f.items.reserve(it->size());
        for (const auto& e : *it)
            f.items.push_back(e.get<FindingItem>());
    }
    f.command = json::optionalValue<CommandSpec>(j, "command");
    f.manualHint = json::optionalString(j, "manualHint");
    f.quitApps = json::stringArrayOrEmpty(j, "quitApps");
    // The same default as the member initialiser in the struct, so change both together.
    f.source = json::optionalString(j, "source").value_or("Knowledge base");
    f.sizeOverride = json::optionalInt64(j, "sizeOverride");
}

} // namespace ostrilan

// Mixes in the same fields that the defaulted operator== compares, so equal items hash alike. A
// new field should be added here too, or items that differ only in it will collide.
size_t std::hash<ostrilan::FindingItem>::operator()(const ostrilan::FindingItem& i) const noexcept {
    std::hash<std::string> hs;
    size_t h = hs(i.id);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // The added one keeps a present value whose hash is 0 apart from an absent one, which mixes in
    // 0.
    auto mixOpt = [&](const std::optional<std::string>& s) { mix(s ? hs(*s) + 1 : 0); };
    mix(hs(i.title));
    mixOpt(i.detail);
    mixOpt(i.path);
    mix(std::hash<int64_t>{}(i.size));
    mix(i.modified ? std::hash<int64_t>{}(i.modified->time_since_epoch().count()) + 1 : 0);
    mix(i.lastUsed ? std::hash<int64_t>{}(i.lastUsed->time_since_epoch().count()) + 1 : 0);
    mix(i.command ? std::hash<ostrilan::CommandSpec>{}(*i.command) + 1 : 0);
    mix(size_t(i.safety));
    for (const auto& n : i.notes)
        mix(hs(n));
    mixOpt(i.blockedReason);
    mixOpt(i.ownerName);
    mixOpt(i.ownerBundleID);
    for (const auto& r : i.worktreeRepos)
        mix(hs(r));
    return h;
}

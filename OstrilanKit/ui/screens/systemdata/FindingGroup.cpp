/*
 * Sorts a scan's findings into four groups and works out the bytes each group stands for. A
 * finding that needs manual work is picked out first, then one to leave alone, and the rest go by
 * safety level, split in two where their items differ. There are two routes to the groups:
 * `FindingGroups` copies findings for one group at a time, while `GroupedFindings::of` fills all
 * four with entries pointing into the outcome. Both rely on the same helpers, `isManual`, `isLeft`
 * and `groupBytes`. The second route repeats the splitting and sorting of
 * `ScanOutcome::recommendations`, so a change to those rules has to be made in both places.
 */
#include "ui/screens/systemdata/FindingGroup.h"

#include "foundation/Checked.h"
#include "platform/OperatingSystem.h"
#include "scan/ScanOutcome.h"

namespace ostrilan::ui {

namespace {

// What one finding adds to its group's bytes.
int64_t groupBytes(const Finding& finding) {
    int64_t cleanable = 0;
    // Kept apart from the sum because a cleanable item may have size 0: such a finding adds 0 and
    // does not fall back to its full size.
    bool any = false;
    for (const auto& item : finding.items)
        if (item.isCleanable()) {
            cleanable = Checked::saturatedSum(cleanable, item.size);
            any = true;
        }
    // Where the app does not clean item by item, the finding counts with its full size. With one
    // cleanable item of 300 and another of 200 that is not, a plain review finding adds 300, but
    // one with a manual hint adds `size()`.
    if (finding.safety == SafetyLevel::keep || finding.manualHint || finding.command || !any)
        return finding.size();
    return cleanable;
}

bool isManual(const Finding& finding) {
    // `keep` wins over a hint, so such a finding goes to the leave group and the two tests are
    // never both true.
    return finding.manualHint && finding.safety != SafetyLevel::keep;
}

bool isLeft(const Finding& finding) {
    if (finding.safety == SafetyLevel::keep) return true;
    // A command makes a finding actionable even when none of its items is cleanable.
    if (finding.manualHint || finding.command) return false;
    for (const auto& item : finding.items)
        if (item.isCleanable()) return false;
    // Also reached with no items at all: nothing to clean means leave alone.
    return true;
}

} // namespace

std::string shortSystemName() {
    // Worked out on the first call and kept for the life of the process.
    static const std::string name = [] {
        const std::string full = platform::systemName();
        // Without a space `find` returns `npos`, and `substr` then keeps the whole name.
        return full.substr(0, full.find(' '));
    }();
    return name;
}

namespace FindingGroups {

std::string_view rawValue(FindingGroup group) {
    switch (group) {
    case FindingGroup::safe:
        return "safe";
    case FindingGroup::review:
        return "review";
    case FindingGroup::manual:
        return "manual";
    case FindingGroup::leave:
        return "leave";
    }
    // Reached only by a value outside the four enumerators.
    return "safe";
}

std::optional<FindingGroup> fromRawValue(std::string_view raw) {
    // Searches through `rawValue` itself, so the two directions cannot drift apart.
    for (FindingGroup group : allCases)
        if (rawValue(group) == raw) return group;
    return std::nullopt;
}

std::string title(FindingGroup group) {
    switch (group) {
    case FindingGroup::safe:
        return "Safe to remove";
    case FindingGroup::review:
        return "Worth a look";
    case FindingGroup::manual:
        return "Do it yourself";
    case FindingGroup::leave:
        return "Leave alone";
    }
    return {};
}

std::string explanation(FindingGroup group) {
    switch (group) {
    case FindingGroup::safe:
        return "Rebuilt automatically. Removing these never loses your work.";
    case FindingGroup::review:
        return "Probably removable, but check each one first.";
    case FindingGroup::manual:
        return "These need another app or an administrator. Ostrilan says how.";
    case FindingGroup::leave:
        return "Managed by " + shortSystemName() +
               " or holding your own data. Explained, so you know what it is.";
    }
    return {};
}

std::vector<Finding> findings(FindingGroup group, const ScanOutcome& outcome) {
    std::vector<Finding> out;
    switch (group) {
    case FindingGroup::safe:
    case FindingGroup::review: {
        const SafetyLevel wanted = group == FindingGroup::safe ? SafetyLevel::safe : SafetyLevel::review;
        // Recommendations come already split and sorted, so filtering by level keeps their order.
        // The manual and leave groups below keep the outcome's own order.
        for (auto& finding : outcome.recommendations())
            if (finding.safety == wanted) out.push_back(std::move(finding));
        break;
    }
    case FindingGroup::manual:
        for (const auto& finding : outcome.findings)
            if (isManual(finding)) out.push_back(finding);
        break;
    case FindingGroup::leave:
        for (const auto& finding : outcome.findings)
            if (isLeft(finding)) out.push_back(finding);
        break;
    }
    return out;
}

int64_t bytes(const std::vector<Finding>& findings) {
    int64_t total = 0;
    for (const auto& finding : findings)
        total = Checked::saturatedSum(total, groupBytes(finding));
    return total;
}

int64_t bytes(FindingGroup group, const ScanOutcome& outcome) {
    return bytes(findings(group, outcome));
}

} // namespace FindingGroups

bool GroupedFindings::Entry::holds(const FindingItem& item) const {
    const bool safeCleanable = item.isCleanable() && item.safety == SafetyLevel::safe;
    switch (piece) {
    case Piece::whole:
        return true;
    case Piece::safe:
        return safeCleanable;
    case Piece::review:
        // The review piece takes whatever the safe piece does not, including items that cannot be
        // cleaned. Together the two hold each item exactly once.
        return !safeCleanable;
    }
    return true;
}

std::string GroupedFindings::Entry::id() const {
    switch (piece) {
    case Piece::whole:
        return source->id;
    case Piece::safe:
        // The suffix keeps the two pieces of one finding apart, while `sourceID()` stays the same
        // for both.
        return source->id + "#safe";
    case Piece::review:
        return source->id + "#review";
    }
    return source->id;
}

Finding GroupedFindings::Entry::finding() const {
    Finding part = *source;
    if (piece == Piece::whole) return part;
    part.id = id();
    // The rest is never rated below review: a source marked safe becomes review here.
    part.safety =
        piece == Piece::safe ? SafetyLevel::safe : moreCautious(source->safety, SafetyLevel::review);
    std::erase_if(part.items, [this](const FindingItem& item) { return !holds(item); });
    return part;
}

GroupedFindings GroupedFindings::of(const ScanOutcome& outcome) {
    using Piece = Entry::Piece;
    // Lists and totals are indexed by the enumerator's value, so a new group needs larger arrays
    // and a place in `allCases`.
    GroupedFindings grouped;
    // The recommendations (ScanOutcome::recommendations) without copying a finding: each actionable
    // finding whole or split into its safe part and the rest, then sorted.
    struct Part {
        Entry entry;
        bool low;
        // The level of this piece, which can differ from that of the finding it points to.
        SafetyLevel safety;
    };
    std::vector<Part> parts;
    for (const auto& f : outcome.findings) {
        // The order matters: what passes both tests is not `keep` and has a command or at least
        // one cleanable item.
        if (isManual(f)) {
            grouped.lists[size_t(FindingGroup::manual)].push_back({&f, Piece::whole, groupBytes(f)});
            continue;
        }
        if (isLeft(f)) {
            grouped.lists[size_t(FindingGroup::leave)].push_back({&f, Piece::whole, groupBytes(f)});
            continue;
        }
        const bool low = ScanOutcome::isLowPriority(f);
        int64_t safeBytes = 0, otherBytes = 0;
        size_t safeCount = 0, cleanableCount = 0;
        bool otherCleanable = false;
        for (const auto& item : f.items) {
            if (!item.isCleanable()) continue;
            ++cleanableCount;
            if (item.safety == SafetyLevel::safe) {
                ++safeCount;
                safeBytes = Checked::saturatedSum(safeBytes, item.size);
            } else {
                otherBytes = Checked::saturatedSum(otherBytes, item.size);
                otherCleanable = true;
            }
        }
        // Stays whole when a command handles it, when no cleanable item is safe, or when all of
        // them are and the finding is too. Two safe items out of three cleanable ones mean a
        // split.
        const bool whole =
            f.command || safeCount == 0 || (safeCount == cleanableCount && f.safety == SafetyLevel::safe);
        if (whole) {
            parts.push_back({{&f, Piece::whole, groupBytes(f)}, low, f.safety});
            continue;
        }
        // Safe items of 100 and 50 beside a review item of 30 give a safe entry of 150 and a
        // review entry of 30.
        parts.push_back({{&f, Piece::safe, safeBytes}, low, SafetyLevel::safe});
        // If all cleanable items are safe but the finding itself is rated higher, only the safe
        // piece is made; items that cannot be cleaned do not earn a second entry.
        if (otherCleanable)
            parts.push_back(
                {{&f, Piece::review, otherBytes}, low, moreCautious(f.safety, SafetyLevel::review)});
    }
    // What the sort compares: a whole finding's cleanable size, a piece's own items.
    auto cleanable = [](const Part& p) {
        // `groupBytes` gives a finding with a command its full size, so a whole entry's bytes may
        // not be its cleanable size.
        return p.entry.piece == Piece::whole ? p.entry.source->cleanableSize() : p.entry.bytes;
    };
    // Sizes are computed once and sorted with an index, so the comparison does not add them up
    // again and `parts` stays in place. `parts` must not change until the loop below is done.
    std::vector<std::pair<int64_t, size_t>> keys;
    keys.reserve(parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        keys.push_back({cleanable(parts[i]), i});
    std::stable_sort(keys.begin(), keys.end(), [&parts](const auto& a, const auto& b) {
        const Part& x = parts[a.second];
        const Part& y = parts[b.second];
        // Low priority outweighs both level and size: a low finding of 9 GB comes after an
        // ordinary one of 1 GB. Within the same priority and level the larger comes first, and
        // ties keep the outcome's order.
        if (x.low != y.low) return !x.low;
        if (x.safety != y.safety) return x.safety < y.safety;
        return a.first > b.first;
    });
    // Appending in sorted order leaves each list sorted as well.
    for (const auto& [size, index] : keys) {
        const Part& part = parts[index];
        if (part.safety == SafetyLevel::safe)
            grouped.lists[size_t(FindingGroup::safe)].push_back(part.entry);
        else if (part.safety == SafetyLevel::review)
            grouped.lists[size_t(FindingGroup::review)].push_back(part.entry);
    }
    for (FindingGroup group : FindingGroups::allCases) {
        int64_t total = 0;
        // Adds up the stored entry bytes, so it has to run after all the lists are filled.
        for (const auto& entry : grouped.entries(group))
            total = Checked::saturatedSum(total, entry.bytes);
        grouped.totals[size_t(group)] = total;
    }
    // Taken from the outcome, not from the total of the safe list.
    grouped.reclaimableSafe = outcome.reclaimableSafe();
    return grouped;
}

std::vector<Finding> GroupedFindings::findings(FindingGroup group) const {
    std::vector<Finding> out;
    for (const auto& entry : entries(group))
        out.push_back(entry.finding());
    return out;
}

std::vector<FindingGroup> GroupedFindings::shown() const {
    std::vector<FindingGroup> groups;
    for (FindingGroup group : FindingGroups::allCases)
        if (!entries(group).empty()) groups.push_back(group);
    return groups;
}

} // namespace ostrilan::ui

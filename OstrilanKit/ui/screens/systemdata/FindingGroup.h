#pragma once
// The four groups of the System Data screen, by what the user can do about a finding: remove it
// safely, look at it first, do it by hand elsewhere, or leave it alone. Every finding of an outcome
// falls into exactly one group; a finding split by safety shows its safe part under "safe" and the
// rest under "review". Pure logic over the outcome; `GroupedFindings` computes all four at once so
// that a screen can keep them for as long as the outcome stays as it is.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/Finding.h"

namespace ostrilan {
class ScanOutcome;
}

namespace ostrilan::ui {

// "Debian" of "Debian GNU/Linux", as the category titles shorten it: what the screen names where
// the texts written for macOS name the system that manages its own files.
std::string shortSystemName();

enum class FindingGroup { safe, review, manual, leave };

namespace FindingGroups {
inline constexpr std::array<FindingGroup, 4> allCases{FindingGroup::safe, FindingGroup::review,
                                                      FindingGroup::manual, FindingGroup::leave};
std::string_view rawValue(FindingGroup group);
// Only the exact raw values ("safe" …); anything else is no group.
std::optional<FindingGroup> fromRawValue(std::string_view raw);
std::string title(FindingGroup group);
std::string explanation(FindingGroup group);
// The group's findings in display order, computed afresh.
std::vector<Finding> findings(FindingGroup group, const ScanOutcome& outcome);
// What the group stands for: what removing it frees for safe and review findings, what it occupies
// for the others.
int64_t bytes(FindingGroup group, const ScanOutcome& outcome);
int64_t bytes(const std::vector<Finding>& findings);
} // namespace FindingGroups

// The four groups of one outcome, in one pass over its findings. Entries point into the outcome's
// findings instead of copying them (a split finding's piece is made only when it is asked for), so
// the outcome must stay alive and unchanged while the groups are used: work them out again when the
// model says the outcome changed.
struct GroupedFindings {
    struct Entry {
        enum class Piece { whole, safe, review };
        const Finding* source = nullptr;
        Piece piece = Piece::whole;
        int64_t bytes = 0; // what it adds to the group's bytes
        // Whether the piece holds the item (the whole finding holds them all).
        bool holds(const FindingItem& item) const;
        // The piece as a finding of its own, as Finding::splitBySafety makes it.
        Finding finding() const;
        const std::string& sourceID() const { return source->id; }
        // The id the piece has as a finding ("…#safe", "…#review" for pieces).
        std::string id() const;
    };
    std::array<std::vector<Entry>, 4> lists;
    std::array<int64_t, 4> totals{};
    int64_t reclaimableSafe = 0; // the outcome's, kept with the groups: the bulk button shows it

    static GroupedFindings of(const ScanOutcome& outcome);
    const std::vector<Entry>& entries(FindingGroup group) const { return lists[size_t(group)]; }
    // The group's findings, made: for tests and small lists.
    std::vector<Finding> findings(FindingGroup group) const;
    int64_t bytes(FindingGroup group) const { return totals[size_t(group)]; }
    // The groups that have findings, in declaration order.
    std::vector<FindingGroup> shown() const;
};

} // namespace ostrilan::ui

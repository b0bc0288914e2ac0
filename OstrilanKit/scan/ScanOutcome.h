#pragma once
// The result of one disk scan: the tree, the findings, bytes per category, the volume facts, when
// it ran and for how long, the unreadable folders and the bytes the walk did not account for.
// No lock: changes (removeCleaned, recomputeTotals) must not overlap any other use; an outcome
// nobody changes may be read from any thread. Owners hold it through a shared_ptr.
#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "readings/VolumeInfo.h"
#include "scan/Finding.h"
#include "scan/ScanNode.h"
#include "scan/StorageCategory.h"

namespace ostrilan {

struct CleanedItems;

class ScanOutcome {
  public:
    using Totals = std::map<StorageCategory, int64_t>;

    // Findings that sort after all others among the recommendations, by base id.
    static constexpr std::array<std::string_view, 3> lowPriorityIDs{"large-app-data", "dotfolders",
                                                                    "system-app-support"};
    // The categories that make up System Data.
    static constexpr std::array<StorageCategory, 10> systemDataCategories{
        StorageCategory::appData,  StorageCategory::developer,
        StorageCategory::aiModels, StorageCategory::virtualMachines,
        StorageCategory::caches,   StorageCategory::temporary,
        StorageCategory::logs,     StorageCategory::systemManaged,
        StorageCategory::other,    StorageCategory::unmeasured};

    // Stores the values unchanged.
    ScanOutcome(ScanNode::Ptr root, std::vector<Finding> findings, Totals totals, VolumeInfo volume,
                Date date, double duration, std::vector<ScanNode::Ptr> unreadable, int64_t unmeasured);
    ScanOutcome(const ScanOutcome&) = delete;
    ScanOutcome& operator=(const ScanOutcome&) = delete;
    // Asks for the heap to be trimmed after the tree is freed (HeapTrim).
    ~ScanOutcome();

    const ScanNode::Ptr root;
    std::vector<Finding> findings; // actionable first, then by size
    Totals totals;                 // volume figures folded in
    const VolumeInfo volume;
    const Date date; // when the scan started
    const double duration;
    const std::vector<ScanNode::Ptr> unreadable; // top-most unreadable folders, shallowest first
    const int64_t unmeasured;                    // used bytes the tree does not account for, ≥ 0

    // Derived values, computed afresh at every call.
    std::vector<Finding> actionable() const;
    int64_t reclaimableSafe() const;
    int64_t reclaimableReview() const;
    // Actionable findings split by safety: safest first, larger first, low-priority ones last.
    std::vector<Finding> recommendations() const;
    int64_t systemDataTotal() const;

    // Drops what the history shows as cleaned from the tree, the findings and the totals.
    void removeCleaned(const CleanedItems& cleaned);
    // Rebuilds `totals` from the tree, `unmeasured` and `volume`.
    void recomputeTotals();

    static bool isLowPriority(const Finding& finding);
};

} // namespace ostrilan

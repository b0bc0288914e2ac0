// The saved-scan reader on any bytes, and what the Storage and System Data screens make of an outcome
// it gives: the folder pages (sorted children, bar, legend, rows, the loose line) for the folders of
// the tree, and each System Data group's findings and bytes. Nothing may crash or overflow (the
// sanitizers stop at a signed overflow or a time cast past the clock), the folder pages' sums stay at or
// above 0, and a time the clock cannot hold shows as none.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"
#include "ui/screens/storage/StorageText.h"
#include "ui/screens/systemdata/FindingGroup.h"

using namespace ostrilan;
namespace S = ostrilan::ui::StorageText;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool clockHolds(double seconds) {
    return std::isfinite(seconds) && std::fabs(seconds) < 9.2e9;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto outcome = ScanCache::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!outcome || !outcome->root) return 0;
    const auto now = std::chrono::system_clock::now();

    // The folders breadth first, a bounded number of them.
    std::vector<ScanNode::Ptr> folders{outcome->root};
    for (size_t at = 0; at < folders.size() && at < 512; ++at) {
        const ScanNode::Ptr& node = folders[at];
        const S::Folder page = S::Folder::of(node);
        require(page.sorted.total() >= 0);
        for (const auto& segment : page.segments)
            require(segment.value >= 0);
        (void)S::detail(*node, page.sorted);
        (void)S::takeaway(*node, at == 0, outcome->volume);
        for (size_t i = 0; i < page.sorted.size() && i < 64; ++i) {
            const ScanNode& child = *page.sorted[i];
            const S::Row row = S::row(child, node->size, page.largest, now);
            if (child.newestModified > 0 && !clockHolds(child.newestModified))
                require(row.subtitle.find("changed") == std::string::npos || child.rule);
            if (!child.children.empty()) folders.push_back(page.sorted[i]);
        }
    }

    for (ui::FindingGroup group : ui::FindingGroups::allCases) {
        const auto findings = ui::FindingGroups::findings(group, *outcome);
        (void)ui::FindingGroups::bytes(group, *outcome);
        (void)ui::FindingGroups::bytes(findings);
    }
    (void)outcome->reclaimableSafe();
    return 0;
}

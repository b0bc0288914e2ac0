// The saved-scan reader on any bytes, and what the Storage and System Data screens make of an outcome
// it gives: the folder pages (sorted children, bar, legend, rows, the loose line) for the folders of
// the tree, and each System Data group's findings and bytes. Nothing may crash or overflow (the
// sanitizers stop at a signed overflow or a time cast past the clock). Properties: every size read is
// at or above 0 and a folder's children add up to no more than the folder (else the file is damage
// and gives no outcome); sums of sizes saturate (a sum of sizes at or above 0 is their true sum,
// held at 2^63-1); a time the clock cannot hold reads as none, and its row says nothing of a change;
// a file has no children; every text the screen shows is well-formed UTF-8 whatever bytes the names
// hold; and what the reader gave, written again and read back, is the same tree to the byte.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "Property.h"
#include "foundation/Json.h"
#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"
#include "ui/screens/storage/StorageText.h"
#include "ui/screens/systemdata/FindingGroup.h"
using namespace ostrilan;
namespace S = ostrilan::ui::StorageText;

namespace {

// Adds sizes in a wider type and holds the result at 2^63-1: what a saturated sum of sizes at or
// above 0 must give.
struct TrueSum {
    __int128 value = 0;
    bool negative = false; // a term below 0: no saturation property holds
    void add(int64_t term) {
        value += term;
        negative = negative || term < 0;
    }
    int64_t held() const {
        return value > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                           : int64_t(value);
    }
};

// Past about 2262 and before about 1677 the clock cannot hold the time (with a margin either side).
bool clockCannotHold(double seconds) {
    return !std::isfinite(seconds) || std::fabs(seconds) > 9.3e9;
}
bool clockHolds(double seconds) {
    return std::isfinite(seconds) && std::fabs(seconds) < 9.1e9;
}

void readable(std::string_view text) {
    require(ostrilan::fuzz::isUtf8(text));
}

// Two trees the same node for node: names and paths to the byte, every figure, times bit for bit.
void requireSameTree(const ScanNode& a, const ScanNode& b) {
    std::vector<std::pair<const ScanNode*, const ScanNode*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        require(x->name == y->name && x->path == y->path && x->isDirectory == y->isDirectory);
        require(x->size == y->size && x->fileCount == y->fileCount && x->looseSize == y->looseSize &&
                x->looseCount == y->looseCount && x->unreadableCount == y->unreadableCount);
        require(std::memcmp(&x->newestModified, &y->newestModified, sizeof(double)) == 0);
        require(x->unreadable == y->unreadable && x->category == y->category && x->rule == y->rule);
        require(x->ownerName == y->ownerName && x->ownerInstalled == y->ownerInstalled);
        require(x->children.size() == y->children.size());
        for (size_t i = 0; i < x->children.size(); ++i)
            pending.push_back({x->children[i].get(), y->children[i].get()});
    }
}

std::string summaryText(const ScanOutcome& outcome) {
    return Json(ScanCache::summary(outcome)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void checkFindings(const ScanOutcome& outcome) {
    bool anyBelow0 = false;
    for (const Finding& finding : outcome.findings) {
        TrueSum all, cleanable;
        for (const auto& item : finding.items) {
            all.add(item.size);
            if (item.isCleanable()) cleanable.add(item.size);
        }
        anyBelow0 = anyBelow0 || all.negative || (finding.sizeOverride && *finding.sizeOverride < 0);
        if (!all.negative && !finding.sizeOverride) require(finding.size() == all.held());
        if (!cleanable.negative && !finding.command) require(finding.cleanableSize() == cleanable.held());
    }
    for (ui::FindingGroup group : ui::FindingGroups::allCases) {
        const auto findings = ui::FindingGroups::findings(group, outcome);
        const int64_t bytes = ui::FindingGroups::bytes(group, outcome);
        const int64_t again = ui::FindingGroups::bytes(findings);
        if (!anyBelow0) require(bytes >= 0 && again >= 0);
    }
    const auto grouped = ui::GroupedFindings::of(outcome);
    if (!anyBelow0)
        for (ui::FindingGroup group : ui::FindingGroups::allCases) {
            require(grouped.bytes(group) >= 0);
            for (const auto& entry : grouped.entries(group))
                require(grouped.bytes(group) >= entry.bytes);
        }
    const int64_t safe = outcome.reclaimableSafe();
    if (!anyBelow0) require(safe >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto outcome = ScanCache::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!outcome || !outcome->root) return 0;
    const auto now = std::chrono::system_clock::now();

    // What the reader promises of every node it gives.
    outcome->root->forEach([](ScanNode& node) {
        require(node.size >= 0 && node.looseSize >= 0);
        require(node.isDirectory || node.children.empty());
        TrueSum children;
        for (const auto& child : node.children)
            children.add(child->size);
        require(children.value <= node.size);
    });

    // What it gave, written again, reads back the same.
    std::string again;
    try {
        again = ScanCache::encode(ScanCache::summary(*outcome), *outcome->root);
    } catch (const ScanCache::SaveError&) {
        require(!"a tree the reader gave could not be written again");
    }
    const auto reread = ScanCache::decode(again);
    require(reread && reread->root);
    requireSameTree(*outcome->root, *reread->root);
    require(summaryText(*outcome) == summaryText(*reread));

    // The folders breadth first, a bounded number of them, each with the folder it was opened from.
    struct Shown {
        ScanNode::Ptr node;
        size_t parent;
    };
    std::vector<Shown> folders{{outcome->root, 0}};
    for (size_t at = 0; at < folders.size() && at < 512; ++at) {
        const ScanNode::Ptr node = folders[at].node; // a copy: the list grows below
        std::vector<ScanNode::Ptr> stack{node};
        for (size_t up = at; up != 0; up = folders[up].parent)
            stack.insert(stack.begin(), folders[folders[up].parent].node);
        const S::Breadcrumbs crumbs = S::breadcrumbs(stack, "Data");
        for (const auto& crumb : crumbs.crumbs) {
            readable(crumb.label);
            readable(crumb.help);
        }
        const S::Folder page = S::Folder::of(node, &outcome->findings);
        readable(page.title);
        if (page.loose) readable(page.loose->label);
        TrueSum children;
        for (const auto& child : node->children)
            children.add(child->size);
        require(page.sorted.total() == children.held());
        int64_t byCategory = 0;
        for (const auto& sum : page.sorted.byCategory())
            byCategory = std::max(byCategory, sum.bytes);
        require(byCategory <= page.sorted.total());
        for (const auto& segment : page.segments)
            require(segment.value >= 0);
        for (const auto& entry : page.legend)
            require(entry.sum >= 0 && entry.sum <= page.sorted.total());
        readable(S::detail(*node, page.sorted));
        readable(S::takeaway(*node, at == 0, outcome->volume));
        for (size_t i = 0; i < page.sorted.size() && i < 64; ++i) {
            const ScanNode& child = *page.sorted[i];
            const S::Row row = S::row(child, node->size, page.largest, now, page.isOffered(child));
            for (const std::string* text : {&row.name, &row.subtitle, &row.help, &row.openHelp})
                readable(*text);
            readable(row.accessibleName());
            const double modified = child.newestModified;
            if (clockCannotHold(modified)) {
                require(!S::dateOf(modified));
                require(row.subtitle.find("changed") == std::string::npos);
            } else if (clockHolds(modified)) {
                require(S::dateOf(modified).has_value());
            }
            if (!child.children.empty()) folders.push_back({page.sorted[i], at});
        }
    }

    checkFindings(*outcome);
    return 0;
}

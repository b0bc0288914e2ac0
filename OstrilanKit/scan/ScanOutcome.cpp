#include "scan/ScanOutcome.h"

#include <algorithm>

#include "actions/CleanedItems.h"
#include "scan/Classifier.h"

namespace ostrilan {

ScanOutcome::ScanOutcome(ScanNode::Ptr root, std::vector<Finding> findings, Totals totals, VolumeInfo volume,
                         Date date, double duration, std::vector<ScanNode::Ptr> unreadable,
                         int64_t unmeasured)
    : root(std::move(root)), findings(std::move(findings)), totals(std::move(totals)),
      volume(std::move(volume)), date(date), duration(duration), unreadable(std::move(unreadable)),
      unmeasured(unmeasured) {}

bool ScanOutcome::isLowPriority(const Finding& finding) {
    std::string base = finding.baseID();
    return std::find(lowPriorityIDs.begin(), lowPriorityIDs.end(), base) != lowPriorityIDs.end();
}

std::vector<Finding> ScanOutcome::actionable() const {
    std::vector<Finding> out;
    for (const auto& f : findings)
        if (f.isActionable()) out.push_back(f);
    return out;
}

namespace {
int64_t cleanableItemsSized(const Finding& f, SafetyLevel level) {
    int64_t total = 0;
    for (const auto& item : f.items)
        if (item.isCleanable() && item.safety == level) total += item.size;
    return total;
}
} // namespace

int64_t ScanOutcome::reclaimableSafe() const {
    int64_t total = 0;
    for (const auto& f : findings) {
        if (!f.isActionable()) continue;
        total +=
            f.safety == SafetyLevel::safe ? f.cleanableSize() : cleanableItemsSized(f, SafetyLevel::safe);
    }
    return total;
}

int64_t ScanOutcome::reclaimableReview() const {
    // Independent of reclaimableSafe: a safe finding's review-rated items count here too.
    int64_t total = 0;
    for (const auto& f : findings) {
        if (!f.isActionable()) continue;
        if (!f.command)
            total += cleanableItemsSized(f, SafetyLevel::review);
        else if (f.safety == SafetyLevel::review)
            total += f.cleanableSize();
    }
    return total;
}

std::vector<Finding> ScanOutcome::recommendations() const {
    struct Part {
        Finding finding;
        bool low;
        int64_t cleanable;
    };
    std::vector<Part> parts;
    for (const auto& f : findings) {
        if (!f.isActionable()) continue;
        for (auto& part : f.splitBySafety()) {
            if (!part.isActionable()) continue;
            bool low = isLowPriority(part);
            int64_t cleanable = part.cleanableSize();
            parts.push_back({std::move(part), low, cleanable});
        }
    }
    std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
        if (a.low != b.low) return !a.low;
        if (a.finding.safety != b.finding.safety) return a.finding.safety < b.finding.safety;
        return a.cleanable > b.cleanable;
    });
    std::vector<Finding> out;
    out.reserve(parts.size());
    for (auto& p : parts)
        out.push_back(std::move(p.finding));
    return out;
}

int64_t ScanOutcome::systemDataTotal() const {
    int64_t total = 0;
    for (auto category : systemDataCategories)
        if (auto it = totals.find(category); it != totals.end()) total += it->second;
    return total;
}

namespace {
// A folder's figures from its own loose part and its children. Its newest time never goes down,
// and its children keep their order even when a shrunken one is now smaller than a later sibling.
void rollUp(ScanNode& node) {
    int64_t size = node.looseSize, count = node.looseCount, unreadable = node.unreadable ? 1 : 0;
    double newest = node.newestModified;
    for (const auto& child : node.children) {
        size += child->size;
        count += child->fileCount;
        unreadable += child->unreadableCount;
        newest = std::max(newest, child->newestModified);
    }
    node.size = size;
    node.fileCount = count;
    node.unreadableCount = unreadable;
    node.newestModified = newest;
}

void rollUpToRoot(ScanNode::Ptr node) {
    while (node) {
        rollUp(*node);
        node = node->parentNode();
    }
}

bool itemIsCleaned(const FindingItem& item, const CleanedItems& cleaned) {
    if (item.command) return cleaned.commands.contains(item.command->displayString());
    return item.path && cleaned.covers(*item.path);
}
} // namespace

void ScanOutcome::removeCleaned(const CleanedItems& cleaned) {
    if (cleaned.isEmpty()) return;

    // True when a folder above `path` was trashed too: its bytes went with that folder.
    auto insideAnotherEntry = [&](const std::string& path) {
        for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1))
            if (cleaned.trashed.contains(path.substr(0, slash))) return true;
        return false;
    };
    for (const auto& [path, bytes] : cleaned.trashed) {
        if (insideAnotherEntry(path)) continue;
        ScanNode::Ptr node = root->find(path);
        ScanNode::Ptr parent = node ? node->parentNode() : nullptr;
        if (parent) {
            auto& siblings = parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
            node->parent.reset();
            rollUpToRoot(parent);
            continue;
        }
        // A small file without a node of its own: take it out of the folder that held it.
        ScanNode::Ptr folder = root->deepest(path);
        if (!folder || folder == root) continue;
        folder->looseSize = std::max<int64_t>(0, folder->looseSize - bytes);
        folder->looseCount = std::max<int64_t>(0, folder->looseCount - 1);
        rollUpToRoot(folder);
    }

    std::vector<bool> emptied(findings.size(), false);
    for (size_t i = 0; i < findings.size(); ++i) {
        auto& items = findings[i].items;
        if (items.empty()) continue;
        std::erase_if(items, [&](const FindingItem& item) { return itemIsCleaned(item, cleaned); });
        emptied[i] = items.empty();
    }

    std::vector<Finding> kept;
    kept.reserve(findings.size());
    for (size_t i = 0; i < findings.size(); ++i) {
        auto& f = findings[i];
        if (f.command && cleaned.commands.contains(f.command->displayString())) continue;
        if (emptied[i] && !f.command && !f.sizeOverride) continue;
        kept.push_back(std::move(f));
    }
    findings = std::move(kept);

    recomputeTotals();
}

void ScanOutcome::recomputeTotals() {
    Totals fresh = Classifier::categoryTotals(*root);
    if (unmeasured > 0) fresh[StorageCategory::unmeasured] += unmeasured;
    fresh[StorageCategory::macOS] += volume.systemVolumesUsed();
    fresh[StorageCategory::systemManaged] += volume.swapVolumeUsed();
    totals = std::move(fresh);
}

} // namespace ostrilan

#include "scan/ScanOutcome.h"

#include "concurrency/HeapTrim.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "actions/CleanedItems.h"
#include "foundation/Checked.h"
#include "scan/Classifier.h"

namespace ostrilan {

ScanOutcome::ScanOutcome(ScanNode::Ptr root, std::vector<Finding> findings, Totals totals, VolumeInfo volume,
                         Date date, double duration, std::vector<ScanNode::Ptr> unreadable,
                         int64_t unmeasured)
    : root(std::move(root)), findings(std::move(findings)), totals(std::move(totals)),
      volume(std::move(volume)), date(date), duration(duration), unreadable(std::move(unreadable)),
      unmeasured(unmeasured) {}

ScanOutcome::~ScanOutcome() {
    // The members, the tree among them, are freed after this body: the trim comes later.
    HeapTrim::soon();
}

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
        if (item.isCleanable() && item.safety == level) total = Checked::saturatedSum(total, item.size);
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
            total = Checked::saturatedSum(total, f.cleanableSize());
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

// The trashed paths that lie inside no other trashed path, sorted: the bytes of the others went
// with the folder above them.
std::vector<std::pair<std::string, int64_t>> topTrashed(const CleanedItems& cleaned) {
    auto insideAnotherEntry = [&](const std::string& path) {
        for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1))
            if (cleaned.trashed.contains(path.substr(0, slash))) return true;
        return false;
    };
    std::vector<std::pair<std::string, int64_t>> tops;
    for (const auto& entry : cleaned.trashed)
        if (!insideAnotherEntry(entry.first)) tops.push_back(entry);
    return tops;
}

// True when one of the sorted `paths` equals `node`'s path or lies below it. The paths below a
// folder sort together, right after the folder's path and the strings that extend it with a
// character below '/'.
bool anyWithin(const std::vector<std::pair<std::string, int64_t>>& paths, const ScanNode& node) {
    auto less = [](const std::pair<std::string, int64_t>& entry, const std::string& key) {
        return entry.first < key;
    };
    auto exact = std::lower_bound(paths.begin(), paths.end(), node.path, less);
    if (exact != paths.end() && exact->first == node.path) return true;
    std::string below = node.path == "/" ? "/" : node.path + "/";
    auto first = std::lower_bound(exact, paths.end(), below, less);
    return first != paths.end() && first->first.starts_with(below);
}

// Rolls up every node in `changed` and every node above one, children before their parents.
void rollUpChanged(ScanNode& root, const std::vector<ScanNode*>& changed) {
    std::unordered_set<ScanNode*> marked;
    for (ScanNode* node : changed) {
        ScanNode::Ptr at = node->shared_from_this();
        while (at && marked.insert(at.get()).second)
            at = at->parentNode();
    }
    if (!marked.contains(&root)) return;
    std::vector<std::pair<ScanNode*, bool>> stack{{&root, false}};
    while (!stack.empty()) {
        auto [node, childrenDone] = stack.back();
        stack.pop_back();
        if (childrenDone) {
            rollUp(*node);
            continue;
        }
        stack.push_back({node, true});
        for (const auto& child : node->children)
            if (marked.contains(child.get())) stack.push_back({child.get(), false});
    }
}

// Takes the trashed paths out of the tree in one pass: a path with a node of its own loses the node
// (the first one, depth first, with that path), a small file without one leaves the loose part of
// the deepest folder that held it. The root stays.
void pruneTree(ScanNode& root, const CleanedItems& cleaned) {
    auto tops = topTrashed(cleaned);
    if (tops.empty()) return;

    std::unordered_map<std::string, ScanNode*> found;   // a trashed path → its first node
    std::unordered_map<std::string, ScanNode*> folders; // the folders reached through folders
    std::vector<std::pair<ScanNode*, bool>> stack{{&root, true}};
    while (!stack.empty()) {
        auto [node, throughFolders] = stack.back();
        stack.pop_back();
        if (!anyWithin(tops, *node)) continue;
        found.try_emplace(node->path, node);
        bool folderChain = throughFolders && (node == &root || node->isDirectory);
        if (folderChain) folders.try_emplace(node->path, node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back({it->get(), folderChain});
    }

    // The deepest folder of the tree that holds `path` or is it: the longest of the folders' paths
    // that `ScanNode::contains` accepts for it.
    auto folderAt = [&](const std::string& candidate) -> ScanNode* {
        auto it = folders.find(candidate);
        return it == folders.end() ? nullptr : it->second;
    };
    auto deepest = [&](const std::string& path) -> ScanNode* {
        if (ScanNode* folder = folderAt(path)) return folder;
        for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1))
            if (ScanNode* folder = folderAt(path.substr(0, slash))) return folder;
        if (path.starts_with('/'))
            for (const char* top : {"/", ""})
                if (ScanNode* folder = folderAt(top)) return folder;
        return nullptr;
    };

    std::unordered_map<ScanNode*, std::unordered_set<ScanNode*>> removed; // parent → its lost children
    std::vector<ScanNode*> changed;
    for (const auto& [path, bytes] : tops) {
        auto it = found.find(path);
        ScanNode* node = it == found.end() ? nullptr : it->second;
        if (node && node != &root) {
            ScanNode::Ptr parent = node->parentNode();
            if (parent) {
                removed[parent.get()].insert(node);
                continue;
            }
        }
        ScanNode* folder = deepest(path);
        if (!folder || folder == &root) continue;
        folder->looseSize = std::max<int64_t>(0, folder->looseSize - bytes);
        folder->looseCount = std::max<int64_t>(0, folder->looseCount - 1);
        changed.push_back(folder);
    }
    for (auto& [parent, lost] : removed) {
        std::erase_if(parent->children, [&](const ScanNode::Ptr& child) {
            if (!lost.contains(child.get())) return false;
            child->parent.reset();
            return true;
        });
        changed.push_back(parent);
    }
    rollUpChanged(root, changed);
}

bool itemIsCleaned(const FindingItem& item, const CleanedItems& cleaned) {
    if (item.command) return cleaned.commands.contains(item.command->displayString());
    return item.path && cleaned.covers(*item.path);
}
} // namespace

void ScanOutcome::removeCleaned(const CleanedItems& cleaned) {
    if (cleaned.isEmpty()) return;

    pruneTree(*root, cleaned);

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

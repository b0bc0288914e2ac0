#pragma once
// One folder or large file of the scan tree. A parent owns its children; a child's parent link is
// weak. Nodes carry no lock: a tree is used by one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Uuid.h"
#include "scan/StorageCategory.h"

namespace ostrilan {

struct KnowledgeRule;

class ScanNode : public std::enable_shared_from_this<ScanNode> {
public:
    using Ptr = std::shared_ptr<ScanNode>;

    static Ptr make(std::string path, std::string name, bool isDirectory);

    Uuid id;
    std::string path; // display path, absolute
    std::string name;
    bool isDirectory = false;
    int64_t size = 0;
    int64_t fileCount = 0;
    int64_t looseSize = 0;
    int64_t looseCount = 0;
    double newestModified = 0; // whole seconds since 1970
    std::vector<Ptr> children;
    std::weak_ptr<ScanNode> parent;
    bool unreadable = false;
    int64_t unreadableCount = 0;
    const KnowledgeRule* rule = nullptr; // points into the rule table, which lives for the process
    StorageCategory category = StorageCategory::other;
    std::optional<std::string> ownerName;
    std::optional<bool> ownerInstalled;

    // Appends a child and points its parent link here.
    void addChild(Ptr child);
    // Replaces the children, pointing each one's parent link here.
    void setChildren(std::vector<Ptr> newChildren);
    Ptr parentNode() const { return parent.lock(); }

    // This node and every node below, depth first, parents before children; a node's children are
    // read after `visit` returned for it, so `visit` may reorder or replace them.
    void forEach(const std::function<void(ScanNode&)>& visit);

    // The node of this subtree whose path is exactly `path`.
    Ptr find(const std::string& path);
    // The deepest folder node of this subtree whose path is `path` or a folder above it.
    Ptr deepest(const std::string& path);

    // Children by size, largest first, equal sizes in their current order.
    std::vector<Ptr> sortedChildren() const;

    // True when `path` equals this node's path or lies below it.
    bool contains(const std::string& path) const;

private:
    ScanNode() = default;
};

} // namespace ostrilan

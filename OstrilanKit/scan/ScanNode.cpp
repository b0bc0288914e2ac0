#include "scan/ScanNode.h"

#include <algorithm>

namespace ostrilan {

ScanNode::Ptr ScanNode::make(std::string path, std::string name, bool isDirectory) {
    // One allocation for the node and its reference counts: a restored tree has hundreds of
    // thousands of nodes.
    struct Made : ScanNode {};
    Ptr node = std::make_shared<Made>();
    node->id = Uuid::random();
    node->path = std::move(path);
    node->name = std::move(name);
    node->isDirectory = isDirectory;
    return node;
}

ScanNode::Ptr ScanNode::copyTree() const {
    struct Made : ScanNode {};
    // Every field as it is (a field added later is copied too); the children come after, into the
    // list's own copy, whose capacity is their number.
    auto copyOf = [](const ScanNode& from) -> Ptr {
        Ptr to = std::make_shared<Made>();
        static_cast<ScanNode&>(*to) = from;
        to->children.clear();
        to->parent.reset();
        return to;
    };
    Ptr root = copyOf(*this);
    // Explicit stack: trees can be deep.
    std::vector<std::pair<const ScanNode*, ScanNode*>> stack{{this, root.get()}};
    while (!stack.empty()) {
        const auto [from, to] = stack.back();
        stack.pop_back();
        for (const auto& child : from->children) {
            Ptr copy = copyOf(*child);
            stack.emplace_back(child.get(), copy.get());
            to->addChild(std::move(copy));
        }
    }
    return root;
}

void ScanNode::addChild(Ptr child) {
    child->parent = weak_from_this();
    children.push_back(std::move(child));
}

void ScanNode::setChildren(std::vector<Ptr> newChildren) {
    children = std::move(newChildren);
    for (auto& child : children)
        child->parent = weak_from_this();
}

void ScanNode::forEach(const std::function<void(ScanNode&)>& visit) {
    // Explicit stack: trees can be deep, and children are read only after their parent's visit.
    std::vector<ScanNode*> stack{this};
    while (!stack.empty()) {
        ScanNode* node = stack.back();
        stack.pop_back();
        visit(*node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

bool ScanNode::contains(const std::string& p) const {
    if (p == path) return true;
    if (path == "/") return p.starts_with('/');
    return p.size() > path.size() && p.compare(0, path.size(), path) == 0 && p[path.size()] == '/';
}

ScanNode::Ptr ScanNode::find(const std::string& p) {
    // Depth first in child order, pruning every subtree whose path is not a prefix of `p`.
    std::vector<ScanNode*> stack{this};
    while (!stack.empty()) {
        ScanNode* node = stack.back();
        stack.pop_back();
        if (node->path == p) return node->shared_from_this();
        if (!node->contains(p)) continue;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

ScanNode::Ptr ScanNode::deepest(const std::string& p) {
    if (!contains(p)) return nullptr;
    ScanNode* node = this;
    while (true) {
        ScanNode* next = nullptr;
        for (const auto& child : node->children) {
            if (child->isDirectory && child->contains(p)) {
                next = child.get();
                break;
            }
        }
        if (!next) return node->shared_from_this();
        node = next;
    }
}

std::vector<ScanNode::Ptr> ScanNode::sortedChildren() const {
    std::vector<Ptr> sorted = children;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Ptr& a, const Ptr& b) { return a->size > b->size; });
    return sorted;
}

} // namespace ostrilan

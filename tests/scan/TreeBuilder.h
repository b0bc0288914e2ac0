#pragma once
// Scan trees built in code for the classifier's tests: no file is made, the sizes are given.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "scan/ScanNode.h"

namespace ostrilan::testing {

// Builds trees by path: `add` creates the missing folders on the way, and `finish` totals sizes
// bottom-up (a folder's size is its loose bytes plus its children's sizes).
class TreeBuilder {
  public:
    explicit TreeBuilder(std::string rootPath) {
        root = ScanNode::make(rootPath, name(rootPath), true);
        nodes[rootPath] = root;
    }

    // A folder (or file) with `loose` bytes of its own, below the root.
    ScanNode::Ptr add(const std::string& path, int64_t loose, bool isDirectory = true, double modified = 0) {
        ScanNode::Ptr node = ensure(path, isDirectory);
        if (isDirectory) {
            node->looseSize = loose;
        } else {
            node->size = loose;
        }
        node->newestModified = modified;
        return node;
    }

    ScanNode::Ptr finish() {
        total(*root);
        return root;
    }

    ScanNode::Ptr root;

  private:
    static std::string name(const std::string& path) {
        return path == "/" ? "/" : path.substr(path.rfind('/') + 1);
    }

    ScanNode::Ptr ensure(const std::string& path, bool isDirectory) {
        if (auto found = nodes.find(path); found != nodes.end()) return found->second;
        if (!root->contains(path)) throw std::logic_error(path + " is not below the tree's root");
        std::string parentPath = path.substr(0, path.rfind('/'));
        if (parentPath.empty()) parentPath = "/";
        ScanNode::Ptr parent = ensure(parentPath, true);
        ScanNode::Ptr node = ScanNode::make(path, name(path), isDirectory);
        parent->addChild(node);
        nodes[path] = node;
        return node;
    }

    static int64_t total(ScanNode& node) {
        if (!node.isDirectory) return node.size;
        int64_t sum = node.looseSize;
        for (auto& child : node.children)
            sum += total(*child);
        // The tree holds children largest first.
        std::stable_sort(node.children.begin(), node.children.end(),
                         [](const ScanNode::Ptr& a, const ScanNode::Ptr& b) { return a->size > b->size; });
        node.size = sum;
        return sum;
    }

    std::map<std::string, ScanNode::Ptr> nodes;
};

} // namespace ostrilan::testing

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

// An optional text held through a pointer: eight bytes where most nodes have none.
class OptionalText {
  public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) {}
    OptionalText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
    OptionalText(const char* text) : OptionalText(std::string(text)) {}
    OptionalText(const std::optional<std::string>& text) {
        if (text) text_ = std::make_unique<std::string>(*text);
    }
    OptionalText(const OptionalText& other) : OptionalText(other.optional()) {}
    OptionalText(OptionalText&&) noexcept = default;
    OptionalText& operator=(OptionalText other) noexcept {
        text_ = std::move(other.text_);
        return *this;
    }

    explicit operator bool() const { return bool(text_); }
    bool has_value() const { return bool(text_); }
    const std::string& operator*() const { return *text_; }
    const std::string* operator->() const { return text_.get(); }
    std::optional<std::string> optional() const { return text_ ? std::optional(*text_) : std::nullopt; }
    operator std::optional<std::string>() const { return optional(); }
    friend bool operator==(const OptionalText& a, const OptionalText& b) {
        return a.text_ ? b.text_ && *a.text_ == *b.text_ : !b.text_;
    }

  private:
    std::unique_ptr<std::string> text_;
};

class ScanNode : public std::enable_shared_from_this<ScanNode> {
  public:
    using Ptr = std::shared_ptr<ScanNode>;

    static Ptr make(std::string path, std::string name, bool isDirectory);

    // The small fields sit together at the end: a tree holds hundreds of thousands of nodes.
    Uuid id;
    std::string path; // display path, absolute
    std::string name;
    int64_t size = 0;
    int64_t fileCount = 0;
    int64_t looseSize = 0;
    int64_t looseCount = 0;
    double newestModified = 0; // whole seconds since 1970
    std::vector<Ptr> children;
    std::weak_ptr<ScanNode> parent;
    int64_t unreadableCount = 0;
    const KnowledgeRule* rule = nullptr; // points into the rule table, which lives for the process
    OptionalText ownerName;
    bool isDirectory = false;
    bool unreadable = false;
    StorageCategory category = StorageCategory::other;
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

    // A copy of this subtree made node after node on the calling thread, each text and child list
    // in an allocation of its own size. A walk's nodes lie among its threads' temporary memory in as
    // many heaps, and a tree kept for long pins all of it; the copy's parent links point inside it.
    Ptr copyTree() const;

    // Children by size, largest first, equal sizes in their current order.
    std::vector<Ptr> sortedChildren() const;

    // True when `path` equals this node's path or lies below it.
    bool contains(const std::string& path) const;

  private:
    ScanNode() = default;
};

} // namespace ostrilan

#pragma once
// Turns a measured scan tree into knowledge: a rule, category and owner app on every node, the
// bytes per category, and one finding per rule (or per app-data group) with its items.
//
// The classifier only borrows the app index: the caller keeps it alive while the classifier is used.
// One scan's tree is classified on one thread; the index may be shared with other threads.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scan/Finding.h"
#include "scan/KnowledgeRule.h"
#include "scan/ScanNode.h"
#include "scan/StorageCategory.h"

namespace ostrilan {

class AppIndex;

class Classifier {
public:
    explicit Classifier(const AppIndex& appIndex) : appIndex_(&appIndex) {}

    // First walk: writes `rule`, `category`, `ownerName` and `ownerInstalled` on the node and below.
    // A folder matched by a rule that is not a container gives its whole subtree the rule's category
    // without matching anything below it.
    void walk(ScanNode& node, StorageCategory inherited) const;

    // Bytes per category: a folder adds its loose bytes, a file its size. Only categories that some
    // node received appear.
    static std::map<StorageCategory, int64_t> categoryTotals(const ScanNode& root);

    // Second walk, after `walk`: the findings in the order each one's first item was met (pre-order),
    // each one's items largest first. Empty when nothing is reportable.
    std::vector<Finding> findings(const ScanNode& root) const;

    // The node's title from the rule's template, with the owner key in brackets when a folder is
    // named differently from the app that owns it.
    static std::string itemTitle(const KnowledgeRule& rule, const ScanNode& node);

    // Bytes below the node that rules other than containers already explain.
    static int64_t explainedSize(const ScanNode& node);

    // Rules whose matches are grouped by owner ("leftovers" or "large-app-data") instead of by rule.
    static const std::set<std::string>& appDataRules();
    // Fixed titles of findings, by finding id.
    static const std::map<std::string, std::string>& groupTitles();

private:
    const AppIndex* appIndex_;
};

} // namespace ostrilan

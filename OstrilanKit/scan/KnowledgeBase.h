#pragma once
// The built-in table of path rules, and the lookup of the rule that names a scan node.
//
// The table is built once, on first use (the home folder is read into its patterns then), and lives
// for the process; the first rule that matches a node wins, so specific rules come before general
// ones. Thread-safe: the cache of enabled rules is guarded by a lock, everything else is immutable.
#include <mutex>
#include <string>
#include <vector>

#include "scan/KnowledgeRule.h"

namespace ostrilan {

class ScanNode;

class KnowledgeBase {
public:
    // Every rule in table order; a rule's position is what the saved scan stores beside its id.
    static const std::vector<const KnowledgeRule*>& rules();

    // The rules whose condition holds, in table order, as last computed (computed on first use).
    static std::vector<const KnowledgeRule*> activeRules();
    // Evaluates every rule's condition again; a scan calls it before it classifies.
    static void refreshActiveRules();

    // The first active rule whose patterns match the node's path and whose contents and neighbour
    // tests pass, or null.
    static const KnowledgeRule* rule(const ScanNode& node);

private:
    struct Active;
    static std::mutex& activeLock();
};

} // namespace ostrilan

#pragma once
// The built-in table of path rules, and the lookup of the rule that names a scan node.
//
// The table is built once, on first use (the home folder is read into its patterns then), and lives
// for the process; the first rule that matches a node wins, so specific rules come before general
// ones. Thread-safe: the cache of enabled rules is guarded by a lock, everything else is immutable.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/SystemFolders.h"
#include "scan/KnowledgeRule.h"

namespace ostrilan {

class ScanNode;

class KnowledgeBase {
  public:
    // Every rule in table order; a rule's position is what the saved scan stores beside its id.
    // Built for this machine: `buildTable` with its folders and name.
    static const std::vector<const KnowledgeRule*>& rules();

    // A Linux system's places and the name its texts use.
    struct LinuxSystem {
        platform::SystemFolders folders;
        std::string name;
    };
    // The table for a system. Without `linux`, the macOS rows exactly as written. With it, the same
    // rows with the Linux places added beside their macOS ones, the texts that name macOS worded
    // for that system, and a row for the operating system's own folders.
    static std::vector<KnowledgeRule> buildTable(const std::optional<LinuxSystem>& linux);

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

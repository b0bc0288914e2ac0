#pragma once
// The saved scan ("last-scan.bin"): the magic "OSTRSCAN", a version, a JSON summary of the outcome
// and the tree in a compact binary form. Reading is all or nothing: a damaged, truncated, oversized
// or foreign file gives no outcome, and the caller starts without a saved scan.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "readings/VolumeInfo.h"
#include "scan/Finding.h"
#include "scan/KnowledgeBase.h"
#include "scan/ScanNode.h"

namespace ostrilan {

class ScanOutcome;

class ScanCache {
  public:
    // The outcome's figures that are not the tree.
    struct Summary {
        Date date;
        double duration = 0;
        int64_t unmeasured = 0;
        std::map<std::string, int64_t> totals; // keyed by category raw value
        VolumeInfo volume;
        std::vector<Finding> findings;
        std::vector<std::string> unreadable; // paths of the unreadable nodes, in order
    };

    // The rules a file names, in table order: the built-in table, or a small set in tests. A node's
    // rule is saved as its position and id, so a saved scan finds its rules after the table moved.
    using RuleList = std::vector<const KnowledgeRule*>;

    // Saving failed: the tree cannot be encoded, or the file could not be written. Nothing was written.
    struct SaveError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static constexpr std::string_view magic{"OSTRSCAN", 8};
    static constexpr uint32_t version = 1;
    static constexpr uint64_t maxFileSize = 268'435'456; // 256 MiB
    static constexpr int maxDepth = 511;                 // the root is level 0

    static Summary summary(const ScanOutcome& outcome);

    // Builds the whole file in memory and writes it atomically. Throws SaveError.
    static void save(const Summary& summary, const ScanNode& root, const std::string& path,
                     const RuleList& rules = KnowledgeBase::rules());
    // The file's bytes. Throws SaveError for a tree deeper than a reader accepts.
    static std::string encode(const Summary& summary, const ScanNode& root,
                              const RuleList& rules = KnowledgeBase::rules());

    // A new outcome from the file, unfiltered (the caller applies the keep list and the history),
    // or null when the file cannot be used for any reason. Never throws; blocks while it reads.
    static std::shared_ptr<ScanOutcome> loadUnfiltered(const std::string& path,
                                                       const RuleList& rules = KnowledgeBase::rules());
    // The same from the file's bytes.
    static std::shared_ptr<ScanOutcome> decode(std::string_view bytes,
                                               const RuleList& rules = KnowledgeBase::rules());
};

void to_json(Json& j, const ScanCache::Summary& summary);
void from_json(const Json& j, ScanCache::Summary& summary); // throws DecodeError

} // namespace ostrilan

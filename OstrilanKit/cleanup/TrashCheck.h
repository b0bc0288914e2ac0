#pragma once
// What the Trash holds of a history's records: each record's status, the totals, and the stamps of
// the Trash folders looked at, so that a folder changed since makes the look stale. One look per
// trashed path; nothing here changes a record or a file.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "actions/LedgerEntry.h"
#include "actions/LedgerRecords.h"

namespace ostrilan {

// The state of one record's item.
enum class LedgerStatus { inTrash, freed, restored };

struct LedgerTotals {
    int64_t freed = 0;   // not put back, and the space is back
    int64_t inTrash = 0; // not put back, still in a Trash folder
    int64_t restored = 0;
    int64_t restoredCount = 0;
    int64_t items = 0;
    bool operator==(const LedgerTotals&) const = default;
};

// What stat said of a Trash folder when a check was made; a changed folder makes the check stale.
struct FolderStamp {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    int64_t size = 0;
    uint64_t inode = 0;
    bool isKnown = false; // stat succeeded, or the folder did not exist

    // Stamps the folder at `path`; `error` gets stat's errno (0 on success).
    static FolderStamp of(const std::string& path, int* error = nullptr);
    bool operator==(const FolderStamp&) const = default;
};

// The result of looking at the Trash for a set of records.
struct TrashCheck {
    int revision = 0;
    LedgerTotals totals;
    std::map<std::string, bool> present;        // trashed path → something was there
    std::map<std::string, FolderStamp> folders; // Trash folder → its stamp
    // Trashed paths whose item left the Trash for its original place (put back outside Ostrilan):
    // counted as put back, not as freed.
    std::set<std::string> returned;

    TrashCheck() = default;
    TrashCheck(const LedgerRecords& entries, int revision);

    // Every stamped folder still looks as it did.
    bool isCurrent() const;
    bool contains(const std::string& path) const;
    // The record's item is back where it was, though the record says nothing of a put-back.
    bool isBackInPlace(const LedgerEntry& entry) const;
    // What is at the record's original place now is the item it moved (by its identity).
    static bool isBackWhereItWas(const LedgerEntry& entry);
};

} // namespace ostrilan

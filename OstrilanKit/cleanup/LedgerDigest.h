#pragma once
// What the History screen needs of a whole history, worked out once off the main thread: the
// totals, the tabs' counts, and per local day its run count, first and last times, and per
// category the count, the size not put back and what can be put back; beside them each record's
// status and each day's records (as places in the ledger's list, newest first). A screen then
// copies out only the records of the days it opens. The Trash is looked at as `TrashCheck` does
// (one look per trashed path, the folders stamped so that a change makes the digest stale).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/LedgerEntry.h"
#include "cleanup/TrashLedger.h"

namespace ostrilan {

struct LedgerDigest {
    // The categories in the order blocks and tabs follow.
    static constexpr size_t categoryCount = 6;
    static const std::array<std::string, categoryCount>& categories();
    // The place of the record's category; an unknown one counts as "System Data".
    static size_t categoryOf(const LedgerEntry& entry);

    struct Tally {
        int64_t count = 0;
        int64_t size = 0; // not put back
        int64_t restorable = 0;
        bool operator==(const Tally&) const = default;
    };
    struct Day {
        std::string id; // "yyyy-MM-dd", local time
        Date date;      // the day's start
        Date first, last;
        int runCount = 0;
        std::vector<uint32_t> entries; // places in the ledger's list, newest first
        // The same places as the History screen lists them: by category in the blocks' order (the
        // tallies' counts mark where each begins), each largest first, then newest first.
        std::vector<uint32_t> byBlock;
        std::array<Tally, categoryCount> tallies{};
        // In a first look: the oldest day read, which the rest of the history may add to.
        bool partial = false;
        // The tally of the categories a filter lets through ("All" or a category's name).
        Tally shown(const std::string& filter) const;
    };

    // The record the worker takes of a ledger's record: only what the statuses and days need.
    struct Item {
        Date date;
        int64_t size = 0;
        std::string trashed;  // empty when nothing can be in a Trash
        std::string original; // kept only where the identity can tell a put-back made elsewhere
        std::optional<ItemIdentity> identity;
        Uuid run;
        bool hasRun = false;
        bool restored = false;
        bool trashKind = false;
        uint8_t category = 0;
        static Item of(const LedgerEntry& entry);
    };

    uint64_t generation = 0; // the ledger's list it was made of
    std::string zone;
    TrashCheck check;      // the revision, the totals and the folders' stamps; no per-path answers
    std::vector<Day> days; // newest first
    size_t runs = 0;
    std::array<int64_t, categoryCount> categoryCounts{};
    std::vector<LedgerStatus> statuses; // per record, in the ledger's order

    // A first look (`TrashLedger::firstLook`): made of the newest records only, while the whole
    // history is still being read. Its days are the newest, its totals, counts and runs only those
    // of the records read, and its places point into `records`, which it holds, not the ledger's.
    bool firstLook = false;
    std::shared_ptr<const std::vector<LedgerEntry>> records;

    // Looks at the Trash for the items (stats each trashed path once) and groups them by day.
    static LedgerDigest make(const std::vector<Item>& items, int revision, uint64_t generation);
};

} // namespace ostrilan

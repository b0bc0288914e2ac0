#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "actions/LedgerRecords.h"
#include "foundation/Json.h"

namespace ostrilan::testing {
namespace {

LedgerEntry entryRecord(std::string title, std::optional<std::string> original,
                        std::optional<std::string> trashed) {
    LedgerEntry entry;
    entry.id = Uuid::random();
    entry.date = json::fromUnixSeconds(1'765'000'000.123456789);
    entry.title = std::move(title);
    entry.originalPath = std::move(original);
    entry.trashedPath = std::move(trashed);
    entry.size = 4096;
    return entry;
}

// Every shape a record can have reads back from the packed store as it went in: paths with and
// without a folder, at the root, ending in a slash, in a shared folder, bytes that aren't UTF-8,
// texts longer than a block, every optional absent and present, sizes and times at their limits.
TEST(LedgerRecords, EveryRecordReadsBackAsItWentIn) {
    std::vector<LedgerEntry> records;
    records.push_back(entryRecord("cache", "/home/u/.cache/thing", "/home/u/.local/share/Trash/files/thing"));
    records.push_back(
        entryRecord("second", "/home/u/.cache/other", "/home/u/.local/share/Trash/files/other"));
    records.push_back(entryRecord("bare", "thing", "/"));
    records.push_back(entryRecord("", "/top", "/home/u/.cache/"));
    records.push_back(entryRecord("caf\xE9", "/home/u/caf\xE9/\xFF\xFE", std::nullopt));
    records.push_back(entryRecord("none", std::nullopt, std::nullopt));
    records.push_back(entryRecord(std::string(600'000, 'x'), "/long/" + std::string(300'000, 'y'), "/t/a"));
    LedgerEntry full = entryRecord("full", "/a/b", "/c/d");
    full.kind = LedgerEntry::Kind::command;
    full.command = "tool --clean\t/tmp";
    full.output = std::string("line\nnext\0end", 13);
    full.restored = true;
    full.source = "Storage";
    full.runID = Uuid::random();
    full.identity = ItemIdentity{64769, 1234567, -1, INT64_MIN, 17, -5};
    full.size = INT64_MAX;
    full.date = json::fromUnixSeconds(-86400);
    records.push_back(full);
    LedgerEntry sameRun = full;
    sameRun.id = Uuid::random();
    sameRun.kind = LedgerEntry::Kind::clone;
    sameRun.size = INT64_MIN;
    records.push_back(sameRun);
    // More sources than are kept once: the later ones are kept with their records.
    for (int i = 0; i < 70; ++i) {
        LedgerEntry sourced = entryRecord("s" + std::to_string(i), "/a/" + std::to_string(i), std::nullopt);
        sourced.source = "Source " + std::to_string(i);
        records.push_back(sourced);
    }

    const LedgerRecords packed(records);
    ASSERT_EQ(packed.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(packed[i], records[i]) << i;
        EXPECT_EQ(packed.id(i), records[i].id);
        EXPECT_EQ(packed.date(i), records[i].date);
        EXPECT_EQ(packed.restored(i), records[i].restored);
        EXPECT_EQ(packed.hasTrashedPath(i), records[i].trashedPath.has_value());
    }
    EXPECT_EQ(packed.unpacked(), records);
    const LedgerRecords copy = packed; // holds no pointer into the one it was copied from
    EXPECT_EQ(copy, packed);
}

// The marks set in place, the records put in front and the ones taken out, as a history changes.
TEST(LedgerRecords, MarksPrependsAndRemovalsKeepTheOthersAsTheyAre) {
    std::vector<LedgerEntry> records = {entryRecord("a", "/h/a", "/t/a"), entryRecord("b", "/h/b", "/t/b"),
                                        entryRecord("c", "/h/c", "/t/c")};
    LedgerRecords packed(records);
    packed.setRestored(0);
    packed.clearTrashedPath(1);
    records[0].restored = true;
    records[1].trashedPath.reset();
    EXPECT_EQ(packed, records);
    EXPECT_FALSE(packed.hasTrashedPath(1));

    const std::vector<LedgerEntry> newer = {entryRecord("new1", "/h/n1", "/t/n1"),
                                            entryRecord("new2", "/h/n2", "/t/n2")};
    packed.prepend(newer.begin(), newer.end());
    records.insert(records.begin(), newer.begin(), newer.end());
    EXPECT_EQ(packed, records);
    // Marks still fall on their own records after the ones in front came.
    EXPECT_TRUE(packed.restored(2));
    EXPECT_FALSE(packed[3].trashedPath);

    const std::set<Uuid> drop = {records[0].id, records[3].id};
    packed.removeIDs([&](const Uuid& id) { return drop.contains(id); });
    std::erase_if(records, [&](const LedgerEntry& entry) { return drop.contains(entry.id); });
    EXPECT_EQ(packed, records);
    EXPECT_EQ(packed.front(), records.front());
    EXPECT_EQ(packed.back(), records.back());
    // Read newest to oldest and back, as the history's readers do.
    std::vector<LedgerEntry> backwards(packed.rbegin(), packed.rend());
    EXPECT_EQ(backwards, std::vector<LedgerEntry>(records.rbegin(), records.rend()));
}

} // namespace
} // namespace ostrilan::testing

/*
 * Checks how a list of ledger entries is reduced to a CleanedItems value, and how a single
 * LedgerEntry survives conversion to and from JSON. The CleanedItems tests build a history with
 * the entry helper, construct the value from it, then look at its trashed, clones and commands
 * members or ask covers about paths. The JSON tests need no CleanedItems: one writes an entry and
 * reads it back, the other starts from a readable document and breaks one field at a time.
 */
#include <gtest/gtest.h>

#include <functional>

#include "actions/CleanedItems.h"
#include "actions/LedgerEntry.h"

using namespace ostrilan;

namespace {

// Builds an entry from the fields the tests vary; the id is random, so two calls with equal
// arguments still give different ids.
LedgerEntry entry(LedgerEntry::Kind kind, std::optional<std::string> path, int64_t size = 0,
                  std::optional<std::string> command = std::nullopt, bool restored = false) {
    LedgerEntry e;
    e.id = Uuid::random();
    // The half second is exactly representable in a double, so the JSON test can compare the date
    // with plain equality.
    e.date = json::fromReferenceSeconds(700'000'000.5);
    // The title must be taken before path is moved from below.
    e.title = path ? *path : "command";
    e.kind = kind;
    e.originalPath = std::move(path);
    e.size = size;
    e.command = std::move(command);
    e.restored = restored;
    return e;
}

} // namespace

TEST(CleanedItems, EmptyHistoryGivesEmptyValue) {
    // The braces matter: with empty parentheses after the vector type, this line would declare a
    // function instead of an object.
    CleanedItems cleaned(std::vector<LedgerEntry>{});
    EXPECT_TRUE(cleaned.isEmpty());
    EXPECT_FALSE(cleaned.covers("/"));
}

TEST(CleanedItems, PutBackRecordsContributeNothing) {
    std::vector<LedgerEntry> history{
        entry(LedgerEntry::Kind::trash, "/Users/me/Caches", 10, std::nullopt, true),
        entry(LedgerEntry::Kind::clone, "/Users/me/a.mov", 10, std::nullopt, true),
        entry(LedgerEntry::Kind::command, std::nullopt, 10, "brew cleanup", true)};
    CleanedItems cleaned(history);
    EXPECT_TRUE(cleaned.isEmpty());
    for (const char* path : {"/Users/me/Caches", "/Users/me/Caches/x", "/Users/me/a.mov", "/"})
        EXPECT_FALSE(cleaned.covers(path)) << path;
}

TEST(CleanedItems, BuildsEachMemberFromItsKind) {
    // Sizes 10 then 30 for /a and 30 then 5 for /b put the larger one last and first. Entries
    // lacking the value their kind needs, a path for trash and clone or a command text for
    // command, must add nothing, even when another field is filled.
    std::vector<LedgerEntry> history{
        entry(LedgerEntry::Kind::trash, "/a", 10),
        entry(LedgerEntry::Kind::trash, "/b", 30),
        entry(LedgerEntry::Kind::trash, "/b", 5),
        entry(LedgerEntry::Kind::trash, "/a", 30),
        entry(LedgerEntry::Kind::trash, "/negative", -4),
        entry(LedgerEntry::Kind::trash, std::nullopt, 100),
        entry(LedgerEntry::Kind::clone, "/c.mov", 7),
        entry(LedgerEntry::Kind::clone, std::nullopt, 7),
        entry(LedgerEntry::Kind::command, "/ignored/path", 9, "docker builder prune --force"),
        entry(LedgerEntry::Kind::command, "/also/ignored", 9),
        entry(LedgerEntry::Kind::trash, "/restored", 99, std::nullopt, true)};
    CleanedItems cleaned(history);
    // The larger size wins in either order; a size is never below 0.
    EXPECT_EQ(cleaned.trashed, (std::map<std::string, int64_t>{{"/a", 30}, {"/b", 30}, {"/negative", 0}}));
    EXPECT_EQ(cleaned.clones, std::set<std::string>{"/c.mov"});
    EXPECT_EQ(cleaned.commands, std::set<std::string>{"docker builder prune --force"});
    EXPECT_FALSE(cleaned.isEmpty());
}

TEST(CleanedItems, CoversPathsAndWhatLiesInsideThem) {
    std::vector<LedgerEntry> history{entry(LedgerEntry::Kind::trash, "/Users/me/Caches", 10),
                                     entry(LedgerEntry::Kind::clone, "/Users/me/Movies/copy.mov", 10),
                                     entry(LedgerEntry::Kind::command, std::nullopt, 0, "/Users/me/Tools")};
    CleanedItems cleaned(history);
    struct Case {
        const char* path;
        bool covered;
    };
    // Covering goes by whole path components: /Users/me/CachesOld starts with the recorded text
    // but is a sibling, and the parent /Users/me is not covered by its child.
    for (Case c : {Case{"/Users/me/Caches", true}, Case{"/Users/me/Caches/app/file", true},
                   Case{"/Users/me/CachesOld", false}, Case{"/Users/me/Caches.old/x", false},
                   Case{"/Users/me", false}, Case{"/Users/me/Movies/copy.mov", true},
                   Case{"/Users/me/Movies/copy.mov/inside", true}, Case{"/Users/me/Movies/copy.mov2", false},
                   // A command record never covers a path, even one equal to its text.
                   Case{"/Users/me/Tools", false}, Case{"/Users/me/Tools/x", false}})
        EXPECT_EQ(cleaned.covers(c.path), c.covered) << c.path;
}

TEST(LedgerEntryJson, RoundTripLeavesAbsentFieldsOut) {
    auto e = entry(LedgerEntry::Kind::trash, "/Users/me/Caches", 4096);
    e.trashedPath = "/Users/me/.local/share/Trash/files/Caches";
    Json j = e;
    EXPECT_FALSE(j.contains("source"));
    EXPECT_FALSE(j.contains("runID"));
    EXPECT_FALSE(j.contains("command"));
    EXPECT_EQ(j["kind"], "trash");
    EXPECT_EQ(j["date"], 700'000'000.5);
    auto back = j.get<LedgerEntry>();
    EXPECT_EQ(back, e);
    // Writing the entry again after reading shows that absent fields did not come back as null or
    // empty values.
    Json again = back;
    EXPECT_FALSE(again.contains("source"));
    EXPECT_FALSE(again.contains("runID"));

    e.source = "Storage";
    e.runID = Uuid::random();
    e.command = "rm";
    e.output = "done";
    e.restored = true;
    EXPECT_EQ(Json(e).get<LedgerEntry>(), e);
}

TEST(LedgerEntryJson, ReadingRules) {
    // Besides the lower-case id, which is printed in upper case, the base holds a null command,
    // read as absent, and an unknown key, which is ignored.
    Json base = Json::parse(R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","date":12.5,"title":"Caches",
        "kind":"command","size":10,"restored":false,"command":null,"extra":[1,2]})");
    auto read = base.get<LedgerEntry>();
    EXPECT_EQ(read.kind, LedgerEntry::Kind::command);
    EXPECT_FALSE(read.command.has_value());
    EXPECT_EQ(read.id.toString(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

    struct Case {
        const char* what;
        std::function<void(Json&)> change;
    };
    // The out-of-range size is 2^64 - 1, above the int64_t maximum, so it must be rejected rather
    // than wrapped to -1.
    std::vector<Case> unreadable{
        {"no restored", [](Json& j) { j.erase("restored"); }},
        {"unknown kind", [](Json& j) { j["kind"] = "shred"; }},
        {"bad id", [](Json& j) { j["id"] = "not-a-uuid"; }},
        {"bad run id", [](Json& j) { j["runID"] = "123"; }},
        {"fractional size", [](Json& j) { j["size"] = 1.5; }},
        {"size out of range", [](Json& j) { j["size"] = 18446744073709551615ull; }},
        {"title not a string", [](Json& j) { j["title"] = 5; }},
        {"no date", [](Json& j) { j.erase("date"); }},
    };
    for (const auto& c : unreadable) {
        // Each case changes a fresh copy, so a throw comes from that one change; the successful
        // read above proves the base itself is readable.
        Json j = base;
        c.change(j);
        EXPECT_THROW(j.get<LedgerEntry>(), DecodeError) << c.what;
    }
}

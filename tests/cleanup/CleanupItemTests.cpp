/*
 * Checks how scan findings turn into items to clean up, how a history record gets its category and
 * survives the trip through JSON, and how the ledger treats a history file that is missing,
 * damaged or unreadable. The first tests build small values with the local helpers and compare the
 * result, often row by row from a table. The ledger tests put bytes in a folder of their own
 * before a TrashLedger is constructed, because loading and setting aside happen at construction.
 * They then open a second ledger on the same path to see what really reached the disk.
 */
#include <gtest/gtest.h>

#include "CleanupTestSupport.h"
#include "cleanup/CleanupItem.h"
#include "cleanup/TrashLedger.h"

#include <filesystem>

using namespace ostrilan;
using namespace ostrilan::testing;
namespace fs = std::filesystem;

namespace {

FindingItem pathItem(std::string path, SafetyLevel safety = SafetyLevel::safe) {
    FindingItem item;
    // The id takes a copy here, before the path is moved from further down; in the opposite order
    // the id would be empty or unspecified.
    item.id = path;
    item.title = "Item";
    item.path = std::move(path);
    item.size = 10;
    item.safety = safety;
    return item;
}

Finding finding(StorageCategory category, SafetyLevel safety, std::vector<FindingItem> items) {
    Finding f;
    f.id = "f";
    f.title = "Finding";
    f.category = category;
    f.safety = safety;
    f.items = std::move(items);
    // Each finding names one app to quit, so a test can tell what an item inherits from its
    // finding and what its owner adds.
    f.quitApps = {"Finder App"};
    return f;
}

// Sets just the four fields that the category depends on. Tests that encode a record give it an id
// themselves.
LedgerEntry record(LedgerEntry::Kind kind, std::optional<std::string> source,
                   std::optional<std::string> original, std::string title) {
    LedgerEntry e;
    e.kind = kind;
    e.source = std::move(source);
    e.originalPath = std::move(original);
    e.title = std::move(title);
    return e;
}

} // namespace

TEST(CleanupItem, FindingItemsBecomeItemsWithTheirIdSafetyAndSource) {
    FindingItem both = pathItem("/Users/me/x");
    // The item has both a path and a command, and the command is expected to win: the id starts
    // with "cmd:" and not with "trash:/Users/me/x". The tool and its arguments are joined with
    // single spaces for both id and detail.
    both.command = CommandSpec{"Prune", "docker", {"image", "prune", "--force"}, {}, false, std::nullopt};
    auto command = CleanupItem::from(both, finding(StorageCategory::developer, SafetyLevel::safe, {}));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->id, "cmd:docker image prune --force");
    EXPECT_EQ(command->detail, "docker image prune --force");
    EXPECT_TRUE(command->action.isCommand());

    struct Case {
        StorageCategory category;
        SafetyLevel findingSafety;
        std::string source;
        SafetyLevel safety;
    };
    // The items themselves are all rated safe. A finding rated review leaves its item safe, while
    // in the last row the finding's keep carries over to the item. The source comes from the
    // category here, as these findings have none of their own.
    const Case cases[] = {
        {StorageCategory::caches, SafetyLevel::review, "System Data", SafetyLevel::safe},
        {StorageCategory::userFiles, SafetyLevel::safe, "Storage", SafetyLevel::safe},
        {StorageCategory::trash, SafetyLevel::safe, "Storage", SafetyLevel::safe},
        {StorageCategory::unmeasured, SafetyLevel::keep, "System Data", SafetyLevel::keep},
    };
    for (const auto& c : cases) {
        auto item = CleanupItem::from(pathItem("/data/a b"), finding(c.category, c.findingSafety, {}));
        ASSERT_TRUE(item);
        // The space in the path is neither quoted nor escaped, so the id is the prefix followed by
        // the exact path.
        EXPECT_EQ(item->id, "trash:/data/a b");
        EXPECT_EQ(item->source, c.source);
        EXPECT_EQ(item->safety, c.safety);
        EXPECT_EQ(item->action, CleanupAction::trash("/data/a b"));
    }

    // A blocked item, or one that is itself rated keep, gives no result at all. That differs from
    // the keep finding above, which still yields an item.
    FindingItem blocked = pathItem("/x");
    blocked.blockedReason = "no";
    EXPECT_FALSE(CleanupItem::from(blocked, finding(StorageCategory::caches, SafetyLevel::safe, {})));
    EXPECT_FALSE(CleanupItem::from(pathItem("/x", SafetyLevel::keep),
                                   finding(StorageCategory::caches, SafetyLevel::safe, {})));
}

TEST(CleanupItem, OwnersJoinTheAppsToQuitOnlyWithBothNameAndIdentifier) {
    struct Case {
        std::optional<std::string> name, bundleID;
        std::vector<std::string> quitApps, quitBundleIDs;
    };
    // The owner's name counts only together with its identifier, but the identifier counts by
    // itself, as the third row shows. When the name does join, it goes ahead of the finding's own
    // apps.
    const Case cases[] = {
        {"Editor", "com.acme.editor", {"Editor", "Finder App"}, {"com.acme.editor"}},
        {"Editor", std::nullopt, {"Finder App"}, {}},
        {std::nullopt, "com.acme.editor", {"Finder App"}, {"com.acme.editor"}},
    };
    for (const auto& c : cases) {
        FindingItem owned = pathItem("/x");
        owned.ownerName = c.name;
        owned.ownerBundleID = c.bundleID;
        auto item = CleanupItem::from(owned, finding(StorageCategory::appData, SafetyLevel::safe, {}));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->quitApps, c.quitApps);
        EXPECT_EQ(item->quitBundleIDs, c.quitBundleIDs);
    }
}

TEST(CleanupItem, WholeFindingsOfferTheirCommandOrTheirSafeItems) {
    Finding withCommand = finding(StorageCategory::developer, SafetyLevel::review, {pathItem("/a")});
    withCommand.command =
        CommandSpec{"Clean up Homebrew", "brew", {"cleanup", "--prune=all"}, {}, false, std::nullopt};
    withCommand.source = "Homebrew";
    // With true, a finding rated review offers nothing: neither its command nor, in its place, the
    // safe item "/a". With false the command stands for the whole finding, so one item comes back
    // and "/a" is not listed beside it.
    EXPECT_TRUE(CleanupItem::from(withCommand, true).empty());
    auto all = CleanupItem::from(withCommand, false);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, "cmd:brew cleanup --prune=all");
    EXPECT_EQ(all[0].title, "Clean up Homebrew");
    EXPECT_EQ(all[0].source, "Homebrew");
    EXPECT_EQ(all[0].quitApps, std::vector<std::string>{"Finder App"});

    Finding mixed = finding(StorageCategory::caches, SafetyLevel::review,
                            {pathItem("/s1"), pathItem("/r", SafetyLevel::review), pathItem("/s2")});
    // Without a command the filter looks at each item and not at the finding, which is rated
    // review here. The two safe items remain in their original order.
    auto safe = CleanupItem::from(mixed, true);
    ASSERT_EQ(safe.size(), 2u);
    EXPECT_EQ(safe[0].id, "trash:/s1");
    EXPECT_EQ(safe[1].id, "trash:/s2");
    EXPECT_EQ(CleanupItem::from(mixed, false).size(), 3u);

    // A manual hint outranks the items: even with false, which gave three items just above,
    // nothing is offered.
    Finding manual = mixed;
    manual.manualHint = "Do it by hand.";
    EXPECT_TRUE(CleanupItem::from(manual, false).empty());
}

TEST(LedgerEntry, CategoriesFollowKindSourceAndPath) {
    using K = LedgerEntry::Kind;
    struct Case {
        LedgerEntry entry;
        std::string category;
    };
    // The kind decides first, so a command or a clone ignores its source. For trash the source
    // comes next, with "Devices" and "Storage" shown under other names. Without a source, the path
    // and title decide: an application path or a title like "Editor: cache" means Apps. A title
    // equal to the last path component means Duplicates, but only if that name has an extension.
    // So "photo.jpg" qualifies, even with a trailing slash on the path, while "folder", ".cache"
    // and the title "Photo" don't.
    const Case cases[] = {
        {record(K::command, "Duplicates", std::nullopt, "x"), "Tool cleanups"},
        {record(K::clone, "Apps", "/a/b.txt", "x"), "Duplicates"},
        {record(K::trash, "Devices", "/a", "x"), "Device backups"},
        {record(K::trash, "Background", "/a", "x"), "Background"},
        {record(K::trash, "Storage", "/a/b.txt", "b.txt"), "System Data"},
        {record(K::trash, "Apps", "/a", "x"), "Apps"},
        {record(K::trash, std::nullopt, std::nullopt, "x"), "System Data"},
        {record(K::trash, std::nullopt, "/Applications/Tool.app", "Tool"), "Apps"},
        {record(K::trash, std::nullopt, "/Users/me/Library/Caches/x", "Editor: cache"), "Apps"},
        {record(K::trash, std::nullopt, "/Users/me/Library/Caches/x", "Temporary: x"), "System Data"},
        {record(K::trash, std::nullopt, "/Users/me/Library/Caches/x.db", "Temporary: x"), "System Data"},
        {record(K::trash, std::nullopt, "/data/photo.jpg", "photo.jpg"), "Duplicates"},
        {record(K::trash, std::nullopt, "/data/photo.jpg/", "photo.jpg"), "Duplicates"},
        {record(K::trash, std::nullopt, "/data/folder", "folder"), "System Data"},
        {record(K::trash, std::nullopt, "/data/.cache", ".cache"), "System Data"},
        {record(K::trash, std::nullopt, "/data/photo.jpg", "Photo"), "System Data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.entry.category(), c.category)
            << c.entry.title << " " << c.entry.originalPath.value_or("-");
}

TEST(LedgerEntry, TheHistoryTextKeepsEveryRecordWhateverTheBytes) {
    LedgerEntry e = record(LedgerEntry::Kind::trash, std::nullopt, "/a/bad\xff name", "bad\xff name");
    e.id = Uuid::random();
    std::string text = encodeHistory({e});
    // The path and the title keep their bytes; the byte that is not UTF-8 is written as its number.
    EXPECT_NE(text.find(R"("originalPath":["\/a\/bad",255," name"])"), std::string::npos) << text;
    auto back = Json::parse(text).get<std::vector<LedgerEntry>>();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].originalPath, "/a/bad\xff name");
    EXPECT_EQ(back[0].title, "bad\xff name");
    // Text for display replaces the bad byte with U+FFFD (the bytes ef bf bd) and so loses it,
    // unlike the JSON above, which can be turned back into the exact path.
    EXPECT_EQ(historyText("bad\xff name"), "bad\xef\xbf\xbd name");
    // Optional fields without a value are left out of the text altogether, not written as null.
    EXPECT_FALSE(text.find("runID") != std::string::npos || text.find("source") != std::string::npos);
}

// The moved item's identity comes back as written; one that can't be read only goes missing, the
// record stays.
TEST(LedgerEntry, TheItemIdentityRoundTripsAndABadOneIsDropped) {
    LedgerEntry e = record(LedgerEntry::Kind::trash, std::nullopt, "/a/cache", "cache");
    e.id = Uuid::random();
    // The numbers are chosen to catch lossy storage. The second is above the signed 64-bit maximum
    // of 9223372036854775807, and neither it nor the fourth can be held exactly by a double, so a
    // detour through either type would break the comparison below.
    e.identity = ItemIdentity{64769, 18'446'744'073'709'551'000ULL, 4096, 1'700'000'000'123'456'789, 5};
    auto back = Json::parse(encodeHistory({e})).get<std::vector<LedgerEntry>>();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], e);
    // Three ways to be unreadable: a negative number in an unsigned field, missing fields, and a
    // string where an object belongs.
    for (const char* identity :
         {R"({"device":1,"inode":-2,"size":3,"modified":4})", R"({"device":1})", R"("1:2")"}) {
        Json j = e;
        j["identity"] = Json::parse(identity);
        LedgerEntry read = j.get<LedgerEntry>();
        EXPECT_EQ(read.identity, std::nullopt) << identity;
        EXPECT_EQ(read.title, "cache");
    }
}

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with an empty folder
// that is deleted afterwards.
class LedgerTest : public ::testing::Test {
  protected:
    std::string path() const { return folder / "history.json"; }
    // Lists full paths in whatever order the directory gives them, so callers should rely on the
    // order only when there is at most one copy.
    std::vector<std::string> setAside() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with("history.unreadable-"))
                names.push_back(entry.path().string());
        return names;
    }
    static LedgerEntry entry(std::string title) {
        LedgerEntry e;
        e.id = Uuid::random();
        e.title = std::move(title);
        // All entries share one fixed date, so the order seen in the ledger can't come from the
        // dates, only from the calls to add.
        e.date = json::fromReferenceSeconds(700000000);
        return e;
    }
    TestFolder folder;
};

} // namespace

TEST_F(LedgerTest, AMissingHistoryIsEmptyAndNothingIsSetAside) {
    TrashLedger ledger(path());
    EXPECT_TRUE(ledger.entries().empty());
    EXPECT_TRUE(setAside().empty());
    ledger.add(entry("first"));
    ledger.add(entry("second"));
    // The first ledger is still alive here, so what the second one reads was saved by add itself
    // and not by a destructor.
    TrashLedger again(path());
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.entries()[0].title, "second");
    EXPECT_EQ(again.entries(), ledger.entries());
}

TEST_F(LedgerTest, ADamagedHistoryIsSalvagedAndSetAsideBeforeTheNextSave) {
    struct Case {
        std::string bytes;
        std::vector<std::string> salvaged;
    };
    const LedgerEntry a = entry("a"), c = entry("c");
    // Still valid JSON, but with a kind that doesn't exist. Only this record may be lost; its
    // neighbours on both sides have to survive.
    Json bad = a;
    bad["kind"] = "shred";
    const std::string three = "[" + Json(a).dump() + "," + bad.dump() + "," + Json(c).dump() + "]";
    // An empty file counts as damaged, unlike a missing one, and so does valid JSON that isn't an
    // array. Both are set aside with nothing salvaged.
    const Case cases[] = {
        {"", {}},
        {"not json", {}},
        {"{\"id\":1}", {}},
        {three, {"a", "c"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.bytes);
        // Copies from the previous round have to go: the count below expects exactly one, and a
        // copy made in the same second would already hold the name with other bytes.
        for (const auto& aside : setAside())
            fs::remove(aside);
        writeFile(path(), k.bytes);
        TrashLedger ledger(path());
        std::vector<std::string> titles;
        for (const auto& e : ledger.entries())
            titles.push_back(e.title);
        EXPECT_EQ(titles, k.salvaged);
        // The copy exists as soon as the ledger is constructed, before anything is added.
        auto aside = setAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), k.bytes);
        EXPECT_EQ(readFile(path()), k.bytes); // untouched until the next save
        ledger.add(entry("new"));
        auto saved = TrashLedger(path()).entries();
        // The save holds the salvaged records plus the new one: 2 + 1 = 3 for the last case, and 1
        // for the others.
        EXPECT_EQ(saved.size(), k.salvaged.size() + 1);
        EXPECT_EQ(readFile(aside[0]), k.bytes);
    }
}

TEST_F(LedgerTest, AHistoryThatCantBeReadIsNeverWrittenOver) {
    // Something that exists but reads as no file at all: a folder in its place.
    fs::create_directories(path());
    writeFile(path() + "/keep", "x");
    TrashLedger ledger(path());
    EXPECT_TRUE(ledger.isReadOnly());
    ledger.add(entry("new"));
    // The entry is still kept in memory for this session; only the write to disk is held back.
    EXPECT_EQ(ledger.entries().size(), 1u);
    EXPECT_TRUE(fs::is_directory(path()));
    EXPECT_EQ(readFile(path() + "/keep"), "x");

    // A damaged file whose set-aside copy can't be written (a different file already holds the name
    // in this second) is left alone as well.
    fs::remove_all(path());
    writeFile(path(), "garbage");
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The name is taken for the next second too, since the clock may tick between reading it and
    // constructing the ledger.
    for (auto s : {seconds, seconds + 1})
        writeFile(folder / ("history.unreadable-" + std::to_string(s) + ".json"), "other");
    TrashLedger blocked(path());
    // If the clock has moved past both seconds, the copy succeeds and the ledger may write, so
    // there is nothing to check in that case.
    if (blocked.isReadOnly()) {
        blocked.add(entry("new"));
        EXPECT_EQ(readFile(path()), "garbage");
    }
}

/*
 * Drives the duplicates model through its life: restoring a saved search, choosing keepers and
 * copies, running a new search, and taking away or bringing back files as the cleanup history
 * says. Each test has a snapshot file in its own folder, either written beforehand or saved by the
 * model. Changes are saved on the way, so a test calls flush() before it looks at the file. A
 * second model on the same file stands for the next start of the program. Searches and restores
 * return futures, which await() sees through.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CleanupTestHelpers.h"
#include "CleanupTestSupport.h"
#include "cleanup/DuplicatesModel.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace ostrilan::testing {
namespace {

using cleanuptest::home;

// Each copy counts 1000 bytes, so selected bytes are simply 1000 times the selected items.
DuplicateFile copy(const std::string& path) {
    DuplicateFile f;
    f.path = path;
    f.size = f.allocated = 1000;
    return f;
}

DuplicateGroup pathsGroup(const std::string& id, std::vector<std::string> paths) {
    DuplicateGroup g;
    g.id = id;
    g.size = 1000;
    for (const auto& p : paths)
        g.files.push_back(copy(p));
    g.keeperPath = DuplicateGroup::suggestKeeper(g.files);
    return g;
}

// The Qt application is made before any test body builds a model or waits for a future. googletest
// makes a new fixture for each test, so no snapshot passes from one to the next.
class DuplicatesModelTest : public ::testing::Test {
  protected:
    DuplicatesModelTest() { application(); }
    std::string snapshot() const { return folder / "duplicates.json"; }

    // The date is in reference seconds, the same scale the tests use for history entries, so 2000
    // is after a snapshot of 1000 and 500 before it. 12.5 is the duration of the search.
    void writeSnapshot(double date, std::vector<DuplicateGroup> groups,
                       std::vector<std::string> roots = {"/r"}) {
        // A file from before the search's other options were kept: they are absent.
        writeFile(snapshot(),
                  DuplicatesModel::encode({json::fromReferenceSeconds(date), 12.5, std::move(roots),
                                           std::move(groups), std::nullopt, std::nullopt, std::nullopt})
                      .dump());
    }

    TestFolder folder;
};

TEST_F(DuplicatesModelTest, TheSampleLoadsWithoutWritingAFile) {
    DuplicatesModel model(snapshot(), nullptr);
    model.loadSample(std::chrono::system_clock::now());
    ASSERT_EQ(model.groups().size(), 7u);
    std::vector<std::string> keepers;
    for (const auto& g : model.groups())
        keepers.push_back(fs::path(g.keeperPath).parent_path().string().substr(Paths::home().size() + 1));
    EXPECT_EQ(keepers,
              (std::vector<std::string>{"Downloads/Old installers", ".lmstudio/models/lmstudio-community",
                                        "Videos", "Desktop/Installers", "Documents/Design",
                                        ".cache/mise/node/22.11.0/bin", "Pictures/Exports"}));
    // Files of this computer's kind, in its own folders: no other system's installers or places.
    for (const auto& g : model.groups())
        for (const auto& file : g.files)
            for (const char* other : {"/Library/", "/Movies/", ".dmg", ".xip", ".HEIC", ".mov"})
                EXPECT_EQ(file.path.find(other), std::string::npos) << file.path;
    EXPECT_EQ(model.selected().size(), 9u);
    EXPECT_EQ(model.selectedItems().size(), 9u);
    EXPECT_EQ(model.reclaimable(), 7'861'200'000);
    EXPECT_EQ(model.selectedBytes(), 7'861'200'000);
    EXPECT_FALSE(model.looksInLibrary());
    // After a real search or restore, changes like these save the snapshot. With the sample loaded
    // they must not, or invented sets would come back at the next start as if they had been found.
    model.setKeeper(model.groups()[0].files[0].path, model.groups()[0].id);
    model.removeCleaned(CleanedItems(std::vector<LedgerEntry>{}));
    model.flush();
    EXPECT_FALSE(fs::exists(snapshot()));
}

TEST_F(DuplicatesModelTest, RestoreDropsWhatTheHistoryCleanedAfterTheSnapshot) {
    struct Case {
        const char* name;
        double recordDate;
        std::vector<size_t> sizes; // files per group after the restore
        std::string keeper;        // of the first group
    };
    // The snapshot's date is 1000. A record of 2000 takes Documents/a from the first set, where
    // Desktop/a becomes the keeper, and Downloads/b from the second, which is left with one file
    // and so dropped. A record of 500 is older than the search, which found the files there after
    // all.
    const Case cases[] = {
        {"a later record removes its copy", 2000, {2}, home("Desktop/a")},
        {"an earlier record changes nothing", 500, {3, 2}, home("Documents/a")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        writeSnapshot(1000,
                      {pathsGroup("g1", {home("Documents/a"), home("Downloads/a"), home("Desktop/a")}),
                       pathsGroup("g2", {home("Downloads/b"), home("Desktop/b")})},
                      {});
        LedgerEntry first, second;
        first.id = Uuid::random();
        first.date = json::fromReferenceSeconds(k.recordDate);
        first.originalPath = home("Documents/a");
        second = first;
        second.id = Uuid::random();
        second.originalPath = home("Downloads/b");
        DuplicatesModel model(snapshot(), nullptr);
        const auto roots = model.options().roots;
        await(model.restore({first, second}));
        ASSERT_TRUE(model.hasScanned());
        std::vector<size_t> sizes;
        for (const auto& g : model.groups())
            sizes.push_back(g.files.size());
        EXPECT_EQ(sizes, k.sizes);
        EXPECT_EQ(model.groups()[0].keeperPath, k.keeper);
        EXPECT_EQ(model.options().roots, roots); // an empty list keeps the roots
        EXPECT_EQ(model.duration(), 12.5);
        await(model.restore({})); // only once
    }
}

// Copies a cleanup took come back to the sets they were taken from once they are put back: in the
// model at once, and from the snapshot at the next start, which keeps the sets as found.
TEST_F(DuplicatesModelTest, PutBackCopiesReturnToTheirSets) {
    const std::vector<DuplicateGroup> found = {
        pathsGroup("g1", {home("Documents/a"), home("Downloads/a"), home("Desktop/a")}),
        pathsGroup("g2", {home("Documents/b"), home("Downloads/b"), home("Desktop/b")})};
    writeSnapshot(1000, found);
    auto moved = [](const std::string& path) {
        LedgerEntry entry;
        entry.id = Uuid::random();
        entry.date = json::fromReferenceSeconds(2000);
        entry.kind = LedgerEntry::Kind::trash;
        entry.originalPath = path;
        entry.trashedPath = path + ".trashed";
        return entry;
    };
    // Both extras of the first set and one of the second, as a cleanup run moves them.
    std::vector<LedgerEntry> history = {moved(home("Downloads/a")), moved(home("Desktop/a")),
                                        moved(home("Downloads/b"))};
    // Looks at history when called, so a restored flag set between two calls is seen by the next.
    // The inner function holds its own copy and doesn't depend on the test's list.
    auto asked = [&history] {
        return CleanedSince([history](Date date) { return CleanedItems::after(date, history); });
    };
    auto sizes = [](const DuplicatesModel& model) {
        std::vector<size_t> out;
        for (const auto& g : model.groups())
            out.push_back(g.files.size());
        return out;
    };
    DuplicatesModel model(snapshot(), nullptr);
    await(model.restore({}));
    ASSERT_EQ(model.groups(), found);
    // The first set loses both extras and, with one file left, goes; the second goes from three
    // files to two. The snapshot must not shrink with them, as the sets put back later are rebuilt
    // from what was found.
    model.removeCleaned(CleanedItems(history));
    EXPECT_EQ(sizes(model), (std::vector<size_t>{2})) << "the first set is gone";
    model.flush();
    EXPECT_EQ(DuplicatesModel::decode(Json::parse(readFile(snapshot()))).groups, found)
        << "the snapshot keeps the sets as found";

    // Nothing put back yet: nothing changes.
    await(model.returnPutBack(asked));
    EXPECT_EQ(sizes(model), (std::vector<size_t>{2}));
    // One copy of the first set put back: that set is back with two copies.
    history[0].restored = true;
    // Only Downloads/a is back, enough to make the first set a pair again; the second still lacks
    // its copy.
    await(model.returnPutBack(asked));
    EXPECT_EQ(sizes(model), (std::vector<size_t>{2, 2}));
    EXPECT_EQ(model.groups()[0].keeperPath, home("Documents/a"));
    // Everything put back: the sets as found, the second with its three copies.
    history[1].restored = history[2].restored = true;
    await(model.returnPutBack(asked));
    EXPECT_EQ(model.groups(), found);

    // At the next start the snapshot is read with the history as it stands.
    history[2].restored = false;
    DuplicatesModel later(snapshot(), nullptr);
    await(later.restore(history));
    // Of the three moves only Downloads/b still stands, so the first set is whole and the second
    // is short of one.
    EXPECT_EQ(sizes(later), (std::vector<size_t>{3, 2}));
}

// The options shown after a restart are those of the search whose sets are shown, whatever was
// changed on screen after it.
TEST_F(DuplicatesModelTest, TheSnapshotKeepsTheOptionsOfItsSearch) {
    TestFolder tree;
    writeFile(tree / "repo/a.bin", std::string(2'000'000, 'a'));
    writeFile(tree / "repo/b.bin", std::string(2'000'000, 'a'));
    DuplicatesModel model(snapshot(), nullptr);
    auto options = model.options();
    options.roots = {tree.path()};
    options.includeGitRepositories = true;
    options.includeAppData = true;
    options.minSize = 1'000'000;
    model.setOptions(options);
    await(model.scan(std::make_shared<DuplicateProgress>()));
    ASSERT_EQ(model.groups().size(), 1u);
    // Changed on screen after the search, then a keeper change saves the sets again.
    auto edited = options;
    // These edits never took part in a search: a minimum of 100'000'000 would even rule out the
    // two files of 2'000'000 bytes shown. The keeper change below saves while they are on screen,
    // and must write the options of the search instead.
    edited.includeGitRepositories = false;
    edited.minSize = 100'000'000;
    model.setOptions(edited);
    model.setKeeper(model.groups()[0].files[1].path, model.groups()[0].id);
    model.flush();

    DuplicatesModel later(snapshot(), nullptr);
    await(later.restore({}));
    ASSERT_EQ(later.groups().size(), 1u);
    EXPECT_EQ(later.options(), options);
    // A snapshot written before the options were kept leaves them as they are.
    writeSnapshot(1000, {pathsGroup("g", {home("Documents/x"), home("Downloads/x")})}, {"/r"});
    DuplicatesModel older(snapshot(), nullptr);
    auto before = older.options();
    await(older.restore({}));
    // Only the roots come from such a snapshot; the other options stay at what the model had.
    before.roots = {"/r"};
    EXPECT_EQ(older.options(), before);
}

TEST_F(DuplicatesModelTest, ABrokenSnapshotRestoresNothingAndStays) {
    // Empty text, an object without fields, a search without its duration, and an array in place
    // of an object. Each has to leave the model as if nothing had been saved, and the file as it
    // was, byte for byte.
    for (const char* text : {"", "{}", R"({"date":1,"roots":[],"groups":[]})", "[1]"}) {
        writeFile(snapshot(), text);
        DuplicatesModel model(snapshot(), nullptr);
        await(model.restore({}));
        EXPECT_FALSE(model.hasScanned()) << text;
        EXPECT_EQ(readFile(snapshot()), text);
    }
}

TEST_F(DuplicatesModelTest, KeeperChangesMoveTheSelection) {
    writeSnapshot(1000, {pathsGroup("mixed", {home("Downloads/a"), home("Desktop/a"),
                                              home("Library/Mobile Documents/a")}),
                         pathsGroup("pair", {home("Documents/b"), home("Downloads/b")})});
    DuplicatesModel model(snapshot(), nullptr);
    await(model.restore({}));
    EXPECT_EQ(model.options().roots, std::vector<std::string>{"/r"});
    // The copy in Library/Mobile Documents is the keeper of the first set, so its two others are
    // selected; in the second, Documents/b is kept.
    EXPECT_EQ(model.selected(),
              (std::set<std::string>{home("Downloads/a"), home("Desktop/a"), home("Downloads/b")}));

    // The new keeper leaves the selection. The old one doesn't join it, as a copy in iCloud Drive
    // is left alone whoever is kept.
    model.setKeeper(home("Desktop/a"), "mixed");
    EXPECT_EQ(model.selected(), (std::set<std::string>{home("Downloads/a"), home("Downloads/b")}));
    // In an ordinary pair the two change places: the former keeper Documents/b is now selected.
    model.setKeeper(home("Downloads/b"), "pair");
    EXPECT_EQ(model.selected(), (std::set<std::string>{home("Downloads/a"), home("Documents/b")}));
    model.flush();
    auto saved = DuplicatesModel::decode(Json::parse(readFile(snapshot())));
    EXPECT_EQ(saved.groups[1].keeperPath, home("Downloads/b"));

    model.toggle(home("Library/Mobile Documents/a")); // a copy left alone gives no item
    EXPECT_EQ(model.selectedItems().size(), 2u);
    EXPECT_EQ(model.selectedBytes(), 2000);
    model.setKeeper(home("Desktop/a"), "no such group");
    EXPECT_EQ(model.groups()[0].keeperPath, home("Desktop/a"));
}

TEST_F(DuplicatesModelTest, ASearchReplacesTheGroupsAndSavesThem) {
    TestFolder tree;
    std::string content(2'000'000, 'z');
    writeFile(tree / "a", content);
    writeFile(tree / "b", content);
    DuplicatesModel model(snapshot(), nullptr);
    auto options = model.options();
    options.roots = {tree.path()};
    model.setOptions(options);
    auto progress = std::make_shared<DuplicateProgress>();
    // The model counts as scanning as soon as scan() returns, before the future is done, so a
    // second request can be turned away.
    auto running = model.scan(progress);
    EXPECT_TRUE(model.isScanning());
    // A search asked for during another must not start or replace it: the model keeps the first
    // progress, and the second stays as it was made.
    auto second = std::make_shared<DuplicateProgress>();
    await(model.scan(second)); // returns at once
    EXPECT_EQ(model.current(), progress);
    await(running);
    EXPECT_FALSE(model.isScanning());
    ASSERT_EQ(model.groups().size(), 1u);
    EXPECT_EQ(model.progress()->phase, DuplicateProgress::Phase::done);
    EXPECT_EQ(second->snapshot(), DuplicateProgress::Snapshot{});
    EXPECT_EQ(model.selected().size(), 1u);
    ASSERT_TRUE(model.scannedAt());
    model.flush();
    auto saved = DuplicatesModel::decode(Json::parse(readFile(snapshot())));
    ASSERT_EQ(saved.groups.size(), 1u);
    EXPECT_EQ(saved.groups[0].id, model.groups()[0].id);
    EXPECT_EQ(saved.groups[0].keeperPath, model.groups()[0].keeperPath);
    EXPECT_EQ(saved.roots, std::vector<std::string>{tree.path()});

    // A stopped search keeps what was there.
    fs::remove(snapshot());
    auto stopped = std::make_shared<DuplicateProgress>();
    stopped->cancel();
    await(model.scan(stopped));
    EXPECT_EQ(model.groups().size(), 1u);
    model.flush();
    EXPECT_FALSE(fs::exists(snapshot()));

    // An entry for a command names no file, so no copy leaves its set. The sets are still saved,
    // which brings back the file removed above.
    LedgerEntry command;
    command.kind = LedgerEntry::Kind::command;
    command.command = "brew cleanup";
    model.removeCleaned(CleanedItems(std::vector<LedgerEntry>{command}));
    EXPECT_EQ(model.groups().size(), 1u);
    model.flush();
    EXPECT_TRUE(fs::exists(snapshot())); // written again
}

TEST_F(DuplicatesModelTest, RootsAndTheLibraryNote) {
    DuplicatesModel model(snapshot(), nullptr);
    EXPECT_FALSE(model.looksInLibrary());
    auto options = model.options();
    // /a is given twice, and a single removeRoot has to leave neither.
    options.roots = {"/a", home("Library"), "/a"};
    model.setOptions(options);
    EXPECT_TRUE(model.looksInLibrary());
    model.removeRoot("/a");
    EXPECT_EQ(model.options().roots, std::vector<std::string>{home("Library")});
}

} // namespace
} // namespace ostrilan::testing

/*
 * Checks the decisions made about a set of equal files: what kind of place each path is, which
 * copy is kept, what happens to the others and how much space that frees. The sets are built in
 * memory from invented paths, sizes, offsets and dates, with the keeper chosen by the code under
 * test. The later tests turn copies into cleanup items and take the records through JSON and back,
 * including damaged and incomplete input.
 */
#include <gtest/gtest.h>

#include <limits>

#include "CleanupTestHelpers.h"
#include "cleanup/CleanupItem.h"
#include "cleanup/DuplicateGroup.h"
#include "platform/Paths.h"

namespace ostrilan {
namespace {

using Kind = DuplicateLocation::Kind;

using cleanuptest::home;

// The logical size is fixed at 4000 and differs from the default 4096 on disk, so a figure taken
// from the wrong one shows. An offset or date not given stays unset, which means unknown rather
// than 0.
DuplicateFile file(const std::string& path, int64_t allocated = 4096, std::optional<int64_t> offset = {},
                   std::optional<double> created = {}) {
    DuplicateFile f;
    f.path = path;
    f.size = 4000;
    f.allocated = allocated;
    f.physicalOffset = offset;
    if (created) f.created = json::fromReferenceSeconds(*created);
    return f;
}

DuplicateGroup group(std::vector<DuplicateFile> files) {
    DuplicateGroup g;
    g.id = "g";
    g.size = 4000;
    // The keeper has to be chosen before the next line moves the files away.
    g.keeperPath = DuplicateGroup::suggestKeeper(files);
    g.files = std::move(files);
    return g;
}

// The near misses mark the limits of each rule: a folder's name must match whole (DownloadsOld is
// no Downloads) and in its exact case (documents is no Documents), and the same name outside the
// home folder counts for nothing. A dot name directly in the home folder, such as .profile, is app
// data.
TEST(DuplicateRecords, PlacesAreToldFromThePathAlone) {
    const std::pair<std::string, Kind> cases[] = {
        {home("Library"), Kind::other},
        {home("Library/Mobile Documents/com~apple~CloudDocs/a"), Kind::iCloudDrive},
        {home("Library/Caches/a"), Kind::appData},
        {home(".cache/a"), Kind::appData},
        {home(".profile"), Kind::appData},
        {home("Downloads/a"), Kind::downloads},
        {home("DownloadsOld/a"), Kind::other},
        {home("Desktop/a"), Kind::desktop},
        {home("Documents/a"), Kind::documents},
        {home("documents/a"), Kind::other},
        {home("Music/a"), Kind::media},
        {home("src/a"), Kind::projects},
        {home("Projects/a"), Kind::projects},
        {home("projects/a"), Kind::projects}, // the usual spelling on Linux
        {home("projectsOld/a"), Kind::other},
        {"/mnt/other/Downloads/a", Kind::other},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(DuplicateLocation(path).kind, kind) << path;
}

TEST(DuplicateRecords, KeeperAndDecisions) {
    struct Case {
        const char* name;
        std::vector<DuplicateFile> files;
        std::string keeper;
        std::vector<DuplicateAction> actions; // per file, in order
    };
    // In the last case aaaa (date 100) beats b (300) by age, b beats the undated cc by its shorter
    // path, and cc beats aaaa the same way. Going through the list in order, aaaa survives b and
    // then loses to cc, hence the keeper expected there.
    const Case cases[] = {
        {"Desktop beats Downloads",
         {file(home("Downloads/a")), file(home("Desktop/a"))},
         home("Desktop/a"),
         {DuplicateAction::trash, DuplicateAction::leave}},
        {"dates decide only when both have one: the shorter path wins",
         {file(home("Documents/longer/a"), 4096, {}, 100), file(home("Documents/a"))},
         home("Documents/a"),
         {DuplicateAction::trash, DuplicateAction::leave}},
        {"the older of two dated copies",
         {file(home("Documents/a"), 4096, {}, 200), file(home("Documents/longer/a"), 4096, {}, 100)},
         home("Documents/longer/a"),
         {DuplicateAction::trash, DuplicateAction::leave}},
        {"equal lengths keep the listing order",
         {file(home("Documents/x")), file(home("Documents/y"))},
         home("Documents/x"),
         {DuplicateAction::leave, DuplicateAction::trash}},
        {"a project copy is cloned, unless it already shares the keeper's storage",
         {file(home("Library/a"), 4096, 7), file(home("src/a")), file(home("code/a"), 4096, 7)},
         home("Library/a"),
         {DuplicateAction::leave, DuplicateAction::clone, DuplicateAction::leave}},
        {"iCloud Drive copies are left alone",
         {file(home("Downloads/a")), file(home("Desktop/a")), file(home("Library/Mobile Documents/a"))},
         home("Library/Mobile Documents/a"),
         {DuplicateAction::trash, DuplicateAction::trash, DuplicateAction::leave}},
        // Mixed dated and undated files make the preference go round in a circle; any member may
        // win, but it has to be one of them.
        {"a circular preference still names a member",
         {file(home("Documents/aaaa"), 4096, {}, 100), file(home("Documents/b"), 4096, {}, 300),
          file(home("Documents/cc"))},
         home("Documents/cc"),
         {DuplicateAction::trash, DuplicateAction::trash, DuplicateAction::leave}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto g = group(k.files);
        EXPECT_EQ(g.keeperPath, k.keeper);
        for (size_t i = 0; i < k.files.size(); ++i)
            EXPECT_EQ(g.actionFor(k.files[i]), k.actions[i]) << k.files[i].path;
    }
    EXPECT_EQ(DuplicateGroup::suggestKeeper({}), "");
}

TEST(DuplicateRecords, ClonesCountOnce) {
    struct Case {
        std::vector<std::optional<int64_t>> offsets;
        int distinct;
        int64_t reclaimable;
    };
    // The files take 4096, 8192 and 8192 bytes on disk and the first is kept. Without known
    // offsets each is a copy of its own and the other two free 16384. If the second shares offset
    // 1 with the keeper, removing it frees nothing and only the third's 8192 count.
    const Case cases[] = {
        {{{}, {}, {}}, 3, 16384},
        {{1, 1, {}}, 2, 8192},
        {{1, 1, 1}, 1, 0},
        {{}, 0, 0},
    };
    for (const auto& k : cases) {
        std::vector<DuplicateFile> files;
        const int64_t sizes[] = {4096, 8192, 8192};
        for (size_t i = 0; i < k.offsets.size(); ++i)
            files.push_back(file(home("x/" + std::to_string(i)), sizes[i], k.offsets[i]));
        auto g = group(files);
        g.size = files.empty() ? 0 : 4000;
        EXPECT_EQ(g.distinctCopies(), k.distinct);
        EXPECT_EQ(g.reclaimable(), k.reclaimable);
    }
}

TEST(DuplicateRecords, AGroupWithoutItsKeeperGivesNoItems) {
    auto g = group(
        {file(home("Documents/a"), 5000), file(home("Downloads/a"), 6000), file(home("elsewhere/a"), 7000)});
    auto trash = CleanupItem::from(g.files[1], g);
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->id, "trash:" + home("Downloads/a"));
    EXPECT_EQ(trash->size, 6000); // on disk, not the logical size
    EXPECT_EQ(trash->notes, std::vector<std::string>{"Identical to ~/Documents/a, which is kept."});
    EXPECT_EQ(trash->identicalTo, home("Documents/a"));
    // Neither a download nor an app's file, this copy is replaced by a clone of the keeper, so its
    // path goes on working.
    auto clone = CleanupItem::from(g.files[2], g);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->id, "clone:" + home("elsewhere/a"));
    EXPECT_EQ(clone->safety, SafetyLevel::safe);
    EXPECT_EQ(clone->action, CleanupAction::cloneReplace(home("elsewhere/a"), home("Documents/a")));
    EXPECT_FALSE(CleanupItem::from(g.files[0], g)); // the keeper
    // With a keeper that isn't in the set, all three files count as extras, yet no item is made:
    // nothing would be left as the copy that is kept.
    g.keeperPath = "/nowhere";
    EXPECT_EQ(g.extras().size(), 3u);
    EXPECT_FALSE(CleanupItem::from(g.files[1], g));
}

TEST(DuplicateRecords, JsonFormFillsOlderFiles) {
    // An absent allocated size falls back to the logical one, an absent logical size to 0, and
    // unknown keys such as "extra" are ignored.
    const std::pair<const char*, std::pair<int64_t, int64_t>> cases[] = {
        {R"({"path":"/a","size":10})", {10, 10}},
        {R"({"path":"/a"})", {0, 0}},
        {R"({"path":"/a","size":10,"allocated":4096,"physicalOffset":5,"extra":1})", {10, 4096}},
    };
    for (const auto& [text, sizes] : cases) {
        auto f = Json::parse(text).get<DuplicateFile>();
        EXPECT_EQ(f.size, sizes.first) << text;
        EXPECT_EQ(f.allocated, sizes.second) << text;
    }
    // Some fields have no fallback: here the copy lacks its path and the set its keeperPath.
    EXPECT_THROW(Json::parse(R"({"size":10})").get<DuplicateFile>(), DecodeError);
    EXPECT_THROW(Json::parse(R"({"id":"g","size":1,"files":[]})").get<DuplicateGroup>(), DecodeError);
    EXPECT_TRUE(Json::parse(R"({"path":"/a"})").get<DuplicateFile>().otherNames.empty());
    auto g = group({file("/a", 1, 3, 100), file("/b")});
    EXPECT_EQ(Json(g).get<DuplicateGroup>(), g);
    // A file's other names (hard links) are kept, a name that isn't UTF-8 byte for byte.
    g.files[0].otherNames = {"/c/a", "/d/caf\xE9"};
    EXPECT_EQ(Json(g).get<DuplicateGroup>(), g);
    EXPECT_FALSE(Json(g.files[1]).contains("otherNames"));
}

// No size is below 0: a saved set or copy that says so is damage. A set's figure holds at the largest
// size rather than wrapping past it.
TEST(DuplicateRecords, SizesBelow0AreDamageAndFiguresHoldAtTheLargestSize) {
    for (const char* text : {R"({"path":"/a","size":-1})", R"({"path":"/a","size":1,"allocated":-4096})"})
        EXPECT_THROW(Json::parse(text).get<DuplicateFile>(), DecodeError) << text;
    EXPECT_THROW(Json::parse(R"({"id":"g","size":-1,"files":[],"keeperPath":"/a"})").get<DuplicateGroup>(),
                 DecodeError);
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    // One copy is kept and the other two would free twice the largest int64_t, a sum that doesn't
    // fit.
    auto g = group({file("/a", most), file("/b", most), file("/c", most)});
    EXPECT_EQ(g.reclaimable(), most);
}

} // namespace
} // namespace ostrilan

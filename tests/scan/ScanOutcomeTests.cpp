/*
 * Checks the sums, ordering and clean-up bookkeeping of ScanOutcome on values built in memory,
 * with no scan and no disk access. The helpers assemble items into findings and nodes into a tree,
 * and outcomeWith wraps both in an outcome. Tests then read its figures, or hand removeCleaned a
 * CleanedItems value and look at the findings, totals and tree afterwards. The outcome edits the
 * same nodes the test holds, so changes are read straight from those pointers, and a tree cannot
 * be reused for a second case that expects fresh figures.
 */
#include <gtest/gtest.h>

#include "ScanTestHelpers.h"
#include "actions/CleanedItems.h"
#include "scan/ScanOutcome.h"

using namespace ostrilan;

namespace {

constexpr int64_t GB = 1'000'000'000;
using scantest::MB;

// Leaving out the path gives "/Users/me/" plus the id. Passing nullopt does the same, so a test
// that needs an item without a path has to reset the field afterwards.
FindingItem item(std::string id, int64_t size, SafetyLevel safety,
                 std::optional<std::string> path = std::nullopt) {
    FindingItem i;
    i.id = id;
    i.title = id;
    i.size = size;
    i.safety = safety;
    i.path = path ? std::move(path) : std::optional<std::string>("/Users/me/" + id);
    return i;
}

Finding finding(std::string id, SafetyLevel safety, std::vector<FindingItem> items) {
    Finding f;
    f.id = std::move(id);
    // Copied from the field, because the id parameter has already been moved from.
    f.title = f.id;
    f.safety = safety;
    f.items = std::move(items);
    return f;
}

CommandSpec command(std::string executable, std::vector<std::string> arguments) {
    CommandSpec c;
    c.title = "Run";
    c.executable = std::move(executable);
    c.arguments = std::move(arguments);
    return c;
}

// Totals are stored as given, not worked out from the root. A test that wants them to match the
// tree has to call recomputeTotals or make a removal first. A null root becomes an empty "/"
// folder, so the outcome has a tree to work on.
std::shared_ptr<ScanOutcome> outcomeWith(std::vector<Finding> findings, ScanOutcome::Totals totals = {},
                                         ScanNode::Ptr root = nullptr, VolumeInfo volume = {},
                                         int64_t unmeasured = 0) {
    if (!root) root = ScanNode::make("/", "Data", true);
    return std::make_shared<ScanOutcome>(root, std::move(findings), std::move(totals), std::move(volume),
                                         Date{}, 1.5, std::vector<ScanNode::Ptr>{}, unmeasured);
}

std::vector<std::string> ids(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(f.id);
    return out;
}

// A folder or file node under `parent`, with loose figures equal to its own figures.
ScanNode::Ptr add(const ScanNode::Ptr& parent, const std::string& name, bool isDirectory, int64_t size,
                  int64_t count, double modified, StorageCategory category = StorageCategory::other) {
    // The root's path already ends in a slash; joining it like the others would give "//Users",
    // which no lookup for "/Users" would match.
    std::string path = parent->path == "/" ? "/" + name : parent->path + "/" + name;
    auto node = ScanNode::make(path, name, isDirectory);
    node->size = size;
    node->fileCount = count;
    node->newestModified = modified;
    node->category = category;
    // Loose figures belong to folders: they cover small files that have no node of their own.
    // Children added later raise the folder's size but not its loose part, so Caches ends with
    // size 60,000 and loose size 10,000.
    if (isDirectory) {
        node->looseSize = size;
        node->looseCount = count;
    }
    parent->addChild(node);
    // Keep the ancestors consistent, as a finished walk leaves them.
    for (auto up = parent; up; up = up->parentNode()) {
        // The node's own figures are already set, so the loop starts at its parent. It uses the
        // parent links upwards, which means a parent must be attached to the tree before children
        // are added to it.
        up->size += size;
        up->fileCount += count;
        up->newestModified = std::max(up->newestModified, modified);
    }
    return node;
}

// /                       loose 1000 B, 1 file
// ├── Users               loose 0
// │   └── me              loose 500 B, 5 files
// │       ├── Caches      10,000 B, 100 files, unreadable count 2 of its own
// │       │   └── big.bin 50,000 B file
// │       └── Projects    4,000 B, 40 files
// └── Library             20,000 B, 10 files
struct Tree {
    ScanNode::Ptr root = ScanNode::make("/", "Data", true);
    ScanNode::Ptr users, me, caches, bigFile, projects, library;
    // The finished root holds 1,000 + 500 + 10,000 + 50,000 + 4,000 + 20,000 = 85,500 bytes in 1 +
    // 5 + 100 + 1 + 40 + 10 = 157 files, with 300 as its newest time. Later tests state these
    // numbers directly, so changing a figure here means changing them too.
    Tree() {
        // Must come before the add() calls: they raise the root's size and count, and a later
        // assignment would wipe out what they added.
        root->looseSize = root->size = 1000;
        root->looseCount = root->fileCount = 1;
        users = add(root, "Users", true, 0, 0, 0);
        me = add(users, "me", true, 500, 5, 100);
        caches = add(me, "Caches", true, 10'000, 100, 300, StorageCategory::caches);
        bigFile = add(caches, "big.bin", false, 50'000, 1, 250, StorageCategory::caches);
        projects = add(me, "Projects", true, 4'000, 40, 200, StorageCategory::userFiles);
        library = add(root, "Library", true, 20'000, 10, 50, StorageCategory::appData);
        // add() does not carry unreadable counts upwards, so the two entries are added to the
        // ancestors by hand.
        caches->unreadableCount = 2;
        for (auto up = me; up; up = up->parentNode())
            up->unreadableCount += 2;
    }
};

} // namespace

TEST(ScanOutcomeReclaimable, SafeAndReviewFiguresAreIndependent) {
    // F1: rated safe, no command, items 1 GB safe and 2 GB review; F2: rated review, item 4 GB safe.
    auto f1 = finding("f1", SafetyLevel::safe,
                      {item("a", 1 * GB, SafetyLevel::safe), item("b", 2 * GB, SafetyLevel::review)});
    auto f2 = finding("f2", SafetyLevel::review, {item("c", 4 * GB, SafetyLevel::safe)});
    auto outcome = outcomeWith({f1, f2});
    // The safe figure takes all 3 GB of f1, because the finding is rated safe, plus the safe 4 GB
    // item of f2. The review figure takes just the 2 GB review item. That item counts in both, so
    // the two figures overlap and must not be added together.
    EXPECT_EQ(outcome->reclaimableSafe(), 7 * GB);
    EXPECT_EQ(outcome->reclaimableReview(), 2 * GB);
}

TEST(ScanOutcomeReclaimable, CommandFindingsCountWholeSizeByTheirRating) {
    auto safeCommand = finding("safe-cmd", SafetyLevel::safe, {item("x", 3 * GB, SafetyLevel::review)});
    safeCommand.command = command("/usr/bin/tool", {"clean"});
    // Its 5 GB lands in both figures: in the review one as the whole size of a command rated
    // review, and in the safe one because its item is rated safe.
    auto reviewCommand = finding("review-cmd", SafetyLevel::review, {item("y", 5 * GB, SafetyLevel::safe)});
    reviewCommand.command = command("/usr/bin/tool", {"prune"});
    auto outcome = outcomeWith({safeCommand, reviewCommand});
    // The safe one gives its whole size to the safe figure, its review item nothing to the review one.
    EXPECT_EQ(outcome->reclaimableSafe(), 3 * GB + 5 * GB);
    EXPECT_EQ(outcome->reclaimableReview(), 5 * GB);
}

TEST(ScanOutcomeReclaimable, KeepAndManualFindingsAreLeftOut) {
    auto kept = finding("kept", SafetyLevel::keep, {item("k", GB, SafetyLevel::safe)});
    auto manual = finding("manual", SafetyLevel::safe, {item("m", GB, SafetyLevel::safe)});
    manual.manualHint = "Open the app and remove it there.";
    // The blocked item sits in an otherwise usable finding: the finding stays actionable, but the
    // item's 1 GB is left out of the sum, leaving 2 MB.
    auto blocked = item("blocked", GB, SafetyLevel::safe);
    blocked.blockedReason = "In use";
    auto real = finding("real", SafetyLevel::safe, {item("r", 2 * MB, SafetyLevel::safe), blocked});
    auto outcome = outcomeWith({kept, manual, real});
    EXPECT_EQ(ids(outcome->actionable()), std::vector<std::string>{"real"});
    EXPECT_EQ(ids(outcome->recommendations()), std::vector<std::string>{"real"});
    EXPECT_EQ(outcome->reclaimableSafe(), 2 * MB);
    EXPECT_EQ(outcome->reclaimableReview(), 0);
}

TEST(ScanOutcomeRecommendations, LowPriorityComesLastWhateverItsSize) {
    auto dotfolders = finding("dotfolders", SafetyLevel::safe, {item("d", 50 * GB, SafetyLevel::safe)});
    auto tiny = finding("tiny-review", SafetyLevel::review, {item("t", 1 * MB, SafetyLevel::review)});
    // The large safe finding is given first and would win on both safety and size, so only its low
    // priority can put it behind a 1 MB review finding.
    auto outcome = outcomeWith({dotfolders, tiny});
    EXPECT_EQ(ids(outcome->recommendations()), (std::vector<std::string>{"tiny-review", "dotfolders"}));
}

TEST(ScanOutcomeRecommendations, SplitPartsOrderedBySafetyThenSize) {
    // A review finding with one safe item splits into a "#safe" and a "#review" part.
    auto mixed = finding("mixed", SafetyLevel::review,
                         {item("s", 1 * MB, SafetyLevel::safe), item("r", 9 * GB, SafetyLevel::review)});
    auto bigSafe = finding("big-safe", SafetyLevel::safe, {item("b", 5 * GB, SafetyLevel::safe)});
    auto smallSafe = finding("small-safe", SafetyLevel::safe, {item("c", 2 * MB, SafetyLevel::safe)});
    // The id already carries a "#review" suffix and must still be recognised as low priority. With
    // nothing but a review item there is nothing to split, so the id comes out unchanged.
    auto lowReview =
        finding("large-app-data#review", SafetyLevel::review, {item("l", 80 * GB, SafetyLevel::review)});
    // Low priority outranks safety and size, but safety still orders the low group: this 1 MB safe
    // finding comes before the 80 GB review one.
    auto lowSafe = finding("system-app-support", SafetyLevel::safe, {item("z", 1 * MB, SafetyLevel::safe)});
    // Equal in safety and size, these two are expected in the order in which they were given.
    auto equalA = finding("equal-a", SafetyLevel::review, {item("ea", 3 * MB, SafetyLevel::review)});
    auto equalB = finding("equal-b", SafetyLevel::review, {item("eb", 3 * MB, SafetyLevel::review)});
    auto outcome = outcomeWith({lowReview, mixed, equalA, smallSafe, lowSafe, bigSafe, equalB});
    EXPECT_EQ(ids(outcome->recommendations()),
              (std::vector<std::string>{"big-safe", "small-safe", "mixed#safe", "mixed#review", "equal-a",
                                        "equal-b", "system-app-support", "large-app-data#review"}));
}

TEST(ScanOutcomeTotals, SystemDataIgnoresUserFacingCategories) {
    // The counted categories give 100 + 200 + 400 + 800 = 1,500. The five left out hold different
    // powers of two, so a category included by mistake can be told from the size of the error.
    ScanOutcome::Totals totals{{StorageCategory::apps, 1},           {StorageCategory::userFiles, 2},
                               {StorageCategory::backups, 4},        {StorageCategory::trash, 8},
                               {StorageCategory::macOS, 16},         {StorageCategory::caches, 100},
                               {StorageCategory::other, 200},        {StorageCategory::unmeasured, 400},
                               {StorageCategory::systemManaged, 800}};
    EXPECT_EQ(outcomeWith({}, totals)->systemDataTotal(), 1500);
    EXPECT_EQ(outcomeWith({})->systemDataTotal(), 0);
}

TEST(ScanOutcomeTotals, RecomputeFoldsVolumeAndUnmeasuredOnce) {
    Tree t;
    VolumeInfo volume;
    // The System volume feeds macOS and VM feeds systemManaged. The Data volume must not show up
    // in the totals, since the tree already describes its contents.
    volume.volumes = {{"System", {"System"}, 9'000, "disk3s1"},
                      {"VM", {"VM"}, 700, "disk3s6"},
                      {"Data", {"Data"}, 123'456, "disk3s5"}};
    auto outcome = outcomeWith({}, {}, t.root, volume, 333);
    outcome->recomputeTotals();
    // Loose bytes go to the folder's category and a file node's bytes to its own, so nothing is
    // counted again through an ancestor's size. The 1,000 of the root and the 500 of me both fall
    // under other. Comparing the whole table also rules out extra categories.
    ScanOutcome::Totals expected{
        {StorageCategory::other, 1000 + 500}, {StorageCategory::caches, 10'000 + 50'000},
        {StorageCategory::userFiles, 4'000},  {StorageCategory::appData, 20'000},
        {StorageCategory::unmeasured, 333},   {StorageCategory::macOS, 9'000},
        {StorageCategory::systemManaged, 700}};
    EXPECT_EQ(outcome->totals, expected);
    // Recomputing again gives the same table: nothing is folded in twice.
    outcome->recomputeTotals();
    EXPECT_EQ(outcome->totals, expected);
}

TEST(ScanOutcomeRemoveCleaned, EmptyValueChangesNothing) {
    Tree t;
    ScanOutcome::Totals stale{{StorageCategory::apps, 42}}; // would change if totals were recomputed
    auto outcome =
        outcomeWith({finding("f", SafetyLevel::safe, {item("a", 1, SafetyLevel::safe)})}, stale, t.root);
    // An empty value must return the outcome as it was: the stale total survives, and so do the
    // finding and the tree.
    outcome->removeCleaned(CleanedItems{});
    EXPECT_EQ(outcome->totals, stale);
    EXPECT_EQ(outcome->findings.size(), 1u);
    EXPECT_EQ(t.root->size, 85'500);
}

TEST(ScanOutcomeRemoveCleaned, FolderNodeIsRemovedAndAncestorsShrink) {
    Tree t;
    int64_t rootSize = t.root->size, rootCount = t.root->fileCount;
    auto outcome = outcomeWith({}, {}, t.root);
    CleanedItems cleaned;
    cleaned.trashed["/Users/me/Caches"] = 1; // the node's own figures count, not the recorded size
    outcome->removeCleaned(cleaned);

    EXPECT_EQ(t.root->find("/Users/me/Caches"), nullptr);
    // The removed node is cut off from its parent as well as dropped from the parent's list; the
    // test's own pointer keeps it alive for this check.
    EXPECT_EQ(t.caches->parentNode(), nullptr);
    EXPECT_EQ(t.me->children, std::vector<ScanNode::Ptr>{t.projects});
    EXPECT_EQ(t.me->size, 500 + 4'000);
    EXPECT_EQ(t.me->fileCount, 5 + 40);
    EXPECT_EQ(t.users->size, 4'500);
    // Caches takes its own 10,000 bytes and the 50,000 of big.bin with it, and 100 + 1 files.
    EXPECT_EQ(t.root->size, rootSize - 60'000);
    EXPECT_EQ(t.root->fileCount, rootCount - 101);
    // The newest time never goes down, though the newest file was in the removed folder.
    EXPECT_EQ(t.me->newestModified, 300);
    EXPECT_EQ(t.root->newestModified, 300);
    // The unreadable entries went with the folder.
    EXPECT_EQ(t.me->unreadableCount, 0);
    EXPECT_EQ(t.root->unreadableCount, 0);
    // Indexing creates a zero entry when the category is missing, so this accepts either a stored
    // zero or no entry at all.
    EXPECT_EQ(outcome->totals[StorageCategory::caches], 0);
}

TEST(ScanOutcomeRemoveCleaned, SmallFileLowersDeepestFolder) {
    Tree t;
    auto outcome = outcomeWith({}, {}, t.root);
    CleanedItems cleaned;
    // No node has this path, so the bytes come off the loose part of the deepest folder that
    // contains it: Projects drops from 4,000 to 2,500 bytes and from 40 to 39 files.
    cleaned.trashed["/Users/me/Projects/notes.txt"] = 1'500;
    outcome->removeCleaned(cleaned);
    EXPECT_EQ(t.projects->looseSize, 2'500);
    EXPECT_EQ(t.projects->looseCount, 39);
    EXPECT_EQ(t.projects->size, 2'500);
    // Ancestors follow from their children: 500 loose, 60,000 in Caches and the lowered 2,500 in
    // Projects.
    EXPECT_EQ(t.me->size, 500 + 60'000 + 2'500);
    EXPECT_EQ(t.root->size, 85'500 - 1'500);
    EXPECT_EQ(t.root->fileCount, 157 - 1);
    EXPECT_EQ(outcome->totals[StorageCategory::userFiles], 2'500);
}

TEST(ScanOutcomeRemoveCleaned, LargeFileNodeIsRemovedFromItsFolder) {
    Tree t;
    auto outcome = outcomeWith({}, {}, t.root);
    CleanedItems cleaned;
    cleaned.trashed["/Users/me/Caches/big.bin"] = 50'000;
    outcome->removeCleaned(cleaned);
    EXPECT_TRUE(t.caches->children.empty());
    // Just the node's 50,000 bytes go. Were the recorded size also taken from the loose part, the
    // 10,000 left here would be wrong.
    EXPECT_EQ(t.caches->size, 10'000);
    EXPECT_EQ(t.caches->fileCount, 100);
    // A folder's count is rebuilt from its own flag and its children: entries without a node drop out.
    EXPECT_EQ(t.caches->unreadableCount, 0);
    EXPECT_EQ(t.root->size, 85'500 - 50'000);
}

TEST(ScanOutcomeRemoveCleaned, ShrunkenChildKeepsItsPlace) {
    Tree t;
    // Library (20,000) is after Users (64,500) and stays there after Users shrinks below it.
    auto outcome = outcomeWith({}, {}, t.root);
    CleanedItems cleaned;
    cleaned.trashed["/Users/me/Caches"] = 0;
    outcome->removeCleaned(cleaned);
    ASSERT_EQ(t.root->children.size(), 2u);
    EXPECT_EQ(t.root->children[0], t.users);
    // Users is now 4,500 against Library's 20,000, which shows that children are not sorted again
    // after a removal.
    EXPECT_LT(t.users->size, t.library->size);
}

TEST(ScanOutcomeRemoveCleaned, TreeIsUntouchedOutsideFoldersBelowTheRoot) {
    struct Case {
        const char* path;
        int64_t size;
    };
    // A file held loose by the root, the root itself, and a path that does not start at the root:
    // none of them names a node or folder below the root, so the tree keeps its figures.
    for (Case c : {Case{"/loose.txt", 900}, Case{"/", 1}, Case{"elsewhere/x", 5}}) {
        SCOPED_TRACE(c.path);
        // Built anew for each case, because removeCleaned edits the nodes in place.
        Tree t;
        auto outcome = outcomeWith({}, {}, t.root);
        CleanedItems cleaned;
        cleaned.trashed[c.path] = c.size;
        outcome->removeCleaned(cleaned);
        EXPECT_EQ(t.root->size, 85'500);
        EXPECT_EQ(t.root->looseSize, 1000);
        EXPECT_EQ(t.root->looseCount, 1);
        EXPECT_EQ(t.root->children.size(), 2u);
    }
}

TEST(ScanOutcomeRemoveCleaned, LooseFiguresNeverGoNegative) {
    Tree t;
    auto outcome = outcomeWith({}, {}, t.root);
    CleanedItems cleaned;
    // Far more than the 20,000 bytes Library holds, so the loose size stops at zero. The count
    // still drops by one, from 10 to 9.
    cleaned.trashed["/Library/huge.bin"] = 1'000'000;
    outcome->removeCleaned(cleaned);
    EXPECT_EQ(t.library->looseSize, 0);
    EXPECT_EQ(t.library->looseCount, 9);
    EXPECT_EQ(t.library->size, 0);

    // Set by hand to reach the lower limit of the count without nine more removals.
    t.library->looseCount = 0;
    CleanedItems again;
    again.trashed["/Library/other.bin"] = 5;
    outcome->removeCleaned(again);
    EXPECT_EQ(t.library->looseCount, 0);
}

TEST(ScanOutcomeRemoveCleaned, ItemsBelowTrashedFoldersAndClonesGo) {
    auto f = finding("caches", SafetyLevel::safe,
                     {item("inside", 1, SafetyLevel::safe, "/Users/me/Caches/app"),
                      item("exact", 1, SafetyLevel::safe, "/Users/me/Caches"),
                      item("sibling", 1, SafetyLevel::safe, "/Users/me/CachesOld"),
                      item("cloned", 1, SafetyLevel::safe, "/Users/me/Movies/copy.mov"),
                      item("below-clone", 1, SafetyLevel::safe, "/Users/me/Movies/copy.mov/part"),
                      item("other", 1, SafetyLevel::safe, "/Users/me/Movies/keep.mov")});
    // An item with neither path nor command cannot be matched to anything cleaned, so it has to
    // stay.
    FindingItem noPath = item("no-path", 1, SafetyLevel::safe);
    noPath.path.reset();
    f.items.push_back(noPath);
    auto outcome = outcomeWith({f});
    CleanedItems cleaned;
    cleaned.trashed["/Users/me/Caches"] = 10;
    // A clone's path works like a trashed one for the findings: the item at that path goes, and so
    // does the item below it.
    cleaned.clones.insert("/Users/me/Movies/copy.mov");
    // The match respects whole path components, so CachesOld survives although its path begins
    // with the text "/Users/me/Caches".
    outcome->removeCleaned(cleaned);
    ASSERT_EQ(outcome->findings.size(), 1u);
    std::vector<std::string> left;
    for (const auto& i : outcome->findings[0].items)
        left.push_back(i.id);
    EXPECT_EQ(left, (std::vector<std::string>{"sibling", "other", "no-path"}));
}

TEST(ScanOutcomeRemoveCleaned, CommandItemsGoByDisplayString) {
    auto f = finding("tools", SafetyLevel::review, {});
    FindingItem ran = item("ran", 1, SafetyLevel::review, "/Users/me/Caches");
    ran.command = command("/usr/bin/xcrun", {"simctl", "delete", "unavailable"});
    FindingItem notRan = item("not-ran", 1, SafetyLevel::review);
    notRan.path.reset();
    notRan.command = command("/usr/bin/xcrun", {"simctl", "runtime", "delete"});
    f.items = {ran, notRan};
    auto outcome = outcomeWith({f});
    CleanedItems cleaned;
    // The display string is the executable's file name followed by the arguments, so
    // "/usr/bin/xcrun" appears here without its folder. An entry with the full path would not
    // match.
    cleaned.commands.insert("xcrun simctl delete unavailable");
    // A command item is judged by its command alone, even when its path was trashed.
    cleaned.trashed["/Users/me/Caches"] = 1;
    outcome->removeCleaned(cleaned);
    ASSERT_EQ(outcome->findings.size(), 1u);
    ASSERT_EQ(outcome->findings[0].items.size(), 1u);
    EXPECT_EQ(outcome->findings[0].items[0].id, "not-ran");

    // The reverse case: the path was trashed but the command was not run, so the item stays.
    auto second = outcomeWith({finding("f", SafetyLevel::review, {ran})});
    CleanedItems onlyPath;
    onlyPath.trashed["/Users/me/Caches"] = 1;
    second->removeCleaned(onlyPath);
    EXPECT_EQ(second->findings[0].items.size(), 1u);
}

TEST(ScanOutcomeRemoveCleaned, EmptiedFindingsGoUnlessCommandOrOverride) {
    auto plain = finding("plain", SafetyLevel::safe, {item("a", 1, SafetyLevel::safe, "/x/a")});
    auto withOverride = finding("override", SafetyLevel::safe, {item("b", 1, SafetyLevel::safe, "/x/b")});
    // A size override keeps the finding alive after its last item has gone.
    withOverride.sizeOverride = 5000;
    auto withCommand = finding("command", SafetyLevel::safe, {item("c", 1, SafetyLevel::safe, "/x/c")});
    withCommand.command = command("/usr/bin/brew", {"cleanup"});
    // Goes because its own command ran, even though its item under /y was not trashed. The
    // "command" finding above differs: it loses its item but its command did not run, so it stays.
    auto ranCommand = finding("ran", SafetyLevel::safe, {item("d", 1, SafetyLevel::safe, "/y/d")});
    ranCommand.command = command("/usr/bin/docker", {"builder", "prune", "--force"});
    // Stays, because a finding is dropped for being emptied by this removal, not for having no
    // items to begin with.
    auto alreadyEmpty = finding("already-empty", SafetyLevel::safe, {});
    auto untouched = finding("untouched", SafetyLevel::safe, {item("e", 1, SafetyLevel::safe, "/z/e")});
    auto outcome = outcomeWith({plain, withOverride, withCommand, ranCommand, alreadyEmpty, untouched});
    CleanedItems cleaned;
    cleaned.trashed["/x"] = 3;
    cleaned.commands.insert("docker builder prune --force");
    outcome->removeCleaned(cleaned);
    EXPECT_EQ(ids(outcome->findings),
              (std::vector<std::string>{"override", "command", "already-empty", "untouched"}));
    EXPECT_TRUE(outcome->findings[0].items.empty());
    EXPECT_TRUE(outcome->findings[1].items.empty());
}

TEST(ScanOutcomeRemoveCleaned, TotalsKeepVolumeFiguresAndUnmeasuredOnce) {
    Tree t;
    VolumeInfo volume;
    // The role in the second field decides the category, not the name: "Macintosh HD" still counts
    // as System. With Preboot it makes macOS 12,000 + 3,000 = 15,000.
    volume.volumes = {{"Macintosh HD", {"System"}, 12'000, "disk3s1"},
                      {"Preboot", {"Preboot"}, 3'000, "disk3s2"},
                      {"VM", {"VM"}, 2'000, "disk3s6"},
                      {"Data", {"Data"}, 999'999, "disk3s5"}};
    auto outcome = outcomeWith({}, {}, t.root, volume, 777);
    // Fills the table first, so the copy taken next holds real figures and the removal works on
    // totals that already include the volume and unmeasured amounts. Folding those in again would
    // double them.
    outcome->recomputeTotals();
    auto before = outcome->totals;
    CleanedItems cleaned;
    cleaned.trashed["/Library"] = 20'000;
    outcome->removeCleaned(cleaned);
    EXPECT_EQ(outcome->totals[StorageCategory::macOS], 15'000);
    EXPECT_EQ(outcome->totals[StorageCategory::systemManaged], 2'000);
    EXPECT_EQ(outcome->totals[StorageCategory::unmeasured], 777);
    EXPECT_EQ(outcome->totals[StorageCategory::appData], 0);
    EXPECT_EQ(before[StorageCategory::appData], 20'000);
    EXPECT_EQ(outcome->unmeasured, 777);
}

TEST(ScanOutcomeRemoveCleaned, UnreadableListKeepsRemovedNodes) {
    Tree t;
    t.caches->unreadable = true;
    // Built directly, because outcomeWith passes an empty unreadable list and a fixed duration.
    auto outcome =
        std::make_shared<ScanOutcome>(t.root, std::vector<Finding>{}, ScanOutcome::Totals{}, VolumeInfo{},
                                      Date{}, 2.0, std::vector<ScanNode::Ptr>{t.caches}, 0);
    CleanedItems cleaned;
    cleaned.trashed["/Users/me/Caches"] = 0;
    outcome->removeCleaned(cleaned);
    // The list is not filtered when the tree shrinks: Caches is no longer in the tree but is still
    // listed here.
    ASSERT_EQ(outcome->unreadable.size(), 1u);
    EXPECT_EQ(outcome->unreadable[0], t.caches);
    EXPECT_EQ(outcome->duration, 2.0);
}

TEST(ScanOutcomeRemoveCleaned, EntriesInsideARemovedFolderChangeNothing) {
    // /Users/me: loose 200, Docs 300 (a folder holding small files), Big 500 (a file node).
    struct Case {
        std::map<std::string, int64_t> trashed;
        int64_t remaining;
    };
    // All cases start from 200 + 300 + 500 = 1,000 bytes. In the first, a.txt is already part of
    // the 300 taken with Docs, so 700 remain and not 600. In the last, Docsx has no node, so its
    // 40 bytes come off the loose part of me: 1,000 - 300 - 40 = 660.
    const std::vector<Case> cases{
        {{{"/Users/me/Docs", 300}, {"/Users/me/Docs/a.txt", 100}}, 700},
        {{{"/Users/me/Docs/a.txt", 100}}, 900},
        {{{"/Users/me/Docs", 300}, {"/Users/me/Docs/deep/b.txt", 50}, {"/Users/me/Docs/a.txt", 100}}, 700},
        {{{"/Users/me", 1000}, {"/Users/me/Big", 500}, {"/Users/me/Docs", 300}}, 0},
        {{{"/Users/me/Docs", 300}, {"/Users/me/Docsx", 40}}, 660}, // a sibling named alike is not inside
    };
    for (const auto& c : cases) {
        auto root = ScanNode::make("/", "Data", true);
        auto users = add(root, "Users", true, 0, 0, 0);
        auto me = add(users, "me", true, 200, 2, 0);
        add(me, "Docs", true, 300, 3, 0);
        add(me, "Big", false, 500, 1, 0);
        auto outcome = outcomeWith({}, {}, root);
        CleanedItems cleaned;
        cleaned.trashed = c.trashed;
        outcome->removeCleaned(cleaned);
        // Users has no loose bytes of its own, so its size is exactly what is left of me, and zero
        // once me itself has been removed.
        EXPECT_EQ(users->size, c.remaining)
            << c.trashed.size() << " entries, first " << c.trashed.begin()->first;
    }
}

TEST(ScanOutcomeRemoveCleaned, SiblingsSharingAPrefixAreApart) {
    // /Users/me: loose 200; Docs 300 (folder), Docs-old 100 (folder), Docs.bin 50 (file node). '-' and
    // '.' sort before '/', so these siblings sort between "/Users/me/Docs" and what lies inside it.
    struct Case {
        std::map<std::string, int64_t> trashed;
        int64_t me, docs, docsOld; // loose sizes left
        size_t children;
    };
    // A node taken out of the tree keeps its own loose size, which is why a removed Docs is still
    // expected at 300 and a removed Docs-old at 100. Paths without a node, such as Doc and
    // Docs.txt, lower me instead: 200 - 7 - 3 = 190.
    const std::vector<Case> cases{
        {{{"/Users/me/Docs-old", 100}, {"/Users/me/Docs/a.txt", 50}}, 200, 250, 100, 2},
        {{{"/Users/me/Docs-old/x", 10}, {"/Users/me/Docs/a.txt", 50}}, 200, 250, 90, 3},
        {{{"/Users/me/Docs", 300}, {"/Users/me/Docs-old/x", 10}}, 200, 300, 90, 2},
        {{{"/Users/me/Doc", 7}, {"/Users/me/Docs.txt", 3}}, 190, 300, 100, 3},
        {{{"/Users/me/Docs.bin", 50}, {"/Users/me/Docs.bin2", 5}}, 195, 300, 100, 2},
    };
    for (const auto& c : cases) {
        // Reads the second entry without a check, so a case must list at least two paths.
        SCOPED_TRACE(c.trashed.begin()->first + " and " + std::next(c.trashed.begin())->first);
        auto root = ScanNode::make("/", "Data", true);
        auto users = add(root, "Users", true, 0, 0, 0);
        auto me = add(users, "me", true, 200, 2, 0);
        auto docs = add(me, "Docs", true, 300, 3, 0);
        auto docsOld = add(me, "Docs-old", true, 100, 1, 0);
        add(me, "Docs.bin", false, 50, 1, 0);
        auto outcome = outcomeWith({}, {}, root);
        CleanedItems cleaned;
        cleaned.trashed = c.trashed;
        outcome->removeCleaned(cleaned);
        EXPECT_EQ(me->looseSize, c.me);
        EXPECT_EQ(docs->looseSize, c.docs);
        EXPECT_EQ(docsOld->looseSize, c.docsOld);
        EXPECT_EQ(me->children.size(), c.children);
        // A folder's size must equal its loose bytes plus the sizes of its remaining children.
        // Users and the root hold nothing else, so the root must show the same sum; in the first
        // case that is 200 + 250 + 50 = 500.
        int64_t sum = me->looseSize;
        for (const auto& child : me->children)
            sum += child->size;
        EXPECT_EQ(me->size, sum);
        EXPECT_EQ(root->size, sum);
    }
}

TEST(ScanOutcomeRemoveCleaned, ManyEntriesInOneFolderUnderARootBelowSlash) {
    // A saved scan of a folder: every other file node goes, and small files leave the loose part.
    auto root = ScanNode::make("/data/tree", "tree", true);
    // Made without add(), so the sizes and counts of the root have to be filled in by hand once
    // the children are attached.
    auto sub = ScanNode::make("/data/tree/sub", "sub", true);
    sub->looseSize = sub->size = 1000;
    sub->looseCount = sub->fileCount = 10;
    root->addChild(sub);
    for (int i = 0; i < 100; ++i) {
        auto node =
            ScanNode::make("/data/tree/item-" + std::to_string(i), "item-" + std::to_string(i), false);
        node->size = 10;
        node->fileCount = 1;
        root->addChild(node);
    }
    // The sub folder's 1,000 bytes and 10 files plus 100 nodes of 10 bytes and one file each,
    // which leaves nothing loose in the root.
    root->size = 2000;
    root->fileCount = 110;
    auto outcome = outcomeWith({}, {}, root);
    CleanedItems cleaned;
    // Takes out the 50 odd-numbered items, so removed and kept siblings alternate through the
    // whole list.
    for (int i = 1; i < 100; i += 2)
        cleaned.trashed["/data/tree/item-" + std::to_string(i)] = 10;
    cleaned.trashed["/data/tree/sub/small"] = 100;
    cleaned.trashed["/data/tree/loose"] = 5; // held by the root itself: the root keeps its figures
    cleaned.trashed["/data/treeish/x"] = 5;  // outside the tree
    outcome->removeCleaned(cleaned);
    // The sub folder and the 50 even-numbered items.
    ASSERT_EQ(root->children.size(), 51u);
    EXPECT_EQ(root->children[0], sub);
    // The survivors keep their order: index 1 is item-0, index 2 is item-2 and index 50 is
    // item-98.
    for (size_t i = 1; i < root->children.size(); ++i)
        EXPECT_EQ(root->children[i]->name, "item-" + std::to_string(2 * (i - 1)));
    EXPECT_EQ(sub->size, 900);
    EXPECT_EQ(sub->fileCount, 9);
    // The loose entry of 5 bytes and the path under treeish have no effect, so the root is just
    // sub's 900 plus 500 for the remaining items.
    EXPECT_EQ(root->size, 900 + 50 * 10);
    EXPECT_EQ(root->fileCount, 9 + 50);
}

// The Storage screen and the details column in the real program: a saved scan of a home is
// browsed by double-clicks down to a cache folder, which goes into Review from its inspector; and
// an AppImage is uninstalled from the app inspector, it and its chosen related items land in
// Review and go to the freedesktop Trash, the one it was not given stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../app/AppTestSupport.h"
#include "DesktopTestSupport.h"
#include "apps/AppsModel.h"
#include "foundation/Fmt.h"
#include "scan/Classifier.h"
#include "scan/DiskScanner.h"
#include "scan/KnowledgeBase.h"
#include "scan/KnowledgeRule.h"
#include "scan/ScanCache.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

// Every node starts with a file count of 1, directories included, so a folder counts itself as
// well as what is later attached below it. The display name is the last path component, and every
// node gets the caches category whatever it stands for, Documents too.
ScanNode::Ptr node(const std::string& path, bool directory, int64_t size) {
    auto n = ScanNode::make(path, fs::path(path).filename().string(), directory);
    n->size = size;
    n->fileCount = 1;
    n->category = StorageCategory::caches;
    return n;
}

// Adds the child's size and count to the parent and to each ancestor above it, so totals stay
// right as the tree grows from the top down. A folder can be attached while still empty: what is
// attached under it later climbs the same chain. Each child must be attached only once, and its
// size must not be set by hand afterwards, or the ancestors' sums no longer match.
void attach(const ScanNode::Ptr& parent, const ScanNode::Ptr& child) {
    parent->addChild(child);
    for (auto up = parent; up; up = up->parentNode()) {
        up->size += child->size;
        up->fileCount += child->fileCount;
    }
}

// The home as its last scan saw it: ~/.cache/pip holds two cache folders, one safe finding over them.
constexpr int64_t httpSize = 12'000'000;
// Writes a saved scan by hand instead of walking the disk. The sizes are only claimed: http
// (12,000,000) and wheels (5,000,000) give pip and .cache 17,000,000 each, and Documents'
// 3,000,000 brings the home to 20,000,000, while the files really written hold a single character.
void saveHomeScan(const DesktopHome& home) {
    const std::string cache = home.root + "/.cache", pip = cache + "/pip";
    auto root = node(home.root, true, 0);
    root->rule = ruleOf("home");
    auto cacheNode = node(cache, true, 0);
    cacheNode->rule = ruleOf("caches-root");
    auto pipNode = node(pip, true, 0);
    pipNode->rule = ruleOf("pip-cache");
    attach(root, node(home.root + "/Documents", true, 3'000'000));
    attach(root, cacheNode);
    attach(cacheNode, pipNode);
    Finding finding;
    finding.id = "pip-cache";
    finding.title = "pip download cache";
    finding.category = StorageCategory::caches;
    finding.safety = SafetyLevel::safe;
    // One pair feeds both the tree node and the finding's item, so path and size agree in the two.
    // The item's id is its path.
    for (const auto& [name, size] :
         {std::pair<const char*, int64_t>{"http", httpSize}, {"wheels", 5'000'000}}) {
        const std::string path = pip + "/" + name;
        // A real file in each folder lets a test check afterwards that the folder is still on
        // disk.
        writeFile(path + "/entry", "x");
        attach(pipNode, node(path, true, size));
        FindingItem item;
        item.id = path;
        item.title = std::string("pip ") + name;
        item.path = path;
        item.size = size;
        item.safety = SafetyLevel::safe;
        finding.items.push_back(item);
    }
    fs::create_directories(home.root + "/Documents");
    VolumeInfo volume;
    volume.containerTotal = 500'000'000'000;
    volume.containerFree = 120'000'000'000;
    // The category total is read from cacheNode only now, after the loop has added both folders to
    // it; taken earlier it would be 0 instead of 17,000,000. The scan is dated one hour back.
    ScanOutcome outcome(root, {finding}, {{StorageCategory::caches, cacheNode->size}}, volume,
                        std::chrono::system_clock::now() - std::chrono::hours(1), 3.0, {}, 0);
    ScanCache::save(ScanCache::summary(outcome), *outcome.root, home.savedScanPath());
}

// A file of `bytes` reserved on disk.
void reserve(const std::string& path, int64_t bytes) {
    fs::create_directories(fs::path(path).parent_path());
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // A fatal assertion only leaves this helper, not the test that called it, which carries on
    // with the file missing.
    ASSERT_GE(fd, 0) << path;
    // Allocates real blocks, where merely setting the length could leave a sparse file that takes
    // up almost no disk space. The call returns its error number directly, so 0 is success.
    EXPECT_EQ(::posix_fallocate(fd, 0, bytes), 0);
    ::close(fd);
}

// Unlike the other tests here, this one saves the result of a real scan, so the files need their
// true sizes on disk. The 30,000,000-byte image must get a row under its own name, while the
// 5,000-byte notes.txt, the smallest of the three files, is the one expected behind "1 smaller
// item".
TEST(StorageEndToEnd, AFileAtTheHomesTopLevelIsARowOfItsOwn) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    reserve(home.root + "/disk-image.iso", 30'000'000);
    reserve(home.root + "/notes.txt", 5'000);
    reserve(home.root + "/Documents/report.pdf", 3'000'000);
    // The scanner's own walk of the home, which plans the home's top level itself.
    ScanProgress progress;
    HardLinkRegistry links;
    DiskScanner scanner({}, progress, links,
                        {home.root, fs::path(home.root).parent_path().string(), std::nullopt});
    // Waits for the walk to finish, so the tree is complete before its totals are computed and
    // saved.
    auto root = scanner.scan(home.root).get();
    ASSERT_TRUE(root);
    VolumeInfo volume;
    volume.containerTotal = 500'000'000'000;
    volume.containerFree = 120'000'000'000;
    // No findings are passed, and the category totals are computed from the scanned tree rather
    // than written by hand.
    ScanOutcome outcome(root, {}, Classifier::categoryTotals(*root), volume,
                        std::chrono::system_clock::now() - std::chrono::hours(1), 3.0, {}, 0);
    ScanCache::save(ScanCache::summary(outcome), *outcome.root, home.savedScanPath());

    const auto result = runProgram(home, "painted\n"
                                         "restored\n"
                                         "click Storage\n"
                                         "section storage\n"
                                         "click-row disk-image.iso\n"
                                         "click-row 1 smaller item\n"
                                         "quit\n");
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok click-row disk-image.iso\n"), std::string::npos)
        << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("ok click-row 1 smaller item\n"), std::string::npos)
        << result.stdoutText;
}

TEST(StorageEndToEnd, DescendsByDoubleClickAndQueuesACacheFolderFromItsInspector) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    saveHomeScan(home);
    // Each double-click goes one folder deeper, so the steps depend on their order. The tooltip
    // must show http's 12,000,000 bytes alone, not the 17,000,000 of the whole finding, which
    // proves that only the selected folder was queued.
    const std::string script = "painted\n"
                               "restored\n"
                               "click Storage\n"
                               "section storage\n"
                               "double-click .cache\n"
                               "double-click pip\n"
                               "click-row http\n"
                               "text Part of \u201Cpip\u201D (~/.cache/pip).\n"
                               "click Add to Review\n"
                               "tooltip Review: 1 waiting, " +
                               Fmt::bytes(httpSize) +
                               "\n"
                               "click Review\n"
                               "section review\n"
                               "text pip http\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok double-click pip\n"), std::string::npos) << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("ok text pip http\n"), std::string::npos) << result.stdoutText;
    // Nothing left the disk: it only waits in Review.
    EXPECT_TRUE(fs::exists(home.root + "/.cache/pip/http/entry"));
}

TEST(StorageEndToEnd, UninstallsAnAppImageWithItsChosenItemsThroughReview) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    saveHomeScan(home);
    // The AppImage, two of its items the apps model ticks (high confidence), one it does not.
    const std::string image = saveKritaApp(home);

    // The three chosen items come to 3,004,096 bytes. These figures have to match the sizes
    // saveKritaApp gives them, since the drive finds buttons by labels that contain this total.
    const std::string total = Fmt::bytes(2'000'000 + 1'000'000 + 4'096);
    // The same total is expected at four points, from the Uninstall button to the last Move to
    // Trash. The two Move to Trash labels differ only by the middle dot and are separate clicks,
    // both needed. Waiting for "3 of 3 done" before quitting means the moves are over when the
    // disk is checked.
    const std::string script = "painted\n"
                               "restored\n"
                               "click Apps\n"
                               "section apps\n"
                               "select-app Krita\n"
                               "text Krita\n"
                               "click Uninstall: add " +
                               total +
                               " to Review\n"
                               "tooltip Review: 3 waiting, " +
                               total +
                               "\n"
                               "click Review\n"
                               "section review\n"
                               "text Krita\n"
                               "text Krita: App data\n"
                               "text Krita: Settings\n"
                               "click Move to Trash \u00B7 " +
                               total +
                               "\n"
                               "click Move to Trash " +
                               total +
                               "\n"
                               "text 3 of 3 done\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    for (const char* gone : {"/Applications/Krita.AppImage", "/.config/kritarc", "/.local/share/krita"})
        EXPECT_FALSE(fs::exists(home.root + gone)) << gone;
    // Being gone from the old place would also be true of a permanent deletion, so each item must
    // be found in the Trash too, under its own base name and inside the test home.
    for (const char* trashed : {"Krita.AppImage", "kritarc", "krita"})
        EXPECT_TRUE(fs::exists(home.root + "/data/Trash/files/" + trashed)) << trashed;
    EXPECT_TRUE(fs::exists(home.root + "/.cache/krita/tiles")); // not chosen, so left alone
}

} // namespace
} // namespace ostrilan::testing

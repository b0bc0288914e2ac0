// The Storage screen and the details column: their texts and states as plain values with the
// Parts' own numbers, the folder list's rows against a real app model on the test bench (selection,
// opening, the menu, Review and the keep list), the window's one Escape shortcut, and renders of
// the Disk screen in the window on a realistic home, with the column on a finding and on an app.
#include <algorithm>
#include <filesystem>
#include <future>
#include <limits>
#include <set>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "appindex/AppIndex.h"
#include "foundation/Fmt.h"
#include "readings/VolumeInfo.h"
#include "scan/KnowledgeBase.h"
#include "scan/KnowledgeRule.h"
#include "ui/components/Labels.h"
#include "ui/screens/apps/AppsView.h"
#include "ui/screens/storage/AppInspector.h"
#include "ui/screens/storage/FolderList.h"
#include "ui/screens/storage/InspectorText.h"
#include "ui/screens/storage/InspectorView.h"
#include "ui/screens/storage/StorageText.h"
#include "ui/screens/storage/StorageView.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanMainView.h"

namespace ostrilan::testing {
namespace {

using namespace std::chrono_literals;
using ui::StorageText::MenuEntry;
namespace fs = std::filesystem;
using uitest::GB;
using uitest::MB;

// Looks a rule up by id in the built-in table, stepping over null entries. An unknown id is
// reported with ADD_FAILURE, which marks the test failed without leaving the function, so a value
// can still be returned. The null that comes back leaves the node without a rule, and the test
// carries on to its own checks.
const KnowledgeRule* ruleOf(const std::string& id) {
    for (const auto* rule : KnowledgeBase::rules())
        if (rule && rule->id == id) return rule;
    ADD_FAILURE() << "no rule " << id;
    return nullptr;
}

// A tree built bottom up: a folder's size and file count are its children's and its loose files'.
ScanNode::Ptr fileNode(const std::string& path, int64_t size,
                       StorageCategory category = StorageCategory::userFiles) {
    // A file node carries its own size and a count of 1, so that a parent made by folder() can add
    // both up. The modification time is left unset, which is why rows built from these nodes read
    // plain "File" until a test sets newestModified.
    auto node = ScanNode::make(path, fs::path(path).filename().string(), false);
    node->size = size;
    node->fileCount = 1;
    node->category = category;
    return node;
}

// Sums are taken once, from the children handed in here, so a tree has to be built from the leaves
// upwards. Example: two files of 420 MB and 580 MB with no loose files give a folder of 1000 MB
// and 2 files. The additions are plain int64_t, so callers must keep the total below INT64_MAX.
ScanNode::Ptr folder(const std::string& path, StorageCategory category, std::vector<ScanNode::Ptr> children,
                     int64_t looseSize = 0, int64_t looseCount = 0, const char* rule = nullptr) {
    auto node = ScanNode::make(path, fs::path(path).filename().string(), true);
    node->category = category;
    node->looseSize = looseSize;
    node->looseCount = looseCount;
    // The totals start from the loose files, the ones that have no node of their own. A folder
    // with no children can therefore still have a size, as the pip cache of 2'400 MB in the
    // realistic home does.
    node->size = looseSize;
    node->fileCount = looseCount;
    for (const auto& child : children) {
        node->size += child->size;
        node->fileCount += child->fileCount;
    }
    // Handing the children over comes last because the move empties the vector that the loop above
    // reads. It also ties each child to this folder, which the inspector needs to find the rule of
    // an ancestor.
    node->setChildren(std::move(children));
    // A null rule name means that the folder matches no rule, so the lookup is skipped. Calling
    // ruleOf here would report a failure for every plain folder.
    if (rule) node->rule = ruleOf(rule);
    return node;
}

// Makes a folder with n files of sizes 1000, 1001, 1002 and so on. No two are equal, so the
// expected order is fixed: the last file made is the biggest. Categories are dealt out in turn and
// wrap round, so a large folder holds all of them. A loose size above zero comes with a count of 3
// loose files.
ScanNode::Ptr withChildren(size_t n, int64_t looseSize = 0) {
    std::vector<ScanNode::Ptr> children;
    for (size_t i = 0; i < n; ++i)
        children.push_back(fileNode("/t/f" + std::to_string(i), int64_t(1000 + i),
                                    StorageCategories::allCases[i % StorageCategories::allCases.size()]));
    return folder("/t", StorageCategory::other, std::move(children), looseSize, looseSize > 0 ? 3 : 0);
}

// A home of a person who uses this computer every day, its folders made on disk under `root` so
// that they get folder icons, with one safe finding over the pip cache.
struct RealisticHome {
    std::string root;
    // Shared with the model once the bench's scan has answered with it, so the tree a test reaches
    // through model.outcome() is this one and not a copy.
    std::shared_ptr<ScanOutcome> outcome;
    // Full paths of two cache folders, kept so that tests can look their nodes up in the tree and
    // compare them with the paths that the model reports.
    std::string pip, thumbnails;
    explicit RealisticHome(const std::string& home, Fmt::Date date) : root(home) {
        const auto at = [&](const std::string& rest) { return root + "/" + rest; };
        pip = at(".cache/pip");
        thumbnails = at(".cache/thumbnails");
        // Adds up to 4'532 MB: 2'400 + 640 + 1'100 + 380 in the four folders and 12 loose. The
        // StorageView test expects exactly this sum in its sentence, so a changed number here has
        // to be changed there too.
        auto cache =
            folder(at(".cache"), StorageCategory::caches,
                   {folder(pip, StorageCategory::caches, {}, 2'400 * MB, 9'120, "pip-cache"),
                    folder(thumbnails, StorageCategory::caches, {}, 640 * MB, 30'211),
                    folder(at(".cache/mozilla"), StorageCategory::caches, {}, 1'100 * MB, 4'802),
                    folder(at(".cache/yarn"), StorageCategory::caches, {}, 380 * MB, 1'990, "yarn-cache")},
                   12 * MB, 140, "caches-root");
        // At 20'340 MB this is the biggest child of the home, and tests count on "Videos" being
        // the first row of the list.
        auto videos = folder(
            at("Videos"), StorageCategory::userFiles,
            {fileNode(at("Videos/holiday-2024.mkv"), 18 * GB), fileNode(at("Videos/talk.webm"), 2'300 * MB)},
            40 * MB, 12);
        auto documents =
            folder(at("Documents"), StorageCategory::userFiles,
                   {folder(at("Documents/Thesis"), StorageCategory::userFiles, {}, 3'100 * MB, 812)},
                   900 * MB, 2'410);
        // Comes to 4'531 MB, just 1 MB less than the cache folder. The two are neighbours in the
        // sorted list, with .cache above, so a small change to either size swaps their rows.
        auto downloads = folder(at("Downloads"), StorageCategory::userFiles,
                                {fileNode(at("Downloads/debian-12.iso"), 3'900 * MB),
                                 fileNode(at("Downloads/slides.pdf"), 31 * MB)},
                                600 * MB, 312);
        // The node hangs directly below .local although its path has a "share" level in between.
        // Names come from the last part of the path, so the tree may leave levels out, as the
        // node_modules folder below Projects does too.
        auto flatpak = folder(at(".local/share/flatpak"), StorageCategory::apps, {}, 7'400 * MB, 61'000);
        auto local = folder(at(".local"), StorageCategory::appData, {flatpak}, 800 * MB, 9'100);
        auto apps = folder(at("Applications"), StorageCategory::apps,
                           {fileNode(at("Applications/Krita.AppImage"), 310 * MB, StorageCategory::apps)});
        auto projects = folder(
            at("Projects"), StorageCategory::developer,
            {folder(at("Projects/site/node_modules"), StorageCategory::developer, {}, 1'300 * MB, 41'000)},
            220 * MB, 3'400);
        auto rootNode =
            folder(root, StorageCategory::userFiles,
                   {videos, documents, downloads, local, cache, apps, projects}, 410 * MB, 1'200, "home");
        // create_directories makes the missing parents as well, so .cache, .local and Projects
        // exist on disk without being listed. The files of the tree are not created; they exist as
        // nodes only.
        for (const auto& path :
             {at(".cache/pip"), at(".cache/thumbnails"), at(".cache/mozilla"), at(".cache/yarn"),
              at("Videos"), at("Documents/Thesis"), at("Downloads"), at(".local/share/flatpak"),
              at("Applications"), at("Projects/site/node_modules")})
            fs::create_directories(path);
        // Run on the finished root so that it reaches the whole tree, files included. One fixed
        // time for every node keeps the ages in the rows from depending on how the tree was built.
        rootNode->forEach([](ScanNode& n) { n.newestModified = 1'759'000'000; });
        Finding finding;
        finding.id = "pip-cache";
        finding.title = "pip download cache";
        finding.explanation = "Made by the test.";
        finding.category = StorageCategory::caches;
        finding.safety = SafetyLevel::safe;
        // The item repeats the path and the size of the pip node. That agreement is what lets the
        // inspector connect the node with its finding and offer "Add to Review"; with another path
        // the node would look like a folder nobody offers.
        FindingItem item;
        item.id = pip;
        item.title = "pip download cache";
        item.path = pip;
        item.size = 2'400 * MB;
        item.safety = SafetyLevel::safe;
        item.notes = {"Last used 3 weeks ago"};
        finding.items.push_back(item);
        VolumeInfo volume;
        volume.containerTotal = 512 * GB;
        volume.containerFree = 141 * GB;
        // The total for caches is read from the node instead of being written out again, so it
        // follows any change to the folders above. The date is the caller's, which lets the
        // fixture present a scan that is already some hours old.
        outcome = std::make_shared<ScanOutcome>(rootNode, std::vector<Finding>{finding},
                                                ScanOutcome::Totals{{StorageCategory::caches, cache->size}},
                                                volume, date, 12.0, std::vector<ScanNode::Ptr>{}, 0);
    }
};

// The four related items cover the cases the inspector tells apart: two of high confidence, one of
// medium, and one that needs an administrator. Tests address them by position, so new items belong
// at the end. Together they hold 341 MB and 20'000 bytes.
InstalledApp krita(const std::string& home) {
    InstalledApp app;
    app.path = home + "/Applications/Krita.AppImage";
    app.name = "Krita";
    app.version = "5.2.6";
    app.appSize = 310 * MB;
    app.related = {
        {home + "/.local/share/krita", "App data", 51 * MB, RelatedItem::Confidence::high, false},
        {home + "/.config/kritarc", "Settings", 20'000, RelatedItem::Confidence::high, false},
        {home + "/.cache/krita", "Cache", 90 * MB, RelatedItem::Confidence::medium, false},
        {"/usr/share/krita", "App data (all users)", 200 * MB, RelatedItem::Confidence::medium, true},
    };
    return app;
}

// The application model on the bench, with the own theme and a fixed list of apps.
struct StagedStorage {
    // Declared before the model because members are destroyed in reverse order: the model, whose
    // dependencies come from the bench, goes first and the bench after it.
    Bench bench;
    std::unique_ptr<AppModel> model;
    // Shared between this fixture and the inventory function given to the model. listApps() can
    // therefore replace the contents after the model has been built, and the next app scan returns
    // the new list.
    std::shared_ptr<std::vector<InstalledApp>> apps = std::make_shared<std::vector<InstalledApp>>();
    explicit StagedStorage(const std::function<void(AppModel::Dependencies&)>& adjust = {}) {
        // Stored settings are cleared before anything reads them. A kept path or an appearance
        // left by an earlier test would otherwise change what this model starts with.
        clearDefaults();
        auto d = bench.dependencies();
        ui::OstrilanMainView::useThemes(d);
        // Runs after the bench's defaults and the themes are in place, so a test can replace any
        // of them, as the Escape test does with the scan engine. The apps dependencies are
        // assigned further down, so a change made to them here would be overwritten.
        if (adjust) adjust(d);
        AppsModel::Dependencies a;
        a.inventory = [apps = apps](const AppIndex&, const AppsModel::ProgressCallback&) { return *apps; };
        a.workspace = [] { return std::vector<std::string>{}; };
        // Captures this, so the fixture has to stay where it was constructed for as long as the
        // model lives. Moving it would leave the clock function pointing at the old object.
        a.now = [this] { return bench.clock.now; };
        d.apps = a;
        model = std::make_unique<AppModel>(std::move(d));
    }
    RealisticHome scanned() {
        // The scan is dated two hours back on the real clock, not on the bench's own. The bench
        // folder serves as the home, so the directories are made inside the test's own folder.
        RealisticHome home(bench.folder, std::chrono::system_clock::now() - 2h);
        bench.scan->answer = home.outcome;
        bench.volume->containerTotal = 512 * GB;
        bench.volume->containerFree = 141 * GB;
        // The volume is read before the scan and both are awaited, so a test that gets the home
        // back finds the outcome and the free space already in the model. settle() then lets the
        // views work through the events that this caused.
        await(model->refreshVolume());
        await(model->scan());
        settle();
        // Tests grow the tree after the scan; the scan's save reads it on a worker until it ends.
        model->flush();
        return home;
    }
    // Replaces the list the fake inventory returns and runs an app scan with an empty index.
    // Waiting for the scan matters: a selection made before the list has arrived names no known
    // app, and the column would stay on its placeholder.
    void listApps(std::vector<InstalledApp> list) {
        *apps = std::move(list);
        await(model->apps().scan(std::make_shared<AppIndex>(std::vector<AppIndex::Entry>{})));
        settle();
    }
};

// A render after the list's delayed layout has run, as on screen.
QImage renderSettled(QWidget& widget, QSize size, const std::string& name,
                     QColor background = Qt::transparent) {
    // The first render gives the widget its size, and with it starts the delayed layout. settle()
    // lets that layout run, and the second render draws the result. Only the second image is
    // returned.
    uitest::render(widget, size, name, background);
    settle();
    return uitest::render(widget, size, name, background);
}

// Looks among the direct children only and returns the first with this name, or null if there is
// none. Most callers use the result straight away, so the name has to exist in the tree they
// built.
ScanNode::Ptr child(const ScanNode::Ptr& node, const std::string& name) {
    for (const auto& c : node->children)
        if (c->name == name) return c;
    return nullptr;
}

// MARK: the screen's texts

TEST(StorageText, ThreeFacesAndTheScanningLines) {
    using F = ui::StorageText::Face;
    // The three flags only matter together. Nothing set gives the empty face and the last flag
    // alone gives scanning, but with all three set the browser wins.
    EXPECT_EQ(ui::StorageText::face(false, false, false), F::empty);
    EXPECT_EQ(ui::StorageText::face(false, false, true), F::scanning);
    EXPECT_EQ(ui::StorageText::face(true, true, true), F::browser); // a rescan keeps the last scan on screen

    using S = ScanEngine::Stage;
    // Before the first snapshot there is nothing to count yet: the title stands alone, without
    // numbers, path or progress line.
    auto none = ui::StorageText::scanning(S::measuring, "Measuring folders", std::nullopt, std::nullopt);
    EXPECT_EQ(none.title, "Measuring folders");
    EXPECT_FALSE(none.numbers || none.path || none.progressLine);

    // The byte count is chosen as half of the used space set below: 4'200'000'000 of 8'400'000'000
    // gives a fraction of 0.5 in the measuring stage. The same snapshot in the tools stage shows
    // its numbers but no fraction.
    ScanProgress::Snapshot snapshot{4'200'000'000, 12345, "/srv/data", 1, 6};
    VolumeInfo volume;
    volume.dataUsed = 8'400'000'000;
    // The tools stage's line is the model's: it names the tools this computer has.
    auto tools = ui::StorageText::scanning(S::tools, "Asking Docker and Ollama", snapshot, volume);
    EXPECT_EQ(tools.title, "Asking Docker and Ollama");
    EXPECT_EQ(tools.numbers, Fmt::bytes(4'200'000'000) + " in " + Fmt::count(12345) + " files");
    EXPECT_EQ(tools.path, "/srv/data");
    EXPECT_TRUE(tools.progressLine);
    EXPECT_FALSE(tools.fraction); // indeterminate outside the measuring stage
    EXPECT_EQ(ui::StorageText::scanning(S::measuring, "Measuring folders", snapshot, volume).fraction, 0.5);
    // A volume that reports no used space gives 0.0, so the division by zero is never made. That
    // differs from having no volume at all, which gives no fraction and so an indeterminate bar.
    volume.dataUsed = 0;
    EXPECT_EQ(ui::StorageText::scanning(S::measuring, "Measuring folders", snapshot, volume).fraction, 0.0);
    EXPECT_FALSE(
        ui::StorageText::scanning(S::measuring, "Measuring folders", snapshot, std::nullopt).fraction);
}

// The crumbs in a row too narrow for them: the middle ones go into "…" first, nearest the root
// first; only root, "…" and the last left, the root is cut, then the last, to their least.
TEST(StorageText, CrumbsGiveUpTheMiddleBeforeAnyIsCut) {
    using Fit = ui::StorageText::CrumbFit;
    // Worked sums for the cases: the widths make 340 and five separators of 16 add 80, so 420.
    // Dropping one middle crumb removes 50 and brings in an ellipsis of 12 that takes over its
    // separator, so 382. With root, ellipsis and last only it is 60 + 12 + 80 and two separators,
    // so 184.
    const std::vector<double> six = {60, 50, 50, 50, 50, 80}; // 420 wide with separators of 16
    struct Case {
        const char* name;
        std::vector<double> natural;
        bool ellipsis;
        double room;
        Fit fit;
    };
    // A width of 0 in the expected result means that the crumb is hidden. At 170 the row is 14
    // short of 184, so the root shrinks from 60 to 46. At 100 both ends stop at 30 although that
    // still needs 104: the least width wins over the room. An ellipsis that is there from the
    // start costs 12 + 16, so 190 + 32 + 28 makes 250.
    const Case cases[] = {
        {"all fit", six, false, 420, {six, false}},
        {"one point short: the first middle goes", six, false, 419, {{60, 0, 50, 50, 50, 80}, true}},
        {"exactly what that leaves", six, false, 382, {{60, 0, 50, 50, 50, 80}, true}},
        {"then the next", six, false, 381, {{60, 0, 0, 50, 50, 80}, true}},
        {"root, ellipsis and last", six, false, 184, {{60, 0, 0, 0, 0, 80}, true}},
        {"the root is cut", six, false, 170, {{46, 0, 0, 0, 0, 80}, true}},
        {"both at their least", six, false, 100, {{30, 0, 0, 0, 0, 30}, true}},
        {"deeper than five, all five fit", {60, 50, 80}, true, 250, {{60, 50, 80}, true}},
        {"deeper than five, the middle goes", {60, 50, 80}, true, 249, {{60, 0, 80}, true}},
        {"the root alone", {60}, false, 40, {{40}, false}},
        {"nothing", {}, false, 10, {{}, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::StorageText::fitCrumbs(c.natural, c.ellipsis, c.room, 16, 12, 30), c.fit) << c.name;
}

// The row shows the volume and at most the last five folders. At depth 5 that is six crumbs and no
// ellipsis; at depth 7 it is still six, with f1 and f2 behind the ellipsis.
TEST(StorageText, BreadcrumbsAtDepthZeroOneFiveAndSeven) {
    std::vector<ScanNode::Ptr> stack;
    for (int i = 1; i <= 7; ++i)
        stack.push_back(ScanNode::make("/f" + std::to_string(i), "f" + std::to_string(i), true));
    // Takes the first `depth` folders of the stack, so depth 0 is an empty stack, where only the
    // volume's crumb is left and there is nowhere to go back to.
    auto at = [&](size_t depth) {
        return ui::StorageText::breadcrumbs({stack.begin(), stack.begin() + long(depth)}, "nvme0n1p2");
    };
    auto root = at(0);
    EXPECT_FALSE(root.backEnabled);
    ASSERT_EQ(root.crumbs.size(), 1u);
    EXPECT_EQ(root.crumbs[0], (ui::StorageText::Crumb{"nvme0n1p2", 0, true, "You're here"}));

    auto one = at(1);
    EXPECT_TRUE(one.backEnabled);
    EXPECT_EQ(one.crumbs[0], (ui::StorageText::Crumb{"nvme0n1p2", 0, false, "Go back to nvme0n1p2"}));
    EXPECT_EQ(one.crumbs[1], (ui::StorageText::Crumb{"f1", 1, true, "You're here"}));

    auto five = at(5);
    EXPECT_FALSE(five.ellipsis);
    EXPECT_EQ(five.crumbs.size(), 6u);

    auto seven = at(7);
    EXPECT_TRUE(seven.ellipsis);
    ASSERT_EQ(seven.crumbs.size(), 6u);
    // A crumb's depth counts from the volume, not from its place in the row. f3 is the second
    // crumb shown but leads to depth 3; using its index would take the reader to f1 instead.
    EXPECT_EQ(seven.crumbs[1].label, "f3");
    EXPECT_EQ(seven.crumbs[1].depth, 3);
    EXPECT_EQ(seven.crumbs[5].depth, 7);
    EXPECT_TRUE(seven.crumbs[5].isLast);
    EXPECT_FALSE(seven.crumbs[4].isLast);
}

// The free space is named only at the root and only when the volume is known. In the other two
// cases, no volume or a folder further in, the sentence falls back to what the folder itself
// holds.
TEST(StorageText, HeaderSentences) {
    auto node = folder("/home/alex", StorageCategory::userFiles,
                       {fileNode("/home/alex/a", 420 * MB), fileNode("/home/alex/b", 580 * MB)});
    VolumeInfo volume;
    volume.containerTotal = 512 * GB;
    volume.containerFree = 141 * GB;
    EXPECT_EQ(ui::StorageText::takeaway(*node, true, volume),
              Fmt::bytes(141 * GB) + " free of " + Fmt::bytes(512 * GB) + ".");
    EXPECT_EQ(ui::StorageText::takeaway(*node, true, std::nullopt), "alex holds " + Fmt::bytes(GB) + ".");
    EXPECT_EQ(ui::StorageText::takeaway(*node, false, volume), "alex holds " + Fmt::bytes(GB) + ".");
    // 580 MB of 1000 MB gives the 58%. An empty folder has no biggest child, so the sentence below
    // starts with the file count instead.
    EXPECT_EQ(ui::StorageText::detail(*node, ui::StorageText::Sorted(*node)),
              "Biggest: b, 58%. 2 files. Click a folder to see what it is; Open goes inside.");
    auto empty = folder("/e", StorageCategory::other, {});
    EXPECT_EQ(ui::StorageText::detail(*empty, {}),
              "0 files. Click a folder to see what it is; Open goes inside.");
    EXPECT_FALSE(ui::StorageText::wantsAccessBanner(*node));
    // One folder that could not be read is enough to ask for the access banner. The count is set
    // by hand because folder() does not fill it in.
    node->unreadableCount = 1;
    EXPECT_TRUE(ui::StorageText::wantsAccessBanner(*node));
}

// The bar's segments always add up to the folder's size: the first 16 children, the rest in one.
TEST(StorageText, SegmentsAndLegendFor0To10000Children) {
    // One row of the table: how many children and how many loose bytes go in, and how many
    // segments come out, whether the last of them is the collecting one, and how many legend
    // entries there are.
    struct Case {
        size_t children;
        int64_t loose;
        size_t segments;
        bool rest;
        size_t legend;
    };
    // The interesting steps are around 16. Sixteen children without loose files fill 16 segments
    // and need no rest; the 17th child makes the rest appear, and 10'000 children still give 17.
    // Loose files alone also make a rest, even with no child at all. The legend stops at six
    // categories.
    for (const Case c : {Case{0, 0, 0, false, 0}, Case{0, 4 * MB, 1, true, 0}, Case{1, 0, 1, false, 1},
                         Case{3, 4 * MB, 4, true, 3}, Case{16, 0, 16, false, 6}, Case{17, 0, 17, true, 6},
                         Case{20, 0, 17, true, 6}, Case{10'000, 0, 17, true, 6}}) {
        SCOPED_TRACE(c.children);
        auto node = withChildren(c.children, c.loose);
        const ui::StorageText::Sorted sorted(*node);
        const auto segments = ui::StorageText::segments(*node, sorted);
        ASSERT_EQ(segments.size(), c.segments);
        EXPECT_EQ(!segments.empty() && segments.back().id == "rest", c.rest);
        // Adding the segments up and comparing with the folder's size catches a child that is left
        // out or counted twice, which the number of segments alone would not show.
        int64_t sum = 0;
        for (const auto& s : segments)
            sum += s.value;
        EXPECT_EQ(sum, node->size);
        if (c.rest) {
            EXPECT_EQ(segments.back().label, "Other items");
            // The rest is worked out independently: the loose bytes plus every child after the
            // sixteenth in sorted order. For 17 files that is the smallest one, 1000 bytes,
            // because the sizes rise from there.
            int64_t rest = c.loose;
            for (size_t i = 16; i < sorted.size(); ++i)
                rest += sorted[i]->size;
            EXPECT_EQ(segments.back().value, rest);
        }
        if (c.children > 0) {
            EXPECT_EQ(segments.front().label, sorted.front()->name);
        }
        const auto legend = ui::StorageText::legend(ui::StorageText::Sorted(*node));
        ASSERT_EQ(legend.size(), c.legend);
        for (size_t i = 1; i < legend.size(); ++i)
            EXPECT_GE(legend[i - 1].sum, legend[i].sum);
    }
    // The legend counts every child, the 17th and later too, and no loose files.
    auto node =
        folder("/t", StorageCategory::other,
               {fileNode("/t/a", 100, StorageCategory::caches), fileNode("/t/b", 50, StorageCategory::logs),
                fileNode("/t/c", 70, StorageCategory::logs)},
               1000);
    // Logs have 50 + 70 = 120 and caches 100, so logs come first although no single log file is
    // the biggest. The 1000 loose bytes have no category of their own and would lead the legend if
    // they were counted.
    const auto legend = ui::StorageText::legend(ui::StorageText::Sorted(*node));
    ASSERT_EQ(legend.size(), 2u);
    EXPECT_EQ(legend[0].category, StorageCategory::logs);
    EXPECT_EQ(legend[0].sum, 120);
    EXPECT_EQ(legend[0].help, std::string(explanation(StorageCategory::logs)));
    EXPECT_EQ(ui::StorageText::listTitle(*node), "Inside t \u00B7 3 items, biggest first");
    // folder() was given a loose size but no count, hence "0 smaller items". The row depends on
    // there being loose bytes, so it appears here, and not for the folder without any at the end
    // of the test.
    EXPECT_EQ(ui::StorageText::loose(*node)->label, "0 smaller items");
    for (auto [count, label] :
         {std::pair<int64_t, const char*>{1, "1 smaller item"}, {2, "2 smaller items"}}) {
        node->looseCount = count;
        EXPECT_EQ(ui::StorageText::loose(*node)->label, label);
    }
    EXPECT_FALSE(ui::StorageText::loose(*folder("/u", StorageCategory::other, {})));
}

// The two files of 10 bytes have to come out in the order they were added. Both the bar and the
// list rely on that: if ties could swap, a segment and its row would no longer be in the same
// place.
TEST(StorageText, EqualSizesKeepTheirOrderInTheBarAndTheList) {
    auto node = folder("/t", StorageCategory::other,
                       {fileNode("/t/first", 10), fileNode("/t/second", 10), fileNode("/t/big", 20)});
    auto f = ui::StorageText::Folder::of(node);
    ASSERT_EQ(f.sorted.size(), 3u);
    EXPECT_EQ(f.sorted[1]->name, "first");
    // The same order as the scan tree's own sort, for sizes in every byte and equal ones among them.
    auto many = withChildren(0);
    // Every third file has 4096 bytes, which gives 1'667 equal sizes scattered among the others.
    // The remaining sizes spread from 0 up into the trillions, so high and low bytes both take
    // part in the comparison. The products stay near 1.3e13 at most, far inside int64_t.
    std::vector<ScanNode::Ptr> children;
    for (int64_t i = 0; i < 5000; ++i)
        children.push_back(fileNode("/t/m" + std::to_string(i),
                                    i % 3 == 0 ? 4096 : (i * 2654435761) % 9'000'000'000'000 / (1 + i % 7)));
    many->setChildren(children);
    const auto expected = many->sortedChildren();
    const ui::StorageText::Sorted sorted(*many);
    ASSERT_EQ(sorted.size(), expected.size());
    // Compares the node pointers, not the sizes. Two files of 4096 bytes look alike by size, so
    // only their identity shows that ties kept their order.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(sorted[i], expected[i]) << i;
    EXPECT_EQ(f.segments[2].label, "second");
    EXPECT_EQ(f.largest, 20);
}

// A "SAFE" or "REVIEW" badge stands only where the findings offer the item: the X server's socket
// folder in /tmp and a mount point match a temporary-files rule, yet nothing would remove them.
TEST(StorageText, NoSafetyBadgeWhereNothingIsOffered) {
    const auto now = std::chrono::system_clock::now();
    // Both children of /tmp match the same rule; only the finding made below sets them apart,
    // since it names build-42 and not the socket folder. The third folder has a rule of the keep
    // kind, to show that such a badge does not depend on findings.
    auto sockets = folder("/tmp/.X11-unix", StorageCategory::temporary, {}, 10, 1, "tmp");
    auto build = folder("/tmp/build-42", StorageCategory::temporary, {}, 60'000'000, 3, "tmp");
    auto kept = folder("/home/alex/.cache/x", StorageCategory::caches, {}, 10, 1, "var-folders-cache");
    auto tmp = folder("/tmp", StorageCategory::temporary, {sockets, build}, 0, 0, "tmp-root");
    ASSERT_TRUE(sockets->rule);
    // Establishes that the socket folder has a rule with a review level. Without this, a missing
    // badge further down could simply mean that no rule matched.
    ASSERT_EQ(sockets->rule->safety, SafetyLevel::review);
    Finding temporary;
    temporary.id = "tmp";
    FindingItem item;
    item.id = item.title = "build-42";
    item.path = "/tmp/build-42";
    temporary.items = {item};
    const std::vector<Finding> findings{temporary};
    // With the list of findings the folder knows which children are offered. Leaving the list out
    // is not the same as passing an empty one: without it every child counts as offered, as the
    // last check of this group shows.
    const auto f = ui::StorageText::Folder::of(tmp, &findings);
    EXPECT_FALSE(f.isOffered(*sockets));
    EXPECT_TRUE(f.isOffered(*build));
    EXPECT_TRUE(ui::StorageText::Folder::of(tmp).isOffered(*sockets)) << "without findings nothing is judged";

    struct Case {
        ScanNode::Ptr node;
        bool offered;
        std::optional<std::string> badge;
    };
    CleanupQueue queue;
    EXPECT_FALSE(ui::InspectorText::node(*sockets, &findings, queue, {}, now).showsBadge);
    EXPECT_TRUE(ui::InspectorText::node(*build, &findings, queue, {}, now).showsBadge);
    EXPECT_TRUE(ui::InspectorText::node(*kept, &findings, queue, {}, now).showsBadge);
    // The row gets the decision as a flag. For a review rule the flag decides whether the badge is
    // there, while KEEP shows with either value, because it warns and does not offer anything.
    for (const Case& c : {Case{sockets, false, std::nullopt}, Case{build, true, "REVIEW"},
                          Case{kept, false, "KEEP"}, Case{kept, true, "KEEP"}}) {
        SCOPED_TRACE(c.node->path);
        const auto row = ui::StorageText::row(*c.node, 100, 10, now, c.offered);
        EXPECT_EQ(row.badge, c.badge);
        // The title of the rule stays as the subtitle even when the badge is gone, so the reader
        // still learns what the folder is.
        EXPECT_EQ(row.subtitle, KnowledgeRule::render(c.node->rule->title, *c.node, std::nullopt));
    }
}

// The arguments after the node are the size of the folder on show, from which the share is taken,
// and the size of its largest child, from which the length of the bar is taken. The offered flag
// is left at its default here, which lets the badges through.
TEST(StorageText, RowBadgeSubtitleAndAgeForEachRuleKind) {
    const auto now = std::chrono::system_clock::now();
    // Nodes keep their modification time as seconds in a double, so the clock is brought to the
    // same unit. All ages below are then written as distances from this one moment.
    const double nowSeconds =
        double(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    auto parent = folder("/home/alex/.cache", StorageCategory::caches, {});
    struct Case {
        const char* rule;
        const char* badge;
        ui::Color ui::ThemeColors::*tint;
    };
    for (const Case c : {Case{"pip-cache", "SAFE", &ui::ThemeColors::success},
                         Case{"xcode-archives", "REVIEW", &ui::ThemeColors::warning},
                         Case{"var-folders-cache", "KEEP", &ui::ThemeColors::inkFaint}}) {
        auto node = folder("/home/alex/.cache/x", StorageCategory::caches, {}, 10, 1, c.rule);
        parent->setChildren({node});
        const auto row = ui::StorageText::row(*node, 100, 10, now);
        EXPECT_EQ(row.badge, c.badge) << c.rule;
        EXPECT_EQ(row.badgeTint, c.tint) << c.rule;
        EXPECT_EQ(row.subtitle, KnowledgeRule::render(node->rule->title, *node, std::nullopt));
        EXPECT_EQ(row.help, row.subtitle + ". Click for details.");
        EXPECT_TRUE(row.ruleSymbol);
    }
    // A container rule draws as if there were none.
    auto container = folder("/home/alex/.cache", StorageCategory::caches,
                            {fileNode("/home/alex/.cache/f", 5)}, 0, 0, "caches-root");
    // Set by hand over the count that folder() worked out, so that the subtitle has a number with
    // a thousands separator in it. The age of 30 seconds lies in the range that reads "just now".
    container->fileCount = 1234;
    container->newestModified = nowSeconds - 30;
    auto row = ui::StorageText::row(*container, 0, 5, now);
    EXPECT_FALSE(row.badge);
    EXPECT_FALSE(row.ruleSymbol);
    EXPECT_EQ(row.subtitle, Fmt::count(1234) + " files \u00B7 changed just now");
    EXPECT_EQ(row.help, "Click for details");
    EXPECT_EQ(row.share, "0%"); // the folder on show has size 0
    // The bar compares with the largest child, 5 of 5, and not with the folder on show. It is full
    // here while the share is "0%", and the zero size of the parent leads to no division.
    EXPECT_EQ(row.barFraction, 1.0);
    EXPECT_TRUE(row.hasChildren);
    EXPECT_EQ(row.openHelp, "Go inside .cache");

    auto plain = fileNode("/home/alex/a.iso", 0);
    EXPECT_EQ(ui::StorageText::row(*plain, 100, 1, now).subtitle, "File");
    EXPECT_EQ(ui::StorageText::row(*plain, 100, 1, now).size, "0 KB");
    // Two hours ahead of now. A time in the future has no sensible age, so a dash takes its place,
    // while a node with no time at all drops the whole "changed" part.
    plain->newestModified = nowSeconds + 7200;
    EXPECT_EQ(ui::StorageText::row(*plain, 100, 1, now).subtitle, "File \u00B7 changed \u2014");
    plain->newestModified = nowSeconds - 3 * 86400;
    EXPECT_EQ(ui::StorageText::row(*plain, 100, 1, now).subtitle,
              "File \u00B7 changed " + Fmt::ago(*ui::StorageText::dateOf(nowSeconds - 3 * 86400), now));
    plain->unreadable = true;
    EXPECT_TRUE(ui::StorageText::row(*plain, 100, 1, now).lock);
}

// What a damaged or odd saved scan can hold: sizes whose sum is past the largest, times the clock
// cannot hold (a file system can keep a time past 2262), a name that is not UTF-8.
TEST(StorageText, SumsStopAtTheLargestTimesPastTheClockReadAsNoneNamesShowAsText) {
    const auto now = std::chrono::system_clock::now();
    // Created empty and filled afterwards on purpose: folder() would add INT64_MAX twice, and
    // signed overflow is undefined behaviour. The size is then set by hand to the largest value,
    // which is also where Sorted's own total has to stop.
    auto huge = folder("/home/alex/big", StorageCategory::userFiles, {});
    huge->setChildren({fileNode("/home/alex/big/a", INT64_MAX), fileNode("/home/alex/big/b", INT64_MAX)});
    huge->size = INT64_MAX;
    const ui::StorageText::Sorted sorted(*huge);
    EXPECT_EQ(sorted.total(), INT64_MAX);
    for (const auto& segment : ui::StorageText::segments(*huge, sorted))
        EXPECT_GE(segment.value, 0) << segment.label;

    auto late = fileNode("/home/alex/late.iso", 1);
    // A clock that counts nanoseconds in 64 bits ends near 9.22e9 seconds, so 1e10 is already
    // outside. 1e300 and infinity do not fit any integer, and converting them would be undefined,
    // so the range has to be checked on the double before the conversion.
    for (double seconds : {10'000'000'000.0 /* 2286 */, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(seconds);
        EXPECT_FALSE(ui::StorageText::dateOf(seconds));
        late->newestModified = seconds;
        EXPECT_EQ(ui::StorageText::row(*late, 1, 1, now).subtitle, "File");
    }

    // 0xff and 0xfe never occur in valid UTF-8. Each of the two bytes becomes one replacement
    // character in the row's text, while the node's name keeps the bytes: a cleaned-up name would
    // no longer match the file on disk.
    auto odd = fileNode(std::string("/home/alex/bad\xff\xfe name"), 1);
    const auto row = ui::StorageText::row(*odd, 1, 1, now);
    EXPECT_EQ(odd->name, "bad\xff\xfe name"); // the bytes stay for Reveal and the Trash
    EXPECT_EQ(row.name, "bad\uFFFD\uFFFD name");
}

// Open needs children, so the leaf goes without it. The last entry depends on the keep list: the
// folder itself on the list gives "offer again", a kept parent gives neither entry, since the
// decision belongs to the parent, and anything else gives "never offer".
TEST(StorageText, MenuEntriesFollowTheKeepList) {
    auto leaf = folder("/home/alex/Videos", StorageCategory::userFiles, {});
    auto full = folder("/home/alex/Videos", StorageCategory::userFiles, {fileNode("/home/alex/Videos/a", 1)});
    EXPECT_EQ(ui::StorageText::menu(*full, {}),
              (std::vector<MenuEntry>{MenuEntry::open, MenuEntry::reveal, MenuEntry::copyPath,
                                      MenuEntry::neverOffer}));
    EXPECT_EQ(ui::StorageText::menu(*leaf, {"/home/alex/Videos"}),
              (std::vector<MenuEntry>{MenuEntry::reveal, MenuEntry::copyPath, MenuEntry::offerAgain}));
    EXPECT_EQ(ui::StorageText::menu(*leaf, {"/home/alex"}),
              (std::vector<MenuEntry>{MenuEntry::reveal, MenuEntry::copyPath}));
    // "/home/alex/Vid" is a prefix of the text but not a parent folder. The comparison has to work
    // on whole path components, or keeping one folder would silently cover its neighbours with a
    // longer name.
    EXPECT_EQ(ui::StorageText::menu(*leaf, {"/home/alex/Vid"}).back(), MenuEntry::neverOffer);
    EXPECT_EQ(ui::StorageText::menuTitle(MenuEntry::reveal), "Show in File Manager");
}

// MARK: the details column's texts

TEST(InspectorText, AFileAFolderBelowItsRuleOwnerAndAContainer) {
    const auto now = std::chrono::system_clock::now();
    CleanupQueue queue;
    // The chain is file, http, pip, .cache, with rules on the last two only. The http folder
    // therefore has to take its texts from pip, the nearest ancestor with a rule, and not from the
    // general rule further up.
    auto cacheFile = fileNode("/home/alex/.cache/pip/http/a.bin", 0, StorageCategory::caches);
    auto http = folder("/home/alex/.cache/pip/http", StorageCategory::caches, {cacheFile});
    auto pip = folder("/home/alex/.cache/pip", StorageCategory::caches, {http}, 0, 0, "pip-cache");
    pip->ownerName = "pip";
    pip->ownerInstalled = false;
    auto installer = fileNode("/home/alex/.cache/ostrilan_0.2.0_amd64.deb", 4096, StorageCategory::caches);
    auto cache = folder("/home/alex/.cache", StorageCategory::caches, {pip, installer}, 0, 0, "caches-root");

    // The second argument is the list of findings, null here, so nothing can be reviewed or kept.
    // A file has no box for an explanation either. The details are read by position: size first,
    // last change third.
    auto f = ui::InspectorText::node(*cacheFile, nullptr, queue, {}, now);
    EXPECT_FALSE(f.explainBox);
    EXPECT_EQ(f.review, ui::InspectorText::Node::Review::none);
    EXPECT_EQ(f.keep, ui::InspectorText::Node::Keep::none);
    EXPECT_EQ(f.details[0], (std::pair<std::string, std::string>{"Size", "0 KB"}));
    EXPECT_EQ(f.details[2], (std::pair<std::string, std::string>{"Last changed", "\u2014"}));

    // Subtitle, badge and owner all come from pip, and "Part of" names the folder they were taken
    // from, so the reader can see that the judgement is about the parent.
    auto below = ui::InspectorText::node(*http, nullptr, queue, {}, now);
    EXPECT_TRUE(below.explainBox);
    EXPECT_EQ(below.subtitle, KnowledgeRule::render(pip->rule->title, *pip, pip->ownerName));
    EXPECT_TRUE(below.tileSymbol);
    EXPECT_EQ(below.partOf, "Part of \u201Cpip\u201D (/home/alex/.cache/pip).");
    EXPECT_EQ(below.badge, SafetyLevel::safe);
    EXPECT_EQ(below.caption, "Safe to remove");
    EXPECT_EQ(below.details[4], (std::pair<std::string, std::string>{"Belongs to", "pip (not installed)"}));

    // A container rule says little about what is inside, so the subtitle is the category's title
    // and there is no rule symbol, as in the rows. The badge stays on keep: removing the whole
    // folder is not on offer.
    auto general = ui::InspectorText::node(*cache, nullptr, queue, {}, now);
    EXPECT_FALSE(general.tileSymbol);
    EXPECT_EQ(general.subtitle, std::string(title(StorageCategory::caches)));
    EXPECT_EQ(general.badge, SafetyLevel::keep);
    EXPECT_EQ(general.caption, "A general folder; look inside for specifics.");
    EXPECT_FALSE(general.partOf);
    // A file in the general folder is no folder to look inside.
    auto inGeneral = ui::InspectorText::node(*installer, nullptr, queue, {}, now);
    EXPECT_EQ(inGeneral.badge, SafetyLevel::keep);
    EXPECT_EQ(inGeneral.caption, "A file in a general folder; check what it is before removing it.");

    auto unknown =
        ui::InspectorText::node(*folder("/srv/x", StorageCategory::other, {}), nullptr, queue, {}, now);
    EXPECT_FALSE(unknown.recognised);
    EXPECT_EQ(unknown.explanation, ui::InspectorText::unknownFolder);
    cache->unreadableCount = 1;
    auto locked = ui::InspectorText::node(*cache, nullptr, queue, {}, now);
    EXPECT_EQ(locked.details.back(), (std::pair<std::string, std::string>{"Unreadable", "1 folders"}));
}

TEST(InspectorText, AFindingsReviewButtonAndTheKeepControl) {
    StagedStorage staged;
    auto home = staged.scanned();
    AppModel& model = *staged.model;
    // Looked up by path in the model's outcome, so this is the node the widgets would show. The
    // raw pointer check after it stops the test before the lambda dereferences it.
    const ScanNode::Ptr pip = model.outcome()->root->find(home.pip);
    ASSERT_TRUE(pip);
    const auto now = std::chrono::system_clock::now();
    // Builds the texts afresh on every call from the model's present findings, queue and keep
    // list. Each step below can therefore change the model and look again, without anything being
    // carried over from the call before.
    auto shown = [&] {
        return ui::InspectorText::node(*pip, &model.outcome()->findings, model.cleanup(), model.keptPaths(),
                                       now);
    };
    EXPECT_EQ(shown().review, ui::InspectorText::Node::Review::add);
    EXPECT_EQ(shown().keep, ui::InspectorText::Node::Keep::neverOffer);
    EXPECT_EQ(shown().notes, std::vector<std::string>{"Last used 3 weeks ago"});

    ui::NodeInspector::addToReview(model, *pip);
    EXPECT_EQ(model.toast(), "Added \u201Cpip download cache\u201D to Review.");
    EXPECT_EQ(shown().review, ui::InspectorText::Node::Review::queued);
    EXPECT_EQ(model.cleanup().items().size(), 1u);

    // Kept: the notice with "Offer again", no Review; below the kept folder, the notice alone.
    model.keep(home.pip);
    // Keeping a folder also takes it out of the Review queue: the item added a moment ago is gone.
    // If it stayed, a folder marked as never to be offered could still be removed with the rest.
    EXPECT_EQ(shown().keep, ui::InspectorText::Node::Keep::keptHere);
    EXPECT_EQ(shown().review, ui::InspectorText::Node::Review::none);
    EXPECT_TRUE(model.cleanup().items().empty());
    // A new node below the kept folder. It is covered by the keep list but has no entry of its
    // own, so it gets the plain notice without a way to undo it; that has to be done on the
    // parent.
    auto inside = ScanNode::make(home.pip + "/wheels", "wheels", true);
    pip->addChild(inside);
    EXPECT_EQ(
        ui::InspectorText::node(*inside, &model.outcome()->findings, model.cleanup(), model.keptPaths(), now)
            .keep,
        ui::InspectorText::Node::Keep::kept);
    model.offerAgain(home.pip);
    EXPECT_EQ(shown().keep, ui::InspectorText::Node::Keep::none); // the finding comes back with the next scan
}

TEST(InspectorText, TheColumnFollowsTheSectionAndItsSelection) {
    StagedStorage staged;
    auto home = staged.scanned();
    AppModel& model = *staged.model;
    model.setSection(AppSection::storage);
    EXPECT_EQ(ui::InspectorText::column(model).content, ui::InspectorText::Content::placeholder);
    EXPECT_EQ(ui::InspectorText::column(model).placeholder,
              "Select a folder to see what it is and whether it's safe to remove.");
    model.setSelectedNode(model.outcome()->root->find(home.pip));
    EXPECT_EQ(ui::InspectorText::column(model).content, ui::InspectorText::Content::node);
    // On the apps section a stale selection names no app: the app placeholder, whatever the folder.
    model.setSection(AppSection::apps);
    // The node chosen on the storage section is still selected at this point. The column has to go
    // by the section first, or it would show the folder beside the list of apps.
    model.apps().setSelectedID(std::string("/gone.AppImage"));
    EXPECT_EQ(ui::InspectorText::column(model).content, ui::InspectorText::Content::placeholder);
    EXPECT_EQ(ui::InspectorText::column(model).placeholder,
              "Select an app to see its data and when you last used it.");
    // The list has to be there before the selection is made, because the column looks the id up
    // among the known apps. An app's id is its path, so a second krita() for the same home yields
    // the same one.
    staged.listApps({krita(home.root)});
    model.apps().setSelectedID(krita(home.root).path);
    EXPECT_EQ(ui::InspectorText::column(model).content, ui::InspectorText::Content::app);
}

// Works on the text functions alone, without a model: the app, the chosen paths and the flags are
// all passed in. The details are checked by position, with data third, total fourth and the source
// fifth.
TEST(AppInspectorText, FactsRowsTotalsAndTheUninstallButton) {
    const auto now = std::chrono::system_clock::now();
    InstalledApp app = krita("/home/alex");
    const std::set<std::string> chosen = {"/home/alex/.local/share/krita", "/usr/share/krita"};
    auto shown = ui::AppInspectorText::app(app, chosen, false, false, now);
    EXPECT_EQ(shown.details[0], (std::pair<std::string, std::string>{"Version", "5.2.6"}));
    // The data figure is the sum of the four related items, 341 MB and 20'000 bytes. Adding the
    // 310 MB of the app gives the total in the next line, 651 MB and 20'000 bytes.
    EXPECT_EQ(shown.details[2].second, Fmt::bytes(app.dataSize()));
    EXPECT_EQ(shown.details[3].second, Fmt::bytes(app.appSize + app.dataSize()));
    EXPECT_EQ(shown.details[4].second, "Downloaded");
    // An app's identifier here is its desktop entry's (or Flatpak's) id: "App ID", not a bundle's.
    app.bundleID = "org.kde.krita";
    EXPECT_EQ(ui::AppInspectorText::app(app, chosen, false, false, now).details.back(),
              (std::pair<std::string, std::string>{"App ID", "org.kde.krita"}));
    // The admin-only item never counts towards the button, even when its path is in the set.
    EXPECT_EQ(ui::AppInspectorText::uninstallTotal(app, chosen), 310 * MB + 51 * MB + 200 * MB);
    ASSERT_EQ(shown.related.size(), 4u);
    EXPECT_TRUE(shown.related[0].chosen);
    EXPECT_EQ(shown.related[0].ownership, "Belongs to this app");
    EXPECT_EQ(shown.related[0].ownershipTint, &ui::ThemeColors::inkDull);
    EXPECT_TRUE(shown.related[0].documentsWarning); // 51 MB of app data
    EXPECT_EQ(shown.related[2].ownership, "Probably this app's");
    EXPECT_EQ(shown.related[2].ownershipTint, &ui::ThemeColors::warning);
    EXPECT_FALSE(shown.related[3].enabled);
    // This item has medium confidence, which on its own would read "Probably this app's". Needing
    // an administrator takes precedence, because that decides whether it can be ticked at all.
    EXPECT_EQ(shown.related[3].ownership, "Needs an administrator");
    EXPECT_EQ(shown.related[3].ownershipTint, &ui::ThemeColors::warning);
    EXPECT_TRUE(shown.uninstallEnabled);
    EXPECT_EQ(shown.footnote, "Everything goes to the Trash, so you can put it back from History.");

    app.related[0].size = 50'000'000;
    EXPECT_FALSE(ui::AppInspectorText::app(app, {}, false, false, now).related[0].documentsWarning);
    app.related.clear();
    app.appSize = 0;
    // The third argument says that the app is running, and the footnote then asks to quit it. With
    // neither data nor a size of its own the button's title still names an amount, "0 KB".
    auto bare = ui::AppInspectorText::app(app, {}, true, false, now);
    EXPECT_TRUE(bare.noData);
    EXPECT_EQ(bare.uninstallTitle, "Uninstall: add 0 KB to Review");
    EXPECT_FALSE(bare.uninstallEnabled);
    EXPECT_EQ(bare.footnote, "Krita is running. Quit it first.");
    EXPECT_FALSE(ui::AppInspectorText::app(app, {}, false, true, now).uninstallEnabled);

    // The cases fix the grammar of the message: singular and plural for both counts, "and" between
    // two parts, commas with three. Zero related items are mentioned only when there is no menu
    // entry to name in their place.
    struct Toast {
        size_t related, entries;
        const char* text;
    };
    for (const Toast& t : {Toast{0, 0, "Added Krita and 0 related items to Review."},
                           Toast{1, 0, "Added Krita and 1 related item to Review."},
                           Toast{3, 0, "Added Krita and 3 related items to Review."},
                           Toast{0, 1, "Added Krita and its menu entry to Review."},
                           Toast{1, 1, "Added Krita, 1 related item and its menu entry to Review."},
                           Toast{2, 2, "Added Krita, 2 related items and its menu entries to Review."}})
        EXPECT_EQ(ui::AppInspectorText::uninstallToast("Krita", t.related, t.entries), t.text);
}

TEST(AppInspectorText, ItsDataCountsEveryRelatedItemAndTheToastNamesTheMenuEntry) {
    const auto now = std::chrono::system_clock::now();
    InstalledApp app = krita("/home/alex");
    // A hidden folder the list shows and the user may tick: low confidence.
    app.related.push_back(
        {"/home/alex/.krita", "Hidden folder", 60 * MB, RelatedItem::Confidence::low, false});
    // The items add up to 401 MB and 20'000 bytes. Nothing is ticked in the call below, so the
    // figure shows that the data row describes what the app has on disk, not what the user has
    // picked. With the app itself it is 711 MB and 20'000 bytes.
    const int64_t all = 51 * MB + 20'000 + 90 * MB + 200 * MB + 60 * MB;
    auto shown = ui::AppInspectorText::app(app, {}, false, false, now);
    EXPECT_EQ(shown.details[2], (std::pair<std::string, std::string>{"Its data", Fmt::bytes(all)}));
    EXPECT_EQ(shown.details[3], (std::pair<std::string, std::string>{"Total", Fmt::bytes(310 * MB + all)}));
    EXPECT_EQ(shown.related.size(), 5u);

    // One related item ticked; the AppImage's desktop entry goes with it by itself.
    app.launchers = {"/home/alex/.local/share/applications/krita.desktop"};
    // Three items result: the AppImage, the one settings file that was ticked, and the desktop
    // entry from the launchers. The message must not count the entry as a related item, since the
    // user never ticked it.
    const auto items = CleanupItem::uninstall(app, {"/home/alex/.config/kritarc"});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(ui::AppInspectorText::uninstallToast(app, items),
              "Added Krita, 1 related item and its menu entry to Review.");
}

// Follows one choice through all the parts: the model's default ticks, a change by the user, the
// amount on the button, and the items that end up in the queue.
TEST(AppInspector, TicksAndUninstallGoThroughTheAppsModelAndTheQueue) {
    StagedStorage staged;
    auto home = staged.scanned();
    AppModel& model = *staged.model;
    const InstalledApp app = krita(home.root);
    staged.listApps({app});
    ui::AppInspector inspector(model, app);
    // The apps model ticks the high-confidence items that need no administrator.
    EXPECT_TRUE(inspector.shown().related[0].chosen);
    EXPECT_TRUE(inspector.shown().related[1].chosen);
    EXPECT_FALSE(inspector.shown().related[2].chosen);
    // Unticks the settings file, so only the app data remains: 310 MB + 51 MB = 361 MB on the
    // button. settle() is needed before looking, because the inspector takes up the model's change
    // through events.
    model.apps().toggleRelated(app.related[1].path, app);
    settle();
    EXPECT_FALSE(inspector.shown().related[1].chosen);
    EXPECT_EQ(inspector.shown().uninstallTitle, "Uninstall: add " + Fmt::bytes(361 * MB) + " to Review");

    ui::AppInspector::uninstall(model, app);
    settle();
    ASSERT_EQ(model.cleanup().items().size(), 2u);
    // The app itself goes in first and its data after it. The id is built from the path, and once
    // the app is queued the button turns off, so it cannot be added a second time.
    EXPECT_EQ(model.cleanup().items()[0].id, "trash:" + app.path);
    EXPECT_EQ(model.cleanup().items()[1].title, "Krita: App data");
    EXPECT_EQ(model.toast(), "Added Krita and 1 related item to Review.");
    EXPECT_FALSE(inspector.shown().uninstallEnabled);
}

TEST(ExplainBox, FourStatesAndWhichModelTheNoteNames) {
    using State = ui::InspectorText::Explain::State;
    // The larger model is listed first, so picking the first entry would give the wrong name. The
    // smallest by size is qwen3.5:4b with 2'500 MB against 4'900 MB.
    const std::vector<OllamaModel> installed = {{"llama3.1:8b", 4'900 * MB, {}, {}, {}},
                                                {"qwen3.5:4b", 2'500 * MB, {}, {}, {}}};
    auto idle = ui::InspectorText::explain(std::nullopt, false, std::nullopt, installed, std::nullopt, true);
    EXPECT_EQ(idle.state, State::idle);
    EXPECT_EQ(idle.note,
              "Uses the smallest model in Ollama, qwen3.5:4b, and only sends file names and sizes to it. "
              "Nothing leaves this computer. Ostrilan checks there's enough free memory first.");
    EXPECT_EQ(
        ui::InspectorText::explainNote(installed, std::string("llama3.1:8b"), true),
        "Uses llama3.1:8b in Ollama and only sends file names and sizes to it. Nothing leaves this computer. "
        "Ostrilan checks there's enough free memory first.");
    // With no models known the sentence leaves the name out. The last argument decides whether it
    // may promise that nothing leaves the computer; with false that sentence is dropped.
    EXPECT_EQ(ui::InspectorText::explainNote({}, std::nullopt, false),
              "Uses the smallest model in Ollama and only sends file names and sizes to it. "
              "Ostrilan checks there's enough free memory first.");

    EXPECT_EQ(ui::InspectorText::explain(std::nullopt, true, std::nullopt, {}, {}, true).state,
              State::asking);

    // An answer wins over the asking flag, which is still set in this call. The verdict is
    // compared without regard to case: "YES" here and "No" below are both understood.
    AIExplanation answer{"Wheels pip downloaded.", "pip", "YES", "It downloads them again.", std::nullopt};
    auto answered = ui::InspectorText::explain(answer, true, std::nullopt, {}, {}, true);
    EXPECT_EQ(answered.state, State::answered);
    EXPECT_EQ(answered.pill, "AI: likely removable");
    EXPECT_EQ(answered.pillTint, &ui::ThemeColors::warning);
    EXPECT_EQ(answered.credit,
              "Answered by a local model on this computer. It's a hint, not a guarantee: check "
              "before removing anything.");
    // Anything but a clear yes or no counts as unsure, an empty verdict included. An unexpected
    // word from the model must never read as permission to remove something.
    for (const char* verdict : {"", "maybe", "unsure"}) {
        answer.safeToDelete = verdict;
        EXPECT_EQ(ui::InspectorText::explain(answer, false, std::nullopt, {}, {}, true).pill,
                  "AI isn't sure");
    }
    answer.safeToDelete = "No";
    answer.model = "qwen3.5:4b";
    auto no = ui::InspectorText::explain(answer, false, std::nullopt, {}, {}, true);
    EXPECT_EQ(no.pill, "AI: keep it");
    EXPECT_EQ(no.pillTint, &ui::ThemeColors::danger);
    // The first 25 characters end just after "on", enough to show that the model's name has taken
    // the place of "a local model".
    EXPECT_EQ(no.credit.substr(0, 25), "Answered by qwen3.5:4b on");

    auto refused = ui::InspectorText::explain(
        std::nullopt, false, std::string("Ollama isn't running. Open Ollama to use local AI."), {}, {}, true);
    EXPECT_EQ(refused.state, State::idle);
    EXPECT_EQ(refused.error, "Ollama isn't running. Open Ollama to use local AI.");
}

// MARK: the widgets on the model

TEST(StorageView, EmptyScanningAndTheBrowser) {
    // The view is made before there is a scan and is not made again, so the change from the empty
    // face to the browser has to come from the model's own signals.
    StagedStorage staged;
    AppModel& model = *staged.model;
    ui::StorageView view(model);
    EXPECT_EQ(view.face(), ui::StorageText::Face::empty);
    auto home = staged.scanned();
    settle();
    EXPECT_EQ(view.face(), ui::StorageText::Face::browser);
    ASSERT_TRUE(view.folder());
    EXPECT_EQ(view.folder()->node, model.outcome()->root);
    EXPECT_EQ(view.takeawayLabel()->accessibleName().toStdString(),
              Fmt::bytes(141 * GB) + " free of " + Fmt::bytes(512 * GB) + ".");
    // Seven children and the loose row, biggest first.
    EXPECT_EQ(view.list()->rows().rowCount(), 8);
    EXPECT_EQ(view.list()->rows().node(0)->name, "Videos");
    EXPECT_TRUE(view.list()->rows().isLoose(7));
    EXPECT_EQ(view.accessBanner(), nullptr);

    // One folder down, the heading has to change from the free space of the volume to the size of
    // the folder, although the volume is still known.
    model.drill(child(model.outcome()->root, ".cache"));
    settle();
    EXPECT_EQ(view.crumbs().crumbs.size(), 2u);
    // Tab goes back, root crumb, then the list, as laid out (the last crumb takes no focus).
    QWidget* bar = view.findChild<QWidget*>("breadcrumbs");
    ASSERT_NE(bar, nullptr);
    std::vector<QWidget*> focusable;
    // Only direct children, because the check is about the controls of the bar itself. Those
    // without a focus policy are left out, which leaves two at this depth: the back button and the
    // root's crumb.
    for (QWidget* w : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->focusPolicy() != Qt::NoFocus) focusable.push_back(w);
    ASSERT_EQ(focusable.size(), 2u);
    EXPECT_EQ(focusable[0]->nextInFocusChain(), focusable[1]);
    EXPECT_EQ(focusable[1]->nextInFocusChain(), view.list());
    EXPECT_EQ(view.folder()->node->name, ".cache");
    EXPECT_EQ(view.takeawayLabel()->accessibleName().toStdString(),
              ".cache holds " + Fmt::bytes(4'532 * MB) + ".");
    model.navigate(0);
    settle();
    EXPECT_EQ(view.folder()->node, model.outcome()->root);
}

TEST(FolderList, ClickSelectsDoubleClickOpensMenuCopiesAndKeeps) {
    StagedStorage staged;
    auto home = staged.scanned();
    AppModel& model = *staged.model;
    ui::StorageView view(model);
    view.resize(1000, 700);
    view.show();
    settle();
    ui::FolderListView& list = *view.list();
    // Finds a row by name on each call, since the row numbers change with every folder that is
    // opened. The loose row has no node and is passed over; -1 means that the name is not in the
    // list.
    auto rowOf = [&](const std::string& name) {
        for (int r = 0; r < list.rows().rowCount(); ++r)
            if (list.rows().node(r) && list.rows().node(r)->name == name) return r;
        return -1;
    };
    // Sends one mouse event and its release straight to the viewport, where an item view receives
    // them. Without a point it aims at the name, 60 pixels in from the left, away from the
    // controls on the right. A double click is sent alone, without the first press a real one
    // would have.
    auto press = [&](int row, QEvent::Type type, QPoint at = {}) {
        const QRect rect = list.visualRect(list.rows().index(row));
        const QPointF point = at.isNull() ? QPointF(rect.left() + 60, rect.center().y()) : QPointF(at);
        QMouseEvent down(type, point, list.viewport()->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &down);
        QMouseEvent up(QEvent::MouseButtonRelease, point, list.viewport()->mapToGlobal(point), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &up);
    };
    const int cache = rowOf(".cache");
    press(cache, QEvent::MouseButtonPress);
    EXPECT_EQ(model.selectedNode(), list.rows().node(cache));
    EXPECT_TRUE(list.showsActions(cache));
    // Opening a folder clears the selection, since the selected row belongs to the list that has
    // just been left.
    press(cache, QEvent::MouseButtonDblClick);
    settle();
    EXPECT_EQ(model.storageStack().size(), 1u);
    EXPECT_EQ(model.selectedNode(), nullptr);
    EXPECT_EQ(view.folder()->node->name, ".cache");

    // A folder without children: selected, but a double click stays here.
    const int pip = rowOf("pip");
    press(pip, QEvent::MouseButtonDblClick);
    settle();
    EXPECT_EQ(model.storageStack().size(), 1u);
    EXPECT_EQ(model.selectedNode()->path, home.pip);
    EXPECT_EQ(list.menuEntries(pip),
              (std::vector<MenuEntry>{MenuEntry::reveal, MenuEntry::copyPath, MenuEntry::neverOffer}));
    EXPECT_EQ(list.hitAt(QPoint(5, list.visualRect(list.rows().index(pip)).center().y())),
              ui::FolderListView::Hit::row);

    // Runs the entries directly instead of opening the menu, whose own event loop would hold up
    // the test. The node is read from the list again each time, as the menu would do.
    list.runMenuEntry(MenuEntry::copyPath, list.rows().node(pip));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), home.pip);
    EXPECT_EQ(model.toast(), "Copied the path.");
    list.runMenuEntry(MenuEntry::neverOffer, list.rows().node(pip));
    EXPECT_EQ(model.keptPaths(), std::vector<std::string>{home.pip});
    EXPECT_EQ(list.menuEntries(pip).back(), MenuEntry::offerAgain);
    list.runMenuEntry(MenuEntry::offerAgain, list.rows().node(pip));
    EXPECT_TRUE(model.keptPaths().empty());

    // The Open control of a hovered folder row goes inside; Backspace comes back.
    model.navigate(0);
    settle();
    const int videos = rowOf("Videos");
    // The row's controls belong to the hovered row, so hovering is set directly instead of moving
    // a pointer. The geometry is then asked where they are, so the test needs no coordinates of
    // its own.
    list.setHoveredRow(videos);
    const auto g = ui::StorageRowGeometry::of(QRectF(list.visualRect(list.rows().index(videos))), true);
    EXPECT_EQ(list.hitAt(g.open.center().toPoint()), ui::FolderListView::Hit::open);
    EXPECT_EQ(list.hitAt(g.reveal.center().toPoint()), ui::FolderListView::Hit::reveal);
    press(videos, QEvent::MouseButtonPress, g.open.center().toPoint());
    settle();
    EXPECT_EQ(view.folder()->node->name, "Videos");
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(&list, &back);
    settle();
    EXPECT_TRUE(model.storageStack().empty());
}

// The keyboard keeps its place: Return opens the current folder with its first row current, and
// Backspace comes back with the folder one came from current and selected again, so the Menu key
// and the arrows carry on from there; the same when the folder opened from assistive technology's
// "Open" action. Each row reads its name, size and share and offers "Open" where it has children; the
// bar and the legend read their parts.
TEST(FolderList, TheKeyboardKeepsItsPlaceAndRowsAreNamedWithTheirSizeAndOpenAction) {
    StagedStorage staged;
    auto home = staged.scanned();
    AppModel& model = *staged.model;
    // Two levels with a single file of 10 MB, added after the scan, so that a jump of two levels
    // can be tried further down. It is smaller than the other folders, so the rows above keep
    // their order.
    model.outcome()->root->addChild(
        folder("/t/deep", StorageCategory::other,
               {folder("/t/deep/inner", StorageCategory::other, {fileNode("/t/deep/inner/f", 10 * MB)})}));
    ui::StorageView view(model);
    view.resize(1000, 700);
    ASSERT_TRUE(uitest::activate(view));
    settle();
    ui::FolderListView& list = *view.list();
    // Row numbers are looked up again in each round, because every opened folder fills the same
    // list anew.
    auto rowOf = [&](const std::string& name) {
        for (int r = 0; r < list.rows().rowCount(); ++r)
            if (list.rows().node(r) && list.rows().node(r)->name == name) return r;
        return -1;
    };
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(access, nullptr);
    // Asked for again at each use. The rows behind these objects change with the folder on show,
    // so one kept from an earlier folder could describe a row that is gone.
    auto rowAccess = [&](int row) { return access->child(row); };
    list.setFocus(Qt::TabFocusReason);

    struct Way {
        const char* name;
        std::function<void(int row)> open;
    };
    // Two ways into the folder, tested with the same steps after it. An ASSERT inside the lambdas
    // leaves only the lambda; the check of the folder on show right after the call is what stops
    // the test.
    const Way ways[] = {
        {"Return",
         [&](int row) {
             list.setCurrentIndex(list.rows().index(row));
             uitest::pressKey(view, Qt::Key_Return);
         }},
        {"the Open action",
         [&](int row) {
             QAccessibleActionInterface* actions = rowAccess(row)->actionInterface();
             ASSERT_NE(actions, nullptr);
             actions->doAction("Open");
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const int cache = rowOf(".cache");
        ASSERT_GE(cache, 0);
        // The node is kept, not the row number, so that the check after coming back still holds if
        // the list was rebuilt in another order.
        const ScanNode::Ptr cacheNode = list.rows().node(cache);
        way.open(cache);
        settle();
        ASSERT_EQ(view.folder()->node, cacheNode);
        EXPECT_EQ(list.currentIndex().row(), 0) << "a row is current, so the Menu key has one";
        EXPECT_EQ(model.selectedNode(), nullptr);
        EXPECT_FALSE(list.menuEntries(list.currentIndex().row()).empty());
        uitest::pressKey(view, Qt::Key_Backspace);
        settle();
        ASSERT_TRUE(model.storageStack().empty());
        ASSERT_TRUE(list.currentIndex().isValid());
        EXPECT_EQ(list.rows().node(list.currentIndex().row()), cacheNode) << "the folder one came from";
        EXPECT_EQ(model.selectedNode(), cacheNode);
        EXPECT_TRUE(list.hasFocus());
        uitest::pressKey(view, Qt::Key_Down); // the arrows carry on from there
        EXPECT_EQ(list.currentIndex().row(), cache + 1);
    }
    // Two levels up at once, from the breadcrumbs: the child on the way is current.
    const ScanNode::Ptr deep = child(model.outcome()->root, "deep");
    ASSERT_TRUE(deep);
    // Drilling straight to the inner folder puts its parent on the stack as well, hence the size
    // of 2. Going back to the root then has to make "deep" current, the child on the way, because
    // "inner" is no row there.
    model.drill(deep->children.front());
    settle();
    ASSERT_EQ(model.storageStack().size(), 2u);
    model.navigate(0);
    settle();
    ASSERT_TRUE(list.currentIndex().isValid());
    EXPECT_EQ(list.rows().node(list.currentIndex().row()), deep);

    // The rows as assistive technologies read them.
    ASSERT_EQ(access->childCount(), list.rows().rowCount());
    for (const char* name : {".cache", "Videos"}) {
        const int row = rowOf(name);
        const auto& t = list.rows().text(row);
        QAccessibleInterface* item = rowAccess(row);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::Button);
        EXPECT_EQ(item->text(QAccessible::Name).toStdString(),
                  std::string(name) + ", " + t.size + ", " + t.share);
        EXPECT_EQ(item->text(QAccessible::Description).toStdString(), t.subtitle);
        EXPECT_EQ(item->actionInterface()->actionNames(),
                  (QStringList{QAccessibleActionInterface::pressAction(), "Open"}));
        EXPECT_EQ(access->indexOfChild(item), row);
    }
    // The loose row is the last one and stands for many small files. It has no node to select or
    // open, so it offers no action at all.
    const int loose = list.rows().rowCount() - 1;
    ASSERT_TRUE(list.rows().isLoose(loose));
    EXPECT_TRUE(rowAccess(loose)->actionInterface()->actionNames().isEmpty());
    // A file has no "Open"; its press selects it.
    model.drill(child(model.outcome()->root, "Videos"));
    settle();
    QAccessibleInterface* movie = rowAccess(rowOf("holiday-2024.mkv"));
    EXPECT_EQ(movie->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    movie->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.selectedNode()->name, "holiday-2024.mkv");

    // The composition bar and its legend read their parts.
    model.navigate(0);
    settle();
    auto* legend = view.findChild<ui::CompositionLegend*>();
    ASSERT_NE(legend, nullptr);
    // Only the first entry is looked for, title and size side by side. It is taken from the
    // folder's own legend, so the check follows the fixture's numbers.
    const QString legendText = QAccessible::queryAccessibleInterface(legend)->text(QAccessible::Description);
    EXPECT_TRUE(legendText.contains(QString::fromStdString(view.folder()->legend.front().title + " " +
                                                           view.folder()->legend.front().bytes)))
        << legendText.toStdString();
    auto* bar = view.findChild<ui::SegmentedBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Description).isEmpty());
}

// A row's texts reach the size bar while its hover controls are hidden, and give way to them when
// they show.
TEST(FolderList, RowTextsUseTheFreeSpaceUntilTheHoverControlsShow) {
    // A file has no Open control, so its texts have less to gain when the controls hide. Both
    // kinds must still win more than 30 pixels, and the bar must stay in place, or it would jump
    // as the pointer crosses the row.
    for (const bool hasChildren : {true, false}) {
        const QRectF row(0, 0, 620, ui::StorageRowGeometry::height);
        const auto shown = ui::StorageRowGeometry::of(row, hasChildren, true);
        const auto hidden = ui::StorageRowGeometry::of(row, hasChildren, false);
        EXPECT_LE(shown.text.right(), shown.reveal.left());
        EXPECT_DOUBLE_EQ(hidden.text.right(), hidden.bar.left() - 12);
        EXPECT_GT(hidden.text.width(), shown.text.width() + 30) << hasChildren;
        EXPECT_EQ(hidden.bar, shown.bar);
    }
}

// Only the rows on screen are worked out, however many children the folder has.
TEST(FolderList, OnlyVisibleRowsAreBuilt) {
    StagedStorage staged;
    auto home = staged.scanned();
    AppModel& model = *staged.model;
    // No loose files, so there are exactly as many rows as children. The folder is added to the
    // tree after the scan, which the fixture has already finished with at this point.
    auto big = withChildren(10'000);
    model.outcome()->root->addChild(big);
    uitest::ThemeScope theme("ostrilan", ui::Appearance::light);
    ui::StorageView view(model);
    view.resize(1000, 700);
    view.show();
    model.drill(big);
    settle();
    renderSettled(view, QSize(1000, 700), "storage-ten-thousand",
                  ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().panel));
    EXPECT_EQ(model.selectedNode(), nullptr); // showing the list selects nothing
    ASSERT_EQ(view.list()->rows().rowCount(), 10'000);
    EXPECT_GT(view.list()->rows().rowsBuilt(), 0u);
    // A window 700 pixels high has room for a few dozen rows at most. The count after two renders
    // shows that scrolling cost depends on the window and not on the folder, and the empty
    // viewport shows that rows are painted, not made of widgets.
    EXPECT_LT(view.list()->rows().rowsBuilt(), 40u);
    EXPECT_TRUE(view.list()->viewport()->findChildren<QWidget*>().empty());
}

TEST(MainPanel, OneEscapeShortcutStopsTheScanWhereAStopButtonShows) {
    // A scan that runs until the test lets it end.
    auto gate = std::make_shared<std::promise<void>>();
    // A shared future may be copied, which a function stored in std::function needs. Each copy
    // waits for the same promise.
    std::shared_future<void> opened = gate->get_future().share();
    StagedStorage staged([opened](AppModel::Dependencies& d) {
        d.scanEngine = [opened](ScanProgress&, const AppIndex&,
                                const std::function<void(ScanEngine::Stage)>&) {
            // This engine does not look at the progress object, so Escape can only flag the scan,
            // not end it. The test can thus see the flag while the scan is still active. The null
            // outcome returned afterwards stands for a scan without a result.
            opened.wait();
            return std::shared_ptr<ScanOutcome>();
        };
    });
    // However the test ends, the scan's thread is let go.
    struct Release {
        std::shared_ptr<std::promise<void>> gate;
        // Setting a promise twice throws, which happens whenever the test has already opened the
        // gate itself. An exception that left a destructor would end the whole program, so it is
        // caught here. Being declared after the fixture, this object is destroyed before it, so
        // the thread is free when the model goes.
        ~Release() {
            try {
                gate->set_value();
            } catch (const std::future_error&) { // already let go
            }
        }
    } release{gate};
    AppModel& model = *staged.model;
    model.setSection(AppSection::storage);
    ui::OstrilanMainView window(model);
    settle();
    // Qt treats two enabled shortcuts with the same key in one window as ambiguous and activates
    // neither. Hence a single one for Escape, and the loop below makes sure that no button brings
    // its own.
    std::vector<QShortcut*> escapes;
    for (auto* shortcut : window.findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::Key_Escape)) escapes.push_back(shortcut);
    for (auto* button : window.findChildren<QAbstractButton*>())
        EXPECT_NE(button->shortcut(), QKeySequence(Qt::Key_Escape)) << button->text().toStdString();
    ASSERT_EQ(escapes.size(), 1u);
    // Emits the signal itself, so the test does not depend on which widget has the focus or
    // whether the window is active.
    emit escapes.front()->activated(); // nothing runs: nothing happens

    // Before the first scan the placeholder and the bar both offer Stop; Escape flags the scan.
    auto running = model.scan();
    settle();
    ASSERT_TRUE(model.activeScan());
    auto* storage = dynamic_cast<ui::StorageView*>(window.panel()->screen());
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->face(), ui::StorageText::Face::scanning);
    EXPECT_EQ(storage->placeholder()->shown().title, "Measuring folders");
    emit escapes.front()->activated();
    EXPECT_TRUE(model.activeScan()->isCancelled());
    // The order matters: the flag is read while the scan is held, then the gate opens, then the
    // test waits. Waiting first would never return, since the engine waits for the gate.
    gate->set_value();
    await(running);
    EXPECT_FALSE(model.isScanning());
}

// MARK: renders

// The sizes the window opens at: the least, a usual one and a wide one.
const QSize windowSizes[] = {QSize(1040, 680), QSize(1180, 760), QSize(1600, 1000)};

// Seven folders deep in a browser's profile, with long names, and an installer in the caches.
struct DeepPath {
    // The innermost folder, to be shown in the browser, and a file in the cache folder, to be
    // shown in the column. Both are added to the tree of a finished scan.
    ScanNode::Ptr deepest, installer;
    explicit DeepPath(const ScanNode::Ptr& root, const std::string& home) {
        std::string path = home;
        ScanNode::Ptr parent = root;
        // Seven levels are two more than the breadcrumbs show in full, so the row starts with an
        // ellipsis already. The long site name in sixth place puts it under further pressure at
        // the smallest window.
        for (const char* name : {".mozilla", "firefox", "bcd1234.default-release", "storage", "default",
                                 "https+++www.example-of-a-long-site-name.org", "idb"}) {
            path += std::string("/") + name;
            auto next = folder(path, StorageCategory::appData,
                               {fileNode(path + "/3647222921wleabcEoxlt-eengsairo.sqlite", 48 * MB,
                                         StorageCategory::appData)},
                               2 * MB, 3);
            parent->addChild(next);
            parent = next;
        }
        deepest = parent;
        installer = fileNode(home + "/.cache/ostrilan_0.2.0_amd64.deb", 36 * MB, StorageCategory::caches);
        // Relies on the realistic home, which has a .cache folder at the top; child() would return
        // null for any other tree.
        child(root, ".cache")->addChild(installer);
    }
};

// Storage deep in a long path with the column on a folder and on a file, and Apps with its
// inspector, light and dark at every size the window opens at: every text whole, or ending in an
// ellipsis, or wrapped; the crumbs in order, none running into the next.
TEST(StorageRender, TheDiskScreenDeepInALongPathAndTheAppsColumnAtEverySize) {
    // Two schemes, three sizes and three columns make 18 rounds. Each builds its own fixture and
    // window, so no selection or layout carries over from one to the next, and the trace names the
    // round that failed.
    for (ui::Appearance scheme : {ui::Appearance::dark, ui::Appearance::light})
        for (QSize size : windowSizes)
            for (const char* column : {"folder", "file", "app"}) {
                const std::string name = std::string("storage-") + column + "-" +
                                         (scheme == ui::Appearance::dark ? "dark" : "light") + "-" +
                                         std::to_string(size.width());
                SCOPED_TRACE(name);
                uitest::ThemeScope theme("ostrilan", scheme);
                StagedStorage staged;
                AppModel& model = *staged.model;
                model.setAppearance(scheme == ui::Appearance::dark ? AppearancePreference::dark
                                                                   : AppearancePreference::light);
                auto home = staged.scanned();
                const DeepPath deep(model.outcome()->root, home.root);
                if (std::string(column) == "app") {
                    staged.listApps({krita(home.root)});
                    model.setSection(AppSection::apps);
                    model.apps().setSelectedID(krita(home.root).path);
                } else {
                    model.setSection(AppSection::storage);
                    model.drill(deep.deepest);
                    // Selected after drilling, because opening a folder clears the selection. The
                    // selected node lies outside the folder on show, so the column and the browser
                    // display different places at once.
                    model.setSelectedNode(std::string(column) == "folder"
                                              ? child(model.outcome()->root, ".cache")
                                              : deep.installer);
                }
                ui::OstrilanMainView view(model);
                settle();
                const QImage image = renderSettled(view, size, name);
                EXPECT_FALSE(image.isNull());
                auto* inspector = view.panel()->findChild<ui::InspectorView*>();
                ASSERT_NE(inspector, nullptr);
                EXPECT_EQ(inspector->content(), std::string(column) == "app"
                                                    ? ui::InspectorText::Content::app
                                                    : ui::InspectorText::Content::node);
                // Captions wrap and values stand whole, at the least size too.
                EXPECT_EQ(uitest::cutTexts(view.panel()), std::vector<std::string>{});
                if (std::string(column) == "app") {
                    // The last use keeps its slot in every row, the figure this screen is about.
                    auto* apps = dynamic_cast<ui::AppsView*>(view.panel()->screen());
                    ASSERT_NE(apps, nullptr);
                    ASSERT_FALSE(apps->appRows().empty());
                    for (const auto* row : apps->appRows()) {
                        // Checked for every row: the column of last use must keep its fixed width
                        // even in the smallest window, where the name has to give way instead.
                        EXPECT_TRUE(row->usage()->isVisibleTo(row));
                        EXPECT_EQ(row->usage()->width(), ui::AppRowView::usageWidth);
                        // Side by side inside the row, none drawn over the next.
                        std::vector<QRect> parts;
                        for (auto* part : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                            if (part->isVisibleTo(row)) parts.push_back(part->geometry());
                        // Children are found in the order they were created, which need not be the
                        // order on screen. Sorted by their left edge, each one has only to be
                        // compared with its neighbour.
                        std::sort(parts.begin(), parts.end(),
                                  [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
                        ASSERT_FALSE(parts.empty());
                        EXPECT_GE(parts.front().left(), 0);
                        // QRect::right() is the last pixel inside, x + width - 1, so a part that
                        // reaches the edge of a row 400 wide ends at 399. For the same reason the
                        // next part must start strictly after the one before.
                        EXPECT_LE(parts.back().right(), row->width() - 1);
                        for (size_t i = 1; i < parts.size(); ++i)
                            EXPECT_GT(parts[i].left(), parts[i - 1].right()) << i;
                    }
                    continue;
                }
                // The root first and the folder on show last, each after the one before it.
                QWidget* bar = view.panel()->findChild<QWidget*>("breadcrumbs");
                ASSERT_NE(bar, nullptr);
                std::vector<QAbstractButton*> crumbs;
                // Hidden crumbs remain children of the bar and keep an old geometry, so they are
                // left out. isVisibleTo also works for a window that was rendered without being
                // shown.
                for (auto* crumb : bar->findChildren<QAbstractButton*>("crumb"))
                    if (crumb->isVisibleTo(bar)) crumbs.push_back(crumb);
                ASSERT_GE(crumbs.size(), 2u);
                EXPECT_EQ(crumbs.front()->accessibleName().toStdString(), VolumeInfo::startupVolumeName());
                EXPECT_EQ(crumbs.back()->accessibleName(), "idb");
                // Neighbours in this list are neighbours on screen, because the hidden ones are
                // already gone. The check covers both the order and the spacing, since a crumb in
                // the wrong place would start before the end of the one ahead of it.
                for (size_t i = 1; i < crumbs.size(); ++i)
                    EXPECT_GE(crumbs[i]->x(), crumbs[i - 1]->geometry().right()) << i;
                EXPECT_LE(crumbs.back()->geometry().right(), bar->width());
                // Each whole: the row gives up middle crumbs into "…" before any is cut.
                for (auto* crumb : crumbs)
                    EXPECT_FALSE(crumb->text().contains(QChar(0x2026))) << crumb->text().toStdString();
            }
}

// One view per scheme serves both pictures: it is drawn empty, then the scan fills the model and
// the same view is drawn again at the root. The home that scanned() returns can be dropped, since
// the model holds the outcome.
TEST(StorageRender, PlaceholderEmptyStateAndTheRootOfTheHome) {
    for (ui::Appearance scheme : {ui::Appearance::dark, ui::Appearance::light}) {
        const std::string suffix = scheme == ui::Appearance::dark ? "dark" : "light";
        uitest::ThemeScope theme("ostrilan", scheme);
        StagedStorage staged;
        AppModel& model = *staged.model;
        ui::StorageView view(model);
        // Resolved after the theme scope has taken effect, so the background belongs to the scheme
        // being drawn. The view is rendered outside its window and has no panel behind it to
        // supply that colour.
        const QColor panel = ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().panel);
        renderSettled(view, QSize(800, 560), "storage-empty-" + suffix, panel);
        staged.scanned();
        settle();
        renderSettled(view, QSize(800, 640), "storage-root-" + suffix, panel);
    }
}

} // namespace
} // namespace ostrilan::testing

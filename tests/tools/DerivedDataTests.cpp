/*
 * Checks how Xcode's build folders are found and then described to the user. derivedDataFolders()
 * lists the folders on disk, reads each one's workspace from its info.plist and looks up size and
 * date in a scan tree. derivedData() turns such a list into one finding, asking a callback whether
 * a project still exists and measuring ages against a given time. The tests of the second step
 * pass made-up folders and callbacks, so they depend on neither the disk nor the clock.
 */
#include <gtest/gtest.h>

#include "../foundation/BinaryPlist.h"
#include "ToolTestSupport.h"
#include "foundation/Fmt.h"
#include "platform/Paths.h"
#include "tools/DerivedData.h"

namespace ostrilan {
namespace {

using tooltest::testNow;
using Folder = Providers::DerivedDataFolder;

// The path goes into the XML unescaped, so it must not contain characters such as & or <. The
// LastAccessedDate is there to be ignored: the date expected later is the one in the tree.
std::string workspaceInfo(const std::string& workspace) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>LastAccessedDate</key><date>2024-05-01T10:00:00Z</date>
<key>WorkspacePath</key><string>)" +
           workspace + "</string></dict></plist>\n";
}

TEST(DerivedData, ThePathIsUnderTheHomeFolder) {
    EXPECT_EQ(Providers::derivedDataPath(), Paths::home() + "/Library/Developer/Xcode/DerivedData");
}

TEST(DerivedData, FoldersTakeTheirWorkspaceFromDiskAndTheirSizeFromTheTree) {
    tooltest::TempDir root;
    const std::string dd = root / "DerivedData";
    tooltest::writeFile(dd + "/MyApp-abcdefgh/info.plist", workspaceInfo("/Users/me/MyApp/MyApp.xcodeproj"));
    tooltest::writeFile(dd + "/Small-zzzz/info.plist", workspaceInfo("/Users/me/Small/Small.xcworkspace"));
    // A folder without an info.plist is still listed, but without a workspace.
    std::filesystem::create_directories(dd + "/ModuleCache.noindex");
    // The hidden folder and the stray file must be left out: six entries on disk give four
    // folders.
    std::filesystem::create_directories(dd + "/.hidden");
    tooltest::writeFile(dd + "/stray-file", "x");
    // A WorkspacePath that isn't text counts as absent. It must not cost the folder its place in
    // the list.
    tooltest::writeFile(
        dd + "/Wrong-type/info.plist",
        "<plist version=\"1.0\"><dict><key>WorkspacePath</key><integer>3</integer></dict></plist>");

    auto tree = tooltest::treeWith(tooltest::folder(dd));
    auto dataNode = tree->find(dd);
    // Just two of the four folders get a node. The others exist on disk alone, which shows that
    // the disk decides what is listed and the tree adds size and date.
    dataNode->addChild(tooltest::folder(dd + "/MyApp-abcdefgh", 2'000'000'000, 1'717'000'000));
    // A modification time of 0 stands for an unknown date and is expected back as no date, not as
    // 1970.
    dataNode->addChild(tooltest::folder(dd + "/ModuleCache.noindex", 300'000'000, 0));

    auto folders = Providers::derivedDataFolders(tree, dd);
    // Sorted by path so that the indexes below don't rely on the order in which the folders are
    // returned.
    std::sort(folders.begin(), folders.end(),
              [](const Folder& a, const Folder& b) { return a.path < b.path; });
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0], (Folder{dd + "/ModuleCache.noindex", std::nullopt, 300'000'000, std::nullopt}));
    EXPECT_EQ(folders[1], (Folder{dd + "/MyApp-abcdefgh", "/Users/me/MyApp/MyApp.xcodeproj", 2'000'000'000,
                                  tooltest::at(1'717'000'000)}));
    EXPECT_EQ(folders[2], (Folder{dd + "/Small-zzzz", "/Users/me/Small/Small.xcworkspace", 0, std::nullopt}))
        << "below the walk's size floor: no node, size 0";
    EXPECT_EQ(folders[3], (Folder{dd + "/Wrong-type", std::nullopt, 0, std::nullopt}));

    // A null tree is allowed: the folders are still found, with size 0.
    auto withoutTree = Providers::derivedDataFolders(nullptr, dd);
    EXPECT_EQ(withoutTree.size(), 4u);
    for (const auto& folder : withoutTree)
        EXPECT_EQ(folder.size, 0);
}

TEST(DerivedData, AnInfoFileWithTextHoldingNulStillLeavesItsFolder) {
    namespace tp = ostrilan::testplist;
    // The letter outside ASCII and the NUL in the middle make text that the reader must turn down
    // without throwing.
    const std::u16string nul = std::u16string(u"p\u00e4th") + u'\0' + u"x";
    tooltest::TempDir root;
    const std::string dd = root / "DerivedData";
    // An unreadable key must not spoil its neighbours: the WorkspacePath beside it is still found.
    // In the second folder the value itself is unreadable, so the workspace is missing but the
    // folder stays.
    tooltest::writeFile(
        dd + "/Nul-key/info.plist",
        tp::encode(tp::dictionary(
            {{nul, tp::text(u"x")}, {u"WorkspacePath", tp::text(u"/Users/me/A/A.xcodeproj")}})));
    tooltest::writeFile(dd + "/Nul-value/info.plist",
                        tp::encode(tp::dictionary({{u"WorkspacePath", tp::text(nul)}})));
    auto folders = Providers::derivedDataFolders(nullptr, dd);
    std::sort(folders.begin(), folders.end(),
              [](const Folder& a, const Folder& b) { return a.path < b.path; });
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].workspace, "/Users/me/A/A.xcodeproj");
    EXPECT_EQ(folders[1].workspace, std::nullopt);
}

TEST(DerivedData, AMissingFolderGivesNothing) {
    tooltest::TempDir root;
    EXPECT_TRUE(Providers::derivedDataFolders(nullptr, root / "missing").empty());
    std::filesystem::create_directories(root / "empty");
    EXPECT_TRUE(Providers::derivedDataFolders(nullptr, root / "empty").empty());
    // An empty list gives no finding at all, rather than a finding without items.
    EXPECT_FALSE(Providers::derivedData(
        {}, [](const std::string&) { return true; }, testNow));
}

TEST(DerivedData, ItemsForProjectsGoneProjectsAndSharedCaches) {
    const Date built = testNow - std::chrono::hours(24 * 2);
    // The sizes set the order of the items: 500, 300, then the two of 100, which are expected in
    // the order given here.
    std::vector<Folder> folders{
        {"/dd/My-App-hash1", "/Users/me/Code/My-App/My-App.xcodeproj", 100, built},
        {"/dd/Gone-hash2", "/Users/me/Old/Gone/Gone.xcworkspace", 500, std::nullopt},
        {"/dd/ModuleCache.noindex", std::nullopt, 300, std::nullopt},
        {"/dd/NoDash", "/Users/me/NoDash.xcodeproj", 100, std::nullopt},
    };
    // A project counts as gone when its path contains "/Old/", which is true of the second folder
    // alone.
    auto finding = Providers::derivedData(
        folders, [](const std::string& path) { return path.find("/Old/") == std::string::npos; }, testNow);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "xcode-deriveddata");
    EXPECT_EQ(finding->title, "Xcode build cache");
    EXPECT_EQ(finding->safety, SafetyLevel::safe);
    EXPECT_EQ(finding->quitApps, std::vector<std::string>{"Xcode"});
    ASSERT_EQ(finding->items.size(), 4u);

    const auto& gone = finding->items[0];
    EXPECT_EQ(gone.title, "Gone");
    // The note names the folder that held the workspace, without the workspace's own name.
    EXPECT_EQ(gone.notes,
              std::vector<std::string>{"The project it was built for is gone from /Users/me/Old/Gone."});
    // A missing project does not change the safety level; it just adds a note.
    EXPECT_EQ(gone.safety, SafetyLevel::safe);
    EXPECT_EQ(gone.path, "/dd/Gone-hash2");

    const auto& cache = finding->items[1];
    // A folder without a workspace is titled as a shared cache, with its ".noindex" ending
    // removed.
    EXPECT_EQ(cache.title, "Shared cache: ModuleCache");
    EXPECT_EQ(cache.detail, "Modules, symbols and indexes shared by every project");
    EXPECT_TRUE(cache.notes.empty());

    const auto& project = finding->items[2];
    EXPECT_EQ(project.title, "My-App") << "up to the last dash";
    EXPECT_EQ(project.detail, "/Users/me/Code/My-App/My-App.xcodeproj");
    // The age is formatted with the same Fmt::ago() and the same fixed time, so the test doesn't
    // depend on how ages are worded.
    EXPECT_EQ(project.notes, std::vector<std::string>{"Last built " + Fmt::ago(built, testNow) + "."});
    EXPECT_EQ(project.modified, built);

    // With no dash there is no suffix to cut, so the whole folder name is the title.
    EXPECT_EQ(finding->items[3].title, "NoDash");
    EXPECT_TRUE(finding->items[3].notes.empty()) << "no date, no last-built note";

    // The shared cache is not counted as a project: four items, but three projects.
    EXPECT_TRUE(finding->explanation.ends_with("so the only cost is a slower first build. 3 projects here, 1 "
                                               "of which no longer exists on this Mac."));
}

// One mix of folders and the words the explanation must end with. The ending is enough, since the
// counts come last.
struct ExplanationCase {
    int projects;
    int gone;
    int caches;
    const char* ending;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExplanationCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ExplanationCase& c, std::ostream* out) {
    *out << c.projects << " projects, " << c.gone << " gone, " << c.caches << " caches";
}

class DerivedDataExplanation : public testing::TestWithParam<ExplanationCase> {};

TEST_P(DerivedDataExplanation, CountsProjectsAndGoneOnes) {
    std::vector<Folder> folders;
    // The first `gone` projects get a path under /gone/ and the rest one under /here/. With 3
    // projects and 1 gone, that makes /gone/0, /here/1 and /here/2.
    for (int i = 0; i < GetParam().projects; ++i)
        folders.push_back({"/dd/P-" + std::to_string(i),
                           (i < GetParam().gone ? "/gone/" : "/here/") + std::to_string(i) + "/P.xcodeproj",
                           0, std::nullopt});
    // No workspace makes these shared caches, which must not change the project count.
    for (int i = 0; i < GetParam().caches; ++i)
        folders.push_back({"/dd/C" + std::to_string(i), std::nullopt, 0, {}});
    auto finding = Providers::derivedData(
        folders, [](const std::string& path) { return path.starts_with("/here/"); }, testNow);
    ASSERT_TRUE(finding);
    EXPECT_TRUE(finding->explanation.ends_with(GetParam().ending)) << finding->explanation;
}

// Each noun or verb follows its own count: "project" the number of projects, "exists" the number
// gone. The second part disappears when none is gone, and the whole count when there are caches
// alone.
INSTANTIATE_TEST_SUITE_P(
    Counts, DerivedDataExplanation,
    testing::Values(ExplanationCase{1, 0, 0, "slower first build. 1 project here."},
                    ExplanationCase{3, 1, 0, " 3 projects here, 1 of which no longer exists on this Mac."},
                    ExplanationCase{5, 2, 1, " 5 projects here, 2 of which no longer exist on this Mac."},
                    ExplanationCase{1, 1, 0, " 1 project here, 1 of which no longer exists on this Mac."},
                    ExplanationCase{0, 0, 2, "so the only cost is a slower first build."}));

} // namespace
} // namespace ostrilan

// The classifier on trees built in code, with an app index over fixture entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "ScanTestHelpers.h"
#include "TestHome.h"
#include "TreeBuilder.h"
#include "appindex/AppIndex.h"
#include "foundation/Fmt.h"
#include "platform/Paths.h"
#include "scan/Classifier.h"
#include "scan/KnowledgeBase.h"
#include "scan/KnowledgeRule.h"

using namespace ostrilan;
using ostrilan::testing::TreeBuilder;
namespace fs = std::filesystem;

namespace {

// Registration happens while globals are initialized, before main runs the tests. GoogleTest takes
// ownership of the environment, so nothing here deletes it, and the variable exists only to make
// the call happen.
[[maybe_unused]] auto* const classifierHomeEnvironment =
    ::testing::AddGlobalTestEnvironment(new ostrilan::testing::TestHomeEnvironment);

using scantest::MB;

using scantest::home;

// The last component is the key by which the classifier looks for the owning app, so name may be a
// bundle identifier, an app name or something no app matches.
std::string appSupport(const std::string& name) {
    return home() + "/Library/Application Support/" + name;
}

// "Code" in the last field is what ties the folder "Code" to Visual Studio Code. Tests below also
// depend on what is absent: com.vendor.gone and Whatever have no entry, so adding one would change
// their owners and groups.
AppIndex fixtureIndex() {
    return AppIndex(std::vector<AppIndex::Entry>{
        {"Editor", "com.example.editor", "/Applications/Editor.app", "Editor", std::nullopt},
        {"Visual Studio Code", "com.microsoft.VSCode", "/Applications/Visual Studio Code.app", "Electron",
         "Code"},
        {"Alpha", "com.alpha.app", "/Applications/Alpha.app", std::nullopt, std::nullopt},
        {"Zed", "dev.zed.Zed", "/Applications/Zed.app", std::nullopt, std::nullopt},
    });
}

// The root is kept beside the findings so that a test can also look up nodes and check the rule,
// category and owner set on them.
struct Classified {
    ScanNode::Ptr root;
    std::vector<Finding> findings;
};

// The order matters: the rules are refreshed before the classifier uses them, the tree is finished
// before it is walked, and walk labels the nodes before findings turns them into items. The
// category passed to walk is what a root without a matching rule gets.
Classified classify(TreeBuilder& tree, const AppIndex& index) {
    KnowledgeBase::refreshActiveRules();
    Classifier classifier(index);
    ScanNode::Ptr root = tree.finish();
    classifier.walk(*root, StorageCategory::other);
    return {root, classifier.findings(*root)};
}

// The pointer leads into the caller's vector, so the Classified result has to outlive it. Null
// means that no finding has this id, which many tests check for.
const Finding* findingWithID(const std::vector<Finding>& findings, const std::string& id) {
    for (const auto& finding : findings)
        if (finding.id == id) return &finding;
    return nullptr;
}

// Looks at the id and not at path, because kept items such as ~/.ssh have no path but still carry
// it as their id.
const FindingItem* itemAt(const std::vector<Finding>& findings, const std::string& path) {
    for (const auto& finding : findings)
        for (const auto& item : finding.items)
            if (item.id == path) return &item;
    return nullptr;
}

} // namespace

// MARK: First walk

TEST(ClassifierWalk, AnUnmatchedRootIsOther) {
    // With the root at /data not even the "root" rule applies, so this shows the fallback category
    // reaching every level unaided.
    AppIndex index = fixtureIndex();
    TreeBuilder tree("/data");
    auto below = tree.add("/data/unknown/deeper", 5);
    auto result = classify(tree, index);
    EXPECT_EQ(result.root->rule, nullptr);
    EXPECT_EQ(result.root->category, StorageCategory::other);
    EXPECT_EQ(below->category, StorageCategory::other);
}

TEST(ClassifierWalk, CategoriesFlowDownAndStopAtMatches) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree("/");
    auto unknown = tree.add("/data/unknown/deeper", 5);
    auto npm = tree.add(home() + "/.npm/_cacache", 60 * MB);
    auto inside = tree.add(home() + "/.npm/_cacache/content-v2", 10 * MB);
    auto optChild = tree.add("/opt/tool/lib", 3);
    auto result = classify(tree, index);

    // Asserted because the next line dereferences the rule; a failed expectation would let the
    // test run on into a null pointer.
    ASSERT_NE(result.root->rule, nullptr);
    EXPECT_EQ(result.root->rule->id, "root");
    EXPECT_EQ(result.root->category, StorageCategory::other);
    EXPECT_EQ(unknown->rule, nullptr);
    EXPECT_EQ(unknown->category, StorageCategory::other);

    // A match that is no container colours its subtree and names nothing below it.
    ASSERT_NE(npm->rule, nullptr);
    EXPECT_EQ(npm->rule->id, "npm-cache");
    EXPECT_EQ(npm->category, StorageCategory::caches);
    EXPECT_EQ(inside->rule, nullptr);
    EXPECT_EQ(inside->category, StorageCategory::caches);
    EXPECT_FALSE(inside->ownerName);

    // A container's children are matched on their own and inherit its category when unmatched.
    auto opt = result.root->find("/opt");
    ASSERT_TRUE(opt && opt->rule);
    EXPECT_EQ(opt->rule->id, "opt");
    // The rule "opt" matches /opt and, since that is a container, also its direct child /opt/tool.
    // One level further down, lib has no rule and just takes over the developer category.
    EXPECT_EQ(result.root->find("/opt/tool")->rule->id, "opt");
    EXPECT_EQ(optChild->rule, nullptr);
    EXPECT_EQ(optChild->category, StorageCategory::developer);

    // The home folder is a container of user files; ~/.npm is a hidden folder (appData).
    auto homeNode = result.root->find(home());
    ASSERT_TRUE(homeNode && homeNode->rule);
    EXPECT_EQ(homeNode->category, StorageCategory::userFiles);
    EXPECT_EQ(result.root->find(home() + "/.npm")->rule->id, "dotfolders");
}

TEST(ClassifierWalk, OwnersAreNamedThroughTheAppIndex) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree(home());
    // Sizes are large enough for findings here, but this test reads only the owner fields that the
    // walk leaves on the nodes.
    auto editor = tree.add(appSupport("com.example.editor"), 400 * MB);
    auto gone = tree.add(appSupport("com.vendor.gone"), 400 * MB);
    auto unknown = tree.add(appSupport("Whatever"), 400 * MB);
    auto uuid = tree.add(home() + "/Library/Containers/0C1E5D5A-2B3F-4A6E-9C7D-1234567890AB", 400 * MB);
    auto outside = tree.add(home() + "/.npm/_cacache", 60 * MB);
    classify(tree, index);

    // Installed has three states. An indexed app gives true. "com.vendor.gone" has the shape of a
    // bundle identifier but no entry, so it gives false and a name made from its last part,
    // "Gone". "Whatever" could be anything, so its state stays unknown. The difference decides
    // later whether a folder counts as a leftover.
    EXPECT_EQ(editor->ownerName, "Editor");
    EXPECT_EQ(editor->ownerInstalled, true);
    EXPECT_EQ(gone->ownerName, "Gone");
    EXPECT_EQ(gone->ownerInstalled, false);
    EXPECT_EQ(unknown->ownerName, "Whatever");
    EXPECT_EQ(unknown->ownerInstalled, std::nullopt);
    // The folder's display name is the UUID itself here, so the index's answer stands.
    EXPECT_EQ(uuid->ownerName, "Unidentified app");
    EXPECT_EQ(uuid->ownerInstalled, std::nullopt);
    EXPECT_FALSE(outside->ownerName);
}

TEST(ClassifierWalk, AUuidContainerTakesItsMetadataIdentifier) {
    const std::string folder = home() + "/Library/Containers/7D1E5D5A-2B3F-4A6E-9C7D-1234567890AB";
    // The metadata is read from the disk, so unlike the trees built in memory this test needs a
    // real folder and file below the test home.
    fs::create_directories(folder);
    std::ofstream(folder + "/.com.apple.containermanagerd.metadata.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>MCMMetadataIdentifier</key><string>com.example.editor</string></dict></plist>\n";
    AppIndex index = fixtureIndex();
    TreeBuilder tree(home());
    auto container = tree.add(folder, 400 * MB);
    auto result = classify(tree, index);
    EXPECT_EQ(container->ownerName, "Editor");
    EXPECT_EQ(container->ownerInstalled, true);
    const FindingItem* item = itemAt(result.findings, folder);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "Editor (sandboxed data)"); // the key has a bundle identifier's shape
    // Takes the container away again so that the files don't stay in the home that other tests
    // share.
    fs::remove_all(folder);
}

TEST(ClassifierTotals, LooseBytesOfFoldersAndSizesOfFiles) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree("/");
    // The numbers given for folders are their loose bytes, on top of what is added below them. So
    // "other" gets 7 + 100 = 107, and caches get 60 MB + 40 MB = 100 MB, without counting a file
    // again through its parent.
    tree.add("/data", 7);
    tree.add("/data/file.bin", 100, false);
    tree.add(home() + "/.npm/_cacache", 60 * MB);
    tree.add(home() + "/.npm/_cacache/big.bin", 40 * MB, false);
    tree.add(home() + "/notes", 11);
    auto result = classify(tree, index);
    auto totals = Classifier::categoryTotals(*result.root);
    EXPECT_EQ(totals[StorageCategory::other], 107);
    EXPECT_EQ(totals[StorageCategory::caches], 100 * MB);
    EXPECT_EQ(totals[StorageCategory::userFiles], 11);
    // count is used because operator[] would insert the missing category with a zero. A category
    // without bytes has no entry.
    EXPECT_EQ(totals.count(StorageCategory::apps), 0u);
    // Every byte belongs to one category, so the totals must add up to the root's size; a byte
    // counted twice or dropped shows here.
    int64_t sum = 0;
    for (auto [category, bytes] : totals)
        sum += bytes;
    EXPECT_EQ(sum, result.root->size);
}

// MARK: Items and findings

TEST(ClassifierFindings, MinimumSizeIsInclusive) {
    AppIndex index = fixtureIndex();
    struct Case {
        int64_t size;
        bool reported;
    };
    // The npm rule's minimum is 50 MB: exactly that is reported, one byte less isn't. Each size
    // gets a fresh tree, so no case sees the nodes of another.
    for (const Case& c : {Case{50 * MB, true}, Case{50 * MB - 1, false}, Case{80 * MB, true}}) {
        TreeBuilder tree(home());
        tree.add(home() + "/.npm/_cacache", c.size);
        auto result = classify(tree, index);
        EXPECT_EQ(findingWithID(result.findings, "npm-cache") != nullptr, c.reported) << c.size;
    }
}

// This system's installers in Downloads are offered by the installer rule's size: an AppImage there
// that the desktop starts as an installed app is that app, never its installer.
TEST(ClassifierFindings, LinuxInstallersInDownloadsAndAnInstalledAppImage) {
    // Both the entry's path and its program point to the file in Downloads. That match, not the
    // file's name or type, keeps it out of the installers, which is why Other-1.0.AppImage is
    // still listed.
    AppIndex::Entry krita{"Krita", "org.kde.krita", home() + "/Downloads/krita.AppImage", std::nullopt,
                          std::nullopt};
    krita.source = AppIndex::Entry::Source::appImage;
    krita.program = home() + "/Downloads/krita.AppImage";
    AppIndex index(std::vector<AppIndex::Entry>{krita});
    TreeBuilder tree(home());
    tree.add(home() + "/Downloads/tool_1.2_amd64.deb", 30 * MB, false);
    // One byte below the installer rule's 25 MB and therefore missing from the expected set, while
    // the flatpakref at exactly 25 MB is in it.
    tree.add(home() + "/Downloads/small.rpm", 25 * MB - 1, false);
    tree.add(home() + "/Downloads/org.gimp.GIMP.flatpakref", 25 * MB, false);
    tree.add(home() + "/Downloads/setup.run", 40 * MB, false);
    tree.add(home() + "/Downloads/krita.AppImage", 200 * MB, false);
    tree.add(home() + "/Downloads/Other-1.0.AppImage", 90 * MB, false);
    auto result = classify(tree, index);
    const Finding* installers = findingWithID(result.findings, "downloaded-installers");
    ASSERT_TRUE(installers);
    EXPECT_EQ(installers->safety, SafetyLevel::review);
    std::set<std::string> listed;
    // An item without a path would add an empty string and so fail the comparison instead of going
    // unnoticed. The set leaves the order of the items out of this test.
    for (const auto& item : installers->items)
        listed.insert(item.path.value_or(""));
    EXPECT_EQ(listed, (std::set<std::string>{home() + "/Downloads/tool_1.2_amd64.deb",
                                             home() + "/Downloads/org.gimp.GIMP.flatpakref",
                                             home() + "/Downloads/setup.run",
                                             home() + "/Downloads/Other-1.0.AppImage"}));
    const FindingItem* deb = itemAt(result.findings, home() + "/Downloads/tool_1.2_amd64.deb");
    ASSERT_TRUE(deb);
    EXPECT_EQ(deb->title, "Installer: tool_1.2_amd64.deb");
}

TEST(ClassifierFindings, AnItemCarriesTheNodesFacts) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree(home());
    // The last argument is the newest modification time in Unix seconds, which has to come back
    // unchanged in the item's modified field.
    tree.add(home() + "/.npm/_cacache", 60 * MB, true, 1'700'000'000);
    tree.add(home() + "/.gradle/caches", 70 * MB);
    auto result = classify(tree, index);

    const Finding* npm = findingWithID(result.findings, "npm-cache");
    ASSERT_TRUE(npm);
    EXPECT_EQ(npm->title, "npm download cache");
    EXPECT_EQ(npm->category, StorageCategory::caches);
    EXPECT_EQ(npm->safety, SafetyLevel::safe);
    EXPECT_EQ(npm->source, "Knowledge base");
    EXPECT_FALSE(npm->command);
    EXPECT_FALSE(npm->sizeOverride);
    ASSERT_EQ(npm->items.size(), 1u);
    const FindingItem& item = npm->items[0];
    EXPECT_EQ(item.id, home() + "/.npm/_cacache");
    EXPECT_EQ(item.path, home() + "/.npm/_cacache");
    // The detail shortens the home folder to "~", while id and path keep the full form.
    EXPECT_EQ(item.detail, "~/.npm/_cacache");
    EXPECT_EQ(item.size, 60 * MB);
    ASSERT_TRUE(item.modified);
    EXPECT_EQ(json::toUnixSeconds(*item.modified), 1'700'000'000);
    EXPECT_FALSE(item.command);
    EXPECT_TRUE(item.notes.empty());

    const FindingItem* gradle = itemAt(result.findings, home() + "/.gradle/caches");
    ASSERT_TRUE(gradle);
    EXPECT_FALSE(gradle->modified); // newestModified 0 means unknown
    EXPECT_EQ(findingWithID(result.findings, "gradle-caches")->quitApps,
              std::vector<std::string>{"Android Studio"});
}

TEST(ClassifierFindings, ProvidersAndApplicationsAreLabelledButNotListed) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree(home());
    auto models = tree.add(home() + "/.ollama/models", 1500 * MB);
    // These 600 MB are loose bytes beside the models, so ~/.ollama holds 2,100 MB in all. Its item
    // shows 2,100 - 1,500 = 600 MB.
    tree.add(home() + "/.ollama", 600 * MB);
    auto apps = tree.add(home() + "/Applications/Big.app", 900 * MB);
    auto result = classify(tree, index);

    ASSERT_TRUE(models->rule);
    EXPECT_EQ(models->rule->id, "ollama-models");
    EXPECT_EQ(models->category, StorageCategory::aiModels);
    // A provider's rule still labels the node, but findings makes no item from it; the same goes
    // for the applications rule below.
    EXPECT_FALSE(findingWithID(result.findings, "ollama-models"));
    ASSERT_TRUE(apps->rule);
    EXPECT_EQ(apps->rule->id, "applications");
    EXPECT_FALSE(findingWithID(result.findings, "applications"));

    // The provider's bytes still count as explained inside the hidden folder.
    const FindingItem* hidden = itemAt(result.findings, home() + "/.ollama");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->size, 600 * MB);
    EXPECT_EQ(hidden->notes,
              std::vector<std::string>{Fmt::bytes(1500 * MB) + " inside is listed separately."});
    EXPECT_EQ(hidden->safety, SafetyLevel::review);
    // The explained size is what is accounted for further down. Without it the hidden folder would
    // claim the models' bytes a second time.
    EXPECT_EQ(Classifier::explainedSize(*result.root->find(home() + "/.ollama")), 1500 * MB);
}

TEST(ClassifierFindings, ListContainersReportWhatTheirChildrenLeaveOver) {
    AppIndex index = fixtureIndex();
    const std::string app = appSupport("Helper");
    {
        // The folder totals 900 MB. Its Cache child is a finding of its own with 300 MB, so the
        // folder's item shows the remaining 600 MB and says in a note where the rest went.
        TreeBuilder tree(home());
        tree.add(app, 600 * MB);
        tree.add(app + "/Cache", 300 * MB);
        auto result = classify(tree, index);
        const FindingItem* outer = itemAt(result.findings, app);
        ASSERT_TRUE(outer);
        EXPECT_EQ(outer->size, 600 * MB);
        EXPECT_EQ(outer->safety, SafetyLevel::review);
        EXPECT_EQ(outer->notes, std::vector<std::string>{"300 MB inside is listed separately."});
        EXPECT_EQ(findingWithID(result.findings, "large-app-data")->items.size(), 1u);
        const Finding* web = findingWithID(result.findings, "electron-cache");
        ASSERT_TRUE(web);
        ASSERT_EQ(web->items.size(), 1u);
        EXPECT_EQ(web->items[0].size, 300 * MB);
        // An item's title names its app, but the finding can cover several apps, so it gets a
        // general title and its explanation says "the app".
        EXPECT_EQ(web->items[0].title, "Helper web cache");
        EXPECT_EQ(web->title, "App web caches");
        EXPECT_EQ(web->explanation, "Cached web content for the app. Rebuilt automatically.");
    }
    {
        // The total is 900 MB again, but only 200 MB remain after the cache, too little for an
        // item. The minimum applies to the remainder and not to the folder's whole size.
        TreeBuilder tree(home());
        tree.add(app, 200 * MB);
        tree.add(app + "/Cache", 700 * MB);
        auto result = classify(tree, index);
        EXPECT_FALSE(itemAt(result.findings, app));
        EXPECT_TRUE(itemAt(result.findings, app + "/Cache"));
    }
    {
        // Children that explain everything leave nothing: no item, whatever the folder's size.
        TreeBuilder tree(home());
        tree.add(app + "/Cache", 900 * MB);
        auto result = classify(tree, index);
        EXPECT_FALSE(itemAt(result.findings, app));
    }
}

// The three kinds of Library folder used here feed the same two findings. Only an owner known not
// to be installed leads to the leftovers; an unknown one, like Whatever, stays with the large app
// data.
TEST(ClassifierFindings, AppDataIsGroupedByWhetherItsOwnerIsInstalled) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree(home());
    tree.add(appSupport("com.example.editor"), 500 * MB);
    tree.add(appSupport("com.vendor.gone"), 400 * MB);
    tree.add(appSupport("Whatever"), 350 * MB);
    tree.add(home() + "/Library/Containers/com.apple.Safari", 320 * MB);
    tree.add(home() + "/Library/Group Containers/group.com.vendor.gone", 310 * MB);
    auto result = classify(tree, index);

    const Finding* large = findingWithID(result.findings, "large-app-data");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->title, "Large app data");
    EXPECT_EQ(large->category, StorageCategory::appData);
    EXPECT_EQ(large->explanation,
              "Big folders apps keep in your Library. Removing one resets that app, so only do it "
              "for apps you don't need anymore.");
    std::vector<std::string> largePaths;
    for (const auto& item : large->items)
        largePaths.push_back(item.id);
    EXPECT_EQ(largePaths, (std::vector<std::string>{appSupport("com.example.editor"), appSupport("Whatever"),
                                                    home() + "/Library/Containers/com.apple.Safari"}));
    // The quit list comes from installed owners with a bundle identifier.
    EXPECT_EQ(large->quitApps, (std::vector<std::string>{"Editor", "Safari"}));

    const FindingItem* editor = itemAt(result.findings, appSupport("com.example.editor"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title, "Editor data");
    EXPECT_EQ(editor->ownerName, "Editor");
    EXPECT_EQ(editor->ownerBundleID, "com.example.editor");
    EXPECT_EQ(editor->safety, SafetyLevel::review);
    EXPECT_TRUE(editor->path);

    // Apple's own app data is listed, but kept and without a path.
    const FindingItem* safari = itemAt(result.findings, home() + "/Library/Containers/com.apple.Safari");
    ASSERT_TRUE(safari);
    EXPECT_EQ(safari->safety, SafetyLevel::keep);
    EXPECT_FALSE(safari->path);

    const Finding* leftovers = findingWithID(result.findings, "leftovers");
    ASSERT_TRUE(leftovers);
    EXPECT_EQ(leftovers->title, "Leftovers from apps that aren't installed");
    EXPECT_EQ(leftovers->category, StorageCategory::appData);
    EXPECT_EQ(leftovers->explanation, "No installed app matches these folders. They're probably left over "
                                      "from apps you deleted, though some "
                                      "tools that aren't regular apps also store data like this.");
    // The count is asserted because the checks below index into the items. They come by size: the
    // 400 MB folder first, then the 310 MB one.
    ASSERT_EQ(leftovers->items.size(), 2u);
    EXPECT_EQ(leftovers->items[0].title, "Gone data");
    EXPECT_EQ(leftovers->items[0].notes, std::vector<std::string>{"No installed app matches \u201C"
                                                                  "com.vendor.gone"
                                                                  "\u201D."});
    // The note quotes the folder's own name, with the "group." in front, so that the user can find
    // it, while the title uses the derived app name.
    EXPECT_EQ(leftovers->items[1].notes, std::vector<std::string>{"No installed app matches \u201C"
                                                                  "group.com.vendor.gone"
                                                                  "\u201D."});
    // An identifier guessed from a folder's name isn't passed on as the owner's; the field is
    // filled for installed apps.
    EXPECT_FALSE(leftovers->items[0].ownerBundleID);
}

TEST(ClassifierFindings, ItemTitlesShowAFolderKeyThatDiffersFromItsApp) {
    AppIndex index = fixtureIndex();
    struct Case {
        std::string folder;
        std::string title;
    };
    const std::vector<Case> cases{
        {"Code", "Visual Studio Code data (Code)"}, // named by the app's bundle name
        {"Editor", "Editor data"},                  // the key is the app's name
        {"com.example.editor", "Editor data"},      // a bundle identifier adds nothing
        {"Whatever", "Whatever data"},              // unresolved: the key is the name
    };
    // Each folder gets its own tree, so a title can't be influenced by another folder of the same
    // app.
    for (const auto& c : cases) {
        TreeBuilder tree(home());
        tree.add(appSupport(c.folder), 400 * MB);
        auto result = classify(tree, index);
        const FindingItem* item = itemAt(result.findings, appSupport(c.folder));
        ASSERT_TRUE(item) << c.folder;
        EXPECT_EQ(item->title, c.title);
    }
    // Templates without "{app}" never get the key.
    auto node = ScanNode::make(appSupport("Code") + "/User/workspaceStorage", "workspaceStorage", true);
    // The node stands alone, outside a tree, with an owner that differs from its folder's key.
    // That would add "(Code)" to a template with "{app}", so the plain "Cursor snapshots" shows
    // that the key is left out.
    node->ownerName = "Other";
    const KnowledgeRule* snapshots = nullptr;
    for (const KnowledgeRule* rule : KnowledgeBase::rules())
        if (rule->id == "cursor-snapshots") snapshots = rule;
    // Stops the test if the rule's id is gone from the table, since the next line dereferences the
    // pointer.
    ASSERT_TRUE(snapshots);
    EXPECT_EQ(Classifier::itemTitle(*snapshots, *node), "Cursor snapshots");
}

// A missing path means that the item can't be moved from here, and the reasons differ: the keys
// are to be kept, while the Trash may go but has to be emptied in the file manager or with the
// command from the hint.
TEST(ClassifierFindings, ActionsDecidePathAndSafety) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree(home());
    tree.add(home() + "/.ssh", 60 * MB);
    // Listed at just 5 MB, far less than the other folders in these tests need.
    tree.add(home() + "/.Trash", 5 * MB);
    auto result = classify(tree, index);

    const FindingItem* keys = itemAt(result.findings, home() + "/.ssh");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->safety, SafetyLevel::keep);
    EXPECT_FALSE(keys->path);

    const Finding* trash = findingWithID(result.findings, "trash");
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->manualHint,
              "Empty the Trash from your file manager: open the Trash and choose Empty Trash. Or run "
              "\u201Cgio trash --empty\u201D in a terminal.");
    ASSERT_EQ(trash->items.size(), 1u);
    EXPECT_EQ(trash->items[0].safety, SafetyLevel::safe);
    EXPECT_FALSE(trash->items[0].path);
    EXPECT_EQ(trash->category, StorageCategory::trash);
}

TEST(ClassifierFindings, CommandsRefuseNamesThatReadAsOptions) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree(home());
    tree.add(home() + "/.rustup/toolchains/stable-x86_64", 300 * MB);
    // Stands for any folder whose name starts with a dash. As the last argument of "rustup
    // toolchain uninstall" it would be read as an option and not as a toolchain.
    tree.add(home() + "/.rustup/toolchains/--help", 200 * MB);
    auto result = classify(tree, index);

    const Finding* toolchains = findingWithID(result.findings, "rustup-toolchain");
    ASSERT_TRUE(toolchains);
    EXPECT_EQ(toolchains->title, "Rust toolchains");
    ASSERT_EQ(toolchains->items.size(), 2u);
    ASSERT_TRUE(toolchains->items[0].command);
    EXPECT_EQ(toolchains->items[0].command->arguments,
              (std::vector<std::string>{"toolchain", "uninstall", "stable-x86_64"}));
    // The item is still shown with its title and size; it merely has no command to run. It comes
    // second because it is smaller, 200 MB against 300 MB.
    EXPECT_EQ(toolchains->items[1].title, "Rust toolchain --help");
    EXPECT_FALSE(toolchains->items[1].command);
}

TEST(ClassifierFindings, QuitOwnerFindingsListTheirOwnersOnceAlphabetically) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree(home());
    tree.add(home() + "/Library/Caches/dev.zed.Zed", 30 * MB);
    tree.add(home() + "/Library/Caches/com.alpha.app", 40 * MB);
    // The identifier with ".ShipIt" behind it also belongs to Zed, so two cache folders share one
    // owner and the quit list must name it once.
    tree.add(home() + "/Library/Caches/dev.zed.Zed.ShipIt", 25 * MB);
    tree.add(home() + "/Library/Caches/org.nobody.thing", 90 * MB);
    auto result = classify(tree, index);

    const Finding* caches = findingWithID(result.findings, "caches");
    ASSERT_TRUE(caches);
    EXPECT_EQ(caches->title, "App caches");
    EXPECT_EQ(caches->explanation, "Files the app keeps to start and load faster. Rebuilt automatically.");
    std::vector<int64_t> sizes;
    for (const auto& item : caches->items)
        sizes.push_back(item.size);
    EXPECT_EQ(sizes, (std::vector<int64_t>{90 * MB, 40 * MB, 30 * MB, 25 * MB}));
    // The largest cache, org.nobody.thing, adds no name: an app that isn't installed can't be
    // running and needn't be quit.
    EXPECT_EQ(caches->quitApps, (std::vector<std::string>{"Alpha", "Zed"}));
    EXPECT_EQ(caches->items[1].ownerBundleID, "com.alpha.app");
    EXPECT_EQ(caches->items[1].title, "Alpha cache");
    EXPECT_FALSE(caches->items[0].ownerBundleID); // not installed
}

TEST(ClassifierFindings, FindingsComeInTheOrderOfTheirFirstItem) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree(home());
    tree.add(home() + "/.npm/_cacache", 300 * MB);
    // The two folders add up to 450 MB under ~/dev. That sum puts them ahead of ~/.npm with 300
    // MB, although each alone is smaller.
    tree.add(home() + "/dev/a/node_modules", 200 * MB);
    tree.add(home() + "/dev/b/node_modules", 250 * MB);
    tree.add(home() + "/.cargo/registry", 100 * MB);
    auto result = classify(tree, index);
    std::vector<std::string> ids;
    for (const auto& finding : result.findings)
        ids.push_back(finding.id);
    // ~/dev (450 MB) comes before ~/.npm (300 MB) and ~/.cargo (100 MB) in the tree.
    EXPECT_EQ(ids, (std::vector<std::string>{"node-modules", "npm-cache", "cargo-cache"}));
    // Inside a finding the items go by their own size, so b with 250 MB comes before a with 200
    // MB. The title takes the name of the parent folder, since node_modules alone would tell the
    // two apart in no way.
    EXPECT_EQ(result.findings[0].items[0].title, "node_modules (b)");
    EXPECT_EQ(result.findings[0].items[1].title, "node_modules (a)");
}

// These rules have titles that name a single node, which would be wrong for a finding with several
// items. So the finding takes a fixed title while each item keeps the specific one.
TEST(ClassifierFindings, GroupsNamingANodeGetFixedTitles) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree("/");
    tree.add("/private/var/db/diagnostics", 900 * MB);
    tree.add("/private/var/db/uuidtext", 400 * MB);
    tree.add("/System/Library/AssetsV2/com_apple_MobileAsset_UAF_SiriVoices", 300 * MB);
    tree.add(home() + "/.bitcoin", 80 * MB);
    tree.add(home() + "/.litecoin", 60 * MB);
    tree.add(home() + "/.vscode/extensions", 120 * MB);
    tree.add(home() + "/.cursor/extensions", 110 * MB);
    auto result = classify(tree, index);

    struct Case {
        std::string id, title, firstItemTitle;
    };
    const std::vector<Case> cases{
        {"unified-logs", "System log store", "System log (diagnostics)"},
        {"ai-assets", "macOS AI assets", "Siri Voices"},
        {"wallets", "Cryptocurrency wallets", ".bitcoin (wallet)"},
        {"editor-extensions", "Editor extensions", "Editor extensions (.vscode)"},
    };
    for (const auto& c : cases) {
        const Finding* finding = findingWithID(result.findings, c.id);
        ASSERT_TRUE(finding) << c.id;
        EXPECT_EQ(finding->title, c.title);
        ASSERT_FALSE(finding->items.empty());
        EXPECT_EQ(finding->items[0].title, c.firstItemTitle);
        // All four groups are shown for information and marked as kept, whatever their size.
        EXPECT_EQ(finding->items[0].safety, SafetyLevel::keep);
    }
    // A brace left in a text would be a placeholder that nothing filled in.
    for (const auto& finding : result.findings) {
        EXPECT_EQ(finding.title.find('{'), std::string::npos) << finding.id;
        EXPECT_EQ(finding.explanation.find('{'), std::string::npos) << finding.id;
    }
}

// Goes through the whole rule table instead of a tree, so a newly added rule is covered without a
// fixture of its own.
TEST(ClassifierFindings, NoFindingTitleOrExplanationShowsAPlaceholder) {
    // The title and explanation a finding of each reportable rule would get.
    const auto& titles = Classifier::groupTitles();
    for (const KnowledgeRule* rule : KnowledgeBase::rules()) {
        // These two lines leave out rules that make no ordinary finding: plain containers, rules
        // with a provider, and the app data rules, which are grouped under the titles tested
        // above.
        if (rule->isContainer && !rule->listContainer) continue;
        if (rule->provider || Classifier::appDataRules().contains(rule->id)) continue;
        // A group title takes precedence; without one the rule's own title is used as it stands,
        // so it mustn't contain a placeholder at all.
        std::string title = titles.contains(rule->id) ? titles.at(rule->id) : rule->title;
        EXPECT_EQ(title.find('{'), std::string::npos) << rule->id;
        std::string explanation = rule->explanation;
        // Each known placeholder is replaced wherever it occurs. The loop ends because "x" can't
        // form a new one. A brace that survives belongs to an unknown or misspelled placeholder,
        // such as "{App}".
        for (std::string placeholder : {"{app}", "{name}", "{parent}"})
            for (size_t at; (at = explanation.find(placeholder)) != std::string::npos;)
                explanation.replace(at, placeholder.size(), "x");
        EXPECT_EQ(explanation.find('{'), std::string::npos) << rule->id;
    }
}

TEST(ClassifierFindings, AnEmptyTreeGivesNoFindings) {
    AppIndex index = fixtureIndex();
    TreeBuilder tree("/data");
    // The tree does hold 900 MB, but no rule matches them. Size alone never makes a finding.
    tree.add("/data/x", 900 * MB);
    auto result = classify(tree, index);
    EXPECT_TRUE(result.findings.empty());
}

// The full set is compared, so a rule that becomes git-aware, or stops being so, has to be entered
// here too.
TEST(ClassifierSafety, GitAwareIdsComeFromTheWholeTable) {
    EXPECT_EQ(Classifier::gitAwareIDs(),
              (std::set<std::string>{"tmp", "codex-worktrees", "claude-worktrees"}));
}

TEST(ClassifierFindings, TheUsersDataFoldersAreNeverOneItem) {
    AppIndex index = fixtureIndex();
    const std::string local = home() + "/.local";
    TreeBuilder tree(home());
    tree.add(local + "/share/Trash/files", 0);
    tree.add(local + "/share/Trash/files/old.iso", 600 * MB, false);
    tree.add(local + "/share/keyrings", 1 * MB);
    tree.add(local + "/share/BigGame", 700 * MB);
    tree.add(local + "/state/history", 600 * MB);
    tree.add(local + "/lib/python3.11", 600 * MB);
    auto result = classify(tree, index);

    // Each of these folders gathers the data of many programs, so offering one as a single item
    // would put keyrings, games and history together up for removal. Their contents may be listed
    // one by one, as BigGame is.
    for (const auto& finding : result.findings)
        for (const auto& item : finding.items)
            for (const std::string& whole : {local, local + "/share", local + "/state"})
                EXPECT_NE(item.id, whole) << finding.id;
    const Finding* trash = findingWithID(result.findings, "trash");
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->category, StorageCategory::trash);
    const FindingItem* game = itemAt(result.findings, local + "/share/BigGame");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->safety, SafetyLevel::review);
    // The keyrings are coloured as user files and yield no item, so they count in the totals but
    // aren't offered.
    EXPECT_EQ(result.root->find(local + "/share/keyrings")->category, StorageCategory::userFiles);
    EXPECT_EQ(itemAt(result.findings, local + "/share/keyrings"), nullptr);
}

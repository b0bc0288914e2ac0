/*
 * Checks how AppIndex is built from application folders and how it turns folder names found on
 * disk into the app that owns them. Most resolve tests pass hand-made entries to the constructor,
 * so they need no real bundles; the build and owner key tests lay out real files below a TempDir.
 * Folder names go through resolve, while full paths go through ownerKey, which picks out the name
 * below a known root. The helpers write property lists with libplist, in both its XML and binary
 * forms, so the reading side is tested on real data.
 */
#include "appindex/AppIndex.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace ostrilan;

namespace {

// A folder of its own for one test, deleted with everything in it when the test's scope ends, also
// after a failed ASSERT.
struct TempDir {
    fs::path path;
    TempDir() {
        // Not const, since mkdtemp writes the chosen name over the six X characters in place.
        std::string pattern = (fs::temp_directory_path() / "appindex-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The overload with an error code does not throw on a file system error, which matters
        // inside a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string str() const { return path.string(); }
};

void writeFile(const fs::path& file, const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

// A property list holding the given string keys, as XML or binary.
std::string plistWith(const std::vector<std::pair<std::string, std::string>>& values, bool binary) {
    // The dictionary takes ownership of each string node put into it, so freeing the dictionary at
    // the end frees them all.
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : values)
        plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &data, &length);
    else
        plist_to_xml(dict, &data, &length);
    // Built with the explicit length because a binary property list can contain zero bytes, which
    // would cut a plain C string short.
    std::string out(data, length);
    free(data);
    plist_free(dict);
    return out;
}

// With an empty info the bundle gets its Contents folder but no Info.plist, which is how the build
// test makes an app without any facts.
void makeBundle(const fs::path& bundle, const std::vector<std::pair<std::string, std::string>>& info,
                bool binary = false) {
    fs::create_directories(bundle / "Contents");
    if (!info.empty()) writeFile(bundle / "Contents/Info.plist", plistWith(info, binary));
}

AppIndex::Entry app(std::string name, std::optional<std::string> bundleID, std::string path = {}) {
    // Must run before the return, which moves name away.
    if (path.empty()) path = "/Applications/" + name + ".app";
    return AppIndex::Entry{std::move(name), std::move(bundleID), std::move(path), std::nullopt, std::nullopt};
}

// The answer expected when an entry of the index matches. It carries the entry's own spelling of
// the identifier, not the folder's, and its last field is true just for identifiers that begin
// with com.apple.
AppIndex::Resolution installedAnswer(const AppIndex::Entry& e) {
    return AppIndex::Resolution{e.name, true, e.bundleID, e.path,
                                e.bundleID && e.bundleID->starts_with("com.apple.")};
}

} // namespace

TEST(AppIndexResolve, FolderNamesResolveAsTheOwnerRulesSay) {
    const auto editor = app("Editor", "com.example.Editor");
    const auto shared = app("Shared", "com.example");
    const auto teamApp = app("Team App", "com.team.app");
    const auto chrome = app("Google Chrome", "com.google.Chrome");
    const auto pycharm = app("PyCharm CE", "com.jetbrains.pycharm.ce");
    AppIndex index({editor, shared, teamApp, chrome, pycharm});

    struct Case {
        std::string folder;
        AppIndex::Resolution expected;
    };
    // The second field of an answer has three states: true for installed, false for a known or
    // well-formed name whose app is absent, and nullopt when nothing can be told, as for a bare
    // UUID or "Something Else". Identifiers match without regard to case and with extra parts
    // around them: "com.example.editor.ShipIt.plist" still finds com.example.Editor. Apple
    // identifiers count as installed even with no entry, but then have no path.
    const std::vector<Case> cases{
        {"com.example.Editor", installedAnswer(editor)},
        {"com.example.Editor.savedState", installedAnswer(editor)},
        {"com.example.Editor.binarycookies", installedAnswer(editor)},
        {"com.example.editor.ShipIt.plist", installedAnswer(editor)},
        {"group.com.example.shared", installedAnswer(shared)},
        {"ABCDE12345.com.team.app", installedAnswer(teamApp)},
        {"com.apple.bookassetd", {"Books", true, "com.apple.bookassetd", std::nullopt, true}},
        {"com.apple.iwork.pages", {"Pages", true, "com.apple.iwork.pages", std::nullopt, true}},
        {"com.apple.example", {"macOS (example)", true, "com.apple.example", std::nullopt, true}},
        {"com.apple.Example.plist", {"macOS (example)", true, "com.apple.Example", std::nullopt, true}},
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
         {"Unidentified app", std::nullopt, std::nullopt, std::nullopt, false}},
        {"Google", installedAnswer(chrome)},
        {"google chrome", installedAnswer(chrome)},
        {"JetBrains", installedAnswer(pycharm)},
        // Without the app, the folder is named as the app it belongs to.
        {"Mozilla", {"Firefox", false, std::nullopt, std::nullopt, false}},
        {"code", {"Visual Studio Code", false, std::nullopt, std::nullopt, false}},
        {"com.vendor.tool", {"Tool", false, "com.vendor.tool", std::nullopt, false}},
        {"com.vendor.tool.mac", {"Tool", false, "com.vendor.tool.mac", std::nullopt, false}},
        {"Something Else", {"Something Else", std::nullopt, std::nullopt, std::nullopt, false}},
        {"group.org.unknown", {"Unknown", false, "group.org.unknown", std::nullopt, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(index.resolve(c.folder), c.expected);
        EXPECT_EQ(index.resolve(c.folder), c.expected) << "cached answer differs";
    }
}

TEST(AppIndexResolve, JetBrainsWithoutAnyOfItsAppsIsNotInstalled) {
    AppIndex index({app("Notes", "com.example.notes")});
    // The vendor folder was given to PyCharm in the test above because a com.jetbrains app was
    // indexed. With just Notes present it keeps its own name and is reported as not installed,
    // rather than as unknown.
    EXPECT_EQ(index.resolve("JetBrains"), (AppIndex::Resolution{"JetBrains", false, {}, {}, false}));
}

TEST(AppIndexResolve, DuplicateIdentifiersTakeTheLaterEntryAndDuplicateNamesTheEarlier) {
    const auto first = app("Twin", "com.example.twin", "/Applications/Twin.app");
    // The same identifier in another case, so the two entries collide on both identifier and name.
    // The lookups below show opposite winners: by identifier the path under /Users/me, by name the
    // one under /Applications.
    const auto second = app("Twin", "COM.example.Twin", "/Users/me/Applications/Twin.app");
    AppIndex index({first, second});
    EXPECT_EQ(index.resolve("com.example.twin").appPath, second.path);
    EXPECT_EQ(index.resolve("twin").appPath, first.path);
}

TEST(AppIndexResolve, ExecutableAndBundleNameAreNamesToo) {
    // The last two fields are the executable and the bundle name. Both lead to the entry, and
    // "VISUAL" shows that case does not matter there either.
    AppIndex::Entry e{"Visual Tool", "com.example.visual", "/Applications/Visual Tool.app", "vtool",
                      "Visual"};
    AppIndex index({e});
    EXPECT_EQ(index.resolve("vtool"), installedAnswer(e));
    EXPECT_EQ(index.resolve("VISUAL"), installedAnswer(e));
}

TEST(AppIndexResolve, TheWorkspaceLookupIsAskedForIdentifiersAndAppleNames) {
    TempDir dir;
    makeBundle(dir.path / "Found.app", {{"CFBundleIdentifier", "com.other.found"}});
    makeBundle(dir.path / "Weather.app", {{"CFBundleIdentifier", "com.apple.weather"}});
    std::vector<std::string> asked;
    // Stands in for the system's app lookup and records each identifier it is asked for. The index
    // itself is empty, so both answers have to come through this callback, which compares in exact
    // case.
    AppIndex index({}, [&](const std::string& id) -> std::optional<std::string> {
        asked.push_back(id);
        if (id == "com.other.Found") return (dir.path / "Found.app").string();
        if (id == "com.apple.weather") return (dir.path / "Weather.app").string();
        return std::nullopt;
    });
    auto found = index.resolve("com.other.Found");
    EXPECT_EQ(found.name, "Found");
    EXPECT_EQ(found.installed, true);
    // The identifier comes from the bundle's Info.plist, which has a small f, and not from the
    // question.
    EXPECT_EQ(found.bundleID, "com.other.found");
    EXPECT_EQ(index.resolve("com.apple.Weather").name, "Weather");
    // One call for each question. The first identifier is passed on as written, while the Apple
    // one arrives in lower case.
    EXPECT_EQ(asked, (std::vector<std::string>{"com.other.Found", "com.apple.weather"}));
}

TEST(AppIndexResolve, ConcurrentQuestionsGetTheSameAnswer) {
    AppIndex index({app("Editor", "com.example.editor")});
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes to its own element and the vector
    // needs no lock.
    std::vector<AppIndex::Resolution> answers(8);
    // The loop variable t is captured by value, since it changes while the threads run; the rest
    // is captured by reference and outlives them because of the joins below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { answers[t] = index.resolve("group.com.example.editor.shared"); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, answers[0]);
    // Equal answers could all be equally wrong, so one of them is also checked for its content.
    EXPECT_EQ(answers[0].name, "Editor");
}

TEST(AppIndexShapes, BundleAndTeamIdentifiers) {
    struct Case {
        std::string text;
        bool bundleID;
        bool teamID;
    };
    // A bundle identifier needs at least two dots, so "com.example" fails, while empty parts,
    // hyphens, underscores and letters beyond ASCII pass; spaces and dollar signs do not. A team
    // identifier has exactly ten characters, capitals or digits: nine, eleven or one small letter
    // is enough to fail.
    const std::vector<Case> cases{
        {"com.example.app", true, false},   {"com.example", false, false},
        {"com..example..app", true, false}, {"com.example.my app", false, false},
        {"com.exa$mple.app", false, false}, {"org.ex-ample.app_2", true, false},
        {"de.müller.kasse", true, false},   {"ABCDE12345", false, true},
        {"ABCDe12345", false, false},       {"ABCDE1234", false, false},
        {"ABCDE123456", false, false},      {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppIndex::looksLikeBundleID(c.text), c.bundleID);
        EXPECT_EQ(AppIndex::looksLikeTeamID(c.text), c.teamID);
    }
}

TEST(AppIndexShapes, PrettyNames) {
    // The name is the last part with its first letter capitalised. A closing "mac" is skipped, so
    // com.acme.widget.mac gives Widget, but a closing "app" is kept. Capitalising can lengthen the
    // name, as ß becomes SS, and text without any usable part comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"com.acme.widget.mac", "Widget"},
        {"com.acme.agent", "Agent"},
        {"org.example", "Example"},
        {"com.acme.helper.app", "App"},
        {"com.acme.ßtool", "SStool"},
        {"", ""},
        {"...", "..."},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(AppIndex::prettyName(id), name) << id;
}

TEST(AppIndexOwnerKey, KeysComeFromTheFirstFolderBelowARoot) {
    TempDir home;
    const auto roots = AppIndex::ownerRoots(home.str());
    // The Library rows, then this system's per-user data folders.
    ASSERT_EQ(roots.size(), 15u);
    EXPECT_EQ(roots[0], home.str() + "/Library/Application Support/");
    // The last of the ten Library rows belongs to the machine, not to the home. The remaining five
    // roots are the platform's own, in the platform's order.
    EXPECT_EQ(roots[9], "/Library/Caches/");
    EXPECT_EQ(std::vector<std::string>(roots.begin() + 10, roots.end()), platform::appDataRoots(home.str()));
    // The closing slash keeps a prefix comparison from taking a folder such as "Caches2" for
    // "Caches".
    for (const auto& root : roots)
        EXPECT_TRUE(root.ends_with("/")) << root;

    const std::string caches = home.str() + "/Library/Caches/";
    const std::string containers = home.str() + "/Library/Containers/";
    // Container folders are named by UUID, and the owner stands in a metadata file inside. These
    // four cover an XML file, a binary file, no file at all, and a file without the wanted key; a
    // fifth folder below holds a file that cannot be parsed.
    const std::string uuidWithMetadata = "11111111-2222-3333-4444-555555555555";
    const std::string uuidBinaryMetadata = "11111111-2222-3333-4444-666666666666";
    const std::string uuidWithout = "11111111-2222-3333-4444-777777777777";
    const std::string uuidNoKey = "11111111-2222-3333-4444-888888888888";
    writeFile(containers + uuidWithMetadata + "/.com.apple.containermanagerd.metadata.plist",
              plistWith({{"MCMMetadataIdentifier", "com.example.sandboxed"}}, false));
    writeFile(containers + uuidBinaryMetadata + "/.com.apple.containermanagerd.metadata.plist",
              plistWith({{"MCMMetadataIdentifier", "com.example.binary"}}, true));
    writeFile(containers + uuidNoKey + "/.com.apple.containermanagerd.metadata.plist",
              plistWith({{"Other", "x"}}, false));
    // The same kind of metadata, but under Group Containers. The cases expect the UUID itself as
    // key here, so metadata is consulted for Containers and not for groups.
    const std::string groupUUID = home.str() + "/Library/Group Containers/" + uuidWithMetadata;
    writeFile(groupUUID + "/.com.apple.containermanagerd.metadata.plist",
              plistWith({{"MCMMetadataIdentifier", "com.example.group"}}, false));
    writeFile(containers + "22222222-2222-3333-4444-555555555555/.com.apple.containermanagerd.metadata.plist",
              "not a property list");

    struct Case {
        std::string path;
        std::optional<std::string> key;
    };
    // A root by itself has no key, with or without extra slashes, and neither has a path outside
    // the roots. Deeper paths give the key of the first folder, so
    // ".../com.example.app/sub/file.db" gives com.example.app. Where the metadata gives no
    // identifier, the folder's UUID is the key.
    const std::vector<Case> cases{
        {caches, std::nullopt},
        {caches + "/", std::nullopt},
        {home.str() + "/Library/Caches", std::nullopt},
        {caches + "com.example.app/sub/file.db", "com.example.app"},
        {caches + "//com.example.app", "com.example.app"},
        {containers + uuidWithMetadata, "com.example.sandboxed"},
        {containers + uuidWithMetadata + "/Data/Library", "com.example.sandboxed"},
        {containers + uuidBinaryMetadata, "com.example.binary"},
        {containers + uuidWithout, uuidWithout},
        {containers + uuidNoKey, uuidNoKey},
        {containers + "22222222-2222-3333-4444-555555555555", "22222222-2222-3333-4444-555555555555"},
        {groupUUID, uuidWithMetadata},
        {"/Library/Caches/com.vendor.daemon", "com.vendor.daemon"},
        {"/var/tmp/x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppIndex::ownerKey(c.path, roots), c.key) << c.path;
}

TEST(AppIndexBuild, ReadsBundlesFromTheSearchFolders) {
    TempDir root;
    const fs::path apps = root.path / "Applications";
    const fs::path utilities = apps / "Utilities";
    const fs::path home = root.path / "home";
    makeBundle(apps / "Editor.app", {{"CFBundleIdentifier", "com.example.editor"},
                                     {"CFBundleExecutable", "editor"},
                                     {"CFBundleName", "Editor Pro"}});
    makeBundle(apps / "Binary.app",
               {{"CFBundleIdentifier", "com.example.binary"}, {"CFBundleDisplayName", "Bin"}}, true);
    makeBundle(apps / "NoInfo.app", {});
    // Cut off in the middle of a key, so parsing fails. The app must still be listed, just without
    // an identifier.
    writeFile(apps / "Broken.app/Contents/Info.plist", "<plist><dict><key>");
    makeBundle(apps / "Vendor Suite/Suite.app", {{"CFBundleIdentifier", "com.vendor.suite"}});
    makeBundle(apps / "Vendor Suite/Deeper/Hidden.app", {{"CFBundleIdentifier", "com.vendor.hidden"}});
    makeBundle(apps / "Upper.APP", {{"CFBundleIdentifier", "com.example.upper"}});
    makeBundle(utilities / "Tool.app", {{"CFBundleIdentifier", "com.example.tool"}});
    makeBundle(utilities / "Folder/Nested.app", {{"CFBundleIdentifier", "com.example.nested"}});
    makeBundle(home / "Elsewhere/Linked.app", {{"CFBundleIdentifier", "com.example.linked"}});
    fs::create_directories(home / "Applications");
    // Two links in different search folders lead to one real bundle, which lies outside all of
    // them. Following links and recognising the same target twice are both needed to get a single
    // entry.
    fs::create_directory_symlink(home / "Elsewhere/Linked.app", apps / "Linked.app");
    fs::create_directory_symlink(home / "Elsewhere/Linked.app", home / "Applications/Linked Again.app");

    auto folders = AppIndex::searchFolders(home.string());
    EXPECT_EQ(folders[2], home.string() + "/Applications");
    // Utilities is searched as a folder of its own although it also lies inside the first one, and
    // the last folder does not exist. Neither may add an entry twice or stop the build.
    auto index =
        AppIndex::build({apps.string(), utilities.string(), folders[2], (root.path / "missing").string()});

    std::map<std::string, AppIndex::Entry> byName;
    // emplace keeps the first entry of a name and drops later ones, so a duplicate would not show
    // in this map. The size check below is made on the index itself for that reason.
    for (const auto& e : index->entries())
        byName.emplace(e.name, e);
    // Editor, Binary, NoInfo, Broken, Suite, Tool and Linked.
    EXPECT_EQ(index->entries().size(), 7u);
    ASSERT_TRUE(byName.count("Editor"));
    // Paths are stored in canonical form, so the expected one is made canonical too; the temporary
    // folder may itself be reached through a link.
    EXPECT_EQ(byName["Editor"],
              (AppIndex::Entry{"Editor", "com.example.editor", fs::canonical(apps / "Editor.app"), "editor",
                               "Editor Pro"}));
    // This bundle has no CFBundleName, so the display name takes its place.
    EXPECT_EQ(byName["Binary"].bundleName, "Bin");
    EXPECT_EQ(byName["Binary"].bundleID, "com.example.binary");
    EXPECT_EQ(byName["NoInfo"].bundleID, std::nullopt);
    EXPECT_EQ(byName["Broken"].bundleID, std::nullopt);
    EXPECT_TRUE(byName.count("Suite"));
    EXPECT_TRUE(byName.count("Tool"));
    EXPECT_FALSE(byName.count("Hidden")) << "only one level inside an Applications folder";
    EXPECT_FALSE(byName.count("Nested")) << "Utilities folders are not searched inside";
    EXPECT_FALSE(byName.count("Upper")) << "the extension is matched in exact case";
    ASSERT_TRUE(byName.count("Linked"));
    EXPECT_EQ(byName["Linked"].path, fs::canonical(home / "Elsewhere/Linked.app").string());
    EXPECT_FALSE(byName.count("Linked Again")) << "the same bundle through a second link is indexed once";

    EXPECT_EQ(index->resolve("com.vendor.suite").name, "Suite");
    // Found by its CFBundleName, "Editor Pro", yet answered with the entry's own name.
    EXPECT_EQ(index->resolve("editor pro").name, "Editor");
}

/*
 * Checks which files and folders AppInventory::relatedItems assigns to an installed app, and with
 * what kind, confidence and need for admin rights. Each test lays files down in a temporary home
 * and root, builds an AppIndex that holds the app and at times its rivals, and searches through
 * t.context(). The results mostly go through byPath into a map keyed by relative path, so one
 * comparison shows missing, extra and mislabelled items at once. That map loses order and repeats,
 * so the tests about those look at the returned vector itself.
 */
#include "AppFixtures.h"

#include <gtest/gtest.h>

#include <map>

using namespace ostrilan;
using namespace ostrilan::apptest;
using Confidence = RelatedItem::Confidence;

namespace {

// The fields are filled by position, so this order must follow the declaration of AppIndex::Entry.
// An app without an identifier passes nullopt, which leaves only its names to search by.
AppIndex::Entry bundleEntry(const std::string& name, std::optional<std::string> id, const std::string& path,
                            std::optional<std::string> executable = std::nullopt,
                            std::optional<std::string> bundleName = std::nullopt) {
    return AppIndex::Entry{name, std::move(id), path, std::move(executable), std::move(bundleName)};
}

// Holds what is compared for an item. The path is the map key instead, and the size is left out,
// so the expected tables do not depend on how disk use is measured.
struct Found {
    std::string kind;
    Confidence confidence;
    bool admin;
    bool operator==(const Found&) const = default;
};

// The items by path, relative to the test's base folder.
std::map<std::string, Found> byPath(const std::vector<RelatedItem>& items, const TestHome& t) {
    std::map<std::string, Found> out;
    for (const auto& item : items) {
        // A path outside the temporary folder is reported here, since the cut below assumes the
        // prefix. The extra 1 drops the slash: with base /tmp/t, /tmp/t/home/.foobar becomes
        // home/.foobar.
        EXPECT_TRUE(item.path.starts_with(t.base + "/")) << item.path;
        // A second item with the same path overwrites the first, so the map ends up smaller than
        // the vector. The test for repeats relies on that.
        out[item.path.substr(t.base.size() + 1)] = Found{item.kind, item.confidence, item.needsAdmin};
    }
    return out;
}

// The contents do not matter. Most calls name a file inside the folder that should be found, so
// that the folder comes into being with it.
void touch(const std::string& path) {
    writeFile(path, "data");
}

} // namespace

TEST(RelatedItemsTests, BundleIdentifierSearches) {
    TestHome t;
    const std::string lib = t.home + "/Library";
    const std::string app = t.bundle("Foo", {{"CFBundleIdentifier", "com.example.Foo"}});
    touch(lib + "/Application Support/com.example.Foo/state");
    touch(lib + "/Caches/com.example.Foo/c");
    touch(lib + "/Preferences/com.example.Foo.plist");
    touch(lib + "/Saved Application State/com.example.Foo.savedState/w");
    touch(lib + "/HTTPStorages/com.example.Foo.binarycookies");
    touch(lib + "/LaunchAgents/com.example.Foo.plist");
    touch(lib + "/LaunchAgents/com.example.Foo.agent.plist");
    // This one is expected as well, at medium: for launch items it is enough that the file name
    // begins with the identifier, with no dot needed after it.
    touch(lib + "/LaunchAgents/com.example.FooBar.plist");
    touch(lib + "/LaunchAgents/org.other.plist");
    touch(t.root + "/Library/LaunchDaemons/com.example.Foo.plist");
    touch(t.root + "/Library/Application Support/com.example.Foo/x");
    // The identifier is matched here after the XYZ. prefix and without regard to case, foo against
    // Foo. The XYZ.tools container below shares only the prefix, so it needs the team to be found.
    touch(lib + "/Group Containers/XYZ.com.example.foo/g");
    touch(lib + "/Group Containers/XYZ.tools/g");
    touch(lib + "/Preferences/ByHost/com.example.Foo.0A1B2C3D.plist");
    // Unlike in LaunchAgents, FooBar is not accepted here, while Foo followed by a dot and more
    // text is.
    touch(lib + "/Preferences/ByHost/com.example.FooBar.plist");
    touch(t.home + "/.var/app/com.example.Foo/config/x");
    touch(t.home + "/.config/autostart/com.example.Foo.desktop");
    touch(t.home + "/.cache/com.example.Foo/x");

    AppIndex index({bundleEntry("Foo", "com.example.Foo", app)});
    // Of the 18 files laid down, 15 lead to an item. Left out are org.other.plist, XYZ.tools and
    // the ByHost file of FooBar. The two items under root are the ones that need admin rights.
    const std::map<std::string, Found> expected{
        {"home/Library/Application Support/com.example.Foo", {"App data", Confidence::high, false}},
        {"home/Library/Caches/com.example.Foo", {"Cache", Confidence::high, false}},
        {"home/Library/Preferences/com.example.Foo.plist", {"Settings", Confidence::high, false}},
        {"home/Library/Saved Application State/com.example.Foo.savedState",
         {"Window state", Confidence::high, false}},
        {"home/Library/HTTPStorages/com.example.Foo.binarycookies", {"Cookies", Confidence::high, false}},
        {"home/Library/LaunchAgents/com.example.Foo.plist", {"Background item", Confidence::medium, false}},
        {"home/Library/LaunchAgents/com.example.Foo.agent.plist",
         {"Background item", Confidence::medium, false}},
        {"home/Library/LaunchAgents/com.example.FooBar.plist",
         {"Background item", Confidence::medium, false}},
        {"root/Library/LaunchDaemons/com.example.Foo.plist", {"Background item", Confidence::medium, true}},
        {"root/Library/Application Support/com.example.Foo",
         {"App data (all users)", Confidence::medium, true}},
        {"home/Library/Group Containers/XYZ.com.example.foo", {"Shared data", Confidence::high, false}},
        {"home/Library/Preferences/ByHost/com.example.Foo.0A1B2C3D.plist",
         {"Settings", Confidence::high, false}},
        {"home/.var/app/com.example.Foo", {"App data", Confidence::high, false}},
        {"home/.config/autostart/com.example.Foo.desktop", {"Background item", Confidence::medium, false}},
        {"home/.cache/com.example.Foo", {"Cache", Confidence::high, false}},
    };
    EXPECT_EQ(byPath(AppInventory::relatedItems(index.entries()[0], std::nullopt, index, t.context()), t),
              expected);

    // With the team given, the developer's other group container joins as medium.
    auto withTeam = byPath(AppInventory::relatedItems(index.entries()[0], "XYZ", index, t.context()), t);
    // Reading a missing key with [] inserts an empty Found, which would also raise the count
    // checked next. This comparison is therefore the one that proves the container was found.
    EXPECT_EQ(withTeam["home/Library/Group Containers/XYZ.tools"],
              (Found{"Shared data (same developer)", Confidence::medium, false}));
    // One more than without the team, 16 in place of 15, so the team adds that container and
    // nothing else.
    EXPECT_EQ(withTeam.size(), expected.size() + 1);
}

TEST(RelatedItemsTests, NameSearches) {
    TestHome t;
    const std::string lib = t.home + "/Library";
    const std::string app = t.bundle("Foo Bar", {{"CFBundleExecutable", "foobard"}});
    touch(lib + "/Application Support/Foo Bar/a");
    touch(lib + "/Application Support/foobard/a");
    touch(lib + "/Caches/Foo Bar/a");
    touch(t.home + "/.foobar/a");
    touch(t.home + "/.config/Foo Bar/a");
    // Differs from the folder above only in case, so finding both needs a file system that tells
    // case apart.
    touch(t.home + "/.config/foo bar/a");
    touch(t.home + "/.local/share/foobard/a");
    touch(t.home + "/.local/state/Foo Bar/a");

    // The other apps installed beside Foo Bar, and whether the hidden folder .foobar is still
    // expected.
    struct Case {
        std::vector<AppIndex::Entry> others;
        bool hidden;
    };
    // Lower-cased and without its space, Foo Bar gives foobar, and so do FooBar and foo bar. With
    // either of those installed, ~/.foobar could belong to both apps and is dropped; the other
    // results stay as they are.
    const Case cases[] = {{{}, true},
                          {{bundleEntry("FooBar", std::nullopt, "/Applications/FooBar.app")}, false},
                          {{bundleEntry("foo bar", std::nullopt, "/Applications/foo bar.app")}, false}};
    for (const auto& c : cases) {
        // The app being searched for goes in first, because it is read back as entries()[0].
        std::vector<AppIndex::Entry> entries{bundleEntry("Foo Bar", std::nullopt, app, "foobard")};
        entries.insert(entries.end(), c.others.begin(), c.others.end());
        AppIndex index(entries);
        auto found =
            byPath(AppInventory::relatedItems(index.entries()[0], std::nullopt, index, t.context()), t);
        // The exact name earns high in Application Support and .config, but medium in Caches and
        // .local/state. The executable's name and the lower-case spelling earn medium.
        std::map<std::string, Found> expected{
            {"home/Library/Application Support/Foo Bar", {"App data", Confidence::high, false}},
            {"home/Library/Application Support/foobard", {"App data", Confidence::medium, false}},
            {"home/Library/Caches/Foo Bar", {"Cache", Confidence::medium, false}},
            {"home/.config/Foo Bar", {"Settings", Confidence::high, false}},
            {"home/.config/foo bar", {"Settings", Confidence::medium, false}},
            {"home/.local/share/foobard", {"App data", Confidence::medium, false}},
            {"home/.local/state/Foo Bar", {"App data", Confidence::medium, false}},
        };
        if (c.hidden) expected["home/.foobar"] = {"Hidden folder", Confidence::low, false};
        EXPECT_EQ(found, expected) << c.others.size();
    }
}

TEST(RelatedItemsTests, ShortGenericAndMissingNamesFindNothingByName) {
    TestHome t;
    touch(t.home + "/Library/Application Support/main/a");
    touch(t.home + "/Library/Application Support/Go/a");
    touch(t.home + "/.config/Electron/a");
    touch(t.home + "/.main/a");
    // Name, executable and bundle name are Go, main and Electron, and each has a folder waiting
    // above. An empty result shows that none of the three is accepted as a search term, nor main
    // in its hidden form .main.
    AppIndex index({bundleEntry("Go", std::nullopt, t.bundle("Go", {}), "main", "Electron")});
    EXPECT_TRUE(AppInventory::relatedItems(index.entries()[0], std::nullopt, index, t.context()).empty());
}

TEST(RelatedItemsTests, AnotherInstalledAppsFolderAndRepeatsAreLeftOut) {
    TestHome t;
    const std::string lib = t.home + "/Library";
    const std::string foo = t.bundle("Foo", {});
    const std::string other = t.bundle("Other", {});
    touch(lib + "/Containers/com.example.Foo/a");
    touch(lib + "/Caches/com.example.Foo/a");
    // Both an installed app's identifier and this app's: the folder is the other app's.
    AppIndex index(
        {bundleEntry("Foo", "com.example.Foo", foo), bundleEntry("Other", "com.example.foo", other)});
    // The two identifiers differ only in case, so Other's claim to the folders is settled without
    // regard to case, and Foo gets neither of them.
    auto found = byPath(AppInventory::relatedItems(index.entries()[0], std::nullopt, index, t.context()), t);
    EXPECT_TRUE(found.empty()) << found.size();

    // A name that equals the identifier reaches the same path twice: listed once, as the identifier's.
    AppIndex alone({bundleEntry("com.example.Foo", "com.example.Foo", foo)});
    auto once = AppInventory::relatedItems(alone.entries()[0], std::nullopt, alone, t.context());
    auto paths = byPath(once, t);
    // byPath folds equal paths into one key, so equal sizes mean that the vector held no repeat.
    EXPECT_EQ(once.size(), paths.size());
    // A name match in Caches gives medium, as NameSearches shows, so high proves that the
    // identifier's result was the one kept.
    EXPECT_EQ(paths["home/Library/Caches/com.example.Foo"], (Found{"Cache", Confidence::high, false}));
}

TEST(RelatedItemsTests, NamesFromTheAppsFilesCannotReachOutsideTheirFolders) {
    TestHome t;
    // Targets for the names below. Seen from ~/.var/app, ../../Documents leads to ~/Documents and
    // x/../../Documents leads to ~/.var/Documents, so an unchecked join would find something real.
    touch(t.home + "/Documents/secret");
    touch(t.home + "/.var/Documents/x");
    touch(t.base + "/outside/x");
    std::filesystem::create_directories(t.home + "/.config");
    // Both links match the name Linked, exactly here and as a lower-case hidden folder below, yet
    // they lead out of the home and must not be listed.
    std::filesystem::create_directory_symlink(t.base + "/outside", t.home + "/.config/Linked");
    std::filesystem::create_directory_symlink(t.base + "/outside", t.home + "/.linked");
    const std::string app = t.bundle("Thing", {});
    // The explicit length 13 keeps the zero byte and the x after it in the string; without it the
    // identifier would end after the 11 characters of com.example.
    const std::vector<AppIndex::Entry> cases{
        bundleEntry("Thing", "../../Documents", app),
        bundleEntry("Thing", "..", app),
        bundleEntry("Thing", ".", app),
        bundleEntry("Thing", std::string("com.example\0x", 13), app),
        bundleEntry("../Documents", std::nullopt, app),
        bundleEntry("Linked", std::nullopt, app),
        bundleEntry("Thing", "x/../../Documents", app),
    };
    for (const auto& entry : cases) {
        // Each entry gets an index of its own, so an empty result cannot come from another app's
        // claim to the folder.
        AppIndex index({entry});
        auto items = AppInventory::relatedItems(entry, std::nullopt, index, t.context());
        EXPECT_TRUE(items.empty()) << (entry.bundleID ? *entry.bundleID : entry.name) << ": " << items.size()
                                   << (items.empty() ? "" : " " + items[0].path);
    }
}

TEST(RelatedItemsTests, TheAppItselfIsNeverItsOwnData) {
    TestHome t;
    const std::string program = t.home + "/.local/share/Tool/tool";
    writeBytes(program, 100);
    // The entry's path is the folder ~/.local/share/Tool, a place that is also searched by name.
    // It must not be offered as the app's data, while ~/.config/Tool still is.
    AppIndex::Entry entry{"Tool", "tool", t.home + "/.local/share/Tool", "tool", std::nullopt};
    entry.source = AppIndex::Entry::Source::homeInstall;
    touch(t.home + "/.config/Tool/settings");
    AppIndex index({entry});
    auto found = byPath(AppInventory::relatedItems(entry, std::nullopt, index, t.context()), t);
    EXPECT_EQ(found,
              (std::map<std::string, Found>{{"home/.config/Tool", {"Settings", Confidence::high, false}}}));
}

TEST(RelatedItemsTests, LargestFirst) {
    TestHome t;
    const std::string app = t.bundle("Foo", {{"CFBundleIdentifier", "org.example.Foo"}});
    writeBytes(t.home + "/.cache/org.example.Foo/big", 200000);
    writeBytes(t.home + "/.var/app/org.example.Foo/mid", 50000);
    writeBytes(t.home + "/.config/org.example.Foo/small", 10);
    AppIndex index({bundleEntry("Foo", "org.example.Foo", app)});
    auto items = AppInventory::relatedItems(index.entries()[0], std::nullopt, index, t.context());
    // The vector is checked directly because a map would sort by path. By path .config would come
    // before .var, so the order below can only come from size.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, t.home + "/.cache/org.example.Foo");
    EXPECT_EQ(items[1].path, t.home + "/.var/app/org.example.Foo");
    EXPECT_EQ(items[2].path, t.home + "/.config/org.example.Foo");
    // Only a lower bound, so a size measured in whole disk blocks passes as well.
    EXPECT_GE(items[0].size, 200000);
    EXPECT_GT(items[0].size, items[1].size);
    EXPECT_GT(items[1].size, items[2].size);
}

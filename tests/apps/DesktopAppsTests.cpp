/*
 * Builds temporary homes and machine roots on disk, scans them for desktop apps and checks which
 * ones come back and how they are described. The scan results then feed an index, where an app's
 * source decides how it is removed and whether that needs an administrator. Smaller tests cover
 * the helpers that judge Flatpak ids, pick an app's folder inside the home and read launcher
 * files. Each test builds its own data, so they can run in any order.
 */
#include "AppFixtures.h"
#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

using namespace ostrilan;
using namespace ostrilan::apptest;
using platform::DesktopApp;

namespace {

// Returns a pointer into the caller's vector, so it holds only while that vector lives unchanged.
// An unknown id gives null, which is why the tests assert the pointer before reading through it.
const DesktopApp* find(const std::vector<DesktopApp>& apps, const std::string& id) {
    for (const auto& app : apps)
        if (app.id == id) return &app;
    return nullptr;
}

} // namespace

TEST(DesktopAppsTests, FindsTheAppsAUserInstalls) {
    TestHome t;
    const std::string flatpak = t.flatpak("org.example.Notes", "Example Notes", "notes", "2.4.1", 5000);
    const std::string image =
        t.appImage("Applications", "Drawer-1.2-x86_64.AppImage", 3000, "drawer", "Drawer", "1.2");
    // No launcher is given here, so both id and name have to come from the file name:
    // Loose.AppImage becomes "Loose".
    const std::string bare = t.appImage("AppImages", "Loose.AppImage", 2000);
    // No launcher points at this script, and being in a bin folder must not be enough to make it
    // an app.
    writeFile(t.home + "/.local/bin/script", "#!/bin/sh\necho not an app\n");
    // The space in the folder name forces quotes in Exec, so splitting the line at blanks would
    // give a wrong program path.
    const std::string tool = t.home + "/opt/Tool Kit/bin/toolkit";
    writeBytes(tool, 4000);
    writeFile(t.launcher("toolkit"), "[Desktop Entry]\nName=Tool Kit\nExec=\"" + tool + "\" --open %F\n");
    // A second launcher for the same program has to join the first app instead of making another
    // one.
    writeFile(t.launcher("xtoolkit-admin"),
              "[Desktop Entry]\nName=Tool Kit Admin\nExec=\"" + tool + "\" --admin\n");
    // The program is never created, so this launcher leads nowhere and must yield no app.
    writeFile(t.launcher("gone"), "[Desktop Entry]\nName=Gone\nExec=" + t.home + "/opt/gone/run\n");
    // A launcher in the home that starts a program outside it does not count as something the user
    // installed.
    writeFile(t.launcher("system"), "[Desktop Entry]\nName=System Thing\nExec=/usr/bin/true\n");
    // The program exists and is already known, so only the Hidden key keeps this launcher out,
    // both as an app and from toolkit's launcher list below.
    writeFile(t.launcher("hidden"), "[Desktop Entry]\nName=Hidden\nHidden=true\nExec=" + tool + "\n");
    // Exec holds a bare command name here, which has to be found below the test root and not on
    // the real machine.
    writeFile(t.root + "/usr/share/applications/org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\n");
    writeBytes(t.root + "/usr/bin/editor", 10);

    auto apps = platform::desktopApps(t.desktopRoots());

    const DesktopApp* notes = find(apps, "org.example.Notes");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->source, DesktopApp::Source::flatpakUser);
    EXPECT_EQ(notes->name, "Example Notes");
    EXPECT_EQ(notes->version, "2.4.1");
    EXPECT_EQ(notes->path, flatpak);
    EXPECT_EQ(notes->executable, "notes");
    EXPECT_EQ(notes->program, flatpak + "/current/active/files/bin/notes");
    EXPECT_TRUE(notes->launchers.empty());

    const DesktopApp* drawer = find(apps, "drawer");
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->source, DesktopApp::Source::appImage);
    EXPECT_EQ(drawer->name, "Drawer");
    EXPECT_EQ(drawer->version, "1.2");
    EXPECT_EQ(drawer->path, image);
    EXPECT_EQ(drawer->launchers, std::vector<std::string>{t.launcher("drawer")});

    const DesktopApp* loose = find(apps, "Loose");
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->path, bare);
    EXPECT_EQ(loose->name, "Loose");
    EXPECT_TRUE(loose->launchers.empty());

    const DesktopApp* kit = find(apps, "toolkit");
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->source, DesktopApp::Source::homeInstall);
    EXPECT_EQ(kit->name, "Tool Kit");
    // The app is the folder above bin, not the program file, so its whole installation is covered.
    EXPECT_EQ(kit->path, t.home + "/opt/Tool Kit");
    EXPECT_EQ(kit->executable, "toolkit");
    // Vectors compare in order, so this fixes the order of the launchers as well as their number.
    EXPECT_EQ(kit->launchers,
              (std::vector<std::string>{t.launcher("toolkit"), t.launcher("xtoolkit-admin")}));
    EXPECT_FALSE(find(apps, "xtoolkit-admin"));

    const DesktopApp* editor = find(apps, "org.example.Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->source, DesktopApp::Source::package);
    // For a packaged app the path is the program itself, with the test root in front.
    EXPECT_EQ(editor->path, t.root + "/usr/bin/editor");

    for (const char* absent : {"script", "gone", "system", "hidden"})
        EXPECT_FALSE(find(apps, absent)) << absent;
    // Notes, drawer, Loose, toolkit and Editor. The count catches an extra app under an id that no
    // lookup above asks for.
    EXPECT_EQ(apps.size(), 5u);
}

// One real app sits among a symlink, a name starting with a dash, a name of two pieces and a plain
// file. Only the real one may be listed.
TEST(DesktopAppsTests, FlatpakFoldersThatAreNotAppsArePassedOver) {
    TestHome t;
    t.flatpak("org.example.Good", "Good", "good", "1", 10);
    const std::string apps = t.home + "/.local/share/flatpak/app";
    std::filesystem::create_directories(t.base + "/elsewhere/org.example.Linked");
    std::filesystem::create_directory_symlink(t.base + "/elsewhere/org.example.Linked",
                                              apps + "/org.example.Linked");
    std::filesystem::create_directories(apps + "/-rf.example.Bad");
    std::filesystem::create_directories(apps + "/two.pieces");
    writeFile(apps + "/org.example.File", "");
    auto found = platform::desktopApps(t.desktopRoots());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "org.example.Good");
}

TEST(DesktopAppsTests, FlatpakIDs) {
    struct Case {
        const char* id;
        bool valid;
    };
    // An id needs at least three pieces split by dots, none of them empty. Digits, dashes and
    // underscores may appear inside the last piece but it may not start with a digit or dash, so
    // App_2-x passes while 2App fails. Slashes and blanks are refused.
    const Case cases[] = {{"org.example.App", true},   {"org.example.App_2-x", true},
                          {"org.example", false},      {"org..App", false},
                          {"org.example.2App", false}, {"org.example.-x", false},
                          {"../../Documents", false},  {"org.exa mple.App", false},
                          {"org.example.App/", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::isFlatpakID(c.id), c.valid) << c.id;
}

TEST(DesktopAppsTests, HomeAppFolder) {
    const std::string home = "/home/u";
    struct Case {
        const char* program;
        std::optional<std::string> folder;
    };
    // The answer is the folder that belongs to one app: opt/tool/bin/tool gives opt/tool. Directly
    // in the home or in .local/bin the file itself is the answer, since the folder around it is
    // shared. /home/user2 begins with the same letters as /home/u, so a plain prefix comparison
    // would wrongly accept it. The home itself gives nothing.
    const Case cases[] = {
        {"/home/u/opt/tool/bin/tool", "/home/u/opt/tool"},
        {"/home/u/tool/run", "/home/u/tool"},
        {"/home/u/.local/bin/thing", "/home/u/.local/bin/thing"},
        {"/home/u/.local/share/Thing/thing", "/home/u/.local/share/Thing"},
        {"/home/u/run.sh", "/home/u/run.sh"},
        {"/home/u/src/project/build/tool", "/home/u/src/project"},
        {"/home/u/Applications/Game/game", "/home/u/Applications/Game"},
        {"/home/user2/opt/x/x", std::nullopt},
        {"/opt/x/x", std::nullopt},
        {"/home/u", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::homeAppFolder(c.program, home), c.folder) << c.program;
}

TEST(DesktopAppsTests, TheIndexKnowsThemWithHowTheyAreRemoved) {
    TestHome t;
    t.flatpak("org.example.Notes", "Example Notes", "notes", "2", 10);
    // A machine-wide Flatpak folder with no apps in it must add no entry.
    std::filesystem::create_directories(t.root + "/var/lib/flatpak");
    const std::string image = t.appImage("AppImages", "Drawer.AppImage", 100, "drawer", "Drawer");
    // Its program is not created under the test root, yet the packaged app is still expected in
    // the index, unlike the user's launcher to a missing program in the first test.
    writeFile(t.root + "/usr/share/applications/editor.desktop",
              "[Desktop Entry]\nName=Editor\nExec=editor\n");

    auto index = AppIndex::build({}, {}, t.desktopRoots());
    ASSERT_EQ(index->entries().size(), 3u);
    // Entries are read by position below: Flatpak first, then the AppImage, then the packaged app.
    const auto& notes = index->entries()[0];
    EXPECT_EQ(notes.source, AppIndex::Entry::Source::flatpakUser);
    ASSERT_TRUE(notes.uninstallCommand);
    EXPECT_EQ(notes.uninstallCommand->displayString(),
              "flatpak uninstall --user --noninteractive org.example.Notes");
    EXPECT_FALSE(notes.uninstallCommand->needsAdmin);
    const auto& drawer = index->entries()[1];
    // An AppImage has no uninstall command, but its launchers stay on the entry.
    EXPECT_FALSE(drawer.uninstallCommand);
    EXPECT_EQ(drawer.launchers, std::vector<std::string>{t.launcher("drawer")});
    EXPECT_FALSE(index->entries()[2].isRemovable());

    // Owners are named after every app the index knows, packaged ones included.
    EXPECT_EQ(index->resolve("org.example.Notes").name, "Example Notes");
    // This looks up the display name, while the launcher's file name is in lower case.
    EXPECT_EQ(index->resolve("Editor").installed, true);
    EXPECT_EQ(index->resolve("drawer").appPath, image);
}

TEST(DesktopAppsTests, MachineFlatpakNeedsAnAdministrator) {
    platform::DesktopApp app;
    // The source alone separates this from the user's Flatpak: it turns --user into --system and
    // asks for an administrator.
    app.source = DesktopApp::Source::flatpakSystem;
    app.id = "org.example.Big";
    app.name = "Big";
    app.path = "/var/lib/flatpak/app/org.example.Big";
    auto entry = AppIndex::Entry::from(app);
    ASSERT_TRUE(entry.uninstallCommand);
    EXPECT_TRUE(entry.uninstallCommand->needsAdmin);
    EXPECT_EQ(entry.uninstallCommand->executable, "/usr/bin/flatpak");
    EXPECT_EQ(entry.uninstallCommand->arguments,
              (std::vector<std::string>{"uninstall", "--system", "--noninteractive", "org.example.Big"}));
}

TEST(DesktopAppsTests, DesktopEntryKeys) {
    // The translated name comes after the plain one and must not replace it. Of "foo --x" only the
    // first word is the program.
    auto entry = platform::DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Foo\nName[de]=Fu\n"
                                               "NoDisplay=true\nX-AppImage-Version=1.0\nExec=foo --x\nIcon=org.foo.Foo\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->icon, "org.foo.Foo");
    EXPECT_EQ(entry->name, "Foo");
    EXPECT_EQ(entry->type, "Application");
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_EQ(entry->version, "1.0");
    EXPECT_EQ(entry->program, "foo");
    // An empty Name counts as missing, and a NoDisplay value that is not a boolean reads as false.
    // Neither makes the parse fail.
    auto bare = platform::DesktopEntry::parse("[Desktop Entry]\nName=\nNoDisplay=maybe\n");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->name);
    EXPECT_FALSE(bare->type);
    EXPECT_FALSE(bare->noDisplay);
    EXPECT_FALSE(bare->version);
    EXPECT_FALSE(bare->icon);
}

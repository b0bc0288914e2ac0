/*
 * Checks how an installed app is turned into cleanup items and how these are carried out, recorded
 * and taken off the app list. The first tests compare items and commands built from plain records.
 * The fixture's tests write files below Paths::home(), scan, pass the model's items to the
 * executor, directly or through the queue, and hand the resulting ledger entries back to the
 * model, which must then drop the app. Because they share that home and its trash, the fixture
 * clears both of what a test left there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../apps/AppFixtures.h"
#include "AppsTestSupport.h"
#include "CleanupTestSupport.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/CleanupQueue.h"
#include "cleanup/SafetyGuard.h"
#include "cleanup/TrashLedger.h"
#include "platform/DesktopApps.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace ostrilan::testing {
namespace {

using C = RelatedItem::Confidence;

// Builds the one form of command the guard accepts. As administrator the program is given by its
// full path; otherwise by name, to be found through the search path. Scope and admin are separate
// so that tests can also build the wrong pairings. The arguments are changed by position below:
// index 2 is --noninteractive.
CommandSpec flatpakUninstall(const std::string& scope, const std::string& id, bool admin) {
    return CommandSpec{"Uninstall",
                       admin ? "/usr/bin/flatpak" : "flatpak",
                       {"uninstall", scope, "--noninteractive", id},
                       {},
                       admin,
                       std::nullopt};
}

// Uses the one id for the path, the data folder, the bundle ID and the command, so they can't
// disagree. The system installation goes with --system and an administrator, the user's own with
// --user and none.
InstalledApp flatpakApp(const std::string& id, bool system) {
    InstalledApp app =
        installedApp((system ? "/var/lib/flatpak/app/" : Paths::home() + "/.local/share/flatpak/app/") + id,
                     "Foo", 4000, {related(Paths::home() + "/.var/app/" + id, "App data", 900, C::high)});
    app.bundleID = id;
    app.uninstallCommand = flatpakUninstall(system ? "--system" : "--user", id, system);
    return app;
}

TEST(AppUninstall, AnAppImageGoesWithItsDesktopEntryAndTheChosenItems) {
    const std::string home = "/home/me";
    // Covers the three confidence levels, plus one item outside the home. Nothing is written to
    // disk for this test: the items follow from the record alone.
    InstalledApp app = installedApp(home + "/Applications/Foo-1.2.AppImage", "Foo", 5000,
                                    {related(home + "/.config/Foo", "Settings", 300, C::high),
                                     related(home + "/.local/share/foo", "App data", 200, C::medium),
                                     related(home + "/.foo", "Hidden folder", 100, C::low),
                                     related("/opt/foo-data", "App data (all users)", 50, C::high, true)});
    app.bundleID = "foo";
    // The second entry is no desktop file but a whole user folder. It must not turn into an item
    // just because the record lists it.
    app.launchers = {home + "/.local/share/applications/foo.desktop", home + "/Documents"};

    // Two of the four choices give nothing: /opt/foo-data lies outside the home, and
    // Documents/taxes isn't among the app's related items, so a chosen path alone is never enough.
    auto items = CleanupItem::uninstall(
        app, {home + "/.config/Foo", home + "/.foo", "/opt/foo-data", home + "/Documents/taxes"});
    // The order is fixed: the app, its desktop entry, then the chosen items. The medium item is
    // missing because it wasn't chosen.
    EXPECT_EQ(ids(items), (std::vector<std::string>{
                              "trash:" + app.path, "trash:" + home + "/.local/share/applications/foo.desktop",
                              "trash:" + home + "/.config/Foo", "trash:" + home + "/.foo"}));
    // Stops the test if the count is off, because the lines below index up to 3.
    ASSERT_EQ(items.size(), 4u);
    const CleanupItem& own = items[0];
    EXPECT_EQ(own.title, "Foo");
    EXPECT_EQ(own.size, 5000);
    EXPECT_EQ(own.action, CleanupAction::trash(app.path));
    EXPECT_EQ(own.notes, std::vector<std::string>{"No usage recorded"});
    EXPECT_EQ(items[1].title, "Foo: Desktop entry");
    EXPECT_EQ(items[2].title, "Foo: Settings");
    EXPECT_EQ(items[2].size, 300);
    // The note puts the confidence into words. High says the item belongs to the app; low only
    // says that it might.
    EXPECT_EQ(items[2].notes, std::vector<std::string>{"Belongs to this app"});
    EXPECT_EQ(items[3].notes, std::vector<std::string>{"Might be this app's"});
    for (const auto& item : items) {
        EXPECT_EQ(item.source, "Apps");
        // Even a high-confidence item is for review and never counted as safe, since uninstalling
        // removes the user's own data.
        EXPECT_EQ(item.safety, SafetyLevel::review);
        // Every item names the app to quit, not just the app's own, so settings aren't moved away
        // from under a running program either.
        EXPECT_EQ(item.quitApps, std::vector<std::string>{"Foo"});
        EXPECT_EQ(item.quitBundleIDs, std::vector<std::string>{"foo"});
        EXPECT_FALSE(item.identicalTo);
        EXPECT_FALSE(item.launchdService);
    }

    // An empty choice leaves the app and its desktop entry; medium items say so.
    EXPECT_EQ(CleanupItem::uninstall(app, {}).size(), 2u);
    // The related item is last in the list, which is why back() finds it.
    auto medium = CleanupItem::uninstall(app, {home + "/.local/share/foo"});
    EXPECT_EQ(medium.back().notes, std::vector<std::string>{"Probably this app's"});
}

TEST(AppUninstall, AFlatpakAppGivesItsUninstallCommand) {
    for (bool system : {false, true}) {
        SCOPED_TRACE(system ? "system" : "user");
        InstalledApp app = flatpakApp("org.example.Foo", system);
        // Flatpak's exported desktop entry is listed as a launcher, yet it must not become an
        // item: removing it is the job of the uninstall command.
        app.launchers = {Paths::home() +
                         "/.local/share/flatpak/exports/share/applications/org.example.Foo.desktop"};
        auto items = CleanupItem::uninstall(app, {app.related[0].path});
        ASSERT_EQ(items.size(), 2u); // Flatpak's own files are never moved
        // The text shown is meant to be pasted into a terminal: it starts with sudo for the system
        // installation and says plain flatpak, although that command holds the full path.
        const std::string line = std::string(system ? "sudo " : "") + "flatpak uninstall " +
                                 (system ? "--system" : "--user") + " --noninteractive org.example.Foo";
        EXPECT_EQ(items[0].id, "cmd:" + line);
        EXPECT_EQ(items[0].detail, line);
        EXPECT_EQ(items[0].action, CleanupAction::command(*app.uninstallCommand));
        EXPECT_EQ(items[0].size, 4000);
        EXPECT_EQ(items[0].quitBundleIDs, std::vector<std::string>{"org.example.Foo"});
        EXPECT_EQ(items[1].id, "trash:" + app.related[0].path);

        // The system installation needs an administrator, which only a terminal gives here.
        Preflight verdict = SafetyGuard::preflight(items[0], RunningState{}, true);
        // The system command becomes an item but can't be run from here, so the message tells the
        // user how to do it. For the user's own installation the guard only has to recognise the
        // command; a later test runs one.
        if (system) {
            EXPECT_TRUE(verdict.isBlocked());
            EXPECT_NE(verdict.message.find("Copy it and run it in a terminal."), std::string::npos);
        } else {
            EXPECT_TRUE(SafetyGuard::isKnownCommand(*app.uninstallCommand));
        }
    }
}

// A command that isn't exactly the expected one gives no items at all, not even for the app's
// data. Otherwise the data would go to the trash while the app stayed installed.
TEST(AppUninstall, OnlyAFlatpakCommandWithAValidIdBecomesAnItem) {
    struct Case {
        const char* name;
        CommandSpec command;
        bool valid;
    };
    auto withEnvironment = flatpakUninstall("--user", "org.example.Foo", false);
    // LD_PRELOAD would load a library of someone's choice into the program, so a command with any
    // environment set here must be refused although its arguments are right.
    withEnvironment.environment = {{"LD_PRELOAD", "/tmp/x.so"}};
    auto otherTool = flatpakUninstall("--user", "org.example.Foo", false);
    otherTool.executable = "/bin/sh";
    auto extra = flatpakUninstall("--user", "org.example.Foo", false);
    // Flatpak takes several ids in one call, so an extra argument could remove a second app.
    extra.arguments.push_back("org.example.Bar");
    auto interactive = flatpakUninstall("--user", "org.example.Foo", false);
    interactive.arguments[2] = "--assumeyes";
    // Each rejected row differs from a valid command in one respect. The overlong id has 12 + 250
    // = 262 characters. Scope and administrator have to match in both directions, so each wrong
    // pairing has its own row.
    const Case cases[] = {
        {"plain", flatpakUninstall("--user", "org.example.Foo", false), true},
        {"system", flatpakUninstall("--system", "org.example.Foo", true), true},
        {"dash and underscore", flatpakUninstall("--user", "_org.ex_ample.Foo-Bar2", false), true},
        {"climbs out", flatpakUninstall("--user", "../../Documents", false), false},
        {"an option", flatpakUninstall("--user", "--all.a.b", false), false},
        {"starts with a dash", flatpakUninstall("--user", "-x.y.z", false), false},
        {"two parts", flatpakUninstall("--user", "org.example", false), false},
        {"empty part", flatpakUninstall("--user", "org..example.Foo", false), false},
        {"trailing dot", flatpakUninstall("--user", "org.example.Foo.", false), false},
        {"digit first", flatpakUninstall("--user", "org.1example.Foo", false), false},
        {"a blank", flatpakUninstall("--user", "org.example.Foo Bar", false), false},
        {"a slash", flatpakUninstall("--user", "org.example/Foo.x", false), false},
        {"not ASCII", flatpakUninstall("--user", "org.example.F\xc3\xb6o", false), false},
        {"too long", flatpakUninstall("--user", "org.example." + std::string(250, 'a'), false), false},
        {"user scope run as root", flatpakUninstall("--user", "org.example.Foo", true), false},
        {"system scope without an administrator", flatpakUninstall("--system", "org.example.Foo", false),
         false},
        {"environment", withEnvironment, false},
        {"another program", otherTool, false},
        {"an extra argument", extra, false},
        {"another option", interactive, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        InstalledApp app = flatpakApp("org.example.Foo", false);
        // Only the command changes while the rest of the record stays valid, so the outcome
        // depends on the command alone.
        app.uninstallCommand = k.command;
        auto items = CleanupItem::uninstall(app, {app.related[0].path});
        // A valid command gives two items, itself and the chosen data folder.
        EXPECT_EQ(items.size(), k.valid ? 2u : 0u);
        EXPECT_EQ(SafetyGuard::isFlatpakUninstall(k.command), k.valid);
        if (!k.command.needsAdmin) {
            EXPECT_EQ(SafetyGuard::isKnownCommand(k.command), k.valid);
        }
    }
}

// The set protects exactly these folders and not what lies in them: .config itself must stay,
// while .config/Foo can still be moved, as the runs below do.
TEST(AppUninstall, TheSharedFoldersAppsLiveInAreNeverMoved) {
    const std::string& home = SafetyGuard::home();
    for (const char* folder : {"/.local/share", "/.local/bin", "/.local/state", "/.local/share/applications",
                               "/.local/share/flatpak", "/.var", "/.var/app", "/AppImages", "/Applications",
                               "/.config", "/.config/autostart", "/.cache"})
        EXPECT_TRUE(SafetyGuard::protectedExact().contains(home + folder)) << folder;
}

// The whole road in the temporary home: the model lists the app, the user keeps the default choice,
// the review queue runs the items through the executor, the history records them, and the model
// drops the app.
class AppUninstallRun : public ::testing::Test {
  protected:
    AppUninstallRun() { application(); }
    // Uses the overload with an error code because a destructor must not throw. A path that a test
    // already moved away is no problem, since remove_all simply finds nothing. The trash is
    // emptied as well, so the next test doesn't meet this one's files.
    ~AppUninstallRun() override {
        std::error_code ignored;
        for (const auto& path : made)
            fs::remove_all(path, ignored);
        fs::remove_all(platform::Trash::homeTrash(), ignored);
    }
    // Creates a folder with one file in it, or an executable file, below the home and returns its
    // full path. The path is also noted for the destructor; parent folders created on the way are
    // not.
    std::string make(const std::string& rest, bool folder = false) {
        const std::string path = Paths::home() + "/" + rest;
        if (folder) {
            fs::create_directories(path);
            writeFile(path + "/data", "data");
        } else {
            writeFile(path, "#!/bin/sh\n", 0755);
        }
        made.push_back(path);
        return path;
    }

    // Paths to delete after the test. Whatever is created without make() has to be added by hand.
    std::vector<std::string> made;
    // Holds the model's and the ledger's files and the script's log, apart from the home being
    // cleaned.
    TestFolder folder;
    // Supplies the apps that a scan finds. As a member it outlives the models, which are local to
    // the tests and work with its dependencies.
    AppsWorld world;
};

TEST_F(AppUninstallRun, AnAppImageAndItsChosenDataGoToTheTrashAndIntoHistory) {
    const std::string appImage = make("Applications/Foo-1.2.AppImage");
    const std::string launcher = make(".local/share/applications/foo.desktop");
    const std::string settings = make(".config/Foo", true);
    const std::string cache = make(".cache/foo", true);
    const std::string hidden = make(".foo", true);
    const std::string other = make(".config/Bar", true);
    // The sizes are made up and don't match the small files on disk; this test checks which paths
    // move, not how many bytes.
    InstalledApp app =
        installedApp(appImage, "Foo", 10,
                     {related(settings, "Settings", 3000, C::high), related(cache, "Cache", 2000, C::medium),
                      related(hidden, "Hidden folder", 1000, C::low)});
    app.launchers = {launcher};
    world.apps = {app};
    AppsModel model(folder / "apps.json", world.dependencies(), nullptr);
    // The scan has to finish first, because the next line reads the app list.
    await(model.scan(emptyIndex()));
    // High confidence is chosen by default and medium isn't. So this switches the cache on,
    // settings stay chosen, and the hidden folder with low confidence stays out.
    model.toggleRelated(cache, model.apps()[0]);

    // Reports the privileged helper as unavailable. Everything in this test lies in the user's own
    // home, so the run has to succeed without it.
    CleanupExecutor::Helper helperOff{[] { return false; },
                                      [](const PrivilegedOperation&, double) { return PrivilegedOutcome{}; }};
    // Reports nothing as running, so no app has to quit first. The executor is the real one, and
    // files really move.
    CleanupQueue queue({[] { return RunningState{}; }, [] { return false; },
                        [helperOff](const CleanupItem& item, CleanupExecutor::Recorder recorder) {
                            return CleanupExecutor::run(item, helperOff, std::move(recorder));
                        }});
    TrashLedger ledger(folder / "history.json");
    queue.add(model.uninstallItems(model.apps()[0]));
    // The app, its desktop entry, the settings chosen by default and the cache that was switched
    // on.
    EXPECT_EQ(queue.items().size(), 4u);
    await(queue.run(ledger));

    for (const auto& outcome : queue.outcomes())
        EXPECT_TRUE(outcome.success) << outcome.title << ": " << outcome.message;
    for (const auto& gone : {appImage, launcher, settings, cache})
        EXPECT_FALSE(existsNoFollow(gone)) << gone;
    EXPECT_TRUE(existsNoFollow(hidden)); // not chosen
    EXPECT_TRUE(existsNoFollow(other));  // never offered

    ASSERT_EQ(ledger.entries().size(), 4u);
    std::set<std::string> originals;
    for (const auto& entry : ledger.entries()) {
        EXPECT_EQ(entry.source, "Apps");
        // Must hold before the lines below dereference the path.
        ASSERT_TRUE(entry.trashedPath);
        EXPECT_TRUE(existsNoFollow(*entry.trashedPath));
        // Being recorded isn't enough: the file has to lie in the files folder of the home trash,
        // from where it could be restored.
        EXPECT_TRUE(entry.trashedPath->starts_with(platform::Trash::homeTrash() + "/files/"));
        originals.insert(entry.originalPath.value_or(""));
    }
    // Compared as a set, so the order of the entries doesn't matter; together with the count of 4
    // it rules out duplicates.
    EXPECT_EQ(originals, (std::set<std::string>{appImage, launcher, settings, cache}));

    // The model learns from the history entries what is gone and drops the app without another
    // scan.
    model.removeCleaned(CleanedItems(ledger.entries().unpacked()));
    EXPECT_TRUE(model.apps().empty());
}

TEST_F(AppUninstallRun, TheInventoryFindsAnAppImageAndTheModelUninstallsIt) {
    // An AppImage with the desktop entry that starts it, its settings, and a folder of another app.
    apptest::TestHome layout; // its helpers, laid out in the home this test runs in
    // Must be set before the helpers are called, because they build their paths from it.
    layout.home = Paths::home();
    const std::string appImage = layout.appImage("AppImages", "Sketch.AppImage", 64, "sketch", "Sketch");
    const std::string launcher = layout.launcher("sketch");
    // The layout's helpers don't add to the list of paths to delete, so both are noted here, the
    // AppImages folder as a whole.
    made.push_back(Paths::home() + "/AppImages");
    made.push_back(launcher);
    const std::string settings = make(".config/Sketch", true);
    const std::string other = make(".config/Unrelated", true);

    // The machine-wide root points into the test's folder, so apps installed on the computer
    // running the test don't show up and the count below stays at 1.
    auto index =
        AppIndex::build({}, {}, platform::DesktopAppRoots::forHome(Paths::home(), folder / "machine"));
    AppsModel model(folder / "apps.json");
    await(model.scan(index));
    ASSERT_EQ(model.apps().size(), 1u);
    // A copy, not a reference, so it stays valid when the model changes its list.
    const InstalledApp app = model.apps()[0];
    EXPECT_EQ(app.path, appImage);
    EXPECT_EQ(app.launchers, std::vector<std::string>{launcher});
    // The settings were found and chosen without any help from the test, and the unrelated folder
    // wasn't matched to this app.
    EXPECT_EQ(model.chosenRelated().at(appImage), std::set<std::string>{settings});

    auto items = model.uninstallItems(app);
    std::set<std::string> offered;
    // An action without a path adds an empty string, which would make the comparison below fail.
    for (const auto& item : items)
        offered.insert(item.action.path().value_or(""));
    EXPECT_EQ(offered, (std::set<std::string>{appImage, launcher, settings}));

    CleanupQueue queue({[] { return RunningState{}; }, [] { return false; },
                        [](const CleanupItem& item, CleanupExecutor::Recorder recorder) {
                            return CleanupExecutor::run(item, CleanupExecutor::Helper::system(),
                                                        std::move(recorder));
                        }});
    TrashLedger ledger(folder / "history.json");
    queue.add(items);
    await(queue.run(ledger));
    EXPECT_EQ(ledger.entries().size(), 3u);
    for (const auto& path : {appImage, launcher, settings})
        EXPECT_FALSE(existsNoFollow(path)) << path;
    EXPECT_TRUE(existsNoFollow(other));
    model.removeCleaned(CleanedItems(ledger.entries().unpacked()));
    EXPECT_TRUE(model.apps().empty());
}

TEST_F(AppUninstallRun, AUserFlatpakIsUninstalledByItsCommand) {
    // The user's own bin folder is left out of the search because that is where this test puts its
    // script. A flatpak anywhere else on the path might be started instead, and would act on the
    // real system.
    for (const auto& place : Shell::searchPath())
        if (place != Paths::home() + "/.local/bin" && fs::exists(place + "/flatpak"))
            GTEST_SKIP() << "a real flatpak would run first";
    // A stand-in that records its arguments.
    const std::string log = folder / "flatpak.log";
    const std::string tool = Paths::home() + "/.local/bin/flatpak";
    // Writes each argument on its own line, so the log shows where one ends and the next begins.
    // The doubled backslash leaves \n for the shell's printf to interpret.
    writeFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log + "'\necho 'Uninstall complete.'\n", 0755);
    made.push_back(tool);
    InstalledApp app = flatpakApp("org.example.Foo", false);
    // The second app is there to show that only the uninstalled one gets dropped.
    world.apps = {app, installedApp("/apps/Other", "Other")};
    AppsModel model(folder / "apps.json", world.dependencies(), nullptr);
    await(model.scan(emptyIndex()));
    auto items = model.uninstallItems(model.apps()[0]);
    ASSERT_FALSE(items.empty());
    // The user's own installation needs no administrator, so the item is ready to run.
    EXPECT_EQ(SafetyGuard::preflight(items[0], RunningState{}, false), Preflight::ready());

    // Runs the item directly, without queue or ledger, so the history entry is taken from the
    // outcome.
    CleanupOutcome outcome = CleanupExecutor::runSync(items[0]);
    EXPECT_TRUE(outcome.success) << outcome.message;
    // Exactly these four arguments in this order, and nothing added on the way.
    EXPECT_EQ(readFile(log), "uninstall\n--user\n--noninteractive\norg.example.Foo\n");
    ASSERT_TRUE(outcome.ledger);
    EXPECT_EQ(outcome.ledger->command, "flatpak uninstall --user --noninteractive org.example.Foo");

    // The command moved no file into the trash and the model doesn't scan again, so this entry is
    // all it has to tell that the app is gone.
    model.removeCleaned(CleanedItems(std::vector<LedgerEntry>{*outcome.ledger}));
    EXPECT_EQ(model.apps().size(), 1u);
    EXPECT_EQ(model.apps()[0].name, "Other");
}

} // namespace
} // namespace ostrilan::testing

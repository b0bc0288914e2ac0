/*
 * Checks how the apps model lists, filters, saves and prunes installed apps while a fake world
 * answers for the inventory, the running applications and the clock. A scan or a restore fills the
 * list, choices and history entries change it, and flush() brings the snapshot file up to date for
 * reading back. Scans and restores finish asynchronously, so tests await them before looking at
 * results; a gate can hold the inventory to show the state in between. Models made in one test
 * share its folder and world.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "AppsTestSupport.h"
#include "CleanupTestSupport.h"
#include "apps/AppsModel.h"

namespace fs = std::filesystem;

namespace ostrilan::testing {
namespace {

using C = RelatedItem::Confidence;
using Paths = std::set<std::string>;
constexpr auto hour = std::chrono::hours(1);
constexpr auto day = std::chrono::hours(24);

// The callbacks handed to a model point into world, so world has to outlive the models; tests keep
// those as locals, which are gone before the fixture is.
class AppsModelTest : public ::testing::Test {
  protected:
    AppsModelTest() { application(); }
    std::string snapshot() const { return folder / "apps.json"; }

    // Goes through the model's own encoding, so the file has the full form of a save. The date is
    // in reference seconds, as in trashed(), which lets a test put a history entry just before or
    // after the snapshot.
    void writeSnapshot(double date, std::vector<InstalledApp> apps) {
        writeFile(snapshot(), AppsModel::encode({json::fromReferenceSeconds(date), std::move(apps)}).dump());
    }
    // Each call gives a fresh model over the same snapshot path. A second call within a test
    // therefore stands for the next start of the program: of the first model only what was flushed
    // carries over.
    std::unique_ptr<AppsModel> model() {
        return std::make_unique<AppsModel>(snapshot(), world.dependencies(), nullptr);
    }
    // The index can be empty because the fake inventory ignores it and answers world.apps. The
    // scan is over when this returns, so the list and the default choices are in place.
    std::unique_ptr<AppsModel> scanned(std::vector<InstalledApp> apps) {
        world.apps = std::move(apps);
        auto m = model();
        await(m->scan(emptyIndex()));
        return m;
    }

    TestFolder folder;
    AppsWorld world;
};

std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps)
        out.push_back(app.name);
    return out;
}

// trashedPath stays unset. The rest is enough for the model, which matches these entries by path
// and, on a restore, by date.
LedgerEntry trashed(const std::string& path, double date) {
    LedgerEntry entry;
    entry.id = Uuid::random();
    entry.date = json::fromReferenceSeconds(date);
    entry.kind = LedgerEntry::Kind::trash;
    entry.originalPath = path;
    return entry;
}

TEST_F(AppsModelTest, TheShownListFollowsThresholdSearchAndRunningApps) {
    // The size doubles as a unique part of the item paths, so no two apps share a related item.
    // High and medium items come to 10 + 20 = 30 bytes; the low one, 40, is there to be left out
    // of the sum.
    auto used = [&](std::string path, std::string name, std::optional<Date> when, int64_t size) {
        InstalledApp app =
            installedApp(std::move(path), std::move(name), size,
                         {related("/d/" + std::to_string(size) + "h", "App data", 10, C::high),
                          related("/d/" + std::to_string(size) + "m", "Cache", 20, C::medium),
                          related("/d/" + std::to_string(size) + "l", "Hidden folder", 40, C::low)});
        app.bundleID = "org.example.Searchable";
        app.lastUsed = when;
        return app;
    };
    // The dates sit around the limits: Old Editor is an hour past 90 days, Recent Player just
    // short of them, and Future Viewer is ahead of the clock. Never Opened has no date and passes
    // at every threshold. The last three have been idle for 400 days, so only the running test can
    // hide them.
    auto model = scanned({
        used("/apps/Old", "Old Editor", world.now - 90 * day - hour, 1000),
        used("/apps/Recent", "Recent Player",
             world.now - std::chrono::milliseconds(int64_t(89.9 * 86'400'000)), 2000),
        used("/apps/Future", "Future Viewer", world.now + day, 3000),
        used("/apps/Never", "Never Opened", std::nullopt, 4000),
        used("/apps/Busy", "Busy Tool", world.now - 400 * day, 5000),
        used("/apps/Host", "Host App", world.now - 400 * day, 6000),
        used("/apps/Hos", "Hos App", world.now - 400 * day, 7000),
    });
    model->setRunningBundlePaths({"/apps/Busy"});
    // Both running paths begin with the characters of /apps/Hos, yet neither lies inside that
    // folder, so Hos App has to stay in the list while Host App drops out.
    world.workspace = {"/apps/Host/Contents/Library/LoginItems/Helper", "/apps/Host"};

    struct Case {
        int threshold;
        std::string search;
        std::vector<std::string> shown;
    };
    // A threshold of 0 switches off both the age and the running test, so all seven apps appear.
    // At 365 Old Editor is too recent, and Busy Tool and Host App are old enough but running,
    // which leaves Never Opened and Hos App. The search ignores case and looks at the name alone,
    // blanks included.
    const Case cases[] = {
        {90, "", {"Old Editor", "Never Opened", "Hos App"}},
        {0,
         "",
         {"Old Editor", "Recent Player", "Future Viewer", "Never Opened", "Busy Tool", "Host App",
          "Hos App"}},
        {365, "", {"Never Opened", "Hos App"}},
        {0, "OLD eDITOR", {"Old Editor"}},
        {0, "searchable", {}}, // only in the identifier
        {0, "apps", {}},       // only in the path
        {0, " App", {"Host App", "Hos App"}},
        {90, "o", {"Old Editor", "Never Opened", "Hos App"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.threshold) + " \"" + k.search + "\"");
        model->setThresholdDays(k.threshold);
        model->setSearch(k.search);
        int reads = world.workspaceReads;
        auto shown = model->filtered();
        EXPECT_EQ(names(shown), k.shown);
        // The running applications are asked for once per filtering, not once per app, and not at
        // all when the threshold is 0. The count is taken before filteredBytes(), which may ask
        // again.
        EXPECT_EQ(world.workspaceReads - reads, k.threshold ? 1 : 0);
        // In the first case this comes to 1030 + 4030 + 7030 = 12090.
        int64_t bytes = 0;
        for (const auto& app : shown)
            bytes += app.appSize + 30; // the low item does not count
        EXPECT_EQ(model->filteredBytes(), bytes);
    }
}

TEST_F(AppsModelTest, RunningMeansTheSamePathOrOneInsideIt) {
    InstalledApp app = installedApp("/apps/Foo", "Foo");
    struct Case {
        std::set<std::string> bundles;
        std::vector<std::string> workspace;
        bool running;
    };
    // In the last case /apps/Foobar shares only the leading characters, /apps/Fo is shorter than
    // the app's path and /apps/foo differs in case, so none of the three counts.
    const Case cases[] = {
        {{}, {}, false},
        {{"/apps/Foo"}, {}, true},
        {{"/apps/Foo/Helper"}, {}, false}, // the set gets no prefix test
        {{}, {"/apps/Foo"}, true},
        {{}, {"/apps/Foo/Contents/Helper"}, true},
        {{}, {"/apps/Foobar", "/apps/Fo", "/apps/foo"}, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(AppsModel::isRunning(app, k.bundles, k.workspace), k.running);
}

TEST_F(AppsModelTest, AScanListsTheAppsChoosesDefaultsAndSavesThem) {
    // The inventory waits for this promise, which holds the scan open long enough to look at its
    // progress and to ask for a second one.
    std::promise<void> open;
    world.gate = open.get_future().share();
    world.reports = {{1, 2}, {2, 2}};
    world.apps = {installedApp("/apps/A", "A", 5000,
                               {related("/h/a-data", "App data", 300, C::high),
                                related("/etc/a", "App data (all users)", 200, C::high, true),
                                related("/h/a-cache", "Cache", 100, C::medium)}),
                  installedApp("/apps/B", "B", 10)};
    // this-> is needed: the local variable already hides the member function inside its own
    // initializer.
    auto model = this->model();
    int changes = 0;
    QObject::connect(model.get(), &AppsModel::changed, [&] { ++changes; });
    // Three empty entries are enough, as only their number shows: the progress starts at 0 of 3
    // and ends at 2 of 2, the last report of the inventory.
    auto index = std::make_shared<AppIndex>(std::vector<AppIndex::Entry>(3));
    auto running = model->scan(index);
    EXPECT_TRUE(model->isScanning());
    EXPECT_EQ(model->progress(), (AppsModel::Progress{0, 3}));
    int before = changes;
    auto second = model->scan(index); // returns at once and changes nothing
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(changes, before);
    open.set_value();
    await(running);

    EXPECT_FALSE(model->isScanning());
    EXPECT_TRUE(model->hasScanned());
    EXPECT_EQ(model->progress(), (AppsModel::Progress{2, 2}));
    EXPECT_EQ(model->apps(), world.apps);
    EXPECT_EQ(model->scannedAt(), world.now);
    // Only related items of high confidence that need no administrator are chosen by default. That
    // takes /h/a-data, passes over /etc/a for its needsAdmin flag and /h/a-cache for its medium
    // confidence. B has nothing to choose but gets an empty entry all the same.
    EXPECT_EQ(model->chosenRelated(),
              (std::map<std::string, Paths>{{"/apps/A", {"/h/a-data"}}, {"/apps/B", {}}}));
    model->flush();
    auto saved = AppsModel::decode(Json::parse(readFile(snapshot())));
    EXPECT_EQ(saved, (AppsModel::Saved{world.now, world.apps}));

    // A rescan keeps the user's choice; an item that appeared since is not added to it.
    model->toggleRelated("/h/a-cache", model->apps()[0]);
    world.gate = {};
    // High confidence would make this item a default for a newly listed app. A already has an
    // entry, so the item stays out, while C, seen for the first time, gets its /h/c.
    world.apps[0].related.push_back(related("/h/a-new", "Settings", 1, C::high));
    world.apps.push_back(installedApp("/apps/C", "C", 1, {related("/h/c", "Settings", 1, C::high)}));
    await(model->scan(index));
    EXPECT_EQ(model->chosenRelated(),
              (std::map<std::string, Paths>{
                  {"/apps/A", {"/h/a-data", "/h/a-cache"}}, {"/apps/B", {}}, {"/apps/C", {"/h/c"}}}));
    EXPECT_EQ(model->apps().size(), 3u);

    // A scan without an index does nothing.
    before = changes;
    await(model->scan(nullptr));
    EXPECT_EQ(changes, before);
}

TEST_F(AppsModelTest, ProgressAfterTheModelIsGoneIsDropped) {
    std::promise<void> open;
    world.gate = open.get_future().share();
    world.reports = {{1, 1}};
    auto model = this->model();
    // The gate opens only after the model is gone, so both the report and the answer come too late
    // for it.
    auto ignored = model->scan(emptyIndex());
    model.reset();
    open.set_value();
    // Runs the event loop while it waits, so that whatever the scan posts to this thread is
    // delivered. The world must also stay until the inventory has finished with it.
    while (!world.inventoryDone)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // inventoryDone is set just before the inventory returns, so its answer can still be on the
    // way; a few more rounds give it time to arrive.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    SUCCEED();
}

TEST_F(AppsModelTest, RestorePrunesByLaterHistoryAndByWhatExists) {
    const std::string kept = folder / "Kept.AppImage", data = folder / "kept-data";
    const std::string exactlyThen = folder / "Then.AppImage", later = folder / "Later.AppImage";
    for (const auto& path : {kept, exactlyThen, later})
        writeFile(path, "app");
    fs::create_directories(data);
    InstalledApp first = installedApp(
        kept, "Kept", 1,
        {related(data, "App data", 1, C::high), related(folder / "gone-data", "Cache", 1, C::high)});
    first.launchers = {folder / "kept.desktop", folder / "gone.desktop"};
    writeFile(folder / "kept.desktop", "[Desktop Entry]\n");
    writeSnapshot(1000, {first, installedApp(folder / "Missing.AppImage", "Missing"),
                         installedApp(exactlyThen, "Then"), installedApp(later, "Later")});
    const std::string before = readFile(snapshot());

    auto model = this->model();
    // The snapshot is dated 1000. An entry of that same second does not hide Then, while one dated
    // 1001 hides Later, though both files exist.
    await(model->restore({trashed(exactlyThen, 1000), trashed(later, 1001)}));
    ASSERT_TRUE(model->hasScanned());
    EXPECT_EQ(names(model->apps()), (std::vector<std::string>{"Kept", "Then"}));
    // Related items and launchers are pruned one by one: gone-data and gone.desktop drop out
    // without taking the app with them.
    ASSERT_EQ(model->apps()[0].related.size(), 1u);
    EXPECT_EQ(model->apps()[0].related[0].path, data);
    EXPECT_EQ(model->apps()[0].launchers, std::vector<std::string>{folder / "kept.desktop"});
    EXPECT_EQ(model->scannedAt(), json::fromReferenceSeconds(1000));
    EXPECT_EQ(model->chosenRelated().at(kept), Paths{data});
    model->flush();
    EXPECT_EQ(readFile(snapshot()), before); // the pruned list is not written back

    // Only once.
    writeSnapshot(2000, {});
    await(model->restore({}));
    EXPECT_EQ(model->apps().size(), 2u);
}

TEST_F(AppsModelTest, RestoreKeepsWhatCannotBeExamined) {
    // Looking inside a file fails with ENOTDIR, not ENOENT: that is no proof the app is gone.
    const std::string file = folder / "file";
    writeFile(file, "x");
    writeSnapshot(1000, {installedApp(file + "/App.AppImage", "App", 1,
                                      {related(file + "/data", "Cache", 1, C::high)})});
    auto model = this->model();
    await(model->restore({}));
    ASSERT_EQ(model->apps().size(), 1u);
    EXPECT_EQ(model->apps()[0].related.size(), 1u);
}

TEST_F(AppsModelTest, ABrokenSnapshotRestoresNothingAndStays) {
    // One faulty part spoils the whole snapshot: an app without a path, a size given as text or a
    // confidence given as a number leaves no app behind, not even a partial list.
    const char* texts[] = {
        "",
        "{}",
        "[1]",
        R"({"date":1})",
        R"({"apps":[]})",
        R"({"date":"x","apps":[]})",
        R"({"date":1,"apps":[{"name":"No path"}]})",
        R"({"date":1,"apps":[{"path":"/a","related":[{"path":"/b","kind":"Cache","size":1,"confidence":2}]}]})",
        R"({"date":1,"apps":[{"path":"/a","appSize":"big"}]})",
    };
    for (const char* text : texts) {
        writeFile(snapshot(), text);
        auto model = this->model();
        await(model->restore({}));
        EXPECT_FALSE(model->hasScanned()) << text;
        EXPECT_TRUE(model->apps().empty());
        EXPECT_EQ(readFile(snapshot()), text);
    }
    auto model = this->model();
    fs::remove(snapshot());
    await(model->restore({}));
    EXPECT_FALSE(model->hasScanned());
}

TEST_F(AppsModelTest, ASnapshotNeedsOnlyEachAppsPath) {
    const std::string app = folder / "Foo Bar.AppImage";
    writeFile(app, "x");
    writeFile(snapshot(), R"({"extra":true,"apps":[{"path":")" + app + R"("}],"date":1000})");
    auto model = this->model();
    await(model->restore({}));
    ASSERT_EQ(model->apps().size(), 1u);
    // Without a name in the snapshot, the file name less its extension is used.
    EXPECT_EQ(model->apps()[0].name, "Foo Bar");
    EXPECT_EQ(model->apps()[0].appSize, 0);
    EXPECT_TRUE(model->apps()[0].related.empty());

    // Written back in the full form, and read again to the same records.
    AppsModel::Saved saved{json::fromReferenceSeconds(1000), model->apps()};
    Json encoded = AppsModel::encode(saved);
    EXPECT_EQ(encoded.size(), 2u);
    EXPECT_EQ(encoded["date"], 1000);
    EXPECT_EQ(AppsModel::decode(Json::parse(encoded.dump())), saved);
}

TEST_F(AppsModelTest, AScanWinsOverARestoreUnderWay) {
    const std::string app = folder / "A.AppImage";
    writeFile(app, "x");
    const std::string text =
        AppsModel::encode({json::fromReferenceSeconds(1000), {installedApp(app, "From the snapshot")}})
            .dump();
    // A pipe in place of the file holds the read back until the scan has started.
    ASSERT_EQ(::mkfifo(snapshot().c_str(), 0600), 0);
    // The gate keeps the scan running until the restore has its text, which fixes the order:
    // restore starts, scan starts, snapshot arrives, scan ends.
    std::promise<void> open;
    world.gate = open.get_future().share();
    world.apps = {installedApp("/apps/S", "From the scan")};
    auto model = this->model();
    auto restoring = model->restore({});
    auto scanning = model->scan(emptyIndex());
    int fd = -1;
    // Opening a pipe for writing without blocking fails until someone has it open for reading, so
    // success means that the restore has opened it. 2000 tries of 5 ms allow about ten seconds.
    for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
        fd = ::open(snapshot().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(fd, 0);
    // The text is far smaller than a pipe's buffer, so one write takes it all. The reader sees the
    // end of the file only when this descriptor is closed.
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
    await(restoring); // read after the scan started: dropped
    EXPECT_TRUE(model->apps().empty());
    EXPECT_FALSE(model->hasScanned());
    EXPECT_TRUE(model->restore({}).isFinished()); // started during the scan: returns at once
    open.set_value();
    await(scanning);
    EXPECT_EQ(names(model->apps()), std::vector<std::string>{"From the scan"});
    EXPECT_EQ(model->scannedAt(), world.now);

    // After a scan a restore changes nothing.
    model->flush();
    writeSnapshot(1000, {installedApp(app, "From the snapshot")});
    await(model->restore({}));
    EXPECT_EQ(names(model->apps()), std::vector<std::string>{"From the scan"});
}

TEST_F(AppsModelTest, RemoveCleanedPrunesTheListAndTheChoices) {
    // Nothing listed: nothing written.
    auto empty = model();
    empty->removeCleaned(CleanedItems(std::vector<LedgerEntry>{trashed("/x", 1)}));
    empty->flush();
    EXPECT_FALSE(fs::exists(snapshot()));

    InstalledApp flatpak = installedApp("/home/u/.local/share/flatpak/app/org.example.Foo", "Foo", 10);
    flatpak.uninstallCommand = CommandSpec{
        "Uninstall Foo", "flatpak",   {"uninstall", "--user", "--noninteractive", "org.example.Foo"}, {},
        false,           std::nullopt};
    auto model = scanned({installedApp("/apps/A", "A", 1,
                                       {related("/h/a-data", "App data", 1, C::high),
                                        related("/h/a-conf", "Settings", 1, C::high)}),
                          flatpak, installedApp("/apps/B", "B")});
    model->setSelectedID("/apps/B");
    // Saves what the scan left to write and then removes the file, so that a snapshot found later
    // was written by a removal.
    model->flush();
    fs::remove(snapshot());

    // A history that names nothing at all changes nothing and writes nothing.
    int changes = 0;
    QObject::connect(model.get(), &AppsModel::changed, [&] { ++changes; });
    model->removeCleaned(CleanedItems{});
    model->flush();
    EXPECT_FALSE(fs::exists(snapshot()));
    EXPECT_EQ(changes, 0);

    // The clock moves on by a day, so a removal that stamped the snapshot afresh would show in the
    // saved date.
    const Date scanDate = world.now;
    world.now += day;
    LedgerEntry command;
    command.kind = LedgerEntry::Kind::command;
    command.command = flatpak.uninstallCommand->displayString();
    // One entry each for a related item, an app and a command; Foo is found by its command line,
    // not by its path. Built straight from entries, CleanedItems takes no date to compare with,
    // unlike CleanedItems::after.
    model->removeCleaned(
        CleanedItems(std::vector<LedgerEntry>{trashed("/h/a-data", 5), trashed("/apps/B", 5), command}));
    EXPECT_EQ(names(model->apps()), std::vector<std::string>{"A"});
    EXPECT_EQ(model->apps()[0].related.size(), 1u);
    EXPECT_EQ(model->chosenRelated().at("/apps/A"), Paths{"/h/a-conf"});
    EXPECT_EQ(model->selectedID(), "/apps/B"); // never cleared by the model
    EXPECT_GT(changes, 0);
    model->flush();
    // The snapshot keeps the apps as listed; a restore leaves out what the history cleaned.
    auto saved = AppsModel::decode(Json::parse(readFile(snapshot())));
    // A later restore weighs history entries against this date, so it has to stay that of the
    // scan.
    EXPECT_EQ(saved.date, scanDate);
    EXPECT_EQ(names(saved.apps), (std::vector<std::string>{"A", "Foo", "B"}));
    EXPECT_EQ(saved.apps[0].related.size(), 2u);
}

// An uninstalled app that is put back is listed again: at once, and at the next start.
TEST_F(AppsModelTest, AnUninstalledAppPutBackIsListedAgain) {
    const std::string image = folder / "Applications/Krita.AppImage";
    const std::string data = folder / "share/krita";
    writeFile(image, "k");
    writeFile(data + "/brushes", "b");
    auto model = scanned({installedApp(image, "Krita", 1, {related(data, "App data", 1, C::high)}),
                          installedApp(folder / "Applications/Other.AppImage", "Other")});
    writeFile(folder / "Applications/Other.AppImage", "o");
    // The uninstall moves the app and its data away, and the history records both moves.
    std::vector<LedgerEntry> history = {trashed(image, 1e9), trashed(data, 1e9)};
    // The files really move, so that the disk agrees with the history. The entries' date of 1e9
    // also lies after the scan; an earlier one would not hide the app at the next start below.
    for (const auto& entry : history)
        fs::rename(*entry.originalPath, *entry.originalPath + ".trashed");
    model->removeCleaned(CleanedItems(history));
    EXPECT_EQ(names(model->apps()), std::vector<std::string>{"Other"});
    // Calling this copies the history as it stands at that moment, so each returnPutBack() sees
    // the flags set just before it.
    auto asked = [&history] {
        return CleanedSince([history](Date date) { return CleanedItems::after(date, history); });
    };
    await(model->returnPutBack(asked));
    EXPECT_EQ(names(model->apps()), std::vector<std::string>{"Other"}) << "nothing put back yet";

    // The app alone is put back: it is listed again, without the data still in the Trash.
    fs::rename(image + ".trashed", image);
    history[0].restored = true;
    await(model->returnPutBack(asked));
    ASSERT_EQ(names(model->apps()), (std::vector<std::string>{"Krita", "Other"}));
    EXPECT_TRUE(model->apps()[0].related.empty());
    EXPECT_EQ(model->chosenRelated().at(image), Paths{}) << "chosen afresh, as a newly listed app";
    // Then its data: the app has it again.
    fs::rename(data + ".trashed", data);
    history[1].restored = true;
    await(model->returnPutBack(asked));
    ASSERT_EQ(model->apps()[0].related.size(), 1u);

    // At the next start, with the app in the Trash again by the history.
    model->flush();
    // The image itself is still on disk here, so it is the entry alone that keeps the app off the
    // list.
    history[0].restored = false;
    auto later = this->model();
    await(later->restore(history));
    EXPECT_EQ(names(later->apps()), std::vector<std::string>{"Other"});
    history[0].restored = true;
    auto again = this->model();
    await(again->restore(history));
    EXPECT_EQ(names(again->apps()), (std::vector<std::string>{"Krita", "Other"}));
}

TEST_F(AppsModelTest, ChoosingRelatedItemsAndTheUninstallItems) {
    auto model = scanned({installedApp("/apps/A", "A", 1, {related("/h/a", "Settings", 7, C::medium)})});
    InstalledApp other = installedApp("/apps/Other", "Other", 3, {related("/h/o", "Cache", 5, C::high)});
    EXPECT_EQ(model->chosenRelated().at("/apps/A"), Paths{});
    EXPECT_EQ(model->uninstallItems(other).size(), 1u); // no entry: the app's own item only

    model->toggleRelated("/h/a", model->apps()[0]);
    EXPECT_EQ(model->chosenRelated().at("/apps/A"), Paths{"/h/a"});
    EXPECT_EQ(model->uninstallItems(model->apps()[0]).size(), 2u);
    model->toggleRelated("/h/a", model->apps()[0]);
    EXPECT_EQ(model->chosenRelated().at("/apps/A"), Paths{}); // the entry stays, empty

    // The first toggle on an unlisted app starts from an empty choice, not from the defaults: this
    // item has high confidence, so a default would have been switched off here.
    model->toggleRelated("/h/o", other);
    EXPECT_EQ(model->chosenRelated().at("/apps/Other"), Paths{"/h/o"});
    auto items = model->uninstallItems(other);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].id, "trash:/h/o");
}

TEST_F(AppsModelTest, SettersNotifyOnlyOnChange) {
    auto model = this->model();
    int changes = 0;
    QObject::connect(model.get(), &AppsModel::changed, [&] { ++changes; });
    model->setThresholdDays(90);
    model->setSearch("");
    model->setSelectedID(std::nullopt);
    model->setRunningBundlePaths({});
    EXPECT_EQ(changes, 0);
    model->setThresholdDays(30);
    model->setSearch("a");
    model->setSelectedID("/apps/A");
    model->setRunningBundlePaths({"/apps/A"});
    // The repeated set equals the one already held and adds nothing: four changes for five calls.
    model->setRunningBundlePaths({"/apps/A"});
    EXPECT_EQ(changes, 4);
}

} // namespace
} // namespace ostrilan::testing

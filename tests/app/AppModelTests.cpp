#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "../scan/TestHome.h"
#include "AppTestSupport.h"
#include "app/AppModel.h"
#include "platform/DesktopEntry.h"
#include "platform/UserDefaults.h"
#include "scan/Exclusions.h"
#include "scan/ScanCache.h"

namespace ostrilan::testing {
namespace {

using namespace std::chrono_literals;
namespace UserDefaults = platform::UserDefaults;

// Counts the emissions of one change signal.
struct Spy {
    int n = 0;
    template <typename Signal> Spy(AppModel* model, Signal signal) {
        QObject::connect(model, signal, model, [this] { ++n; });
    }
    int count() const { return n; }
};

std::vector<std::string> itemPaths(const ScanOutcome& outcome) {
    std::vector<std::string> paths;
    for (const auto& finding : outcome.findings)
        for (const auto& item : finding.items)
            if (item.path) paths.push_back(*item.path);
    return paths;
}

std::vector<std::string> queuedIDs(const AppModel& model) {
    std::vector<std::string> ids;
    for (const auto& item : model.cleanup().items())
        ids.push_back(item.id);
    return ids;
}

CleanupItem trashItem(const std::string& path) {
    CleanupItem item;
    item.id = CleanupItem::trashID(path);
    item.title = std::filesystem::path(path).filename().string();
    item.size = 10;
    item.safety = SafetyLevel::safe;
    item.action = CleanupAction::trash(path);
    return item;
}

LedgerEntry trashedEntry(const std::string& path, AppModel::Date date) {
    LedgerEntry entry;
    entry.id = Uuid::random(); // the history tells records apart by their ids
    entry.date = date;
    entry.title = std::filesystem::path(path).filename().string();
    entry.kind = LedgerEntry::Kind::trash;
    entry.originalPath = path;
    entry.trashedPath = path + ".trashed";
    entry.size = 10;
    return entry;
}

// The free-space gain rule: only more than 50,000,000 bytes counts.
TEST(AppModelVolume, GainRuleAtItsBoundary) {
    Bench bench;
    AppModel model(bench.dependencies());
    bench.volume->containerFree = 1'000'000'000;
    await(model.refreshVolume()); // no earlier reading: nothing to compare
    EXPECT_EQ(model.recentGain(), 0);
    int revision = model.ledger().revision();

    // Space another program freed is no gain of Ostrilan's.
    bench.volume->containerFree += 1'410'000'000;
    await(model.refreshVolume());
    EXPECT_EQ(model.recentGain(), 0);
    EXPECT_FALSE(model.recentGainDate());

    // Ostrilan's own freeing counts the growth since it began, up to what it freed.
    model.noteFreed(bench.volume->containerFree, 50'000'000);
    bench.volume->containerFree += 80'000'000;
    await(model.refreshVolume());
    EXPECT_EQ(model.recentGain(), 0) << "50,000,000 bytes is no gain yet";
    EXPECT_FALSE(model.recentGainDate());
    EXPECT_EQ(model.ledger().revision(), revision);

    model.noteFreed(bench.volume->containerFree, 2'000'000'000);
    bench.volume->containerFree += 50'000'001;
    await(model.refreshVolume());
    EXPECT_EQ(model.recentGain(), 50'000'001);
    EXPECT_EQ(model.recentGainDate(), bench.clock.now);
    EXPECT_EQ(model.ledger().revision(), revision + 1);

    // The claim went with that reading: the next growth is someone else's.
    bench.volume->containerFree += 900'000'000;
    await(model.refreshVolume());
    EXPECT_EQ(model.recentGain(), 50'000'001);
    EXPECT_EQ(model.ledger().revision(), revision + 1);

    model.noteFreed(bench.volume->containerFree, 70'000'000);
    bench.volume->containerFree -= 80'000'000; // a loss changes nothing
    await(model.refreshVolume());
    EXPECT_EQ(model.recentGain(), 50'000'001);
    EXPECT_EQ(model.ledger().revision(), revision + 1);
    EXPECT_EQ(model.volume()->containerFree, bench.volume->containerFree);
}

// The saved scan comes back without what vanished from disk and what the history cleaned after it
// (strictly after its date), with totals recomputed.
TEST(AppModelRestore, PrunesVanishedItemsAndLaterHistory) {
    Bench bench;
    std::string base = bench.folder + "/data";
    std::vector<std::string> paths = {base + "/deleted", base + "/atDate", base + "/later", base + "/kept"};
    for (const auto& path : paths)
        writeFile(path, "x");
    auto date = bench.clock.now - 3600s;
    auto saved = outcomeWith(paths, 1'000, date);
    ScanCache::save(ScanCache::summary(*saved), *saved->root, bench.folder + "/last-scan.bin");
    std::filesystem::remove(paths[0]);
    {
        TrashLedger ledger(bench.folder + "/history.json");
        ledger.add(trashedEntry(paths[1], date));      // at the scan's date: not since it
        ledger.add(trashedEntry(paths[2], date + 1s)); // a second later: cleaned since
        ledger.flush();
    }

    AppModel model(bench.dependencies());
    await(model.restoreSavedResults());
    ASSERT_TRUE(model.outcome());
    EXPECT_EQ(itemPaths(*model.outcome()), (std::vector<std::string>{paths[1], paths[3]}));
    EXPECT_EQ(model.outcome()->reclaimableSafe(), 2'000);
    EXPECT_EQ(model.outcome()->root->children.size(), 2u);
    EXPECT_EQ(model.outcome()->totals.at(StorageCategory::caches), 2'000);

    // Every later caller waits for the same single run.
    auto first = model.currentOutcome();
    await(model.restoreSavedResults());
    EXPECT_EQ(model.currentOutcome(), first);
}

TEST(AppModelRestore, NoSavedScanAndDamagedFileGiveNoOutcome) {
    for (const std::string contents : {"", "OSTRSCAN garbage"}) {
        Bench bench;
        if (!contents.empty()) writeFile(bench.folder + "/last-scan.bin", contents);
        AppModel model(bench.dependencies());
        await(model.restoreSavedResults());
        EXPECT_EQ(model.outcome(), nullptr);
    }
}

// An item that cannot be looked at (here: for uid 65534, inside a folder only root may enter) stays.
TEST(AppModelRestore, ItemThatCannotBeExaminedStays) {
    Bench bench;
    std::string locked = bench.folder + "/locked";
    std::string path = locked + "/inside";
    writeFile(path, "x");
    ::chmod(locked.c_str(), 0700);
    auto saved = outcomeWith({path}, 1'000, bench.clock.now - 60s);
    std::string file = bench.folder + "/last-scan.bin";
    ScanCache::save(ScanCache::summary(*saved), *saved->root, file);
    ::chmod(file.c_str(), 0644);
    ::chmod(bench.folder.c_str(), 0755);
    ::chmod(testHome().c_str(), 0755); // the way in, for the unprivileged reader

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 || errno != EACCES) ::_exit(4); // really denied
        auto loaded = AppModel::loadSavedScan(file, {});
        ::_exit(loaded && itemPaths(*loaded) == std::vector<std::string>{path} ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct DueCase {
    const char* name;
    std::optional<double> lastAgo; // seconds before now; none: never scanned
    bool due;
    int64_t fraction = 0; // nanoseconds on the clock past its whole second
};

// The weekly schedule: a week ago exactly is due, a second less is not, a future date is not,
// also when the clock holds fractions of a second that the saved date cannot keep exactly.
TEST(AppModelSchedule, DueAfterAWeek) {
    const DueCase cases[] = {
        {"never", std::nullopt, true},
        {"exactly a week", 604'800, true},
        {"a second short", 604'799, false},
        {"in the future", -10, false},
        {"exactly a week, a quarter second on", 604'800, true, 250'000'001},
        {"exactly a week, a nanosecond before the next second", 604'800, true, 999'999'999},
        {"a second short, a quarter second on", 604'799, false, 250'000'001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.clock.now += std::chrono::nanoseconds(c.fraction);
        bench.scan->answer = outcomeWith({bench.folder + "/a"}, 600'000'000, bench.clock.now);
        AppModel model(bench.dependencies());
        UserDefaults::setBoolean("scan.scheduled", true);
        if (c.lastAgo)
            model.setLastScheduledScan(bench.clock.now -
                                       std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                           std::chrono::duration<double>(*c.lastAgo)));
        await(model.scanIfDue());
        EXPECT_EQ(bench.scan->calls, c.due ? 1 : 0);
        if (c.due) {
            // A saved date keeps its fractions to well under a microsecond.
            ASSERT_TRUE(model.lastScheduledScan());
            EXPECT_LT(std::chrono::abs(*model.lastScheduledScan() - bench.scan->answer->date),
                      std::chrono::microseconds(1));
            ASSERT_EQ(bench.posted->size(), 1u);
            EXPECT_EQ(bench.posted->front().title, "Ostrilan scanned your computer");
            EXPECT_EQ(bench.posted->front().body,
                      "600 MB is safe to remove. Open Ostrilan to look it over; nothing goes without you.");
        } else {
            EXPECT_TRUE(bench.posted->empty());
        }
    }
}

// A saved date so far back that the clock cannot count from it reads as none: the scan is due.
TEST(AppModelSchedule, ADateTheClockCannotSubtractIsNone) {
    for (double seconds : {-1e12, -9.0e9, 8.9e9 - 978'307'200}) {
        SCOPED_TRACE(seconds);
        Bench bench;
        bench.scan->answer = outcomeWith({bench.folder + "/a"}, 600'000'000, bench.clock.now);
        AppModel model(bench.dependencies());
        UserDefaults::setBoolean("scan.scheduled", true);
        UserDefaults::setNumber("scan.lastScheduled", seconds);
        const bool past = seconds < 0;
        EXPECT_EQ(model.lastScheduledScan().has_value(), !past);
        await(model.scanIfDue());
        EXPECT_EQ(bench.scan->calls, past ? 1 : 0); // a date far ahead is still in the future
    }
}

TEST(AppModelSchedule, OffOrSmallScansNotifyNothing) {
    Bench bench;
    bench.scan->answer = outcomeWith({bench.folder + "/a"}, 499'999'999, bench.clock.now);
    AppModel model(bench.dependencies());
    await(model.scanIfDue()); // scheduled scans off
    EXPECT_EQ(bench.scan->calls, 0);
    UserDefaults::setBoolean("scan.scheduled", true);
    await(model.scanIfDue());
    EXPECT_EQ(bench.scan->calls, 1);
    EXPECT_TRUE(bench.posted->empty()); // below the message's threshold
    EXPECT_EQ(model.lastScheduledScan(), bench.scan->answer->date);
}

// A scheduled scan the user stopped leaves the old outcome: no stamp, no notification.
TEST(AppModelSchedule, StoppedScanIsNeitherStampedNorAnnounced) {
    Bench bench;
    bench.scan->answer = outcomeWith({bench.folder + "/a"}, 900'000'000, bench.clock.now);
    bench.scan->cancel = true;
    AppModel model(bench.dependencies());
    UserDefaults::setBoolean("scan.scheduled", true);
    await(model.scanIfDue());
    EXPECT_EQ(bench.scan->calls, 1);
    EXPECT_EQ(model.outcome(), nullptr);
    EXPECT_FALSE(model.lastScheduledScan());
    EXPECT_TRUE(bench.posted->empty());
    EXPECT_FALSE(model.isScanning());
    EXPECT_EQ(model.activeScan(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(model.savedScanPath()));
}

TEST(AppModelScan, StoresSavesAndResetsNavigation) {
    Bench bench;
    bench.scan->answer = outcomeWith({bench.folder + "/a", bench.folder + "/b"}, 10, bench.clock.now);
    AppModel model(bench.dependencies());
    model.setSelectedNode(ScanNode::make("/x", "x", false));
    await(model.scan());
    EXPECT_EQ(model.currentOutcome(), bench.scan->answer);
    EXPECT_EQ(model.selectedNode(), nullptr);
    EXPECT_EQ(model.scanStage(), ScanEngine::Stage::identifying);
    ASSERT_TRUE(model.scanProgress());
    EXPECT_EQ(model.scanProgress()->bytes, 1000);
    EXPECT_EQ(*bench.indexBuilds, 1); // no index yet: the scan built one
    EXPECT_TRUE(model.hasFullDiskAccess());
    model.flush();
    auto restored = ScanCache::loadUnfiltered(model.savedScanPath());
    ASSERT_TRUE(restored);
    EXPECT_EQ(itemPaths(*restored), itemPaths(*bench.scan->answer));
}

// Two toasts 2 s apart: the second replaces the first and goes 2.6 s after it was shown.
TEST(AppModelToast, SecondToastRestartsTheTime) {
    Bench bench;
    AppModel model(bench.dependencies());
    Spy changes(&model, &AppModel::toastChanged);
    model.showToast("first");
    bench.clock.advance(2);
    EXPECT_EQ(model.toast(), "first");
    model.showToast("second");
    EXPECT_EQ(model.toast(), "second");
    bench.clock.advance(2.5); // 4.5 s after the first
    EXPECT_EQ(model.toast(), "second");
    bench.clock.advance(0.1); // 2.6 s after the second
    EXPECT_EQ(model.toast(), std::nullopt);
    EXPECT_EQ(changes.count(), 3);

    model.showToast("same");
    bench.clock.advance(2);
    model.showToast("same"); // the same text restarts the time without a change
    EXPECT_EQ(changes.count(), 4);
    bench.clock.advance(2);
    EXPECT_EQ(model.toast(), "same");
    bench.clock.advance(0.6);
    EXPECT_EQ(model.toast(), std::nullopt);
}

// Keeping a folder drops the queued items at and below it, not a sibling sharing its prefix, nor
// a command.
TEST(AppModelReview, KeepRemovesQueuedItemsBelowThePath) {
    Bench bench;
    AppModel model(bench.dependencies());
    std::string kept = bench.folder + "/Caches/App";
    CommandSpec command;
    command.title = "Prune";
    command.executable = "/usr/bin/true";
    CleanupItem commandItem;
    commandItem.id = CleanupItem::commandID(command);
    commandItem.title = "Prune";
    commandItem.action = CleanupAction::command(command);
    model.cleanup().add({trashItem(kept + "/a"), trashItem(kept + "Helper"), trashItem(kept), commandItem});
    ASSERT_EQ(model.cleanup().items().size(), 3u); // the folder replaced what it contains
    model.cleanup().add({trashItem(kept + "/b/c")});

    model.keep(kept);
    EXPECT_EQ(queuedIDs(model),
              (std::vector<std::string>{CleanupItem::trashID(kept + "Helper"), commandItem.id}));
    EXPECT_EQ(model.toast(), "Ostrilan will leave \u201cApp\u201d alone.");
    EXPECT_EQ(model.keptPaths(), std::vector<std::string>{kept});

    model.offerAgain(kept + "/");
    EXPECT_EQ(model.toast(), "\u201cApp\u201d is offered again after the next scan.");
}

TEST(AppModelReview, QueueToasts) {
    Bench bench;
    AppModel model(bench.dependencies());
    auto outcome = outcomeWith({bench.folder + "/a", bench.folder + "/b"}, 10, bench.clock.now);
    const Finding& finding = outcome->findings.front();
    model.queue(finding, true);
    EXPECT_EQ(model.toast(), "Added 2 items to Review.");
    EXPECT_TRUE(model.isQueued(finding));
    model.queue(finding, true); // nothing new, the same words
    EXPECT_EQ(model.toast(), "Added 2 items to Review.");
    Finding empty;
    empty.title = "Nothing";
    model.queue(empty, false);
    EXPECT_EQ(model.toast(), "Nothing in \u201cNothing\u201d can be removed automatically.");
    EXPECT_FALSE(model.isQueued(empty));

    Finding one = finding;
    one.items.resize(1);
    model.queueSafe({one});
    EXPECT_EQ(model.toast(), "Added 1 safe items to Review.");
    model.queueSafe({empty});
    EXPECT_EQ(model.toast(), "No safe items found.");
    model.queue(std::vector<DeviceBackup>{});
    EXPECT_EQ(model.toast(), "Added 0 backups to Review.");
}

// A root-owned leftover while the helper is not installed adds nothing, and says so and why.
TEST(AppModelReview, RootLeftoverWithoutHelperSaysNothingWasAdded) {
    Bench bench;
    LaunchdLeftover leftover;
    leftover.plist.path = "/etc/systemd/system/com.example.updater.service";
    leftover.plist.folder = LaunchdFolder::systemUnits;
    leftover.plist.label = "com.example.updater.service";
    bench.report->leftovers = {leftover};
    AppModel model(bench.dependencies());
    await(model.background().scan(false));
    ASSERT_TRUE(model.background().report());
    model.queueLeftovers(&model.background().report()->leftovers.front());
    EXPECT_TRUE(model.cleanup().items().empty());
    ASSERT_TRUE(model.toast());
    EXPECT_TRUE(model.toast()->starts_with("Nothing was added to Review: \u201c")) << *model.toast();
    EXPECT_NE(model.toast()->find("helper"), std::string::npos);
}

TEST(AppModelSettings, DefaultsOnAnEmptyFileAndUnknownValues) {
    Bench bench;
    AppModel model(bench.dependencies());
    EXPECT_FALSE(model.sidebarCollapsed());
    EXPECT_EQ(model.appearance(), AppearancePreference::dark);
    EXPECT_EQ(model.themeID(), "ostrilan");
    EXPECT_EQ(model.preferredAIModel(), std::nullopt);
    EXPECT_TRUE(model.showsMenuBarIcon());
    EXPECT_FALSE(model.scheduledScans());
    EXPECT_FALSE(model.lastScheduledScan());
    EXPECT_TRUE(model.keptPaths().empty());

    UserDefaults::setString("appearance", "Light");
    UserDefaults::setString("showsMenuBarIcon", "yes");
    UserDefaults::setString("scan.lastScheduled", "yesterday");
    EXPECT_EQ(model.appearance(), AppearancePreference::dark);
    EXPECT_TRUE(model.showsMenuBarIcon());
    EXPECT_FALSE(model.lastScheduledScan());

    Spy icon(&model, &AppModel::showsMenuBarIconChanged);
    Spy sidebar(&model, &AppModel::sidebarCollapsedChanged);
    UserDefaults::setBoolean("showsMenuBarIcon", true);
    model.setShowsMenuBarIcon(true);  // unchanged: no write, no notice
    model.setSidebarCollapsed(false); // unchanged, but notifies all the same
    EXPECT_EQ(icon.count(), 0);
    EXPECT_EQ(sidebar.count(), 1);
    model.toggleSidebar();
    EXPECT_TRUE(model.sidebarCollapsed());

    model.setAppearance(AppearancePreference::system);
    EXPECT_EQ(model.effectiveColorScheme(), std::nullopt);
    model.setPreferredAIModel("llama3.2");
    EXPECT_EQ(model.preferredAIModel(), "llama3.2");
    model.setPreferredAIModel(std::nullopt);
    EXPECT_EQ(model.preferredAIModel(), std::nullopt);
}

TEST(AppModelSettings, ThemeWithoutLightVariantIsAlwaysDark) {
    Bench bench;
    auto d = bench.dependencies();
    std::vector<std::string> applied;
    d.applyTheme = [&](const std::string& id) { applied.push_back(id); };
    d.themeHasLight = [](const std::string& id) { return id != "midnight"; };
    AppModel model(d);
    EXPECT_EQ(applied, std::vector<std::string>{"ostrilan"});
    model.setThemeID("midnight");
    model.setAppearance(AppearancePreference::light);
    EXPECT_EQ(model.effectiveColorScheme(), ColorScheme::dark);
    model.setThemeID("no-such-theme");
    EXPECT_EQ(model.themeID(), "no-such-theme");
    EXPECT_EQ(model.effectiveColorScheme(), ColorScheme::light);
    EXPECT_EQ(applied.back(), "no-such-theme");
}

TEST(AppModelLoginItem, AutostartEntryIsTheLoginItem) {
    Bench bench;
    AppModel model(bench.dependencies());
    model.refreshLoginItem();
    EXPECT_FALSE(model.opensAtLogin());
    model.setOpensAtLogin(true);
    EXPECT_TRUE(model.opensAtLogin());
    EXPECT_FALSE(model.loginItemError());
    auto entry = platform::DesktopEntry::read(model.loginItemPath());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->program, "/opt/Ostrilan/bin/ostrilan");
    EXPECT_TRUE(model.loginItemPath().ends_with("/org.ostrilan.Ostrilan.desktop"));

    writeFile(model.loginItemPath(), "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
    model.refreshLoginItem();
    EXPECT_FALSE(model.opensAtLogin()); // a hidden entry is a deleted one
    model.setOpensAtLogin(false);
    EXPECT_FALSE(std::filesystem::exists(model.loginItemPath()));
}

TEST(AppModelLoginItem, NothingOutsideTheDesktopProgram) {
    Bench bench;
    bench.notifications = false;
    AppModel model(bench.dependencies());
    model.setOpensAtLogin(true);
    EXPECT_FALSE(std::filesystem::exists(model.loginItemPath()));
    EXPECT_FALSE(model.opensAtLogin());
}

TEST(AppModelHelper, StatusInstallAndLaunchArgument) {
    Bench bench;
    AppModel model(bench.dependencies());
    EXPECT_EQ(model.helperAvailability(), PrivilegedHelper::Availability::notBundled);
    *bench.helperStatus = PrivilegedHelper::ServiceStatus::enabled;
    await(model.refreshHelperStatus());
    EXPECT_EQ(model.helperAvailability(), PrivilegedHelper::Availability::enabled);

    *bench.helperStatus = std::nullopt; // no service manager
    await(model.refreshHelperStatus());
    EXPECT_EQ(model.helperAvailability(), PrivilegedHelper::Availability::notFound);
    EXPECT_EQ(model.helperMessage(), "No service manager runs here.");

    *bench.helperStatus = PrivilegedHelper::ServiceStatus::notRegistered;
    await(model.handleLaunchArguments({"--register-helper-now", "--REGISTER-HELPER"}));
    EXPECT_EQ(model.helperMessage(), "No service manager runs here."); // untouched: nothing ran
    await(model.handleLaunchArguments({"--register-helper"}));
    EXPECT_EQ(model.helperMessage(),
              "This computer didn't register the helper: Only an administrator can install it.");
    EXPECT_EQ(model.helperAvailability(), PrivilegedHelper::Availability::notRegistered);
    EXPECT_EQ(AppModel::label(PrivilegedHelper::Availability::requiresApproval), "Waiting for your approval");

    await(model.removeHelper());
    EXPECT_EQ(model.helperMessage(), std::nullopt);
}

TEST(AppModelNavigation, DrillNavigateAndNegativeDepth) {
    Bench bench;
    AppModel model(bench.dependencies());
    EXPECT_EQ(model.currentStorageNode(), nullptr);
    auto root = ScanNode::make("/r", "r", true);
    auto a = ScanNode::make("/r/a", "a", true);
    auto b = ScanNode::make("/r/a/b", "b", true);
    auto c = ScanNode::make("/r/a/b/c", "c", true);
    auto file = ScanNode::make("/r/a/b/c/f", "f", false);
    auto sibling = ScanNode::make("/r/s", "s", true);
    root->addChild(a);
    root->addChild(sibling);
    a->addChild(b);
    b->addChild(c);
    c->addChild(file);
    sibling->addChild(ScanNode::make("/r/s/x", "x", false));

    model.drill(c);
    EXPECT_EQ(model.storageStack(), (std::vector<ScanNode::Ptr>{a, b, c}));
    model.drill(file); // a file: ignored
    EXPECT_EQ(model.storageStack().size(), 3u);
    model.drill(sibling);
    EXPECT_EQ(model.storageStack(), std::vector<ScanNode::Ptr>{sibling});
    model.drill(c);
    model.setSelectedNode(file);
    model.navigate(7);
    EXPECT_EQ(model.storageStack().size(), 3u);
    EXPECT_EQ(model.selectedNode(), nullptr);
    model.navigate(-2); // clamped to the top level
    EXPECT_TRUE(model.storageStack().empty());
}

TEST(AppModelNavigation, ScreensThatCanBeScanned) {
    Bench bench;
    AppModel model(bench.dependencies());
    model.setSection(AppSection::duplicates);
    auto options = model.duplicates().options();
    options.roots.clear();
    model.duplicates().setOptions(options);
    EXPECT_FALSE(model.canScanCurrentScreen());
    model.setSection(AppSection::apps);
    EXPECT_FALSE(model.canScanCurrentScreen()); // no app index yet
    model.setSection(AppSection::memory);
    EXPECT_TRUE(model.canScanCurrentScreen());
    bench.scan->answer = outcomeWith({bench.folder + "/a"}, 1, bench.clock.now);
    await(model.scanCurrentScreen());
    EXPECT_EQ(bench.scan->calls, 1); // the disk scan
}

// A second start starts no second loop, no second index build, no second status question.
TEST(AppModelStart, SecondStartDoesNothing) {
    Bench bench;
    AppModel model(bench.dependencies());
    EXPECT_FALSE(model.isStarted());
    settle();
    EXPECT_TRUE(bench.clock.pending().empty()); // constructed, not started: nothing scheduled
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.appIndex() && bench.clock.continuousCount() == 1; }));
    settle();
    auto pending = bench.clock.pending();
    model.start();
    model.start();
    settle();
    EXPECT_EQ(*bench.indexBuilds, 1);
    EXPECT_EQ(*bench.statusAsks, 1);
    EXPECT_EQ(bench.clock.pending().size(), pending.size());
    EXPECT_EQ(bench.clock.continuousCount(), 1); // one hourly schedule check waiting
    EXPECT_EQ(model.notificationStatus(), Notifier::Status::allowed);
    ASSERT_TRUE(model.appIndex());

    // The volume loop reads again every 4 s; the schedule loop checks again after an hour.
    bench.volume->containerFree = 5;
    ASSERT_TRUE(waitUntil([&] { return model.volume().has_value(); }));
    bench.clock.advance(3.9);
    EXPECT_NE(model.volume()->containerFree, 5);
    bench.clock.advance(0.1);
    EXPECT_TRUE(waitUntil([&] { return model.volume()->containerFree == 5; }));
    bench.clock.advance(3600);
    EXPECT_TRUE(waitUntil([&] { return bench.clock.continuousCount() == 2; }));
}

TEST(AppModelStart, BriefingSourceAndModelMemoryHook) {
    Bench bench;
    AppModel model(bench.dependencies());
    const BriefingSource& source = model;
    EXPECT_EQ(source.outcome(), nullptr);
    EXPECT_EQ(&source.ledger(), &model.ledger());
    EXPECT_EQ(model.assistant(), nullptr); // no assistant yet, and that is fine
}

// Two files of 4 KB in a cache folder of the test home, and an hour-old saved scan that finds them.
std::string twoCachedFilesScanned(Bench& bench, const std::string& name) {
    const std::string cache = testHome() + "/.cache/" + name;
    const std::string victim = cache + "/blob.bin", other = cache + "/other.bin";
    writeFile(victim, std::string(4096, 'v'));
    writeFile(other, std::string(4096, 'o'));
    auto previous = outcomeWith({victim, other}, 4096, bench.clock.now - 3600s);
    ScanCache::save(ScanCache::summary(*previous), *previous->root, bench.folder + "/last-scan.bin");
    return cache;
}

// End to end on the temporary home: a previous run's saved scan comes back, a safe finding goes to
// Review, the cleanup moves it to the freedesktop Trash, records it and the scan forgets it.
TEST(AppModelEndToEnd, RestoreQueueCleanAndForget) {
    Bench bench;
    const std::string cache = twoCachedFilesScanned(bench, "ostrilan-test-cache");
    const std::string victim = cache + "/blob.bin", other = cache + "/other.bin";

    AppModel model(bench.dependencies());
    model.start();
    await(model.restoreSavedResults());
    ASSERT_TRUE(model.outcome());
    ASSERT_EQ(itemPaths(*model.outcome()).size(), 2u);

    Finding finding = model.outcome()->findings.front();
    finding.items.resize(1); // only the victim
    model.queue(finding, true);
    ASSERT_EQ(queuedIDs(model), std::vector<std::string>{CleanupItem::trashID(victim)});
    int revision = model.ledger().revision();
    // Meanwhile another program frees 3 GB: the run freed 4 KB of it, no gain to flash.
    await(model.refreshVolume());
    bench.volume->containerFree += 3'000'000'000;
    await(model.runCleanup());
    EXPECT_EQ(model.recentGain(), 0);
    EXPECT_FALSE(model.recentGainDate());

    EXPECT_FALSE(std::filesystem::exists(victim));
    std::string trashFiles = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files";
    EXPECT_TRUE(std::filesystem::exists(trashFiles + "/blob.bin"));
    ASSERT_FALSE(model.ledger().entries().empty());
    EXPECT_EQ(model.ledger().entries().front().originalPath, victim);
    EXPECT_EQ(itemPaths(*model.outcome()), std::vector<std::string>{other});
    EXPECT_GT(model.ledger().revision(), revision);
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
}

// Items put back from the history return to the findings they were taken from, with their
// figures, so that they can be queued again without a new scan or a restart.
TEST(AppModelEndToEnd, APutBackReturnsItsItemsToTheFindings) {
    Bench bench;
    const std::string cache = twoCachedFilesScanned(bench, "ostrilan-test-putback");
    const std::string victim = cache + "/blob.bin", other = cache + "/other.bin";
    AppModel model(bench.dependencies());
    model.start();
    await(model.restoreSavedResults());
    ASSERT_TRUE(model.outcome());
    const int64_t safeBefore = model.outcome()->reclaimableSafe();
    model.queue(model.outcome()->findings.front(), true);
    await(model.runCleanup());
    ASSERT_TRUE(itemPaths(*model.outcome()).empty());
    ASSERT_EQ(model.ledger().entries().size(), 2u);

    await(model.ledger().restoreAll(model.ledger().entries().unpacked()));
    EXPECT_TRUE(std::filesystem::exists(victim));
    ASSERT_TRUE(waitUntil([&] { return model.outcome() && itemPaths(*model.outcome()).size() == 2; }));
    EXPECT_EQ(model.outcome()->reclaimableSafe(), safeBefore);
    // Queued again from the same finding.
    model.queue(model.outcome()->findings.front(), true);
    EXPECT_EQ(queuedIDs(model).size(), 2u);
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
}

// The history can put items back before the model has handled the end of the run that moved them
// (the queue's last check still running): the run's end must not take them out of the findings again.
TEST(AppModelEndToEnd, APutBackBeforeTheRunsEndIsHandledKeepsItsItemsInTheFindings) {
    Bench bench;
    const std::string cache = twoCachedFilesScanned(bench, "ostrilan-test-early-putback");
    const std::string victim = cache + "/blob.bin", other = cache + "/other.bin";
    // Once the run has stopped, the queue's last check waits until the test lets it go.
    struct Gate {
        std::atomic<bool> stopped{false}, open{false};
    };
    auto gate = std::make_shared<Gate>();
    auto services = CleanupQueue::Services::system();
    services.runningState = [gate, inner = services.runningState] {
        while (gate->stopped && !gate->open)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return inner();
    };
    auto dependencies = bench.dependencies();
    dependencies.cleanup = services;
    AppModel model(dependencies);
    model.start();
    await(model.restoreSavedResults());
    ASSERT_TRUE(model.outcome());
    model.queue(model.outcome()->findings.front(), true);
    bool running = false;
    QObject watcher; // goes before the model, and the connection with it
    QObject::connect(&model.cleanup(), &CleanupQueue::changed, &watcher, [&] {
        if (model.cleanup().isRunning())
            running = true;
        else if (running)
            gate->stopped = true;
    });
    QFuture<void> run = model.runCleanup();
    ASSERT_TRUE(
        waitUntil([&] { return model.ledger().entries().size() == 2 && !model.cleanup().isRunning(); }));

    await(model.ledger().restoreAll(model.ledger().entries().unpacked()));
    ASSERT_TRUE(waitUntil([&] { return model.outcome() && itemPaths(*model.outcome()).size() == 2; }));
    gate->open = true;
    await(run);
    settle();
    EXPECT_EQ(itemPaths(*model.outcome()).size(), 2u);
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
}

// A model that goes while its update check waits on a feed server that never answers takes the
// check's work with it: the connection is closed by the time the model is gone, not at the
// network layer's time-out after the process may have ended.
TEST(AppModelLifetime, DestroyedDuringAnUpdateCheckEndsTheCheck) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string feed = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/feed.json";

    Bench bench;
    auto d = bench.dependencies();
    auto updates = UpdateModel::live();
    updates.feedURL = [feed] { return feed; };
    d.updates = updates;
    auto model = std::make_unique<AppModel>(d);
    model->updates().check(true);
    EXPECT_EQ(model->updates().state().kind, UpdateModel::State::Kind::checking);

    // The check has connected and sent its greeting; the server says nothing back.
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 60'000), 1);
    int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);
    char greeting[512];
    pollfd hello{connection, POLLIN, 0};
    ASSERT_EQ(::poll(&hello, 1, 60'000), 1);
    ASSERT_GT(::read(connection, greeting, sizeof greeting), 0);

    model.reset();
    // Closed: the end of the stream (or a reset) comes, after whatever greeting was left. The
    // network layer alone would wait 20 s without data before giving up.
    ASSERT_EQ(::fcntl(connection, F_SETFL, O_NONBLOCK), 0);
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        char rest[4096];
        ssize_t n = ::read(connection, rest, sizeof rest);
        ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    }
    EXPECT_TRUE(ended);
    ::close(connection);
    ::close(listener);
}

// "Add all" of the background leftovers counts what it newly queued: a second press adds nothing
// and says so, and one more leftover is counted alone.
TEST(AppModelReview, LeftoverToastsCountOnlyNewlyQueuedItems) {
    Bench bench;
    auto unit = [&](const std::string& name) {
        LaunchdLeftover leftover;
        leftover.plist.path = bench.folder + "/systemd/user/" + name;
        leftover.plist.folder = LaunchdFolder::userUnits;
        leftover.plist.label = name;
        leftover.plist.program = bench.folder + "/gone/" + name;
        return leftover;
    };
    bench.report->leftovers = {unit("a.service"), unit("b.service")};
    AppModel model(bench.dependencies());
    await(model.background().scan(false));
    model.queueLeftovers(nullptr);
    EXPECT_EQ(model.toast(), "Added 2 items to Review.");
    model.queueLeftovers(nullptr);
    EXPECT_EQ(model.toast(), AppModel::alreadyQueuedToast);
    EXPECT_EQ(model.cleanup().items().size(), 2u);
    model.queueLeftovers(&model.background().report()->leftovers.front());
    EXPECT_EQ(model.toast(), "\u201ca.service\u201d is already in Review.");

    bench.report->leftovers.push_back(unit("c.service"));
    await(model.background().scan(false));
    model.queueLeftovers(nullptr);
    EXPECT_EQ(model.toast(), "Added 1 item to Review.");
}

} // namespace
} // namespace ostrilan::testing

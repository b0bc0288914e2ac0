/*
 * Ties the state the window shows to the work behind it: scans, cleanup, history, disk readings,
 * settings and the helper. Slow work runs on workers through BlockingWork, and andThen brings the
 * results back to the main thread, where fields are set and signals sent. A scan, the saved scan
 * or a put-back replaces the current outcome, while cleaning and keeping change it in place and
 * publish it again. Saves are chained through saveTask_, and the put-back reading and the removal
 * of cleaned nodes wait for the latest one. start() sets the restore, the memory samples and the
 * two timed loops going.
 */
#include "app/AppModel.h"
#include "app/HelperSentences.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include <QPointer>
#include <QPromise>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "app/ScheduledScan.h"
#include "appindex/AppIndex.h"
#include "apps/BackgroundNames.h"
#include "concurrency/BlockingFuture.h"
#include "concurrency/HeapTrim.h"
#include "concurrency/MainThread.h"
#include "devices/DeviceBackups.h"
#include "foundation/Checked.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/ServiceManager.h"
#include "platform/UserDefaults.h"
#include "scan/Exclusions.h"
#include "scan/ScanCache.h"

namespace ostrilan {

namespace UserDefaults = platform::UserDefaults;

namespace {

// A scan's outcome and the summary it is saved under, both made on the scan's worker.
// Held through a pointer: the future's result is copied on the main thread.
struct Scanned {
    std::shared_ptr<ScanOutcome> outcome;
    std::shared_ptr<const ScanCache::Summary> summary;
};

// The saved scan written on a worker, after the save before it.
QFuture<void> saveInBackground(std::shared_ptr<QFuture<void>> previous,
                               std::shared_ptr<const ScanCache::Summary> summary, ScanNode::Ptr root,
                               std::string path) {
    return BlockingWork::future(
        [previous = std::move(previous), summary = std::move(summary), root = std::move(root), path] {
            // Saves share one path, so a later save waits here for the earlier one; otherwise the
            // older scan could land last. The pointer is null for the first save.
            if (previous) previous->waitForFinished();
            try {
                ScanCache::save(*summary, *root, path);
            } catch (const std::exception& error) {
                // A failed save is logged and goes no further: the scan stays on screen, and this
                // future still ends normally for the steps that wait on it.
                Log::error("scan", std::string("The scan couldn't be saved: ") + error.what());
            }
        });
}

// The keys the settings are stored under. Renaming one leaves the user's saved value unread, and
// its getter falls back to the default.
constexpr const char* sidebarKey = "sidebarCollapsed";
constexpr const char* appearanceKey = "appearance";
constexpr const char* themeKey = "themeID";
constexpr const char* aiModelKey = "aiModel";
constexpr const char* scheduledKey = "scan.scheduled";
constexpr const char* lastScheduledKey = "scan.lastScheduled";
constexpr const char* defaultTheme = "ostrilan";

// A step that is already over, for andThen callbacks with nothing more to wait for.
QFuture<void> ready() {
    return QtFuture::makeReadyFuture();
}

// A promise already started, with its future.
std::shared_ptr<QPromise<void>> started() {
    // Shared because a QPromise can be moved but not copied, while the handlers in finishWith and
    // andThen each need to hold it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// Finishes `promise` once `future` has ended, however it ended.
template <typename T> void finishWith(QFuture<T> future, std::shared_ptr<QPromise<void>> promise) {
    // The first handler takes the future itself, so it also runs after a failure; a cancelled
    // future skips it and reaches onCanceled instead. Both are needed for the promise to finish
    // either way.
    future.then([promise](QFuture<T>) { promise->finish(); }).onCanceled([promise] { promise->finish(); });
}

// Runs `step` on the main thread once `future` has ended (a cancelled future gives `step` an empty
// value), as long as `owner` lives; the future returned ends when the one `step` returns has ended,
// or at once when the owner went first.
template <typename T, typename F> QFuture<void> andThen(QObject* owner, QFuture<T> future, F step) {
    auto promise = started();
    auto result = promise->future();
    QPointer<QObject> guard(owner);
    // The step is held by pointer because `resume` is copied into two handlers and its captures
    // again into the posted call; the step itself is then stored once.
    auto call = std::make_shared<F>(std::move(step));
    auto resume = [guard, promise, call, future] {
        MainThread::post([guard, promise, call, future] {
            // Tested here, on the main thread and right before the step, because the owner may be
            // destroyed between the end of the future and this posted call.
            if (!guard) return promise->finish();
            QFuture<void> next;
            // A step after a void future takes no argument. Other steps get the result or a
            // default-made T, so T must be default constructible and the step must cope with the
            // empty value, such as a null outcome.
            if constexpr (std::is_void_v<T>)
                next = (*call)();
            else
                next = (*call)(!future.isCanceled() && future.resultCount() > 0 ? future.result() : T{});
            // The outer future waits for the step's own future, which is what makes nested andThen
            // calls run one after the other.
            finishWith(next, promise);
        });
    };
    future.then([resume](QFuture<T>) { resume(); }).onCanceled([resume] { resume(); });
    return result;
}

// The last component of a path, as a file name in a sentence: trailing slashes are dropped.
std::string lastComponent(const std::string& path) {
    // For example "/home/a/Docs//" gives "Docs", "///" gives "/", and text without a slash comes
    // back whole.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // Without this case the part after the root's slash would be an empty name.
    if (trimmed == "/") return trimmed;
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string quoted(const std::string& text) {
    return "\u201c" + text + "\u201d";
}

// Zero takes the plural, so an empty count reads "0 items".
std::string itemCount(size_t count) {
    return count == 1 ? std::string("1 item") : std::to_string(count) + " items";
}

// True when the node's top-most ancestor is `root`.
bool attached(const ScanNode::Ptr& node, const ScanNode* root) {
    if (!node) return false;
    // Climbs through parentNode until there is no parent, holding each ancestor by a shared
    // pointer so that it stays alive during the step up.
    ScanNode::Ptr top = node;
    while (auto parent = top->parentNode())
        top = parent;
    // A node cut out of the tree ends at itself or at a cut ancestor, so the comparison fails for
    // it.
    return top.get() == root;
}

// Empty when the item's action has no path, so callers test the result before they compare it.
std::optional<std::string> pathOf(const CleanupItem& item) {
    return item.action.path();
}

// On Linux this link names the running program. If it can't be read, the path and so the returned
// string are empty.
std::string programPath() {
    std::error_code ignored;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return path.string();
}

} // namespace

// The switch has no default, so a compiler can point out an enumerator added later; dark leaves
// the switch and is returned after it, which gives every path a value.
std::string_view toString(AppearancePreference appearance) {
    switch (appearance) {
    case AppearancePreference::light:
        return "light";
    case AppearancePreference::system:
        return "system";
    case AppearancePreference::dark:
        break;
    }
    return "dark";
}

// Parses by comparing with toString, so the two spellings can't drift apart. A new enumerator must
// be added to this list as well. Unknown text gives no value, which appearance() turns into dark.
std::optional<AppearancePreference> appearanceFromString(std::string_view text) {
    for (auto value : {AppearancePreference::dark, AppearancePreference::light, AppearancePreference::system})
        if (toString(value) == text) return value;
    return std::nullopt;
}

// A missing systemd is reported in two ways: status returns no value and fills in the reason,
// which refreshHelperStatus shows as "not found", while install and remove throw it, so that
// changeHelper can show it as a failure.
AppModel::Helper AppModel::Helper::system() {
    // Without systemd as PID 1 (a container) there is nothing to install the helper's units into.
    static constexpr const char* noSystemd = ostrilan::helperNeedsSystemd;
    auto requireSystemd = [] {
        if (!platform::ServiceManager::current().isRunning())
            throw PrivilegedHelper::RegistrationError(noSystemd);
    };
    Helper helper;
    helper.isBundled = [] { return PrivilegedHelper::isBundled(); };
    helper.status = [](std::string& why) -> std::optional<PrivilegedHelper::ServiceStatus> {
        if (!platform::ServiceManager::current().isRunning()) {
            why = noSystemd;
            return std::nullopt;
        }
        return PrivilegedHelper::status();
    };
    helper.install = [requireSystemd] {
        requireSystemd();
        PrivilegedHelper::registerHelper();
    };
    helper.remove = [requireSystemd] {
        requireSystemd();
        return PrivilegedHelper::unregisterHelper();
    };
    return helper;
}

AppModel::AppModel() : AppModel(Dependencies{}) {}

AppModel::AppModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
    // Functions the caller left empty get their live version below, so the rest of the class can
    // call them without a test. applyTheme, themeHasLight and makeAssistant stay optional and are
    // tested where they are used.
    auto& d = dependencies_;
    if (d.appFolder.empty()) d.appFolder = Paths::appSupport();
    std::error_code ignored;
    // The feature models below are given files in this folder, so it is made before them.
    std::filesystem::create_directories(d.appFolder, ignored);
    if (!d.scanEngine)
        d.scanEngine = [](ScanProgress& progress, const AppIndex& index,
                          const std::function<void(ScanEngine::Stage)>& stage) {
            ScanEngine::Sources sources;
            sources.heldLong = true; // the outcome stays with the window
            return ScanEngine::run(progress, index, stage, sources);
        };
    if (!d.buildAppIndex) d.buildAppIndex = [] { return AppIndex::build(); };
    if (!d.readVolume) d.readVolume = [] { return VolumeInfo::current(); };
    if (!d.quickVolume)
        d.quickVolume = [](const std::optional<VolumeInfo>& previous) { return VolumeInfo::quick(previous); };
    if (!d.now) d.now = [] { return std::chrono::system_clock::now(); };
    if (!d.after)
        d.after = [](double seconds, bool continuous, std::function<void()> action) {
            return continuous ? MainClock::afterContinuous(seconds, std::move(action))
                              : MainClock::after(seconds, std::move(action));
        };
    if (!d.canUseSystemNotifications)
        d.canUseSystemNotifications = [] { return Notifier::canUseSystemNotifications(); };
    if (!d.post)
        d.post = [](const std::string& title, const std::string& body) { Notifier::post(title, body); };
    if (!d.notificationStatus) d.notificationStatus = [] { return Notifier::status(); };
    if (!d.requestNotifications) d.requestNotifications = [] { Notifier::requestPermission(); };
    // The live helper is built when at least one of its four functions is absent. The gaps are
    // then filled one by one, so supplied and live functions can be mixed.
    Helper system;
    if (!d.helper.isBundled || !d.helper.status || !d.helper.install || !d.helper.remove)
        system = Helper::system();
    if (!d.helper.isBundled) d.helper.isBundled = system.isBundled;
    if (!d.helper.status) d.helper.status = system.status;
    if (!d.helper.install) d.helper.install = system.install;
    if (!d.helper.remove) d.helper.remove = system.remove;
    if (d.autostartFolder.empty()) d.autostartFolder = platform::ServiceManager::current().userAutostart();
    if (d.program.empty()) d.program = programPath();

    // The feature models, in declaration order.
    telemetry_ =
        std::make_unique<TelemetryMonitor>(d.telemetry ? *d.telemetry : TelemetryMonitor::defaultSources());
    duplicates_ = std::make_unique<DuplicatesModel>(d.appFolder + "/duplicates.json", nullptr);
    apps_ = std::make_unique<AppsModel>(d.appFolder + "/apps.json",
                                        d.apps ? *d.apps : AppsModel::Dependencies::live());
    background_ = std::make_unique<BackgroundModel>(d.backgroundScanner);
    cleanup_ = std::make_unique<CleanupQueue>(d.cleanup ? *d.cleanup : CleanupQueue::Services::system());
    ledger_ = std::make_unique<TrashLedger>(
        d.appFolder + "/history.json", d.ledger ? *d.ledger : TrashLedger::Environment::system(),
        d.openHistoryInBackground ? TrashLedger::Open::inBackground : TrashLedger::Open::now);
    // A put-back returns its items to the findings as a restart would: the saved scan is read again
    // with the history, which no longer counts them as cleaned. The restored records are counted per
    // outcome, so a put-back is told from the other changes of the history. One reading at a time: a
    // put-back while one runs reads again after it, so no later put-back is lost to an earlier reading.
    struct PutBack {
        // Compared by address and not dereferenced: it tells whether the restored count below
        // belongs to the outcome now held.
        const ScanOutcome* seen = nullptr;
        size_t restored = 0; // restored records when `seen` was applied or last looked at
        bool reading = false;
        bool again = false;
    };
    auto putBack = std::make_shared<PutBack>();
    auto restoredCount = [this] { return ledger_->restoredRecords(); };
    connect(this, &AppModel::outcomeChanged, this, [this, putBack, restoredCount] {
        // publishOutcome sends the same signal for an unchanged pointer. The count is left alone
        // then, so a put-back not yet handled still shows up as growth.
        if (outcome_ && outcome_.get() != putBack->seen) {
            putBack->seen = outcome_.get();
            putBack->restored = restoredCount();
        }
    });
    // The history connection below owns this function. The function reaches itself through a weak
    // pointer, because a strong one inside its own captures would keep it alive for good.
    auto reread = std::make_shared<std::function<void()>>();
    *reread = [this, putBack, next = std::weak_ptr(reread)] {
        // A call during a reading leaves a note and returns; the running one starts one more
        // reading when it ends, however many calls came in meanwhile.
        if (putBack->reading) {
            putBack->again = true;
            return;
        }
        putBack->reading = true;
        // A strong reference, so the old outcome can't be freed during the reading and its address
        // can't turn up again as a different outcome in the comparison below.
        std::shared_ptr<ScanOutcome> remembered = outcome_;
        // A save under way may not have written the current scan yet, and a reading that overtook
        // it would bring back the scan before.
        QFuture<void> saved = saveTask_ ? *saveTask_ : ready();
        (void)andThen(this, saved, [this, remembered, putBack, next] {
            const std::string path = savedScanPath();
            auto load = BlockingWork::future([path, cleanedSince = ledger_->cleanedSince()] {
                // The file is filtered again by the history as it stands now, which is how the
                // items put back reappear while the others stay out.
                return filterSavedScan(ScanCache::loadUnfiltered(path), cleanedSince);
            });
            return andThen(this, load,
                           [this, remembered, putBack, next](std::shared_ptr<ScanOutcome> loaded) {
                               putBack->reading = false;
                               // Another outcome (a new scan) already holds what is on disk.
                               const bool current = outcome_ == remembered && !isScanning_;
                               if (loaded && current) {
                                   // The same places in the new tree, as far as they still exist.
                                   std::vector<ScanNode::Ptr> stack;
                                   // Nodes belong to one tree, so each place is looked up by its
                                   // path in the new one. The first that is gone ends the walk:
                                   // with home, a and b open and a missing, just home remains,
                                   // since b can't be reached without a.
                                   for (const auto& node : storageStack_) {
                                       ScanNode::Ptr same = loaded->root->find(node->path);
                                       if (!same) break;
                                       stack.push_back(std::move(same));
                                   }
                                   // Looked up before `loaded` is moved into the model on the next
                                   // line.
                                   ScanNode::Ptr selected =
                                       selectedNode_ ? loaded->root->find(selectedNode_->path) : nullptr;
                                   // The outcome goes in before the places, so slots that hear of
                                   // a new stack or selection find the tree these nodes belong to.
                                   setOutcome(std::move(loaded));
                                   setStorageStack(std::move(stack));
                                   setSelectedNode(std::move(selected));
                               }
                               // The note is cleared in either case, but acted on only if the
                               // reading was still wanted. `current` was taken before the new
                               // outcome went in, so the replacement just made doesn't stop the
                               // second round.
                               const bool again = std::exchange(putBack->again, false) && current;
                               if (auto reread = next.lock(); reread && again) (*reread)();
                               return ready();
                           });
        });
    };
    connect(ledger_.get(), &TrashLedger::changed, this, [this, putBack, restoredCount, reread] {
        // During a scan the count is left as it was. A finished scan brings a new outcome and a
        // fresh count; after a stopped one, the next change of the history still sees the growth.
        if (!outcome_ || outcome_.get() != putBack->seen || isScanning_) return;
        const size_t restored = restoredCount();
        const bool more = restored > putBack->restored;
        // Stored even when it fell, so later growth is measured from the lower number: after 5 and
        // then 2, a count of 3 means a put-back.
        putBack->restored = restored;
        if (more) (*reread)();
    });
    // The duplicate sets and the apps list take their put-back items back the same way, from the
    // copies and apps they were taken from, as the history now counts them.
    auto modelsSaw = std::make_shared<size_t>(0);
    // The count starts at 0, so the first change that shows restored records, even old ones, also
    // sends the two models through their put-back step.
    connect(ledger_.get(), &TrashLedger::changed, this, [this, modelsSaw, restoredCount] {
        const size_t restored = restoredCount();
        if (restored <= std::exchange(*modelsSaw, restored)) return;
        auto history = [this] { return ledger_->cleanedSince(); };
        (void)duplicates_->returnPutBack(history);
        (void)apps_->returnPutBack(history);
    });
    if (d.makeAssistant) assistant_ = d.makeAssistant();
    devices_ = std::make_unique<DevicesModel>(d.appFolder + "/devices.json",
                                              d.devices ? *d.devices : DevicesModel::live());
    updates_ = std::make_unique<UpdateModel>(d.updates ? *d.updates : UpdateModel::live());
    keptPaths_ = Exclusions::stored();
    memoryServices_ = std::make_unique<MemoryServices>(d.memory ? *d.memory : MemoryServices::Dependencies{});
    machine_ = d.machine ? d.machine() : MachineInfo::current();
    // Applies the stored theme once here; later changes go through setThemeID, which applies them
    // itself.
    if (d.applyTheme) d.applyTheme(themeID());
}

AppModel::~AppModel() {
    // The timers' callbacks also hold a QPointer, so one that is already on its way finds no model
    // and does nothing.
    if (toastTimer_) toastTimer_->invalidate();
    if (volumeTimer_) volumeTimer_->invalidate();
    if (scheduleTimer_) scheduleTimer_->invalidate();
    // A save under way reads the tree; it holds its own reference, so it may finish after us.
}

template <typename T> void AppModel::assign(T& field, T value, void (AppModel::*signal)()) {
    // An equal value is dropped without a signal, so a signal from here means a real change. The
    // field is written first, so slots read the new value. Shared pointers compare by address: an
    // outcome edited in place counts as equal and needs publishOutcome.
    if (field == value) return;
    field = std::move(value);
    emit(this->*signal)();
}

std::shared_ptr<MainClock::Timer> AppModel::after(double seconds, bool continuous,
                                                  std::function<void()> action) {
    return dependencies_.after(seconds, continuous, std::move(action));
}

AppModel::Date AppModel::now() const {
    return dependencies_.now();
}

// MARK: state

void AppModel::setNotificationStatus(Notifier::Status status) {
    assign(notificationStatus_, status, &AppModel::notificationStatusChanged);
}

void AppModel::setVolume(VolumeInfo volume) {
    volume_ = std::move(volume); // no equality for observers: every reading notifies
    emit volumeChanged();
}

void AppModel::setOutcome(std::shared_ptr<ScanOutcome> outcome) {
    // The extra pointer lets the worker's closure and this function share one reference to the old
    // outcome, so that the worker can be the one to give it up.
    auto previous = std::make_shared<std::shared_ptr<ScanOutcome>>(outcome_);
    assign(outcome_, std::move(outcome), &AppModel::outcomeChanged);
    // Freeing a tree of a few hundred thousand nodes takes tens of milliseconds: a previous outcome
    // no view holds any more is let go on a worker. The memory the walk or the reading of the saved
    // scan used meanwhile is handed back to the system there too, a little later: the trim holds
    // each heap's lock while it walks it, and the main thread, allocating for the screens that take
    // the outcome in, waited on it.
    if (*previous && previous->use_count() > 1) previous->reset();
    BlockingWork::submit([previous] { previous->reset(); });
    HeapTrim::soon();
}

void AppModel::publishOutcome() {
    // For an outcome changed in place, as keep and forgetCleaned do: the pointer stays the same,
    // so assign would stay silent.
    emit outcomeChanged();
}

// MARK: volume

QFuture<void> AppModel::refreshVolume() {
    // Copied out of the model, so the worker never touches a model that may be gone by the time it
    // runs.
    auto read = dependencies_.readVolume;
    return andThen(this, BlockingWork::future([read] { return read(); }), [this](VolumeInfo reading) {
        // Comes before setVolume, while volume_ is still the previous reading; after it, even the
        // very first reading would seem to have one before it.
        noteGain(volume_, reading);
        setVolume(std::move(reading));
        return ready();
    });
}

QFuture<void> AppModel::refreshVolumeQuick() {
    auto quick = dependencies_.quickVolume;
    // The quick reading builds on the previous one, which is copied here on the main thread
    // because volume_ may change while the worker runs.
    auto previous = volume_;
    return andThen(this, BlockingWork::future([quick, previous] { return quick(previous); }),
                   [this](VolumeInfo reading) {
                       noteGain(volume_, reading);
                       setVolume(std::move(reading));
                       return ready();
                   });
}

void AppModel::noteFreed(int64_t freeBefore, int64_t bytes) {
    // One claim is held at a time: a later one replaces it, and noteGain uses it up. A negative
    // byte count becomes 0, so it can't turn into a gain.
    freedClaim_ = FreedClaim{freeBefore, std::max<int64_t>(bytes, 0)};
}

void AppModel::noteGain(const std::optional<VolumeInfo>& old, const VolumeInfo& reading) {
    // With no earlier reading the claim is kept for the next one; past this point it is taken out,
    // so one cleanup can't be counted twice.
    if (!old) return;
    // Free space grows for many reasons; only the growth Ostrilan's own work accounts for counts.
    const std::optional<FreedClaim> claim = std::exchange(freedClaim_, std::nullopt);
    if (!claim) return;
    // The smaller of what the disk shows and what was claimed. With 100 GB free before and 5 GB
    // claimed, a reading of 103 GB gives 3 GB, and a reading of 120 GB gives 5 GB, since the other
    // 15 GB came from elsewhere.
    int64_t gain = std::min(reading.containerFree - claim->freeBefore, claim->bytes);
    if (gain <= gainThreshold) return;
    assign(recentGain_, gain, &AppModel::recentGainChanged);
    assign(recentGainDate_, std::optional(now()), &AppModel::recentGainDateChanged);
    ledger_->raiseRevision();
}

// MARK: start-up and loops

void AppModel::start() {
    // A second call would start a second volume loop and a second schedule loop beside the first.
    if (started_) return;
    started_ = true;
    QPointer<AppModel> guard(this);
    telemetry_->setModelMemory([guard]() -> int64_t { return guard ? guard->ollama().loadedBytes() : 0; });
    // Set before memory().start(), so that the first sample already finds its handler.
    memory().onSample = [guard](const MemorySnapshot& snapshot) {
        if (guard) guard->onSample(snapshot);
    };
    memory().start();
    ollama().start();
    checkFullDiskAccess();
    refreshLoginItem();

    MainThread::then(this, dependencies_.notificationStatus(),
                     [this](Notifier::Status status) { setNotificationStatus(status); });
    // Starts the one shared restore; scheduleLoop at the end waits for the same one through
    // scanIfDue.
    restoreSavedResults();
    updates_->checkIfDue();
    refreshVolume();
    volumeLoop();
    // A scan that starts before this index is ready builds its own, so neither has to wait for the
    // other.
    auto build = dependencies_.buildAppIndex;
    MainThread::then(this, BlockingWork::future([build] { return build(); }),
                     [this](std::shared_ptr<AppIndex> index) {
                         assign(appIndex_, std::move(index), &AppModel::appIndexChanged);
                     });
    scheduleLoop();
}

void AppModel::onSample(const MemorySnapshot& snapshot) {
    ollama().handle(snapshot);
    relief().handle(snapshot);
    std::set<std::string> paths;
    for (const auto& app : memory().apps())
        if (app.bundlePath) paths.insert(*app.bundlePath);
    // Samples keep coming, so the apps model is told just when the set of running bundles differs
    // from the one it has. Apps without a bundle path are not in the set.
    if (paths != apps_->runningBundlePaths()) apps_->setRunningBundlePaths(std::move(paths));
}

void AppModel::volumeLoop() {
    QPointer<AppModel> guard(this);
    // The next timer is armed after the reading has ended, so the loop can't pile up readings when
    // the disk is slow. The first quick reading comes one interval after start(), which takes a
    // full one at once.
    volumeTimer_ = after(volumeSeconds, false, [guard] {
        if (!guard) return;
        andThen(guard.data(), guard->refreshVolumeQuick(), [guard] {
            if (guard) guard->volumeLoop();
            return ready();
        });
    });
}

void AppModel::scheduleLoop() {
    QPointer<AppModel> guard(this);
    // Checks at once, then again one interval after the check has ended, including the scan it may
    // have started. The flag passed to after() asks for the continuous clock, unlike the volume
    // loop's timer.
    andThen(this, scanIfDue(), [guard] {
        if (guard)
            guard->scheduleTimer_ = guard->after(scheduleSeconds, true, [guard] {
                if (guard) guard->scheduleLoop();
            });
        return ready();
    });
}

// MARK: scans

std::string AppModel::savedScanPath() const {
    return dependencies_.appFolder + "/last-scan.bin";
}

void AppModel::pollProgress(std::shared_ptr<ScanProgress> progress, std::shared_ptr<bool> running) {
    // scan() clears this flag before it takes the last snapshot, so a timer still pending ends the
    // loop here and can't report progress after the end.
    if (!*running) return;
    scanProgress_ = progress->snapshot();
    emit scanProgressChanged();
    QPointer<AppModel> guard(this);
    after(pollSeconds, false, [guard, progress, running] {
        if (guard) guard->pollProgress(progress, running);
    });
}

QFuture<void> AppModel::scan() {
    // A call during a scan returns a finished future and doesn't join the running scan. The flag
    // is raised on the next line, before any waiting, so two calls in a row can't both get
    // through.
    if (isScanning_) return ready();
    assign(isScanning_, true, &AppModel::isScanningChanged);
    // The title is set before the stage, so slots that hear the stage signal read the title that
    // goes with it.
    scanStageTitle_ = std::string(ScanEngine::toString(ScanEngine::Stage::measuring));
    assign(scanStage_, ScanEngine::Stage::measuring, &AppModel::scanStageChanged);
    auto progress = std::make_shared<ScanProgress>();
    activeScan_ = progress;

    QFuture<std::shared_ptr<AppIndex>> index;
    // Uses the index from start() when it is there, and otherwise builds one on a worker and keeps
    // it for later.
    if (appIndex_) {
        index = QtFuture::makeReadyFuture(appIndex_);
    } else {
        auto build = dependencies_.buildAppIndex;
        index = BlockingWork::future([build] { return build(); });
    }
    return andThen(this, index, [this, progress](std::shared_ptr<AppIndex> built) {
        if (!appIndex_ && built) assign(appIndex_, built, &AppModel::appIndexChanged);
        // With no index the scan goes on with an empty one, so the engine can count on getting a
        // reference.
        auto useIndex = built ? built : std::make_shared<AppIndex>(std::vector<AppIndex::Entry>{});
        auto running = std::make_shared<bool>(true);
        pollProgress(progress, running);
        QPointer<AppModel> guard(this);
        // The engine calls this off the main thread, so the model is touched only inside the
        // posted call, after the guard is tested.
        auto stage = [guard](ScanEngine::Stage stage) {
            // Worked out here, off the main thread: the tools stage looks for the tools.
            std::string title = ScanEngine::stageText(stage);
            MainThread::post([guard, stage, title = std::move(title)] {
                if (!guard) return;
                // assign signals when the stage changes, and the line below covers a new title
                // within the same stage. A change of either thus sends one signal, and a repeat of
                // both sends none.
                const bool changed = guard->scanStageTitle_ != title;
                guard->scanStageTitle_ = title;
                if (guard->scanStage_ == stage && changed) emit guard->scanStageChanged();
                guard->assign(guard->scanStage_, stage, &AppModel::scanStageChanged);
            });
        };
        auto engine = dependencies_.scanEngine;
        // The saved scan's summary (a copy of every finding) is made here too, before the outcome
        // is shared with the screens: copying thousands of findings held the main thread.
        auto work = BlockingWork::future([engine, progress, useIndex, stage] {
            // The summary is made for a scan that will be kept; a cancelled or empty one has
            // nothing to save.
            Scanned scanned{engine(*progress, *useIndex, stage), {}};
            if (scanned.outcome && !progress->isCancelled())
                scanned.summary =
                    std::make_shared<const ScanCache::Summary>(ScanCache::summary(*scanned.outcome));
            return scanned;
        });
        return andThen(this, work, [this, progress, running](Scanned scanned) {
            *running = false;
            // Polling has stopped by now and may have missed the last interval, so the final
            // figures are read once more.
            scanProgress_ = progress->snapshot();
            emit scanProgressChanged();
            const std::shared_ptr<ScanOutcome>& result = scanned.outcome;
            // A cancelled or empty scan leaves the old outcome, volume and places as they were.
            // scanIfDue relies on this to tell a stopped scan from a finished one.
            if (!progress->isCancelled() && result) {
                setOutcome(result);
                setVolume(result->volume);
                // The open places and the selection are nodes of the tree just replaced, so they
                // are dropped with it.
                setStorageStack({});
                setSelectedNode(nullptr);
                // The new save is handed the one before it and then takes its place in saveTask_,
                // so waiting on saveTask_ waits for the whole chain.
                if (scanned.summary)
                    saveTask_ = std::make_shared<QFuture<void>>(saveInBackground(
                        saveTask_, std::move(scanned.summary), result->root, savedScanPath()));
            }
            // Lowered after the new outcome is in, because the restore and the put-back reading
            // take a lowered flag to mean that outcome_ is settled.
            assign(isScanning_, false, &AppModel::isScanningChanged);
            activeScan_.reset();
            checkFullDiskAccess();
            return ready();
        });
    });
}

void AppModel::flush() const {
    // Blocks the calling thread until the latest save, and with it the earlier ones, has ended.
    // Without a save it returns at once.
    if (saveTask_) saveTask_->waitForFinished();
}

QFuture<void> AppModel::restoreSavedResults() {
    // The restore runs once. Later callers, such as the hourly or weekly checks in scanIfDue, get
    // the same future, which may already be finished.
    if (!restoreTask_) restoreTask_ = performRestore();
    return *restoreTask_;
}

std::shared_ptr<ScanOutcome> AppModel::loadSavedScan(const std::string& path,
                                                     const std::vector<LedgerEntry>& history) {
    // The closure refers to `history` without copying it, which holds because filterSavedScan
    // calls it before it returns.
    return filterSavedScan(ScanCache::loadUnfiltered(path),
                           [&history](Date date) { return CleanedItems::after(date, history); });
}

std::shared_ptr<ScanOutcome> AppModel::filterSavedScan(std::shared_ptr<ScanOutcome> outcome,
                                                       const CleanedSince& cleanedSince) {
    // No saved scan passes through as null, so callers can hand over whatever the load gave them.
    if (!outcome) return nullptr;
    // Uses the exclusions stored now, not those of the day the scan was saved, so a path kept
    // since then drops out.
    Exclusions::apply(outcome->findings, Exclusions::stored());
    CleanedItems cleaned = cleanedSince(outcome->date);
    for (const auto& finding : outcome->findings)
        for (const auto& item : finding.items) {
            // Items cleaned by a command or without a path can't be looked up on disk, and those
            // the history already lists as trashed need no lookup.
            if (item.command || !item.path || cleaned.trashed.contains(*item.path)) continue;
            struct stat status {};
            // Whatever has vanished from the disk since the save is treated as cleaned. lstat
            // looks at the link itself, so a link with a missing target still counts as there.
            // Other errors, such as a folder that may not be entered, don't prove the item gone,
            // so it stays. A negative size is counted as 0.
            if (::lstat(item.path->c_str(), &status) != 0 && errno == ENOENT)
                cleaned.trashed[*item.path] = std::max<int64_t>(0, item.size);
        }
    outcome->removeCleaned(cleaned);
    return outcome;
}

QFuture<void> AppModel::performRestore() {
    // The saved scan is read while the history opens; what was cleaned since the save is then read
    // from the history's records where the scan is filtered, on a worker, never copied here.
    QFuture<std::shared_ptr<ScanOutcome>> read;
    // With an outcome in place or a scan running, the saved scan would not be used, so it isn't
    // read. The duplicates and apps further down are restored in either case.
    if (!outcome_ && !isScanning_) {
        std::string path = savedScanPath();
        read = BlockingWork::future([path] { return ScanCache::loadUnfiltered(path); });
    } else {
        read = QtFuture::makeReadyFuture(std::shared_ptr<ScanOutcome>());
    }
    return andThen(this, read, [this](std::shared_ptr<ScanOutcome> unfiltered) {
        // The history must be open before it is asked what was cleaned; otherwise items cleaned in
        // an earlier session would show up again.
        return andThen(this, ledger_->opened(), [this, unfiltered] {
            auto cleanedSince = ledger_->cleanedSince();
            auto load = unfiltered ? BlockingWork::future([unfiltered, cleanedSince] {
                return filterSavedScan(unfiltered, cleanedSince);
            })
                                   : QtFuture::makeReadyFuture(std::shared_ptr<ScanOutcome>());
            return andThen(this, load, [this, cleanedSince](std::shared_ptr<ScanOutcome> loaded) {
                // Tested a second time because a scan may have started or finished during the
                // reading, and its newer result must not be replaced by the saved one.
                if (loaded && !outcome_ && !isScanning_) setOutcome(std::move(loaded));
                return andThen(this, duplicates_->restoreWith(cleanedSince),
                               [this, cleanedSince] { return apps_->restoreWith(cleanedSince); });
            });
        });
    });
}

QFuture<void> AppModel::scanIfDue() {
    // Waits for the restore, so that the date of the saved scan is known; without it a recent scan
    // would be overlooked and repeated.
    return andThen(this, restoreSavedResults(), [this] {
        std::optional<Date> last = lastScheduledScan();
        // The later of the two dates counts. With a scheduled scan on Monday and one by hand on
        // Wednesday, the wait for the next runs from Wednesday.
        if (outcome_ && (!last || outcome_->date > *last)) last = outcome_->date;
        if (!scheduledScans() || isScanning_) return ready();
        if (!ScheduledScan::isDue(last, now())) return ready();
        // Held by a strong reference, so the comparison after the scan can't mistake a new outcome
        // for the old one at a reused address.
        std::shared_ptr<ScanOutcome> before = outcome_;
        return andThen(this, scan(), [this, before] {
            // A scan that was stopped left the old outcome: nothing new to stamp or announce.
            if (!outcome_ || outcome_ == before) return ready();
            // Stamped with the scan's own date, the same one that is compared above at the next
            // check.
            setLastScheduledScan(outcome_->date);
            if (auto message = ScheduledScan::message(outcome_->reclaimableSafe()))
                dependencies_.post(message->title, message->body);
            return ready();
        });
    });
}

// MARK: review routing and cleanup runs

void AppModel::queue(const Finding& finding, bool onlySafe) {
    // The toast counts the items made from the finding, including those the queue already held;
    // queueLeftovers counts just the new ones.
    auto items = CleanupItem::from(finding, onlySafe);
    cleanup_->add(items);
    if (items.empty())
        showToast("Nothing in " + quoted(finding.title) + " can be removed automatically.");
    else
        showToast("Added " + itemCount(items.size()) + " to Review.");
}

void AppModel::queue(const FindingItem& item, const Finding& finding) {
    auto made = CleanupItem::from(item, finding);
    if (!made) return;
    cleanup_->add({*made});
    showToast("Added " + quoted(item.title) + " to Review.");
}

void AppModel::queueSafe(const std::vector<Finding>& findings) {
    std::vector<CleanupItem> items;
    for (const auto& finding : findings) {
        // Findings that aren't actionable are passed over, and of the others just the safe items
        // are taken. They go into the queue in a single add, so one toast speaks for them
        // together.
        if (!finding.isActionable()) continue;
        auto safe = CleanupItem::from(finding, true);
        items.insert(items.end(), safe.begin(), safe.end());
    }
    cleanup_->add(items);
    if (items.empty())
        showToast("No safe items found.");
    else
        showToast("Added " + std::to_string(items.size()) + " safe items to Review.");
}

void AppModel::reloadKeptPaths() {
    assign(keptPaths_, Exclusions::stored(), &AppModel::keptPathsChanged);
}

void AppModel::keep(const std::string& path) {
    // The path is stored first, because reloadKeptPaths reads the stored list back.
    Exclusions::add(path);
    reloadKeptPaths();
    if (outcome_) {
        // The findings shown now are edited in place with just the new path, as the older ones
        // were applied before. The outcome's pointer doesn't change, hence the explicit publish.
        Exclusions::apply(outcome_->findings, {path});
        publishOutcome();
    }
    // A copy, because remove() changes the queue while this loop runs.
    auto items = cleanup_->items();
    for (const auto& item : items) {
        auto itemPath = pathOf(item);
        if (itemPath && Exclusions::covers(*itemPath, {path})) cleanup_->remove(item.id);
    }
    showToast("Ostrilan will leave " + quoted(lastComponent(path)) + " alone.");
}

void AppModel::offerAgain(const std::string& path) {
    // The findings on screen are not filled in again here, which is why the toast speaks of the
    // next scan.
    Exclusions::remove(path);
    reloadKeptPaths();
    showToast(quoted(lastComponent(path)) + " is offered again after the next scan.");
}

// With a leftover given, queues the item for that one; with null, sweeps in the report's safe
// items. Without a background report there is nothing to choose from, and no toast is shown.
void AppModel::queueLeftovers(const LaunchdLeftover* leftover) {
    const auto& report = background_->report();
    if (!report) return;
    bool helper = helperEnabled();
    auto items = report->cleanupItems(false, uint32_t(::getuid()), helper);
    std::vector<CleanupItem> kept;
    for (auto& item : items) {
        if (leftover) {
            auto path = pathOf(item);
            // A leftover picked by the user is matched by its path and taken whatever its safety
            // level, unlike the sweep below, which takes safe items alone.
            if (path && *path == leftover->plist.path) kept.push_back(std::move(item));
        } else if (item.safety == SafetyLevel::safe) {
            kept.push_back(std::move(item));
        }
    }
    // The toast counts what was newly queued, not what the queue already held.
    const size_t added = cleanup_->add(kept);
    if (leftover) {
        // Without a label the name comes from the file: "/etc/demo/backup.timer" gives "backup".
        std::string name = leftover->plist.label
                               ? *leftover->plist.label
                               : std::filesystem::path(lastComponent(leftover->plist.path)).stem().string();
        std::string title = quoted(BackgroundNames::title(name));
        // Items were found but none was new, so they were queued before. An empty `kept` is a
        // different case, told apart below by whether the helper is installed.
        if (!kept.empty() && added == 0)
            showToast(title + " is already in Review.");
        else if (!kept.empty())
            showToast("Added " + title + " to Review.");
        else if (!helper)
            showToast(
                "Nothing was added to Review: " + title +
                " belongs to the system, and only Ostrilan's helper can remove it. Install the helper in "
                "Settings \u203a General.");
        else
            showToast("Nothing was added to Review: " + title + " can't be removed automatically.");
    } else {
        if (kept.empty())
            showToast("No safe items found.");
        else if (added == 0)
            showToast(alreadyQueuedToast);
        else
            showToast("Added " + itemCount(added) + " to Review.");
    }
}

void AppModel::queue(const std::vector<DeviceBackup>& backups) {
    std::vector<CleanupItem> items;
    for (const auto& backup : backups)
        items.push_back(DeviceBackups::cleanupItem(backup));
    cleanup_->add(items);
    // A single backup is named by its device, and other numbers are given as a count.
    if (backups.size() == 1)
        showToast("Added the backup of " + backups.front().deviceName + " to Review.");
    else
        showToast("Added " + std::to_string(backups.size()) + " backups to Review.");
}

void AppModel::chooseKeeper(const std::string& path, const std::string& groupID,
                            const std::function<bool(const CleanupItem&)>& offered) {
    // Comes first, so the group found below and its extras() already follow the new keeper.
    duplicates_->setKeeper(path, groupID);
    const auto& groups = duplicates_->groups();
    auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == groupID; });
    if (found == groups.end()) return;
    const DuplicateGroup group = *found; // the queue's signals below may reach the model
    // The set's copies queued from Duplicates, as a move or as a clone replacement.
    std::set<std::string> queued;
    for (const auto& file : group.files)
        for (const std::string& id : {CleanupItem::trashID(file.path), CleanupItem::cloneID(file.path)})
            for (const auto& item : cleanup_->items())
                if (item.id == id && item.source == "Duplicates") queued.insert(id);
    // If none of the set's copies were queued from Duplicates, the choice of a keeper leaves the
    // queue alone.
    if (queued.empty()) return;
    for (const auto& id : queued)
        cleanup_->remove(id);
    std::vector<CleanupItem> chosen;
    // The queued copies were taken out above and are now made again for the new roles. With A as
    // keeper and B and C queued, choosing B removes both and adds A and C, as far as they are
    // selected and `offered`, when given, accepts them. The file now kept is thus no longer
    // queued.
    for (const auto& file : group.extras())
        if (duplicates_->selected().contains(file.path))
            if (auto item = CleanupItem::from(file, group); item && (!offered || offered(*item)))
                chosen.push_back(std::move(*item));
    cleanup_->add(chosen);
}

bool AppModel::isQueued(const Finding& finding) const {
    auto items = CleanupItem::from(finding, false);
    // Needed because all_of is true for an empty range, which would show a finding with nothing to
    // remove as queued.
    if (items.empty()) return false;
    return std::all_of(items.begin(), items.end(),
                       [&](const CleanupItem& item) { return cleanup_->contains(item.id); });
}

QFuture<void> AppModel::runCleanup() {
    // Taken before the run, so that noteGain can later measure the growth from this point. Without
    // a volume reading no claim is made.
    const std::optional<int64_t> freeBefore =
        volume_ ? std::optional<int64_t>(volume_->containerFree) : std::nullopt;
    return andThen(this, cleanup_->run(*ledger_), [this, freeBefore] {
        std::vector<LedgerEntry> entries;
        int64_t freed = 0;
        // Failed items add neither bytes nor records, so they stay in the findings.
        for (const auto& outcome : cleanup_->outcomes())
            if (outcome.success) {
                // The sum stops at the largest value instead of overflowing, which for a signed
                // number would be undefined.
                freed = Checked::saturatedSum(freed, outcome.bytes);
                if (outcome.ledger) entries.push_back(*outcome.ledger);
            }
        // The claim must be in place before refreshVolume below, whose reading uses it up.
        if (freeBefore) noteFreed(*freeBefore, freed);
        return andThen(this, forgetCleaned(entries), [this, entries] {
            // The slash at the end keeps out a sibling whose name merely starts the same:
            // "/x/Backup/" is no prefix of "/x/Backup2/a". The backups are listed again just when
            // one of them was cleaned.
            const std::string prefix = DeviceBackups::root() + "/";
            bool backup = std::any_of(entries.begin(), entries.end(), [&](const LedgerEntry& entry) {
                return entry.originalPath && entry.originalPath->starts_with(prefix);
            });
            QFuture<void> listed = backup ? devices_->refreshBackups() : ready();
            return andThen(this, listed, [this] {
                return andThen(this, refreshVolume(), [this] {
                    ledger_->raiseRevision();
                    return ready();
                });
            });
        });
    });
}

QFuture<void> AppModel::emptyTrash() {
    const std::optional<int64_t> freeBefore =
        volume_ ? std::optional<int64_t>(volume_->containerFree) : std::nullopt;
    return andThen(this, ledger_->emptyTrash(), [this, freeBefore] {
        // The claim is made after the Trash was emptied, when the number of bytes is known, and
        // before the reading that uses it up.
        if (freeBefore) noteFreed(*freeBefore, ledger_->emptiedBytes());
        return refreshVolume();
    });
}

namespace {

// The run's records that the history has not marked put back since. The run's own records are the
// newest, so the look stops once it has met them all.
std::vector<LedgerEntry> notPutBack(std::vector<LedgerEntry> entries, const LedgerRecords& history) {
    // `wanted` holds the run's records not met yet, and `back` those the history marks as
    // restored.
    std::set<Uuid> wanted, back;
    for (const auto& entry : entries)
        wanted.insert(entry.id);
    // erase() returns 1 for a record of this run, which also takes it off the search. With three
    // records the loop ends at the third one met, so a long history is rarely walked to its end.
    for (size_t i = 0; i < history.size() && !wanted.empty(); ++i)
        if (wanted.erase(history.id(i)) && history.restored(i)) back.insert(history.id(i));
    // A record the history doesn't hold is in neither case marked as restored, so it stays in the
    // result.
    std::erase_if(entries, [&](const LedgerEntry& entry) { return back.contains(entry.id); });
    return entries;
}

} // namespace

QFuture<void> AppModel::forgetCleaned(std::vector<LedgerEntry> entries) {
    // Records that describe nothing cleaned leave the findings and the models as they are.
    if (CleanedItems(entries).isEmpty()) return ready();
    // A put-back can come before the run's end is handled here (its re-read of the saved scan
    // already returned the items): what was put back stays in the findings.
    auto stillCleaned = [this, entries] { return CleanedItems(notPutBack(entries, ledger_->entries())); };
    auto forgetInModels = [this](const CleanedItems& cleaned) {
        duplicates_->removeCleaned(cleaned);
        apps_->removeCleaned(cleaned);
        background_->removeCleaned(cleaned);
    };
    // Without an outcome there is no tree to protect from a save, so the models are updated at
    // once.
    if (!outcome_) {
        forgetInModels(stillCleaned());
        return ready();
    }
    // Remembered before the wait, because a scan may put a new outcome in place meanwhile.
    std::shared_ptr<ScanOutcome> remembered = outcome_;
    QFuture<void> saved = saveTask_ ? *saveTask_ : ready();
    // A save reads this tree on a worker, and nodes taken out during that reading would change it
    // underneath. The file isn't written again here: filterSavedScan leaves the cleaned items out
    // at the next load.
    return andThen(this, saved, [this, remembered, stillCleaned, forgetInModels] {
        // Worked out after the wait, so a put-back that came during the save is respected.
        const CleanedItems cleaned = stillCleaned();
        if (outcome_ == remembered) {
            remembered->removeCleaned(cleaned);
            const ScanNode* root = remembered->root.get();
            // Finds the first open place that no longer hangs on the root. It and the deeper ones
            // are dropped: with home, a and b open and a cleaned, home stays.
            auto cut = std::find_if(storageStack_.begin(), storageStack_.end(),
                                    [&](const ScanNode::Ptr& node) { return !attached(node, root); });
            if (cut != storageStack_.end()) setStorageStack({storageStack_.begin(), cut});
            if (selectedNode_ && !attached(selectedNode_, root)) setSelectedNode(nullptr);
            // The outcome was edited in place, and the stack and selection were put right first,
            // so slots don't meet nodes that were cut off.
            publishOutcome();
        }
        // The models forget the items even if the outcome was replaced, since they keep lists of
        // their own.
        forgetInModels(cleaned);
        return ready();
    });
}

// MARK: settings

bool AppModel::sidebarCollapsed() const {
    return UserDefaults::boolean(sidebarKey).value_or(false);
}

void AppModel::setSidebarCollapsed(bool collapsed) {
    // Written before the signal, as the getter reads the stored value and slots would otherwise
    // see the old one. The other settings follow the same order.
    UserDefaults::setBoolean(sidebarKey, collapsed);
    emit sidebarCollapsedChanged();
}

AppearancePreference AppModel::appearance() const {
    // A missing value and a text that appearanceFromString doesn't know both give dark.
    auto stored = UserDefaults::string(appearanceKey);
    return stored ? appearanceFromString(*stored).value_or(AppearancePreference::dark)
                  : AppearancePreference::dark;
}

void AppModel::setAppearance(AppearancePreference appearance) {
    UserDefaults::setString(appearanceKey, std::string(toString(appearance)));
    emit appearanceChanged();
}

std::string AppModel::themeID() const {
    return UserDefaults::string(themeKey).value_or(defaultTheme);
}

void AppModel::setThemeID(const std::string& id) {
    UserDefaults::setString(themeKey, id);
    // Applied before the signal, so slots that redraw already find the new theme.
    if (dependencies_.applyTheme) dependencies_.applyTheme(id);
    emit themeIDChanged();
}

std::optional<ColorScheme> AppModel::effectiveColorScheme() const {
    // A theme without a light version is shown dark whatever the user prefers; where no one can
    // tell, a light version is assumed.
    bool hasLight = dependencies_.themeHasLight ? dependencies_.themeHasLight(themeID()) : true;
    if (!hasLight) return ColorScheme::dark;
    switch (appearance()) {
    case AppearancePreference::light:
        return ColorScheme::light;
    case AppearancePreference::system:
        // No value means that the system's own scheme is followed.
        return std::nullopt;
    case AppearancePreference::dark:
        break;
    }
    return ColorScheme::dark;
}

std::optional<std::string> AppModel::preferredAIModel() const {
    return UserDefaults::string(aiModelKey);
}

void AppModel::setPreferredAIModel(std::optional<std::string> name) {
    // No name removes the key, so preferredAIModel() returns empty again and not an empty string.
    if (name)
        UserDefaults::setString(aiModelKey, *name);
    else
        UserDefaults::remove(aiModelKey);
    emit preferredAIModelChanged();
}

bool AppModel::showsMenuBarIcon() const {
    return UserDefaults::boolean(showsMenuBarIconKey).value_or(true);
}

void AppModel::setShowsMenuBarIcon(bool shows) {
    // Unlike the setters above, this one signals just for a real change.
    if (showsMenuBarIcon() == shows) return;
    UserDefaults::setBoolean(showsMenuBarIconKey, shows);
    emit showsMenuBarIconChanged();
}

bool AppModel::scheduledScans() const {
    return UserDefaults::boolean(scheduledKey).value_or(false);
}

void AppModel::setScheduledScans(bool on) {
    UserDefaults::setBoolean(scheduledKey, on);
    emit scheduledScansChanged();
    if (!on) return;
    // Permission is asked for when the user turns scheduled scans on, since their result is
    // announced by a notification. Then a scan that is already due starts without waiting for the
    // loop.
    if (dependencies_.canUseSystemNotifications()) dependencies_.requestNotifications();
    scanIfDue();
}

std::optional<AppModel::Date> AppModel::lastScheduledScan() const {
    // Stored as a number of seconds, the form setLastScheduledScan writes; a missing key means no
    // scheduled scan so far.
    auto seconds = UserDefaults::number(lastScheduledKey);
    if (!seconds) return std::nullopt;
    const Date date = json::fromReferenceSeconds(*seconds);
    // A date the clock cannot subtract from today is no date to count a week from.
    if (!ScheduledScan::elapsed(date, now())) return std::nullopt;
    return date;
}

void AppModel::setLastScheduledScan(std::optional<Date> date) {
    if (date)
        UserDefaults::setNumber(lastScheduledKey, json::toReferenceSeconds(*date));
    else
        UserDefaults::remove(lastScheduledKey);
    emit lastScheduledScanChanged();
}

// MARK: permissions, login item and helper

void AppModel::checkFullDiskAccess() {
    // This system has no such permission: whatever root may read, the user's own folders are open.
    assign(hasFullDiskAccess_, true, &AppModel::hasFullDiskAccessChanged);
}

void AppModel::openFullDiskAccessSettings() {
    // No settings pane exists for a permission this system doesn't have.
}

void AppModel::openNotificationSettings() {
    // Notifications need no permission here, so there is no pane to open.
}

std::string AppModel::loginItemPath() const {
    // refreshLoginItem and setOpensAtLogin both take the path from here, so the file written is
    // the one read back.
    return dependencies_.autostartFolder + "/" + HelperIdentity::appBundleID + ".desktop";
}

void AppModel::refreshLoginItem() {
    if (!dependencies_.canUseSystemNotifications()) return;
    auto entry = platform::DesktopEntry::read(loginItemPath());
    // The item counts as on if the entry exists and isn't hidden; a desktop can switch an
    // autostart entry off by marking it hidden while the file stays.
    assign(opensAtLogin_, entry.has_value() && !entry->hidden, &AppModel::opensAtLoginChanged);
    assign(loginItemNeedsApproval_, false, &AppModel::loginItemNeedsApprovalChanged);
}

void AppModel::setOpensAtLogin(bool on) {
    if (!dependencies_.canUseSystemNotifications()) return;
    std::optional<std::string> failure;
    std::string path = loginItemPath();
    if (on) {
        platform::DesktopEntry entry;
        entry.type = "Application";
        entry.name = "Ostrilan";
        entry.exec = platform::DesktopEntry::execLine(dependencies_.program);
        std::error_code error;
        // The error isn't looked at here: if the folder can't be made, the write below fails and
        // gives the message.
        std::filesystem::create_directories(dependencies_.autostartFolder, error);
        auto written = AtomicFile::write(path, entry.text());
        if (!written) failure = written.error();
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        // A file that was already missing is no failure, because the item is off as asked.
        failure = std::strerror(errno);
    }
    // On success `failure` is empty, which clears the message of an earlier attempt. The switch is
    // then read back from the file, so after a failure it shows the real state and not the one
    // asked for.
    assign(loginItemError_, failure, &AppModel::loginItemErrorChanged);
    refreshLoginItem();
}

bool AppModel::helperEnabled() const {
    return helperAvailability_ == PrivilegedHelper::Availability::enabled;
}

// Texts for the helper's state. notFound leaves the switch and takes the last return, so every
// path gives a text.
std::string_view AppModel::label(PrivilegedHelper::Availability availability) {
    switch (availability) {
    case PrivilegedHelper::Availability::notBundled:
        return "Only when running as an app";
    case PrivilegedHelper::Availability::notRegistered:
        return "Not installed";
    case PrivilegedHelper::Availability::requiresApproval:
        return "Waiting for your approval";
    case PrivilegedHelper::Availability::enabled:
        return "Installed";
    case PrivilegedHelper::Availability::notFound:
        break;
    }
    return "Not found";
}

QFuture<void> AppModel::refreshHelperStatus() {
    struct Answer {
        PrivilegedHelper::Availability availability = PrivilegedHelper::Availability::notBundled;
        std::string why;
    };
    // The four functions are copied for the worker, which then has no need of the model.
    auto helper = dependencies_.helper;
    auto work = BlockingWork::future([helper] {
        Answer answer;
        // A program that isn't bundled keeps the default answer, notBundled, and the status isn't
        // asked for.
        if (!helper.isBundled()) return answer;
        // No status means it couldn't be found out: the state becomes notFound, and `why` may hold
        // the reason.
        auto status = helper.status(answer.why);
        answer.availability = status ? PrivilegedHelper::availability(true, int(*status))
                                     : PrivilegedHelper::Availability::notFound;
        return answer;
    });
    return andThen(this, work, [this](Answer answer) {
        assign(helperAvailability_, answer.availability, &AppModel::helperAvailabilityChanged);
        // An empty reason leaves the message alone, so a failure that changeHelper has just set
        // outlasts the refresh that follows it.
        if (!answer.why.empty())
            assign(helperMessage_, std::optional(answer.why), &AppModel::helperMessageChanged);
        return ready();
    });
}

QFuture<void> AppModel::changeHelper(std::function<void()> change, std::string failurePrefix) {
    // Clears the message of an earlier attempt before the new one starts.
    assign(helperMessage_, std::optional<std::string>(), &AppModel::helperMessageChanged);
    // Copies files and waits for systemd: off the main thread, unlike the platform call it stands for.
    auto work = BlockingWork::future([change]() -> std::optional<std::string> {
        try {
            // Failures arrive as exceptions and leave the worker as text; no text means success.
            change();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    });
    return andThen(this, work, [this, failurePrefix](std::optional<std::string> failure) {
        if (failure)
            assign(helperMessage_, std::optional(failurePrefix + *failure), &AppModel::helperMessageChanged);
        // The state is read again after a failure too, since the change may have got part of the
        // way. The queue's check() comes after it, once the new state is known.
        return andThen(this, refreshHelperStatus(), [this] { return cleanup_->check(); });
    });
}

QFuture<void> AppModel::installHelper() {
    return changeHelper(dependencies_.helper.install, "This computer didn't register the helper: ");
}

QFuture<void> AppModel::removeHelper() {
    auto remove = dependencies_.helper.remove;
    // get() waits on the worker until the removal has ended, and an exception it throws is caught
    // in changeHelper like one from the call itself.
    return changeHelper([remove] { remove().get(); }, "This computer didn't remove the helper: ");
}

QFuture<void> AppModel::handleLaunchArguments(const std::vector<std::string>& arguments) {
    // The argument must match exactly; without it nothing happens. With it the helper is
    // installed, and the resulting state and message are written to the log.
    if (std::find(arguments.begin(), arguments.end(), "--register-helper") == arguments.end()) return ready();
    return andThen(this, installHelper(), [this] {
        Log::write(Log::Level::notice, "helper",
                   "Helper after --register-helper: " + std::string(label(helperAvailability_)) + ". " +
                       helperMessage_.value_or(""));
        return ready();
    });
}

// MARK: navigation and toasts

void AppModel::setSection(AppSection section) {
    assign(section_, section, &AppModel::sectionChanged);
}

void AppModel::setStorageStack(std::vector<ScanNode::Ptr> stack) {
    assign(storageStack_, std::move(stack), &AppModel::storageStackChanged);
}

void AppModel::setSelectedNode(ScanNode::Ptr node) {
    assign(selectedNode_, std::move(node), &AppModel::selectedNodeChanged);
}

void AppModel::setExpandedFindings(std::set<std::string> ids) {
    assign(expandedFindings_, std::move(ids), &AppModel::expandedFindingsChanged);
}

void AppModel::setSystemDataGroup(std::optional<std::string> group) {
    assign(systemDataGroup_, std::move(group), &AppModel::systemDataGroupChanged);
}

void AppModel::setInspectorVisible(bool visible) {
    assign(inspectorVisible_, visible, &AppModel::inspectorVisibleChanged);
}

void AppModel::setToast(std::optional<std::string> toast) {
    assign(toast_, std::move(toast), &AppModel::toastChanged);
}

ScanNode::Ptr AppModel::currentStorageNode() const {
    // The deepest open place, or the root when the stack is empty; null when there is no outcome
    // yet.
    if (!storageStack_.empty()) return storageStack_.back();
    return outcome_ ? outcome_->root : nullptr;
}

void AppModel::drill(const ScanNode::Ptr& node) {
    // Files and empty folders can't be opened, so the current place and the selection stay as they
    // are.
    if (!node || !node->isDirectory || node->children.empty()) return;
    std::vector<ScanNode::Ptr> chain;
    // Collected from the node upwards and then turned round, so the stack is right wherever the
    // click came from. For root, home and a, drilling into a gives home and a; drilling into the
    // root gives an empty stack.
    for (ScanNode::Ptr at = node; at; at = at->parentNode())
        chain.push_back(at);
    std::reverse(chain.begin(), chain.end());
    chain.erase(chain.begin()); // the root is the top level, which an empty stack stands for
    setStorageStack(std::move(chain));
    if (selectedNode_) setSelectedNode(nullptr);
}

void AppModel::navigate(int depth) {
    // A breadcrumb's index is never negative; a negative one counts as the top level.
    size_t keep = size_t(std::max(depth, 0));
    // `keep` is the number of levels that stay: with home, a and b open, 2 leaves home and a, and
    // 0 goes back to the root. A depth past the end leaves the stack as it is, though the
    // selection is still cleared.
    if (keep < storageStack_.size()) setStorageStack({storageStack_.begin(), storageStack_.begin() + keep});
    if (selectedNode_) setSelectedNode(nullptr);
}

void AppModel::toggleSidebar() {
    setSidebarCollapsed(!sidebarCollapsed());
}

void AppModel::showToast(const std::string& message) {
    // Without this the timer of the toast before would take the new one away too early.
    if (toastTimer_) toastTimer_->invalidate();
    setToast(message);
    QPointer<AppModel> guard(this);
    toastTimer_ = after(toastSeconds, false, [guard] {
        // Drops the timer that has just fired, so dismissToast and the next toast don't invalidate
        // a finished one.
        if (!guard) return;
        guard->toastTimer_.reset();
        guard->setToast(std::nullopt);
    });
}

void AppModel::dismissToast() {
    if (toastTimer_) toastTimer_->invalidate();
    toastTimer_.reset();
    setToast(std::nullopt);
}

bool AppModel::canScanCurrentScreen() const {
    switch (section_) {
    case AppSection::duplicates:
        // A duplicates scan needs at least one folder to look through.
        return !duplicates_->isScanning() && !duplicates_->options().roots.empty();
    case AppSection::apps:
        // The apps scan works from the index, so it has to wait until that is built.
        return !apps_->isScanning() && appIndex_ != nullptr;
    case AppSection::background:
        return !background_->isScanning();
    default:
        // The other sections share the main scan, as in scanCurrentScreen, whose cases must match
        // these.
        return !isScanning_;
    }
}

QFuture<void> AppModel::scanCurrentScreen() {
    switch (section_) {
    case AppSection::duplicates:
        return duplicates_->scan(std::make_shared<DuplicateProgress>());
    case AppSection::apps:
        // Without an index this ends at once and does nothing, in step with canScanCurrentScreen.
        return appIndex_ ? apps_->scan(appIndex_) : ready();
    case AppSection::background:
        return background_->scan(true);
    default:
        return scan();
    }
}

} // namespace ostrilan

/*
 * Keeps the list of removable apps that the main thread shows, together with the related files
 * chosen for each. The list comes from a scan or from the saved snapshot; what the cleanup history
 * names is then taken out and can be listed again after a put-back. Blocking work runs on a
 * worker, and its result is applied on the main thread after checking that no scan or newer list
 * got in first. `apps_` is the current list, `found_` the fuller one while something has been
 * taken out, and `generation_` steps whenever `apps_` is replaced.
 */
#include "apps/AppsModel.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <unicode/unistr.h>

#include "apps/AppInventory.h"
#include "concurrency/MainThread.h"
#include "foundation/PathText.h"
#include "platform/Paths.h"
#include "platform/RunningApps.h"

namespace ostrilan {

namespace {

// Case folding goes further than lowercasing: "Straße" and "STRASSE" both become "strasse", so
// either finds the other.
icu::UnicodeString folded(const std::string& text) {
    return icu::UnicodeString::fromUTF8(text).foldCase();
}

} // namespace

// `inventory` is called on a worker thread, so a replacement must not touch main-thread state.
// `workspace` and `now` run on the model's own thread.
AppsModel::Dependencies AppsModel::Dependencies::live() {
    Dependencies dependencies;
    dependencies.inventory = [](const AppIndex& index, const ProgressCallback& progress) {
        return AppInventory::scan(index, progress);
    };
    dependencies.workspace = [] { return workspaceBundlePaths(); };
    dependencies.now = [] { return std::chrono::system_clock::now(); };
    return dependencies;
}

AppsModel::AppsModel(QObject* parent)
    : AppsModel(Paths::appSupport() + "/apps.json", Dependencies::live(), parent) {}

AppsModel::AppsModel(std::string saveURL, Dependencies dependencies, QObject* parent)
    : QObject(parent), saveURL_(std::move(saveURL)), dependencies_(std::move(dependencies)) {}

AppsModel::~AppsModel() = default;

// Zero turns off both the age test and the hiding of running apps in filtered().
void AppsModel::setThresholdDays(int days) {
    if (days == thresholdDays_) return;
    thresholdDays_ = days;
    emit changed();
}

void AppsModel::setSearch(std::string text) {
    if (text == search_) return;
    search_ = std::move(text);
    emit changed();
}

void AppsModel::setSelectedID(std::optional<std::string> path) {
    if (path == selectedID_) return;
    selectedID_ = std::move(path);
    emit changed();
}

void AppsModel::setRunningBundlePaths(std::set<std::string> paths) {
    if (paths == runningBundlePaths_) return;
    runningBundlePaths_ = std::move(paths);
    emit changed();
}

// A call during a scan, or without an index, gets a future that is already finished, so a finished
// future does not prove that the list is fresh.
QFuture<void> AppsModel::scan(std::shared_ptr<AppIndex> index) {
    if (isScanning_ || !index) return QtFuture::makeReadyFuture();
    // Set before the worker starts, because restoreWith() and returnPutBack() stand back while it
    // is true.
    isScanning_ = true;
    progress_ = {0, int(index->entries().size())};
    emit changed();

    // Reports come from worker threads and may outlive the model: each goes to the main thread on
    // its own and is dropped there when the model is gone.
    QPointer<AppsModel> self(this);
    ProgressCallback report = [self](int done, int total) {
        MainThread::post([self, done, total] {
            if (!self) return;
            self->progress_ = {done, total};
            emit self->changed();
        });
    };
    // The worker holds its own copy of the function and a share of the index, so the caller may
    // drop the index meanwhile.
    auto work = QtConcurrent::run(
        [inventory = dependencies_.inventory, index, report] { return inventory(*index, report); });
    return MainThread::then(this, work, [this](std::vector<InstalledApp> found) {
        apps_ = std::move(found);
        // A new scan is the full list again, so there is nothing left to put back from the older
        // one.
        found_.reset();
        ++generation_;
        chooseDefaults();
        hasScanned_ = true;
        isScanning_ = false;
        // Must come before save(), which writes nothing without a date. It is also the moment from
        // which returnPutBack() asks the history.
        scannedAt_ = dependencies_.now();
        save();
        emit changed();
    });
}

// The snapshot's date is known once the worker has read the file, so the history is handed on as a
// function of that date.
QFuture<void> AppsModel::restore(std::vector<LedgerEntry> history) {
    return restoreWith(
        [history = std::move(history)](Date date) { return CleanedItems::after(date, history); });
}

QFuture<void> AppsModel::restoreWith(CleanedSince cleanedSince) {
    if (hasScanned_ || isScanning_) return QtFuture::makeReadyFuture();
    struct Read {
        Saved saved; // its apps without what the history cleaned and what is gone
        std::optional<std::vector<InstalledApp>> found;
    };
    auto work =
        QtConcurrent::run([path = saveURL_, cleanedSince = std::move(cleanedSince)]() -> std::optional<Read> {
            auto saved = SnapshotWriter::read(path, decode);
            if (!saved) return std::nullopt;
            Read read{std::move(*saved), std::nullopt};
            auto cleaned = cleanedTest(cleanedSince(read.saved.date), read.saved.apps);
            // The pruning works on a copy, which leaves the saved list whole for the comparison
            // below.
            auto kept =
                pruned(read.saved.apps, [&](const std::string& p) { return cleaned(p) || nothingAt(p); });
            // With A, B and C saved and B cleaned, `found` gets A, B, C and the shown list becomes
            // A, C. If nothing was dropped, `found` stays empty.
            if (kept != read.saved.apps) read.found = std::exchange(read.saved.apps, std::move(kept));
            return read;
        });
    return MainThread::then(this, work, [this](std::optional<Read> read) {
        // Checked again because a scan may have started or finished while the file was being read;
        // its list wins.
        if (!read || hasScanned_ || isScanning_) return;
        Saved& saved = read->saved;
        apps_ = std::move(saved.apps);
        found_ = std::move(read->found);
        ++generation_;
        chooseDefaults();
        scannedAt_ = saved.date;
        hasScanned_ = true;
        emit changed();
    });
}

void AppsModel::removeCleaned(const CleanedItems& cleaned) {
    if (cleaned.isEmpty() || apps_.empty()) return;
    // Built while `apps_` is still whole, since uninstall commands are matched against the listed
    // apps.
    auto gone = cleanedTest(cleaned, apps_);
    auto kept = pruned(apps_, gone);
    bool changedAny = kept != apps_;
    // An existing `found_` is kept: taking B and then C from A, B, C leaves A, B, C there, not A,
    // C.
    if (changedAny) {
        // What was taken stays in the list as found, so that a put-back can list it again.
        if (!found_) found_ = std::move(apps_);
        apps_ = std::move(kept);
        ++generation_;
    }
    // A chosen path that is gone must not reach uninstallItems(). This can change something even
    // when the list itself did not.
    for (auto& [app, paths] : chosenRelated_)
        changedAny |= std::erase_if(paths, [&](const std::string& p) { return gone(p); }) > 0;
    save();
    if (changedAny) emit changed();
}

QFuture<void> AppsModel::returnPutBack(std::function<CleanedSince()> history) {
    if (!found_ || !scannedAt_ || isScanning_ || !history) return QtFuture::makeReadyFuture();
    // The history and the disk are read on the worker; the list is replaced here, unless it changed
    // meanwhile, when the history is asked again.
    const uint64_t generation = generation_;
    // history() runs here on the calling thread; the function it returns runs on the worker.
    // Pruning starts from `found_`, not `apps_`, so that removed apps can reappear.
    auto work = QtConcurrent::run([found = *found_, cleanedSince = history(), date = *scannedAt_] {
        auto cleaned = cleanedTest(cleanedSince(date), found);
        return pruned(found, [&](const std::string& p) { return cleaned(p) || nothingAt(p); });
    });
    return MainThread::then(this, work, [this, generation, history](std::vector<InstalledApp> kept) {
        if (!found_ || isScanning_) return;
        // The result was worked out for an older list, so the work starts over. The caller's
        // future does not wait for that second round.
        if (generation != generation_) {
            (void)returnPutBack(history);
            return;
        }
        if (kept == apps_) return;
        // An app that comes back is offered as a newly listed one: its data chosen afresh.
        std::set<std::string> before;
        for (const auto& app : apps_)
            before.insert(app.path);
        // chooseDefaults() skips apps that have an entry, so the old one has to go first. An app
        // that stayed listed keeps its choices, and a data item that returns to it is not chosen.
        for (const auto& app : kept)
            if (!before.contains(app.path)) chosenRelated_.erase(app.path);
        apps_ = std::move(kept);
        // Everything is back, so later calls can return at once.
        if (apps_ == *found_) found_.reset();
        ++generation_;
        chooseDefaults();
        emit changed();
    });
}

// Keeps the order of the list. A gone app is dropped whole, without testing its data; an app that
// stays loses just its gone items and launchers.
std::vector<InstalledApp> AppsModel::pruned(std::vector<InstalledApp> apps,
                                            const std::function<bool(const std::string&)>& gone) {
    std::vector<InstalledApp> out;
    for (auto& app : apps) {
        if (gone(app.path)) continue;
        std::erase_if(app.related, [&](const RelatedItem& item) { return gone(item.path); });
        std::erase_if(app.launchers, [&](const std::string& launcher) { return gone(launcher); });
        out.push_back(std::move(app));
    }
    return out;
}

// The returned test owns copies of what it needs, so it stays valid after `apps` is moved from or
// replaced. A matching command marks the app's own path; its data items are judged by covers()
// alone.
std::function<bool(const std::string&)> AppsModel::cleanedTest(const CleanedItems& cleaned,
                                                               const std::vector<InstalledApp>& apps) {
    // A Flatpak app leaves by its command, not by a move, so the history names its command line.
    std::set<std::string> uninstalled;
    if (!cleaned.commands.empty())
        for (const auto& app : apps)
            if (app.uninstallCommand && cleaned.commands.contains(app.uninstallCommand->displayString()))
                uninstalled.insert(app.path);
    return [cleaned, uninstalled = std::move(uninstalled)](const std::string& path) {
        return uninstalled.contains(path) || cleaned.covers(path);
    };
}

std::vector<InstalledApp> AppsModel::filtered() const {
    std::vector<std::string> workspace;
    if (thresholdDays_ != 0) workspace = dependencies_.workspace();
    const Date now = dependencies_.now();
    const icu::UnicodeString wanted = folded(search_);
    std::vector<InstalledApp> shown;
    for (const auto& app : apps_) {
        if (!search_.empty() && folded(app.name).indexOf(wanted) < 0) continue;
        // An app in use is no candidate for removal, however old its recorded date. One without a
        // last-use date stays in the list.
        if (thresholdDays_ != 0) {
            if (isRunning(app, runningBundlePaths_, workspace)) continue;
            if (app.lastUsed) {
                double seconds = std::chrono::duration<double>(now - *app.lastUsed).count();
                // With a threshold of 30, an app used 29 days and 23 hours ago counts as 29 and is
                // hidden; at exactly 30 days it is shown.
                auto days = int64_t(seconds / 86'400); // toward zero
                // A last use in the future, as after a clock change, counts as 0 days.
                if (std::max<int64_t>(days, 0) < thresholdDays_) continue;
            }
        }
        shown.push_back(app);
    }
    return shown;
}

// Runs the whole filter again, and leaves the chosen related files out of account.
int64_t AppsModel::filteredBytes() const {
    int64_t sum = 0;
    for (const auto& app : filtered())
        sum += app.appSize + app.dataSize();
    return sum;
}

void AppsModel::toggleRelated(const std::string& path, const InstalledApp& app) {
    // Creates the entry if there is none, after which chooseDefaults() leaves this app alone.
    auto& chosen = chosenRelated_[app.path];
    if (!chosen.erase(path)) chosen.insert(path);
    emit changed();
}

std::vector<CleanupItem> AppsModel::uninstallItems(const InstalledApp& app) const {
    auto found = chosenRelated_.find(app.path);
    return CleanupItem::uninstall(app,
                                  found == chosenRelated_.end() ? std::set<std::string>{} : found->second);
}

std::vector<std::string> AppsModel::workspaceBundlePaths() {
    std::vector<std::string> paths;
    for (const auto& app : platform::RunningApps::system().list())
        if (!app.path.empty()) paths.push_back(app.path);
    return paths;
}

// A running program inside the app's folder, such as a bundled helper, counts as the app running.
bool AppsModel::isRunning(const InstalledApp& app, const std::set<std::string>& bundles,
                          const std::vector<std::string>& workspace) {
    if (bundles.contains(app.path)) return true;
    for (const auto& path : workspace)
        if (PathText::isWithin(path, app.path)) return true;
    return false;
}

// Preselects just the items that surely belong to the app and need no administrator. An empty
// choice is stored too, so a later scan does not tick again what the user cleared.
void AppsModel::chooseDefaults() {
    bool added = false;
    for (const auto& app : apps_) {
        if (chosenRelated_.contains(app.path)) continue;
        std::set<std::string> chosen;
        for (const auto& item : app.related)
            if (item.confidence == RelatedItem::Confidence::high && !item.needsAdmin)
                chosen.insert(item.path);
        chosenRelated_.emplace(app.path, std::move(chosen));
        added = true;
    }
    if (added) emit changed();
}

void AppsModel::save() {
    if (!scannedAt_) return;
    Saved saved{*scannedAt_, listed()};
    // The encoding works on its own copy, so the model may change before the writer gets to it.
    writer_.write([saved = std::move(saved)] { return encode(saved); }, saveURL_);
}

Json AppsModel::encode(const Saved& saved) {
    Json apps = Json::array();
    for (const auto& app : saved.apps)
        apps.push_back(app);
    // The keys must stay the same as those decode() asks for, or saved lists can no longer be
    // restored.
    return Json{{"date", json::toReferenceSeconds(saved.date)}, {"apps", std::move(apps)}};
}

AppsModel::Saved AppsModel::decode(const Json& value) {
    json::requireObjectValue(value, "the apps snapshot");
    Saved saved;
    saved.date = json::requireDate(value, "date");
    for (const auto& app : json::requireArray(value, "apps"))
        saved.apps.push_back(app.get<InstalledApp>());
    return saved;
}

} // namespace ostrilan

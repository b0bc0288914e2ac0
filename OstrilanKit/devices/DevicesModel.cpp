/*
 * Keeps the list of known devices, saves it to a file and brings it up to date from the attached
 * ones. A refresh is a chain of blocking jobs whose results come back through MainThread::then:
 * find the tools, list the devices, read the details of each in turn, then fetch apps and reports
 * of those that could be read. The steps share the device list, the connected identifiers, the
 * problems and the missing tools, so the tool check has to come first. A timer loop repeats a
 * small check and starts a refresh only on a change. Sample data switches off both refreshing and
 * saving.
 */
#include "devices/DevicesModel.h"

#include "concurrency/BlockingFuture.h"
#include "concurrency/MainThread.h"
#include "devices/DeviceSamples.h"
#include "platform/AtomicFile.h"
#include "platform/FileManager.h"
#include "platform/ServiceManager.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ostrilan {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// State of one refresh, shared by the continuations of its chain and released with the last of
// them. The promise is what the caller of refresh waits on.
struct DevicesModel::RefreshRun {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    std::vector<DeviceLink::Attached> attached;
    // The part of `attached` whose details were read; only these go on to readExtras.
    std::vector<DeviceLink::Attached> readable;
};

std::string DevicesModel::defaultReportsRoot() {
    return platform::cacheDirectory() + "/Ostrilan/Device reports";
}

// Binds each dependency to the real tools and services. The functions capture nothing, so refresh
// and tick can copy them into background jobs without touching the model.
DevicesModel::Dependencies DevicesModel::live() {
    Dependencies d;
    d.missingTools = [] { return DeviceLink::missingTools(); };
    d.connected = [] { return DeviceLink::connected(); };
    d.read = [](const std::string& udid, MobileDevice::Connection c, Date now) {
        return DeviceLink::read(udid, c, now);
    };
    d.apps = [](const std::string& udid, MobileDevice::Connection c) { return DeviceLink::apps(udid, c); };
    d.reports = [](const std::string& udid, MobileDevice::Connection c, const std::string& folder) {
        return DeviceLink::reports(udid, c, folder);
    };
    d.listBackups = [] { return DeviceBackups::list(DeviceBackups::roots()); };
    d.muxerRunning = [] { return DeviceLink::muxerRunning(); };
    d.serviceManagerRunning = [] { return platform::ServiceManager{}.isRunning(); };
    d.reveal = [](const std::string& folder) { platform::FileManager::showItem(folder, folder); };
    d.now = [] { return std::chrono::system_clock::now(); };
    d.reportsRoot = defaultReportsRoot();
    return d;
}

// A missing file or one that does not decode leaves the model empty, without an error. Otherwise
// the first usable device becomes the selected one.
DevicesModel::DevicesModel(std::string saveURL, Dependencies dependencies, QObject* parent)
    : QObject(parent), saveURL_(std::move(saveURL)), dependencies_(std::move(dependencies)) {
    // 256 shifted left by 20 is 268,435,456, or 256 MiB.
    auto text = AtomicFile::read(saveURL_, size_t(256) << 20);
    if (!text) return;
    auto list = MobileDevice::decodeList(*text);
    if (!list) return;
    for (auto& device : *list) {
        // The id later becomes a folder name and a tool argument, so an entry with any other form
        // is dropped on loading.
        if (!DeviceLink::isWellFormedUDID(device.id)) continue;
        // A saved connection says nothing about the present; the device counts as detached until a
        // refresh reads it again.
        device.connection.reset();
        devices_.push_back(std::move(device));
    }
    if (!devices_.empty()) selectedID_ = devices_.front().id;
}

// Stores first and signals second, so a slot sees the new value, and an equal value causes no
// signal. Both parameters deduce the same T, which is why callers wrap plain values, as in
// std::optional<Date>(now).
template <typename T> void DevicesModel::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

void DevicesModel::setSelectedID(std::optional<std::string> id) {
    assign(selectedID_, std::move(id));
}

// Returns a copy. A selection that no longer matches a device falls back to the first in the list,
// so the result is empty only when the list is.
std::optional<MobileDevice> DevicesModel::selected() const {
    if (devices_.empty()) return std::nullopt;
    if (selectedID_)
        for (const auto& d : devices_)
            if (d.id == *selectedID_) return d;
    return devices_.front();
}

int DevicesModel::connectedCount() const {
    return int(std::count_if(devices_.begin(), devices_.end(),
                             [](const MobileDevice& d) { return bool(d.connection); }));
}

bool DevicesModel::isLoading(Part part, const std::string& udid) const {
    auto it = loading_.find(udid);
    return it != loading_.end() && it->second.count(part);
}

// Switching off leaves an empty set in the map, which isLoading reads as not loading. The signal
// goes out even when nothing changed.
void DevicesModel::setLoading(const std::string& udid, Part part, bool on) {
    if (on)
        loading_[udid].insert(part);
    else if (auto it = loading_.find(udid); it != loading_.end())
        it->second.erase(part);
    emit changed();
}

// The check admits only hexadecimal digits and "-", so the id cannot hold a slash or dots and
// stays a single path component below the root.
std::optional<std::string> DevicesModel::reportsFolder(const std::string& udid) const {
    if (!DeviceLink::isWellFormedUDID(udid)) return std::nullopt;
    return dependencies_.reportsRoot + "/" + udid;
}

std::optional<std::string> DevicesModel::ownReportsFolder(const std::string& udid) const {
    auto folder = reportsFolder(udid);
    if (!folder) return std::nullopt;
    // The id comes from a tool and a saved file: only a folder that resolves to a child of the
    // reports folder, named by the id, is ever removed (never where a link inside points).
    std::error_code error;
    // The root is resolved too, because the comparison below is between resolved paths: a link in
    // the path to the cache folder would otherwise make each valid child look foreign.
    const fs::path root = fs::weakly_canonical(dependencies_.reportsRoot, error);
    if (error || root.empty() || !root.is_absolute()) return std::nullopt;
    // If the device's folder is a link to /other/place, this resolves to that path, whose parent
    // is not the root, and the function returns nothing. A folder that does not exist yet still
    // resolves and passes.
    const fs::path resolved = fs::weakly_canonical(*folder, error);
    if (error || resolved.parent_path() != root || resolved.filename() != udid) return std::nullopt;
    return resolved.string();
}

// The job holds its own copy of the list, so later changes do not alter what is written. Sample
// devices are kept out so that they cannot replace the user's saved list.
void DevicesModel::save() {
    if (isSample_) return;
    writer_.write([list = devices_] { return MobileDevice::listJson(list); }, saveURL_);
}

// Apps and reports are carried over because readExtras fetches them later and may fail or be
// skipped; the older lists then stay. The same goes for the battery when the reading has none. A
// known device keeps its place in the list.
void DevicesModel::merge(MobileDevice reading) {
    for (auto& stored : devices_)
        if (stored.id == reading.id) {
            reading.apps = stored.apps;
            reading.reports = stored.reports;
            if (!reading.battery) reading.battery = stored.battery;
            stored = std::move(reading);
            emit changed();
            return;
        }
    // A new device goes to the front, so of two new ones in a single refresh the one read last
    // comes first.
    devices_.insert(devices_.begin(), std::move(reading));
    emit changed();
}

// During a running refresh, or with sample data, the returned future is already finished: the
// caller continues at once and does not wait for the refresh under way.
QFuture<void> DevicesModel::refresh() {
    if (isRefreshing_ || isSample_) return QtFuture::makeReadyFuture();
    assign(isRefreshing_, true);
    auto run = std::make_shared<RefreshRun>();
    run->promise->start();
    auto missing = dependencies_.missingTools;
    auto muxer = dependencies_.muxerRunning;
    auto manager = dependencies_.serviceManagerRunning;
    auto connected = dependencies_.connected;
    // An empty optional means that the dependency was not supplied, which differs from an answer
    // of false.
    struct Found {
        std::vector<std::string> tools;
        std::optional<bool> muxer, manager;
    };
    auto work = BlockingWork::future([missing, muxer, manager] {
        return Found{missing(), muxer ? std::optional<bool>(muxer()) : std::nullopt,
                     manager ? std::optional<bool>(manager()) : std::nullopt};
    });
    MainThread::then(this, work, [this, run, connected](Found found) {
        auto& tools = found.tools;
        assign(serviceManagerRunning_, found.manager);
        assign(muxerRunning_, found.muxer);
        assign(missingTools_, tools);
        // Without these two tools devices can be neither listed nor read, so the run ends with the
        // old list intact. The other tools are checked in readExtras, where a missing one skips
        // just its own step.
        if (contains(tools, "idevice_id") || contains(tools, "ideviceinfo")) {
            finishRefresh(run);
            return;
        }
        auto work = BlockingWork::future([connected] { return connected(); });
        MainThread::then(this, work, [this, run](std::vector<DeviceLink::Attached> attached) {
            run->attached = attached;
            connectedIDs_.clear();
            for (const auto& a : attached)
                connectedIDs_.push_back(a.udid);
            bool cleared = false;
            // Only detaching is handled here; a newly attached device gets its connection from
            // merge once it has been read. One signal covers the whole loop.
            for (auto& d : devices_)
                if (!contains(connectedIDs_, d.id) && d.connection) {
                    d.connection.reset();
                    cleared = true;
                }
            if (cleared) emit changed();
            // Editing a copy lets assign compare old with new and signal only if an entry was
            // really dropped.
            auto kept = problems_;
            std::erase_if(kept, [this](const auto& entry) { return !contains(connectedIDs_, entry.first); });
            assign(problems_, kept);
            readDetails(run, 0);
        });
    });
    return run->promise->future();
}

// Handles one device and calls itself with the next index from the continuation, so devices are
// read strictly in turn. With two attached, indexes 0 and 1 are read and index 2 ends the stage.
void DevicesModel::readDetails(const std::shared_ptr<RefreshRun>& run, size_t index) {
    if (index == run->attached.size()) {
        // A selection still in the list is kept. Otherwise the first connected device is chosen,
        // then the first of all, and nothing if the list is empty.
        bool keep =
            selectedID_ && std::any_of(devices_.begin(), devices_.end(),
                                       [this](const MobileDevice& d) { return d.id == *selectedID_; });
        if (!keep) {
            std::optional<std::string> next;
            for (const auto& d : devices_)
                if (d.connection) {
                    next = d.id;
                    break;
                }
            if (!next && !devices_.empty()) next = devices_.front().id;
            assign(selectedID_, next);
        }
        // Saved before the extras, so the details are stored without waiting for the app and
        // report steps.
        save();
        readExtras(run, 0);
        return;
    }
    auto pair = run->attached[index];
    setLoading(pair.udid, Part::details, true);
    auto read = dependencies_.read;
    Date now = dependencies_.now();
    auto work = BlockingWork::future([read, pair, now] { return read(pair.udid, pair.connection, now); });
    MainThread::then(this, work, [this, run, index, pair](DeviceLink::Reading reading) {
        setLoading(pair.udid, Part::details, false);
        auto problems = problems_;
        if (reading.device) {
            problems.erase(pair.udid);
            assign(problems_, problems);
            merge(*reading.device);
            run->readable.push_back(pair);
        } else {
            // A failed read leaves the stored device as it was and records the problem. With no
            // sentence to show, an earlier problem is removed as well.
            if (reading.problem)
                problems[pair.udid] = *reading.problem;
            else
                problems.erase(pair.udid);
            assign(problems_, problems);
        }
        readDetails(run, index + 1);
    });
}

// Runs apps, then reports, then a save for one device before moving to the next. The steps are
// local lambdas, copied into the continuations because those run after this call has returned.
void DevicesModel::readExtras(const std::shared_ptr<RefreshRun>& run, size_t index) {
    if (index == run->readable.size()) {
        finishRefresh(run);
        return;
    }
    auto pair = run->readable[index];
    // Looks the device up by id each time and keeps no reference: while a tool runs, forget or
    // loadSample can shift or replace the list. If the device is gone, nothing happens.
    auto replace = [this, udid = pair.udid](auto setter) {
        for (auto& d : devices_)
            if (d.id == udid) {
                setter(d);
                emit changed();
                return;
            }
    };
    auto afterReports = [this, run, index] {
        save();
        readExtras(run, index + 1);
    };
    auto readReports = [this, run, pair, replace, afterReports] {
        if (contains(missingTools_, "idevicecrashreport")) {
            afterReports();
            return;
        }
        setLoading(pair.udid, Part::reports, true);
        auto folder = reportsFolder(pair.udid);
        if (!folder) {
            setLoading(pair.udid, Part::reports, false);
            afterReports();
            return;
        }
        auto reports = dependencies_.reports;
        auto work = BlockingWork::future(
            [reports, pair, folder] { return reports(pair.udid, pair.connection, *folder); });
        MainThread::then(this, work,
                         [this, pair, replace, afterReports](std::optional<std::vector<DeviceReport>> list) {
                             // An empty optional keeps the earlier reports, whereas an empty list
                             // replaces them. Apps follow the same rule below.
                             if (list) replace([&](MobileDevice& d) { d.reports = *list; });
                             setLoading(pair.udid, Part::reports, false);
                             afterReports();
                         });
    };
    if (contains(missingTools_, "ideviceinstaller")) {
        readReports();
        return;
    }
    setLoading(pair.udid, Part::apps, true);
    auto apps = dependencies_.apps;
    auto work = BlockingWork::future([apps, pair] { return apps(pair.udid, pair.connection); });
    MainThread::then(this, work,
                     [this, pair, replace, readReports](std::optional<std::vector<DeviceApp>> list) {
                         setLoading(pair.udid, Part::apps, false);
                         if (list) replace([&](MobileDevice& d) { d.apps = *list; });
                         readReports();
                     });
}

// The flag is cleared before the promise finishes, so whoever waits can start another refresh at
// once. Each path that began a run has to end here, or watch would wait without end.
void DevicesModel::finishRefresh(const std::shared_ptr<RefreshRun>& run) {
    assign(isRefreshing_, false);
    assign(refreshedAt_, std::optional<Date>(dependencies_.now()));
    run->promise->finish();
}

// When the backup folders cannot be read, the old list is cleared. The loading flag falls last,
// after the result is complete.
QFuture<void> DevicesModel::refreshBackups() {
    if (isSample_ || isLoadingBackups_) return QtFuture::makeReadyFuture();
    assign(isLoadingBackups_, true);
    auto list = dependencies_.listBackups;
    auto work = BlockingWork::future([list] { return list(); });
    return MainThread::then(this, work, [this](DeviceBackups::Listing listing) {
        assign(backups_, listing.unreadable ? std::vector<DeviceBackup>{} : listing.backups);
        assign(backupsUnreadable_, listing.unreadable);
        assign(backupsLoaded_, true);
        assign(isLoadingBackups_, false);
    });
}

// The future stays open for as long as the loop runs. Cancelling it ends the loop at the next
// check in scheduleTick or tick, so at a pause that is when the timer fires.
QFuture<void> DevicesModel::watch() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    refreshBackups().then(
        this, [this, promise] { refresh().then(this, [this, promise] { scheduleTick(promise); }); });
    return promise->future();
}

void DevicesModel::scheduleTick(const std::shared_ptr<QPromise<void>>& promise) {
    if (promise->isCanceled()) {
        promise->finish();
        return;
    }
    // A boot-time clock keeps counting while the computer sleeps, as the interval means.
    watchTimer_ = MainClock::afterContinuous(dependencies_.watchInterval, [this, promise] { tick(promise); });
}

void DevicesModel::tick(const std::shared_ptr<QPromise<void>>& promise) {
    if (promise->isCanceled()) {
        promise->finish();
        return;
    }
    // Skips this round but keeps the loop alive, since nothing else would set the timer again.
    if (isSample_ || isRefreshing_) {
        scheduleTick(promise);
        return;
    }
    auto again = [this, promise] { scheduleTick(promise); };
    // The next tick is set only after the refresh has ended, so rounds do not overlap.
    auto refreshThen = [this, again] { refresh().then(this, again); };
    if (!missingTools_.empty()) {
        auto missing = dependencies_.missingTools;
        auto work = BlockingWork::future([missing] { return missing(); });
        MainThread::then(this, work, [this, again, refreshThen](std::vector<std::string> tools) {
            if (tools != missingTools_)
                refreshThen();
            else
                again();
        });
        return;
    }
    auto connected = dependencies_.connected;
    auto work = BlockingWork::future([connected] { return connected(); });
    MainThread::then(this, work, [this, again, refreshThen](std::vector<DeviceLink::Attached> attached) {
        std::vector<std::string> ids;
        for (const auto& a : attached)
            ids.push_back(a.udid);
        // Order counts too: the same two devices listed the other way round start a refresh. That
        // refresh stores the new list, so the next tick compares against it.
        if (ids != connectedIDs_)
            refreshThen();
        else
            again();
    });
}

// A connected device is left alone, as the next refresh would bring it back. The selection moves
// to the first remaining device, and the entry goes even if deleting its folder fails.
void DevicesModel::forget(const std::string& udid) {
    if (contains(connectedIDs_, udid)) return;
    auto before = devices_.size();
    std::erase_if(devices_, [&](const MobileDevice& d) { return d.id == udid; });
    if (devices_.size() != before) emit changed();
    if (selectedID_ == udid)
        assign(selectedID_,
               devices_.empty() ? std::nullopt : std::optional<std::string>(devices_.front().id));
    if (auto folder = ownReportsFolder(udid)) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
    }
    save();
}

void DevicesModel::revealReports(const std::string& udid) {
    auto folder = reportsFolder(udid);
    struct stat st {};
    // The folder may not exist before reports have been fetched. lstat examines the entry itself
    // and does not follow a link.
    if (!folder || ::lstat(folder->c_str(), &st) != 0) return;
    if (dependencies_.reveal) dependencies_.reveal(*folder);
}

void DevicesModel::loadSample(Date now) {
    // Set before the assignments, because each of them can signal: a slot that calls refresh or
    // save in response then does nothing.
    isSample_ = true;
    auto devices = DeviceSamples::devices(now);
    assign(devices_, devices);
    assign(selectedID_, std::optional<std::string>(devices_.front().id));
    // Marks the phone as attached, so forget refuses to remove it.
    connectedIDs_ = {devices_.front().id};
    assign(missingTools_, std::vector<std::string>{});
    assign(problems_, std::map<std::string, std::string>{});
    assign(refreshedAt_, std::optional<Date>(now));
    assign(backups_, DeviceBackups::markLatest(DeviceSamples::backups(now)));
    assign(backupsLoaded_, true);
}

} // namespace ostrilan

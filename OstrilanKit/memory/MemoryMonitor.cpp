/*
 * Keeps a current picture of memory and of the programs using it. A self-renewing timer or a
 * refresh starts a reading on a worker, which samples the machine and matches the entries with the
 * running apps. The result returns to the main thread, where apply replaces the state, derives
 * swap rates and idle times from it, and then announces the change. Workers get copies or shared
 * pointers and leave the monitor's members alone. Swap reports and requests to stop programs also
 * run on workers.
 */
#include "memory/MemoryMonitor.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "concurrency/BlockingFuture.h"
#include "concurrency/BlockingWork.h"
#include "concurrency/MainThread.h"
#include "memory/HeapHandBack.h"
#include "memory/JobDiscovery.h"
#include "memory/JobFilter.h"
#include "memory/ProcessSampler.h"
#include "platform/SystemPrograms.h"

namespace ostrilan {

namespace {

// Keeps fractions of a second, and is negative when the clock was set back between the two dates.
double seconds(MemoryMonitor::Date later, MemoryMonitor::Date earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

} // namespace

// The sampler is shared by the copies of the returned function that each reading takes, so what it
// keeps between samples carries over from one reading to the next.
std::function<MemoryMonitor::Sample()> MemoryMonitor::machineSampler() {
    auto sampler = std::make_shared<ProcessSampler>();
    JobDiscovery::attach(*sampler, std::make_shared<JobDiscovery>());
    return [sampler] { return Sample{MemorySnapshot::read(), sampler->sample()}; };
}

// Counts the readings under way so that the destructor can wait for them. It is shared, not a
// plain member, because a reading that outlasts the bounded wait still has to lock it after the
// monitor is gone.
struct MemoryMonitor::InFlight {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
    // Held by a reading while it runs.
    struct Hold {
        std::shared_ptr<InFlight> of;
        explicit Hold(std::shared_ptr<InFlight> flight) : of(std::move(flight)) {
            std::lock_guard held(of->lock);
            ++of->running;
        }
        // A copy would count down twice for a single count up.
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // The guard unlocks at the end of this body, before the shared pointer is released, so the
        // mutex still exists when it is unlocked even if this is the last owner.
        ~Hold() {
            std::lock_guard held(of->lock);
            --of->running;
            of->ended.notify_all();
        }
    };
};

MemoryMonitor::MemoryMonitor(QObject* parent) : MemoryMonitor(Dependencies{}, parent) {}

MemoryMonitor::MemoryMonitor(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), inFlight_(std::make_shared<InFlight>()) {
    if (!dependencies_.sample) dependencies_.sample = machineSampler();
    if (!dependencies_.swapReport)
        dependencies_.swapReport = [](const SwapInspector::Groups& groups) {
            return SwapInspector::report(groups);
        };
    // Set before the stopper's default below, which dereferences this pointer. Only the system's
    // own list is thinned out to one listing in five loop readings.
    if (!dependencies_.runningApps) {
        dependencies_.runningApps = &platform::RunningApps::system();
        appsEvery_ = 5;
    }
    if (!dependencies_.owner)
        dependencies_.owner = [](int32_t pid) -> std::optional<uint32_t> {
            auto status = ProcFs().status(pid);
            if (!status) return std::nullopt;
            return status->uid;
        };
    if (!dependencies_.stopper)
        dependencies_.stopper = std::make_shared<ProcessStopper>(
            ProcFs(), ProcessStopper::Sleep{}, ProcessStopper::appsOf(*dependencies_.runningApps));
    // Owned through its Qt parent; apply finds it again as a direct child.
    new HeapHandBack(this);
    // Placeholder values until the first reading replaces the whole snapshot and sets hasSample_.
    snapshot_.date = now();
    snapshot_.pageSize = 16384;
    watchingSince_ = now();
}

MemoryMonitor::~MemoryMonitor() {
    // Ends the loop first, so that no further timed reading begins during the wait below.
    if (loopTimer_) loopTimer_->invalidate();
    // A reading takes milliseconds; the bound only keeps a stuck one from holding the end.
    std::unique_lock held(inFlight_->lock);
    inFlight_->ended.wait_for(held, std::chrono::seconds(10), [this] { return inFlight_->running == 0; });
}

MemoryMonitor::Date MemoryMonitor::now() const {
    return dependencies_.now ? dependencies_.now() : std::chrono::system_clock::now();
}

void MemoryMonitor::start() {
    // A second call would set a second loop going beside the first.
    if (started_) return;
    started_ = true;
    loop();
}

void MemoryMonitor::loop() {
    // The next turn is timed from the end of this reading, so the loop's own readings do not
    // overlap however slow one is. With appsEvery_ at 5, readings 0, 5 and 10 list the apps anew
    // and those between reuse the last list; without a list yet, one is made regardless.
    read(loopReadings_++ % appsEvery_ == 0 || !listedApps_).then(this, [this] {
        loopTimer_ = MainClock::after(dependencies_.interval, [this] { loop(); });
    });
}

namespace {

std::map<std::string, platform::RunningApps::App> byPath(std::vector<platform::RunningApps::App> apps) {
    std::map<std::string, platform::RunningApps::App> map;
    // The first app with a path wins. The key is copied from the path before the value is moved,
    // because a map's pair builds its key first.
    for (auto& app : apps)
        map.try_emplace(app.path, std::move(app));
    return map;
}

// What a reading carries from the worker to the main thread. The list is shared and const, so
// later readings can use it again without a copy.
struct Taken {
    MemoryMonitor::Sample sample;
    std::map<std::string, platform::RunningApps::App> running;
    std::shared_ptr<const std::vector<platform::RunningApps::App>> listed;
};

bool systemsOwn(const std::string& program) {
    return JobFilter::protectedNames().contains(program) || JobFilter::ownNames().contains(program) ||
           platform::systemPrograms().names.contains(program);
}

} // namespace

// Turns a plain entry into an app entry when one of its pids is a listed app's. The entry must not
// hold this process or bear a system program's name, and the pid's owner must be known and one the
// viewer may signal.
void MemoryMonitor::markRunningApps(std::vector<AppMemoryUsage>& apps,
                                    const std::vector<platform::RunningApps::App>& running,
                                    const std::function<std::optional<uint32_t>(int32_t)>& owner,
                                    const JobDiscovery::Viewer& viewer) {
    static const int32_t self = int32_t(::getpid());
    for (const auto& app : running) {
        if (app.path.empty() || app.pid < 1) continue;
        for (auto& entry : apps) {
            // Entries already known as an app or a job keep their identity, so when two listed
            // apps share an entry, the first one marked stays.
            if (entry.bundlePath || entry.job) continue;
            if (std::find(entry.pids.begin(), entry.pids.end(), app.pid) == entry.pids.end()) continue;
            const bool own = std::find(entry.pids.begin(), entry.pids.end(), self) != entry.pids.end();
            const auto uid = owner ? owner(app.pid) : std::nullopt;
            if (!own && !systemsOwn(entry.id) && uid && viewer.maySignal(*uid)) {
                entry.bundlePath = app.path;
                if (!app.name.empty()) entry.name = app.name;
            }
            // The entry holding the pid has been found, so the search ends whether or not it was
            // marked.
            break;
        }
    }
}

QFuture<void> MemoryMonitor::refresh() {
    return read(true);
}

QFuture<void> MemoryMonitor::read(bool listApps) {
    // Taken before the work is queued, so the destructor also waits for a reading that has not
    // reached a worker yet.
    auto hold = std::make_shared<InFlight::Hold>(inFlight_);
    // Captures no pointer to the monitor, so the reading can finish after it. The source of
    // running apps is held by a bare pointer and must outlive the reading. A null list asks for a
    // new one.
    auto take = [sample = dependencies_.sample, apps = dependencies_.runningApps, owner = dependencies_.owner,
                 listed = listApps ? nullptr : listedApps_, hold = std::move(hold)]() mutable {
        const auto done = std::move(hold); // released as the reading ends, whatever it returns
        Taken taken{sample(), {}, listed};
        if (!taken.listed)
            taken.listed = std::make_shared<const std::vector<platform::RunningApps::App>>(apps->list());
        markRunningApps(taken.sample.apps, *taken.listed, owner);
        taken.running = byPath(*taken.listed);
        return taken;
    };
    const uint64_t reading = ++readingsStarted_;
    return MainThread::then(this, BlockingWork::future(std::move(take)), [this, reading](Taken taken) {
        // A refresh can overtake a loop reading. If reading 7 was applied first, reading 6 is
        // dropped whole, so older figures do not replace newer ones.
        if (reading < latestApplied_) return;
        latestApplied_ = reading;
        runningApps_ = std::move(taken.running);
        listedApps_ = std::move(taken.listed);
        apply(std::move(taken.sample));
    });
}

void MemoryMonitor::apply(Sample sample) {
    snapshot_ = std::move(sample.snapshot);
    auto previous = std::exchange(apps_, std::move(sample.apps));
    // The last sample's thousands of entries are freed on a worker, not in this turn.
    if (previous.size() > 500)
        BlockingWork::submit(
            [old = std::make_shared<std::vector<AppMemoryUsage>>(std::move(previous))] { old->clear(); });
    programLoad_.record(apps_, snapshot_.date);
    hasSample_ = true;
    history_.push_back(snapshot_);
    if (history_.size() > historyLimit)
        history_.erase(history_.begin(), history_.begin() + long(history_.size() - historyLimit));
    // Needs the new snapshot in the history already, as it takes the last one there as the latest.
    updateSwapRates();
    trackIdle(apps_, snapshot_.date);
    // The memory of thousands of processes that have ended (the sampler's, the screens') is free
    // but still held by the allocator: handed back once the count falls well below its peak.
    size_t processes = 0;
    for (const auto& entry : apps_)
        processes += entry.pids.size();
    if (auto* handBack = findChild<HeapHandBack*>(QString(), Qt::FindDirectChildrenOnly))
        handBack->note(processes);
    // Sent once everything above is updated, so listeners see entries, rates and idle times of the
    // same sample.
    emit changed();
    if (onSample) onSample(snapshot_);
}

// Measures over the newest stretch that is at least rateBase long, or over the whole history while
// it is shorter. The counters are in pages: 500 pages of 16384 bytes in 4 seconds make 2,048,000
// bytes a second, just enough for the swapping level.
void MemoryMonitor::updateSwapRates() {
    if (history_.empty()) return;
    const MemorySnapshot& latest = history_.back();
    const MemorySnapshot* base = &history_.front();
    for (auto it = history_.rbegin(); it != history_.rend(); ++it)
        if (seconds(latest.date, it->date) >= rateBase) {
            base = &*it;
            break;
        }
    double elapsed = seconds(latest.date, base->date);
    // The old rates stay when the stretch is too short to divide by. That covers a lone snapshot,
    // which is compared with itself, and a clock that went back.
    if (elapsed <= 0.5) return;
    // The counters only grow; one that went back is a failed reading, not traffic.
    if (latest.swapIns < base->swapIns || latest.swapOuts < base->swapOuts) return;
    swapInRate_ = double(latest.swapIns - base->swapIns) * double(latest.pageSize) / elapsed;
    swapOutRate_ = double(latest.swapOuts - base->swapOuts) * double(latest.pageSize) / elapsed;
}

void MemoryMonitor::trackIdle(const std::vector<AppMemoryUsage>& apps, Date date) {
    for (const auto& entry : apps) {
        if (!entry.job && entry.name != "Ollama") continue;
        // Keeps the earliest date, while the busy date below is overwritten at each busy sample.
        firstSeen_.try_emplace(entry.id, date);
        if (entry.cpu >= busyCpu) lastBusy_[entry.id] = date;
    }
    // The slack of 200 avoids a sweep at each sample: with 300 entries it runs once 501 ids are
    // held. Busy ids are always among the seen ones, so this size bounds both maps.
    if (firstSeen_.size() > apps.size() + 200) {
        std::unordered_set<std::string> current;
        for (const auto& entry : apps)
            current.insert(entry.id);
        std::erase_if(firstSeen_, [&](const auto& item) { return !current.contains(item.first); });
        std::erase_if(lastBusy_, [&](const auto& item) { return !current.contains(item.first); });
    }
}

// Counts from the last busy sample, or from the first sighting if there was none. Seen at 0 s,
// busy at 30 s and asked at 90 s gives 60; an untracked id gives 0.
double MemoryMonitor::idleTime(const std::string& id, Date now) const {
    if (auto it = lastBusy_.find(id); it != lastBusy_.end()) return seconds(now, it->second);
    if (auto it = firstSeen_.find(id); it != firstSeen_.end()) return seconds(now, it->second);
    return 0;
}

MemoryDiagnosis MemoryMonitor::diagnosis() const {
    return MemoryDiagnosis::make(snapshot_, swapInRate_, swapOutRate_);
}

MemoryDiagnosis::Level MemoryMonitor::diagnosisLevel() const {
    return MemoryDiagnosis::levelFor(snapshot_, swapInRate_, swapOutRate_);
}

namespace {

SwapInspector::Groups groupsOf(const std::vector<AppMemoryUsage>& apps) {
    SwapInspector::Groups groups;
    for (const auto& entry : apps)
        for (int32_t pid : entry.pids)
            groups[pid] = SwapInspector::Group{entry.id, entry.name, entry.bundlePath};
    return groups;
}

} // namespace

SwapInspector::Groups MemoryMonitor::processGroups() const {
    return groupsOf(apps_);
}

QFuture<void> MemoryMonitor::refreshSwapReport() {
    // A call during a reading gets a finished future at once, without waiting for that reading.
    if (readingSwap_) return QtFuture::makeReadyFuture();
    readingSwap_ = true;
    emit changed();
    // The groups of thousands of processes are made on the worker too: the main thread only copies
    // the entries.
    auto reading = BlockingWork::future(
        [read = dependencies_.swapReport, apps = apps_] { return read(groupsOf(apps)); });
    return MainThread::then(this, reading, [this](std::optional<SwapReport> report) {
        if (report) swapReport_ = std::move(report);
        // Moving from an optional leaves it engaged, so the test still tells whether this reading
        // gave a report. After a failure the previous report stays available beside the flag.
        swapReportFailed_ = !swapReport_ || !report;
        readingSwap_ = false;
        emit changed();
    });
}

std::map<std::string, platform::RunningApps::App> MemoryMonitor::runningApps() const {
    if (runningApps_) return *runningApps_;
    // Until a reading has been applied, this lists the apps on the calling thread at each call.
    return byPath(dependencies_.runningApps->list());
}

QFuture<MemoryMonitor::StopOutcome> MemoryMonitor::stop(const ProcessJob& job, bool force) const {
    // Copied out because the job may be gone when the worker runs. The start stamp goes with each
    // pid, since the system can give a pid to a new process.
    std::vector<ProcessStopper::Member> members;
    for (const auto& member : job.members)
        members.push_back({member.pid, member.started});
    return BlockingWork::future([stopper = dependencies_.stopper, root = job.root, members, force] {
        return stopper->stop(root, members, force);
    });
}

QFuture<MemoryMonitor::AppOutcome> MemoryMonitor::quitAndWait(const std::string& bundle,
                                                              bool relaunch) const {
    // Holds the stopper by shared pointer, so the wait can outlast the monitor; the destructor
    // does not wait for it.
    return BlockingWork::future([stopper = dependencies_.stopper, bundle, relaunch] {
        return stopper->quitAndWait(bundle, relaunch);
    });
}

} // namespace ostrilan

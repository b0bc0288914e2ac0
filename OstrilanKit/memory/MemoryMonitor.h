#pragma once
// The one long-lived watcher of the machine's memory. Every 2 seconds it takes a memory reading and
// a per-app sample off the main thread, publishes them, keeps the last 200 readings, derives the
// swap traffic in bytes per second and remembers when each developer job last did work. It also
// ends programs for the relief engine (stop a job, quit or relaunch an app), off the main thread.
//
// Lives on the main thread; `changed()` is emitted after each applied sample and swap report.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFuture>
#include <QObject>

#include "concurrency/MainClock.h"
#include "memory/JobDiscovery.h"
#include "memory/MemoryDiagnosis.h"
#include "memory/ProcessStopper.h"
#include "memory/SwapInspector.h"
#include "memory/SwapReport.h"
#include "platform/RunningApps.h"
#include "readings/AppMemoryUsage.h"
#include "readings/MemorySnapshot.h"
#include "telemetry/ProgramLoadWindow.h"

namespace ostrilan {

class MemoryMonitor final : public QObject {
    Q_OBJECT
  public:
    using Date = std::chrono::system_clock::time_point;
    using StopOutcome = ProcessStopper::StopOutcome;
    using AppOutcome = ProcessStopper::AppOutcome;

    struct Sample {
        MemorySnapshot snapshot;
        std::vector<AppMemoryUsage> apps; // largest memory first
    };
    // What the monitor reads and acts through; the defaults are this machine's, tests replace them.
    struct Dependencies {
        std::function<Sample()> sample; // blocking, called off the main thread
        std::function<std::optional<SwapReport>(const SwapInspector::Groups&)> swapReport; // blocking
        platform::RunningApps* runningApps = nullptr;  // none: the system's
        std::shared_ptr<const ProcessStopper> stopper; // none: one over /proc and the running apps
        std::function<Date()> now;                     // none: the system clock
        // The real user id of a process; none when it cannot be read. None: read from /proc.
        std::function<std::optional<uint32_t>(int32_t pid)> owner;
        double interval = 2.0; // seconds between samples
    };

    explicit MemoryMonitor(QObject* parent = nullptr);
    explicit MemoryMonitor(Dependencies dependencies, QObject* parent = nullptr);
    ~MemoryMonitor() override;

    static constexpr size_t historyLimit = 200;
    static constexpr double rateBase = 15.0; // seconds back for the swap rates
    static constexpr double busyCpu = 3.0;   // percent of one core that counts as doing work

    const MemorySnapshot& snapshot() const { return snapshot_; }
    const std::vector<MemorySnapshot>& history() const { return history_; } // oldest first
    const std::vector<AppMemoryUsage>& apps() const { return apps_; }
    const ProgramLoadWindow& programLoad() const { return programLoad_; }
    bool hasSample() const { return hasSample_; }
    double swapInRate() const { return swapInRate_; }
    double swapOutRate() const { return swapOutRate_; }
    Date watchingSince() const { return watchingSince_; }
    // By bundle path: when the user last left the app. The running-apps interface reports no
    // deactivations yet, so this stays empty here.
    const std::map<std::string, Date>& lastActive() const { return lastActive_; }
    const std::optional<SwapReport>& swapReport() const { return swapReport_; }
    bool readingSwap() const { return readingSwap_; }
    bool swapReportFailed() const { return swapReportFailed_; }

    // Called on the main thread after each sample is applied.
    std::function<void(const MemorySnapshot&)> onSample;

    // Samples every interval for the monitor's life; a second call does nothing.
    void start();
    // Takes one sample off the main thread and applies it on the main thread.
    QFuture<void> refresh();

    // Seconds the entry has been idle at `now`: since it last used 3 % or more, else since it was
    // first sampled; 0 for an entry that is not tracked (neither a job nor "Ollama").
    double idleTime(const std::string& id, Date now) const;
    MemoryDiagnosis diagnosis() const;
    MemoryDiagnosis::Level diagnosisLevel() const;
    SwapInspector::Groups processGroups() const;
    // Rebuilds the swap report off the main thread; returns at once while one is being read.
    QFuture<void> refreshSwapReport();

    // Running apps keyed by their path; the first of two with one path wins. Listed off the main
    // thread with each sample (listing reads every process and every desktop entry); before the
    // first sample, listed at once.
    std::map<std::string, platform::RunningApps::App> runningApps() const;

    // Ends a developer job (SIGTERM, SIGKILL with `force`) and waits up to about 5 s, off the main thread.
    QFuture<StopOutcome> stop(const ProcessJob& job, bool force) const;
    // Quits the app at `bundle`, waits up to 20 s, and opens it again when asked, off the main thread.
    QFuture<AppOutcome> quitAndWait(const std::string& bundle, bool relaunch) const;

    // The reading and sample of this machine (what the default dependencies use).
    static std::function<Sample()> machineSampler();

    // The entry without a bundle that holds a running app's main process becomes that app: its path
    // (what quitting and opening it again go by) and its name. The system's own programs (service
    // manager, display servers, desktop shells, terminals), Ostrilan's own, developer jobs and apps
    // of a user this one may not signal (or whose owner is unknown) stay plain programs, so nothing
    // offers to quit them.
    static void markRunningApps(std::vector<AppMemoryUsage>& apps,
                                const std::vector<platform::RunningApps::App>& running,
                                const std::function<std::optional<uint32_t>(int32_t)>& owner,
                                const JobDiscovery::Viewer& viewer = JobDiscovery::Viewer::current());

  signals:
    void changed();

  private:
    void apply(Sample sample);
    void updateSwapRates();
    void trackIdle(const std::vector<AppMemoryUsage>& apps, Date date);
    void loop();
    // A reading; `listApps` false takes the running apps of the last listing again.
    QFuture<void> read(bool listApps);
    Date now() const;

    Dependencies dependencies_;
    MemorySnapshot snapshot_;
    std::vector<MemorySnapshot> history_;
    std::vector<AppMemoryUsage> apps_;
    ProgramLoadWindow programLoad_{300};
    bool hasSample_ = false;
    // Readings run side by side (the loop, a stop's re-read): one started earlier that ends later is stale.
    uint64_t readingsStarted_ = 0;
    // Readings running on a worker: the monitor waits for them as it goes, since they use its
    // dependencies (the running apps it was given among them), which may go with it.
    struct InFlight;
    std::shared_ptr<InFlight> inFlight_;
    uint64_t latestApplied_ = 0;
    double swapInRate_ = 0;
    double swapOutRate_ = 0;
    Date watchingSince_;
    std::unordered_map<std::string, Date> lastBusy_;
    std::unordered_map<std::string, Date> firstSeen_;
    std::map<std::string, Date> lastActive_;
    std::optional<std::map<std::string, platform::RunningApps::App>> runningApps_;
    // The running apps of the last listing, and how many of the loop's readings share one: this
    // machine's list is a walk of /proc of its own, read every fifth reading; a given list (tests)
    // every reading. A reading asked for outside the loop (after a stop) always lists them.
    std::shared_ptr<const std::vector<platform::RunningApps::App>> listedApps_;
    uint64_t loopReadings_ = 0;
    uint64_t appsEvery_ = 1;
    std::optional<SwapReport> swapReport_;
    bool readingSwap_ = false;
    bool swapReportFailed_ = false;
    bool started_ = false;
    std::shared_ptr<MainClock::Timer> loopTimer_;
};

} // namespace ostrilan

#pragma once
// The engine behind every action that frees memory: the current relief plan, a run of chosen steps
// carried out one after another with a status per step, forced stops, single steps with a toast,
// and a short log of what it gave back. Lives on the main thread; `changed()` is emitted when the
// run, the log or the choices change.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFuture>
#include <QObject>

#include "concurrency/MainClock.h"
#include "foundation/Uuid.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"
#include "memory/ReliefInput.h"
#include "memory/ReliefPlan.h"

namespace ostrilan {

class MemoryRelief final : public QObject {
    Q_OBJECT
  public:
    using Date = std::chrono::system_clock::time_point;

    struct Run {
        struct Status {
            enum class Kind { done, skipped, failed, waiting, working, needsForce } kind = Kind::waiting;
            std::string text{}; // the verb (done) or why (skipped, failed)
            bool operator==(const Status&) const = default;
        };
        struct Item {
            ReliefStep step;
            Status status;
            bool operator==(const Item&) const = default;
        };
        Uuid id = Uuid::random(); // tells this run from a later one that replaced it
        MemorySnapshot before;
        std::vector<Item> items; // in execution order
        std::optional<Date> finished;

        bool isRunning() const { return !finished; }
        bool needsAttention() const;
        int64_t freed() const; // the gains of the done steps
    };
    struct Event {
        Uuid id;
        Date date;
        std::string text;
        bool operator==(const Event&) const = default;
    };
    using After = std::function<std::shared_ptr<MainClock::Timer>(double, std::function<void()>)>;
    struct Dependencies {
        After after;                                                        // none: MainClock::after
        std::function<Date()> now;                                          // none: the system clock
        std::function<void(const std::string&, const std::string&)> notify; // title, body; none: Notifier
    };

    MemoryRelief(MemoryMonitor& memory, OllamaMonitor& ollama, QObject* parent = nullptr);
    MemoryRelief(MemoryMonitor& memory, OllamaMonitor& ollama, Dependencies dependencies,
                 QObject* parent = nullptr);
    ~MemoryRelief() override;

    static constexpr size_t maxEvents = 30;
    static constexpr double dismissAfter = 60.0;

    const std::optional<Run>& run() const { return run_; }
    const std::vector<Event>& events() const { return events_; } // newest first
    const std::map<std::string, bool>& choices() const { return choices_; }
    void setChoice(const std::string& stepID, bool chosen);

    // The plan for the current readings, cached while neither monitor has new data.
    ReliefPlan plan();
    ReliefInput input(Date now) const;

    // Carries out the steps as a run: models first, then jobs, then apps. Ignored while a run runs.
    QFuture<void> perform(std::vector<ReliefStep> steps);
    // The item's step again, with force, in the run that holds it (matched by run and step).
    QFuture<void> forceStop(const Uuid& runID, const std::string& stepID);
    QFuture<void> performSingle(const ReliefStep& step, bool force,
                                std::function<void(const std::string&)> toast);
    void dismissRun();
    void showSampleRun(const std::vector<ReliefStep>& steps, const MemorySnapshot& before);

    // The autopilot: called with every memory sample.
    void handle(const MemorySnapshot& snapshot);
    bool autoUnloadIdleModels() const;
    void setAutoUnloadIdleModels(bool on);
    bool notifyWhenSlow() const;
    void setNotifyWhenSlow(bool on);

    // "a", "a and b", "a, b and c".
    static std::string list(const std::vector<std::string>& names);
    // "0 MB" below 1 byte, else the memory text.
    static std::string memoryText(int64_t bytes);

  signals:
    void changed();

  private:
    QFuture<Run::Status> execute(const ReliefStep& step, bool force);
    void runNext(std::shared_ptr<QPromise<void>> promise, Uuid runID, size_t index);
    void finishRun(std::shared_ptr<QPromise<void>> promise, Uuid runID);
    // The autopilot's unload of idle models, one step after the other.
    struct IdleUnload {
        std::vector<ReliefStep> steps;
        std::vector<Run::Status> statuses; // one for each step done so far
    };
    void unloadIdleNext(std::shared_ptr<IdleUnload> unload);
    void log(std::string text);
    void notify(const std::string& title, const std::string& body);
    Date now() const;

    MemoryMonitor& memory_;
    OllamaMonitor& ollama_;
    Dependencies dependencies_;
    std::optional<Run> run_;
    std::vector<Event> events_;
    std::map<std::string, bool> choices_;
    std::shared_ptr<MainClock::Timer> dismissTimer_;
    std::optional<Date> highSince_;
    std::optional<Date> slowSince_;
    Date lastAutoUnload_ = Date::min();
    Date lastSlowNotice_ = Date::min();
    struct CachedPlan {
        Date reading;
        std::optional<Date> models;
        ReliefPlan plan;
    };
    std::optional<CachedPlan> cachedPlan_;

  public:
    std::optional<Date> highSince() const { return highSince_; }
    std::optional<Date> slowSince() const { return slowSince_; }
};

} // namespace ostrilan

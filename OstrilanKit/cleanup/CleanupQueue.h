#pragma once
// The review list: the queued cleanup items, the current verdict on each, and the run that carries
// out those that may go and records every result in the history. Lives on the main thread; the
// verdicts are computed and the items carried out on the blocking-work queue, so nothing here ever
// waits on the main thread. `changed` is emitted when a property takes a different value.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFuture>
#include <QObject>

#include "cleanup/CleanupItem.h"
#include "cleanup/RunningState.h"
#include "foundation/Uuid.h"

template <typename T> class QPromise;

namespace ostrilan {

class TrashLedger;

class CleanupQueue : public QObject {
    Q_OBJECT

  public:
    // Where the queue gets what it doesn't decide itself; tests pass their own.
    struct Services {
        std::function<RunningState()> runningState; // off the main thread
        std::function<bool()> helperReady;          // off the main thread
        // Carries one item out, writing its move's record ahead through the recorder.
        std::function<QFuture<CleanupOutcome>(const CleanupItem&,
                                              std::function<std::optional<std::string>(const LedgerEntry&)>)>
            execute;
        static Services system();
    };

    explicit CleanupQueue(Services services = Services::system(), QObject* parent = nullptr);
    ~CleanupQueue() override;

    const std::vector<CleanupItem>& items() const { return items_; }
    const std::map<std::string, Preflight>& preflight() const { return preflight_; }
    const std::vector<CleanupOutcome>& outcomes() const { return outcomes_; }
    bool isChecking() const { return isChecking_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<std::string>& runningItemID() const { return runningItemID_; }
    // The items the run under way set out to carry out, fixed when it started (a failure stays queued
    // and ready, so the queue can't count it again); 0 outside a run.
    size_t runSize() const { return isRunning_ ? runSize_ : 0; }

    // Items without a verdict or not blocked, in queue order.
    std::vector<CleanupItem> readyItems() const;
    int64_t readyBytes() const;
    // What the last run moved to the Trash or freed by a clone, not the estimates of commands.
    int64_t trashedBytesLastRun() const;

    // Queues the new items (no second item with one id, no equal command, nothing inside a queued
    // path; a folder replaces what it contains) and starts a check without waiting for it. Answers
    // how many of `items` were newly queued.
    size_t add(const std::vector<CleanupItem>& items);
    void remove(const std::string& id);
    bool contains(const std::string& id) const;
    void clear();
    void dismissOutcomes();

    // Finishes once a check pass that began after the call has finished.
    QFuture<void> check();
    // Re-checks everything, carries out the ready items one by one (non-commands largest first,
    // then commands in queue order) and hands each history record to `ledger`.
    QFuture<void> run(TrashLedger& ledger);

  signals:
    void changed();

  private:
    struct Run;
    // A check pass's answers: the verdicts, and the bytes of the queued files that came without a
    // size of their own (a desktop entry that goes with an app), measured where the checks run.
    struct Verdicts {
        std::map<std::string, Preflight> preflight;
        std::map<std::string, int64_t> measured;
    };

    void startPass();
    void setChecking(bool value);
    void setRunning(bool value);
    void setRunningItem(std::optional<std::string> id);
    QFuture<Verdicts> verdicts(std::vector<CleanupItem> items) const;
    void runNext(std::shared_ptr<Run> run);
    void finishRun(std::shared_ptr<Run> run);

    Services services_;
    std::vector<CleanupItem> items_;
    std::map<std::string, Preflight> preflight_;
    std::vector<CleanupOutcome> outcomes_;
    bool isChecking_ = false;
    bool isRunning_ = false;
    std::optional<std::string> runningItemID_;
    size_t runSize_ = 0;

    bool passRequested_ = false;
    std::shared_ptr<QPromise<void>> pass_; // the pass loop under way, or null
    bool runStarted_ = false;
};

} // namespace ostrilan

/*
 * Keeps the list of items to clean up, checks them on a worker and carries them out one after
 * another. The queue's members are touched on the main thread only: workers get copies, and their
 * results come back through whenDone. Checking is a loop that repeats while new requests come in,
 * and its callers share one future. A run waits for that loop, takes a sorted copy of the items
 * that aren't blocked, checks each again just before executing it, and ends with another check
 * before its future finishes.
 */
#include "cleanup/CleanupQueue.h"

#include <sys/stat.h>

#include <algorithm>

#include <QPointer>
#include <QPromise>

#include "cleanup/CleanupExecutor.h"
#include "cleanup/SafetyGuard.h"
#include "cleanup/TrashLedger.h"
#include "concurrency/BlockingFuture.h"
#include "concurrency/MainThread.h"
#include "foundation/Checked.h"
#include "foundation/PathText.h"
#include "helper/HelperClient.h"
#include "scan/Exclusions.h"

namespace ostrilan {

// The state of one run, kept alive by the continuations that share it. `ledger` points to the
// caller's object, which has to outlive the run. `list` is a copy, so later changes to the queue
// don't alter what the run works through.
struct CleanupQueue::Run {
    TrashLedger* ledger = nullptr;
    Uuid id;
    std::vector<CleanupItem> list;
    size_t next = 0;
    QPromise<void> done;
};

namespace {

// Continues `future` on the main thread, always through its event loop: a continuation never runs
// inside the call that started the work, even when the result is ready at once. Nothing runs when
// the work was cancelled or `context` is gone by then (looked at on the main thread).
template <typename T, typename F> void whenDone(QFuture<T> future, QObject* context, F function) {
    QPointer<QObject> guard(context);
    future.then(QtFuture::Launch::Sync, [guard, function](QFuture<T> done) mutable {
        if (done.isCanceled()) return;
        MainThread::post([guard, function, done]() mutable {
            if (!guard) return;
            // A void future has no result to pass on.
            if constexpr (std::is_void_v<T>)
                function();
            else
                function(done.result());
        });
    });
}

} // namespace

CleanupQueue::Services CleanupQueue::Services::system() {
    return Services{[] { return RunningState::current(); }, [] { return PrivilegedHelper::isEnabled(); },
                    [](const CleanupItem& item, CleanupExecutor::Recorder recorder) {
                        return CleanupExecutor::run(item, CleanupExecutor::Helper::system(),
                                                    std::move(recorder));
                    }};
}

CleanupQueue::CleanupQueue(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

CleanupQueue::~CleanupQueue() = default;

std::vector<CleanupItem> CleanupQueue::readyItems() const {
    std::vector<CleanupItem> ready;
    for (const auto& item : items_) {
        // Only a blocked verdict leaves an item out; one with a warning, or not checked yet,
        // counts as ready.
        auto verdict = preflight_.find(item.id);
        if (verdict == preflight_.end() || !verdict->second.isBlocked()) ready.push_back(item);
    }
    return ready;
}

int64_t CleanupQueue::readyBytes() const {
    int64_t total = 0;
    for (const auto& item : readyItems())
        total = Checked::saturatedSum(total, item.size);
    return total;
}

int64_t CleanupQueue::trashedBytesLastRun() const {
    // A success without a history record counts too; failures and recorded commands don't.
    int64_t total = 0;
    for (const auto& outcome : outcomes_)
        if (outcome.success && (!outcome.ledger || outcome.ledger->kind != LedgerEntry::Kind::command))
            total = Checked::saturatedSum(total, outcome.bytes);
    return total;
}

// Leaves out what the queue already covers and drops what a new item covers. With /a/b and /a/c
// queued, adding /a removes both and queues /a; adding /a/b/d after that changes nothing. Items of
// the same call are compared with each other too, since each is queued before the next is looked
// at.
size_t CleanupQueue::add(const std::vector<CleanupItem>& newItems) {
    size_t added = 0;
    for (const CleanupItem& item : newItems) {
        if (contains(item.id)) continue;
        if (auto command = std::get_if<CleanupAction::Command>(&item.action.value)) {
            bool same = std::any_of(items_.begin(), items_.end(), [&](const CleanupItem& queued) {
                auto other = std::get_if<CleanupAction::Command>(&queued.action.value);
                return other && other->commandSpec == command->commandSpec;
            });
            if (same) continue;
        } else {
            const std::string p = *item.action.path();
            bool covered = std::any_of(items_.begin(), items_.end(), [&](const CleanupItem& queued) {
                auto q = queued.action.path();
                return q && PathText::isWithin(p, *q);
            });
            if (covered) continue;
            std::erase_if(items_, [&](const CleanupItem& queued) {
                auto q = queued.action.path();
                if (!q || !PathText::isWithin(*q, p)) return false; // none is `p` itself: covered above
                // The verdict has to go with its item, or it would stay behind under an id that is
                // no longer queued.
                preflight_.erase(queued.id);
                return true;
            });
        }
        items_.push_back(item);
        ++added;
    }
    if (added > 0) emit changed();
    check();
    return added;
}

void CleanupQueue::remove(const std::string& id) {
    auto removed = std::erase_if(items_, [&](const CleanupItem& item) { return item.id == id; });
    removed += preflight_.erase(id);
    if (removed) emit changed();
}

bool CleanupQueue::contains(const std::string& id) const {
    return std::any_of(items_.begin(), items_.end(), [&](const CleanupItem& item) { return item.id == id; });
}

void CleanupQueue::clear() {
    if (items_.empty() && preflight_.empty()) return;
    items_.clear();
    preflight_.clear();
    emit changed();
}

void CleanupQueue::dismissOutcomes() {
    // A run is still appending to the outcomes, so they can't be dismissed until it ends.
    if (isRunning_ || outcomes_.empty()) return;
    outcomes_.clear();
    emit changed();
}

void CleanupQueue::setChecking(bool value) {
    if (isChecking_ == value) return;
    isChecking_ = value;
    emit changed();
}

void CleanupQueue::setRunning(bool value) {
    if (isRunning_ == value) return;
    isRunning_ = value;
    emit changed();
}

void CleanupQueue::setRunningItem(std::optional<std::string> id) {
    if (runningItemID_ == id) return;
    runningItemID_ = std::move(id);
    emit changed();
}

QFuture<CleanupQueue::Verdicts> CleanupQueue::verdicts(std::vector<CleanupItem> items) const {
    // The running state reads every process's open files: on the worker, never the main thread.
    return BlockingWork::future([items = std::move(items), runningState = services_.runningState,
                                 helperReady = services_.helperReady] {
        const RunningState running = runningState();
        bool ready = helperReady();
        const std::vector<std::string> kept = Exclusions::stored();
        Verdicts answers;
        for (const auto& item : items) {
            answers.preflight.emplace(item.id, SafetyGuard::preflight(item, running, ready, kept));
            // Every file that goes to the Trash is shown and recorded with its size.
            auto trash = std::get_if<CleanupAction::Trash>(&item.action.value);
            // Measures only items that came without a size. lstat doesn't follow a final link, so
            // a link counts with its own size; a folder is left as it is.
            struct stat info {};
            if (trash && item.size <= 0 && ::lstat(trash->path.c_str(), &info) == 0 &&
                (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
                answers.measured.emplace(item.id, int64_t(info.st_size));
        }
        return answers;
    });
}

// Calls made during a pass share its future and together cause one more pass: three calls while
// the worker is busy lead to a single repeat.
QFuture<void> CleanupQueue::check() {
    passRequested_ = true;
    if (pass_) return pass_->future();
    pass_ = std::make_shared<QPromise<void>>();
    pass_->start();
    QFuture<void> loop = pass_->future();
    setChecking(true);
    startPass();
    return loop;
}

void CleanupQueue::startPass() {
    // Cleared before the items are copied, so a request that comes in after the copy is seen as
    // new when this pass ends.
    passRequested_ = false;
    whenDone(verdicts(items_), this, [this](Verdicts answers) {
        bool measured = false;
        // The list may have changed while the worker ran, so sizes are matched by id and a size
        // known by now is kept.
        for (auto& item : items_)
            if (auto size = answers.measured.find(item.id);
                size != answers.measured.end() && item.size <= 0) {
                item.size = size->second;
                measured = measured || size->second > 0;
            }
        if (preflight_ != answers.preflight) {
            preflight_ = std::move(answers.preflight);
            emit changed();
        } else if (measured) {
            emit changed();
        }
        if (passRequested_) {
            startPass();
            return;
        }
        // The pass is taken out of the member before anything is signalled: a check() called by a
        // listener then starts a new loop instead of joining one that is about to finish.
        auto loop = std::move(pass_);
        pass_.reset();
        setChecking(false);
        loop->finish();
    });
}

QFuture<void> CleanupQueue::run(TrashLedger& ledger) {
    // A second call gets a future that is already finished, not that of the run under way.
    // runStarted_ covers the first check as well, when isRunning_ is still false.
    if (runStarted_) return QtFuture::makeReadyFuture();
    runStarted_ = true;
    auto state = std::make_shared<Run>();
    state->ledger = &ledger;
    state->done.start();
    QFuture<void> done = state->done.future();
    whenDone(check(), this, [this, state] {
        state->id = Uuid::random();
        state->list = readyItems();
        // Moves and clones go first, the largest ahead; commands follow in queue order, which the
        // stable sort keeps. Command A, trash of 5, command B, clone of 9 becomes clone, trash, A,
        // B.
        std::stable_sort(state->list.begin(), state->list.end(),
                         [](const CleanupItem& a, const CleanupItem& b) {
                             if (a.action.isCommand() != b.action.isCommand()) return !a.action.isCommand();
                             return !a.action.isCommand() && a.size > b.size;
                         });
        runSize_ = state->list.size();
        setRunning(true);
        if (!outcomes_.empty()) {
            outcomes_.clear();
            emit changed();
        }
        runNext(state);
    });
    return done;
}

void CleanupQueue::runNext(std::shared_ptr<Run> state) {
    if (state->next >= state->list.size()) {
        finishRun(state);
        return;
    }
    // The index moves on before the work starts, so a skipped or failed item isn't tried again in
    // this run.
    const CleanupItem item = state->list[state->next++];
    setRunningItem(item.id);
    auto record = state->ledger->recorder(item.source, state->id);
    // The check before the run may be out of date by now, as earlier items have been carried out
    // since, so the item is judged afresh. A warning doesn't stop it.
    whenDone(verdicts({item}), this, [this, state, item, record](Verdicts answer) {
        const auto& verdicts = answer.preflight;
        Preflight verdict = verdicts.contains(item.id) ? verdicts.at(item.id) : Preflight::ready();
        if (auto known = preflight_.find(item.id); known == preflight_.end() || known->second != verdict) {
            preflight_[item.id] = verdict;
            emit changed();
        }
        // A blocked item is reported as a failure with no bytes and stays in the queue.
        if (verdict.isBlocked()) {
            outcomes_.push_back(
                CleanupOutcome{item.id, item.title, false, "Skipped: " + verdict.message, 0, std::nullopt});
            emit changed();
            runNext(state);
            return;
        }
        whenDone(services_.execute(item, record), this, [this, state, item](CleanupOutcome outcome) {
            if (outcome.ledger) {
                LedgerEntry entry = *outcome.ledger;
                // The source and run id tie the records of one run together; they match what the
                // recorder was given above.
                entry.source = item.source;
                entry.runID = state->id;
                state->ledger->add(std::move(entry));
            }
            // Read before the outcome is moved into the list. Only a success leaves the queue; a
            // failed item stays.
            bool succeeded = outcome.success;
            outcomes_.push_back(std::move(outcome));
            if (succeeded)
                std::erase_if(items_, [&](const CleanupItem& queued) { return queued.id == item.id; });
            emit changed();
            // Nothing more moves once a move can't be recorded.
            if (state->ledger->recordingProblem()) {
                finishRun(state);
                return;
            }
            runNext(state);
        });
    });
}

// Ends a run that is through its list or had to stop early. runStarted_ falls only after the
// closing check, and before the future finishes, so whoever waits on that future can start the
// next run at once.
void CleanupQueue::finishRun(std::shared_ptr<Run> state) {
    state->ledger->flush();
    setRunningItem(std::nullopt);
    setRunning(false);
    whenDone(check(), this, [this, state] {
        runStarted_ = false;
        state->done.finish();
    });
}

} // namespace ostrilan

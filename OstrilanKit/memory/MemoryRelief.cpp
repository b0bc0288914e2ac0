/*
 * Turns relief steps into unloads, job stops and app quits, and tells the user what came of them.
 * The monitors' readings become the planner's input, and the resulting plan is cached until either
 * monitor has newer data. Runs, single steps, forced stops and the autopilot share one executor,
 * which settles a future with a status; each caller then does its own bookkeeping and logging. A
 * run advances by callbacks rather than by blocking, so its id is checked again after every wait,
 * since the current run may have been replaced meanwhile.
 */
#include "memory/MemoryRelief.h"

#include <algorithm>

#include <QPointer>
#include <QPromise>

#include "concurrency/MainThread.h"
#include "foundation/Fmt.h"
#include "foundation/Mission.h"
#include "memory/Notifier.h"
#include "memory/ReliefPlanner.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

namespace ostrilan {

namespace {

using Status = MemoryRelief::Run::Status;
using Kind = Status::Kind;

// The later date comes first; swapped arguments give a negative number of seconds.
double seconds(MemoryRelief::Date later, MemoryRelief::Date earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

// Sort key for the order of a run: models 0, jobs 1, and both ways of ending an app 2.
int rank(const ReliefStep& step) {
    if (std::holds_alternative<ReliefStep::UnloadModel>(step.action)) return 0;
    if (std::holds_alternative<ReliefStep::StopJob>(step.action)) return 1;
    return 2;
}

const char* const unloadIdleKey = "autopilot.unloadIdleModels";
const char* const notifySlowKey = "autopilot.notifyWhenSlow";

} // namespace

// False while the run is still going, even if a step has already failed; a skipped step never
// counts.
bool MemoryRelief::Run::needsAttention() const {
    if (!finished) return false;
    return std::any_of(items.begin(), items.end(), [](const Item& item) {
        return item.status.kind == Kind::needsForce || item.status.kind == Kind::failed;
    });
}

// Adds up the gains the plan gave for the done steps. It is not measured against the `before`
// reading.
int64_t MemoryRelief::Run::freed() const {
    int64_t sum = 0;
    for (const auto& item : items)
        if (item.status.kind == Kind::done) sum += item.step.gain;
    return sum;
}

MemoryRelief::MemoryRelief(MemoryMonitor& memory, OllamaMonitor& ollama, QObject* parent)
    : MemoryRelief(memory, ollama, Dependencies{}, parent) {}

// Both monitors are held by reference and not owned, so they must outlive this object.
MemoryRelief::MemoryRelief(MemoryMonitor& memory, OllamaMonitor& ollama, Dependencies dependencies,
                           QObject* parent)
    : QObject(parent), memory_(memory), ollama_(ollama), dependencies_(std::move(dependencies)) {
    // Filled in once here, so later code calls `after` without a check; `now` and `notify` are
    // instead tested for a replacement at each call.
    if (!dependencies_.after) dependencies_.after = MainClock::after;
}

MemoryRelief::~MemoryRelief() {
    // The dismissal callback holds a bare `this`, so it must not fire once the object is gone.
    if (dismissTimer_) dismissTimer_->invalidate();
}

MemoryRelief::Date MemoryRelief::now() const {
    return dependencies_.now ? dependencies_.now() : std::chrono::system_clock::now();
}

void MemoryRelief::notify(const std::string& title, const std::string& body) {
    if (dependencies_.notify)
        dependencies_.notify(title, body);
    else
        Notifier::post(title, body);
}

std::string MemoryRelief::list(const std::vector<std::string>& names) {
    if (names.empty()) return "";
    if (names.size() == 1) return names[0];
    std::string out;
    // Joins all but the last name with commas. For a, b, c the loop builds "a, b" and the return
    // adds " and c".
    for (size_t i = 0; i + 1 < names.size(); ++i)
        out += (i ? ", " : "") + names[i];
    return out + " and " + names.back();
}

std::string MemoryRelief::memoryText(int64_t bytes) {
    // Zero and negative amounts both read "0 MB".
    return bytes < 1 ? "0 MB" : Fmt::memory(bytes);
}

void MemoryRelief::log(std::string text) {
    // Newest goes first, so the entry dropped below is the oldest: the 31st event pushes out the
    // first one.
    events_.insert(events_.begin(), Event{Uuid::random(), now(), std::move(text)});
    if (events_.size() > maxEvents) events_.pop_back();
    emit changed();
}

void MemoryRelief::setChoice(const std::string& stepID, bool chosen) {
    // `try_emplace` leaves an existing choice untouched and says whether it added one. A first
    // choice for a step is thus always announced, a repeated equal one is not.
    auto [it, added] = choices_.try_emplace(stepID, chosen);
    if (!added && it->second == chosen) return;
    it->second = chosen;
    emit changed();
}

// Gathers what the planner needs from both monitors without changing either. `now` is passed in so
// that every idle time in one input is measured against the same moment.
ReliefInput MemoryRelief::input(Date now) const {
    ReliefInput in;
    in.memory = memory_.snapshot();
    bool busy = false;
    std::optional<double> modelIdle;
    for (const auto& entry : memory_.apps()) {
        // Entries that can be serving models: the one named "Ollama" and any job of the local AI
        // kind.
        bool server =
            entry.name == "Ollama" || (entry.job && entry.job->description.kind == JobKind::localAI);
        if (!server) continue;
        // One flag for all servers: CPU use is known per entry and not per model, so a single
        // entry at 10 % or more marks every loaded model as in use below.
        if (entry.cpu >= 10) busy = true;
        double idle = memory_.idleTime(entry.id, now);
        // Keeps the shortest idle time, so the most recently used server decides: 300 s and 40 s
        // give 40 s. With no server entry it stays empty, which is different from 0.
        modelIdle = modelIdle ? std::min(*modelIdle, idle) : idle;
    }
    for (const auto& model : ollama_.loaded()) {
        ReliefInput::Model m{model.name, model.size};
        auto expires = model.expiresDate();
        // An expiry that has already passed while the model is still loaded also counts as in use.
        // Without an expiry date only the busy flag decides.
        m.inUse = busy || (expires && *expires < now);
        // 31,536,000 s is 365 days, so a model set to expire more than a year from now is taken as
        // pinned.
        m.pinned = expires && seconds(*expires, now) > 31'536'000;
        in.models.push_back(std::move(m));
    }
    in.modelIdle = modelIdle;
    in.entries = ReliefPlanner::readEntries(memory_.apps());
    for (const auto& entry : in.entries) {
        // Idle times are filled in for jobs only; apps get the time since they were last active,
        // and only if the monitor has one.
        if (entry.job) in.idle[entry.id] = memory_.idleTime(entry.id, now);
        if (entry.bundlePath)
            if (auto it = memory_.lastActive().find(*entry.bundlePath); it != memory_.lastActive().end())
                in.lastUsed[*entry.bundlePath] = seconds(now, it->second);
    }
    in.watched = seconds(now, memory_.watchingSince());
    // Only a listed entry can be quit: before the first sample the running apps are not looked for,
    // which reads every process, here on the main thread.
    if (!in.entries.empty())
        for (const auto& [path, app] : memory_.runningApps())
            in.quittable.insert(path);
    // This program itself, as the running apps name it.
    in.ownBundle = Paths::canonical("/proc/self/exe");
    in.now = now;
    return in;
}

ReliefPlan MemoryRelief::plan() {
    Date reading = memory_.snapshot().date;
    auto models = ollama_.lastRefresh();
    // The key is the date of the memory reading plus the date of the last model refresh. Between
    // readings the same plan comes back, with idle times as they were when it was built; choices
    // are not part of the key.
    if (cachedPlan_ && cachedPlan_->reading == reading && cachedPlan_->models == models)
        return cachedPlan_->plan;
    cachedPlan_ = CachedPlan{reading, models, ReliefPlanner::plan(input(now()))};
    return cachedPlan_->plan;
}

// Starts one step and returns a future for its end status. It does not touch the run, the log or
// the readings, which are left to the caller, so it serves steps inside and outside a run alike.
QFuture<Status> MemoryRelief::execute(const ReliefStep& step, bool force) {
    // A QPromise cannot be copied, so the callbacks share it; each outcome below settles it once.
    auto promise = std::make_shared<QPromise<Status>>();
    promise->start();
    auto settle = [promise](Status status) {
        promise->addResult(std::move(status));
        promise->finish();
    };
    std::visit(
        [&](const auto& action) {
            using A = std::decay_t<decltype(action)>;
            // `force` has no effect on this branch or on the app branch; only stopping a job uses
            // it.
            if constexpr (std::is_same_v<A, ReliefStep::UnloadModel>) {
                // Copied, because the step belongs to the caller and may be gone when the answer
                // arrives.
                const std::string name = action.name;
                ollama_.unload(name).then(this, [this, settle, name](bool unloaded) {
                    // Done only from the unload's own answer and a list of loaded models that the
                    // server gave after it; a server that did not answer empties the list.
                    bool listed = ollama_.version().has_value();
                    bool gone = std::none_of(ollama_.loaded().begin(), ollama_.loaded().end(),
                                             [&](const auto& model) { return model.name == name; });
                    if (unloaded && listed && gone)
                        settle({Kind::done, "Unloaded"});
                    else
                        settle({Kind::failed, ollama_.message().value_or("Ollama didn't unload it.")});
                });
            } else if constexpr (std::is_same_v<A, ReliefStep::StopJob>) {
                auto stopped = memory_.stop(action.job, force);
                MainThread::then(this, stopped, [settle](MemoryMonitor::StopOutcome outcome) {
                    switch (outcome) {
                    case MemoryMonitor::StopOutcome::stopped:
                        settle({Kind::done, "Stopped"});
                        break;
                    case MemoryMonitor::StopOutcome::stillRunning:
                        // The only source of `needsForce`. A forced stop that leaves the job
                        // running ends here too, so it can be asked for again.
                        settle({Kind::needsForce});
                        break;
                    case MemoryMonitor::StopOutcome::notRunning:
                        settle({Kind::skipped, "Had already stopped."});
                        break;
                    }
                });
            } else {
                // True for a relaunch, false for a plain quit. Being a constant, it can be read in
                // the callback below without being captured.
                constexpr bool relaunch = std::is_same_v<A, ReliefStep::RelaunchApp>;
                auto quit = memory_.quitAndWait(action.bundle, relaunch);
                MainThread::then(this, quit, [settle](MemoryMonitor::AppOutcome outcome) {
                    using K = MemoryMonitor::AppOutcome::Kind;
                    switch (outcome.kind) {
                    case K::done:
                        settle({Kind::done, relaunch ? "Relaunched" : "Quit"});
                        break;
                    case K::stillRunning:
                        // An app that stays open is a failure and not `needsForce`, since there is
                        // no forced way to end an app here.
                        settle({Kind::failed, "Didn't quit. It may be asking you to save something."});
                        break;
                    case K::notRunning:
                        settle({Kind::skipped, "Wasn't running any more."});
                        break;
                    case K::failed:
                        settle({Kind::failed, outcome.message});
                        break;
                    }
                });
            }
        },
        step.action);
    return promise->future();
}

// Returns an already finished future when a run is going or there is nothing to do, so a finished
// future does not prove that the steps ran. A finished run still on show is replaced.
QFuture<void> MemoryRelief::perform(std::vector<ReliefStep> steps) {
    if ((run_ && run_->isRunning()) || steps.empty()) return QtFuture::makeReadyFuture();
    // The old timer belongs to the run about to be replaced.
    if (dismissTimer_) dismissTimer_->invalidate();
    dismissTimer_.reset();
    // The sort is stable, so steps of one kind keep the order they were given: app, job, model A,
    // model B becomes model A, model B, job, app.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ReliefStep& a, const ReliefStep& b) { return rank(a) < rank(b); });
    Run run;
    run.before = memory_.snapshot();
    for (auto& step : steps)
        run.items.push_back({std::move(step), Status{}});
    run_ = std::move(run);
    emit changed();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    runNext(promise, run_->id, 0);
    return promise->future();
}

// Carries out the step at `index` and calls itself with the next one when the status is in. A
// failed or skipped step does not end the run.
void MemoryRelief::runNext(std::shared_ptr<QPromise<void>> promise, Uuid runID, size_t index) {
    // Reached after the last step, but also when another run has taken this one's place. Both ways
    // go through `finishRun`, so the caller's future still finishes.
    if (!run_ || run_->id != runID || index >= run_->items.size()) {
        // The pause's handle is not kept, so the destructor cannot cancel it: the relief may be gone.
        QPointer<MemoryRelief> self(this);
        // The pause gives the system 2 s to settle, and the fresh sample is taken before the run
        // is marked as finished.
        dependencies_.after(2.0, [self, promise, runID] {
            if (!self) return;
            MemoryRelief* relief = self;
            relief->memory_.refresh().then(relief,
                                           [relief, promise, runID] { relief->finishRun(promise, runID); });
        });
        return;
    }
    run_->items[index].status = {Kind::working};
    emit changed();
    execute(run_->items[index].step, false).then(this, [this, promise, runID, index](Status status) {
        // The step may have taken many seconds, so the run is looked up again; a status that
        // belongs to a replaced run is dropped.
        if (run_ && run_->id == runID && index < run_->items.size()) {
            run_->items[index].status = std::move(status);
            emit changed();
        }
        runNext(promise, runID, index + 1);
    });
}

void MemoryRelief::finishRun(std::shared_ptr<QPromise<void>> promise, Uuid runID) {
    bool ours = run_ && run_->id == runID;
    if (ours) run_->finished = now();
    // Choices are cleared even if the run was replaced, so the next plan starts without old ticks.
    choices_.clear();
    if (ours) {
        // A run with a step waiting for force stays on show past the 60 s, so the user can still
        // act on it; failures alone do not keep it. The id check stops an old timer from removing
        // a newer run.
        dismissTimer_ = dependencies_.after(dismissAfter, [this, runID] {
            if (!run_ || run_->id != runID) return;
            bool needsForce = std::any_of(run_->items.begin(), run_->items.end(), [](const Run::Item& item) {
                return item.status.kind == Kind::needsForce;
            });
            if (!needsForce) dismissRun();
        });
        std::vector<std::string> titles;
        int64_t gain = 0;
        for (const auto& item : run_->items)
            if (item.status.kind == Kind::done) {
                titles.push_back(item.step.title);
                gain += item.step.gain;
            }
        // Nothing is logged when no step was done.
        if (!titles.empty()) log(list(titles) + ": gave back about " + memoryText(gain) + ".");
    }
    emit changed();
    promise->finish();
}

// Works on a finished run as well: `finished` stays set while the item shows as working, so the
// run does not count as running again. An unknown run or step gives a finished future and changes
// nothing.
QFuture<void> MemoryRelief::forceStop(const Uuid& runID, const std::string& stepID) {
    if (!run_ || run_->id != runID) return QtFuture::makeReadyFuture();
    auto it = std::find_if(run_->items.begin(), run_->items.end(),
                           [&](const Run::Item& item) { return item.step.id == stepID; });
    if (it == run_->items.end()) return QtFuture::makeReadyFuture();
    it->status = {Kind::working};
    emit changed();
    // A copy, because the run can be dismissed before the callback below needs the step.
    ReliefStep step = it->step;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    execute(step, true).then(this, [this, promise, runID, step](Status status) {
        // If the run is gone, only the status update is lost; the log entry, the new sample and
        // the end of the future still follow.
        if (run_ && run_->id == runID)
            for (auto& item : run_->items)
                if (item.step.id == step.id) {
                    item.status = status;
                    emit changed();
                    break;
                }
        if (status.kind == Kind::done) log("Forced " + step.subject + " to stop.");
        memory_.refresh().then(this, [promise] { promise->finish(); });
    });
    return promise->future();
}

// Runs a step outside any run, so `run_` is neither checked nor changed. The result goes to the
// toast, and to the log only when the step was done.
QFuture<void> MemoryRelief::performSingle(const ReliefStep& step, bool force,
                                          std::function<void(const std::string&)> toast) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    execute(step, force).then(this, [this, promise, step, toast](Status status) {
        auto say = [&](const std::string& text) {
            // An empty `toast` is allowed and simply says nothing.
            if (toast) toast(text);
        };
        switch (status.kind) {
        case Kind::done:
            log(status.text + " " + step.subject + ": about " + memoryText(step.gain) + ".");
            say(status.text + " " + step.subject + ".");
            break;
        case Kind::skipped:
        case Kind::failed:
            say(step.subject + ": " + status.text);
            break;
        case Kind::needsForce:
            say(step.subject + " didn't stop. Right-click it to force it to stop.");
            break;
        // Waiting and working are stages of a run's item; `execute` does not end with them.
        default:
            break;
        }
        // The returned future finishes only after this new sample, so a caller waiting on it sees
        // readings taken after the step.
        memory_.refresh().then(this, [promise] { promise->finish(); });
    });
    return promise->future();
}

void MemoryRelief::dismissRun() {
    // A running run cannot be dismissed, as its remaining steps write their statuses into it.
    if (run_ && run_->isRunning()) return;
    if (dismissTimer_) dismissTimer_->invalidate();
    dismissTimer_.reset();
    if (!run_) return;
    run_.reset();
    emit changed();
}

// Builds a finished run with made-up statuses and carries out nothing. No dismissal timer is
// started, so it stays until it is dismissed or replaced.
void MemoryRelief::showSampleRun(const std::vector<ReliefStep>& steps, const MemorySnapshot& before) {
    Run run;
    run.before = before;
    // The first job is shown as stopped and sets this; every later job shows as needing force, so
    // both states appear when two jobs are given.
    bool stopped = false;
    for (const auto& step : steps) {
        Status status;
        if (std::holds_alternative<ReliefStep::UnloadModel>(step.action))
            status = {Kind::done, "Unloaded"};
        else if (std::holds_alternative<ReliefStep::StopJob>(step.action))
            status = stopped ? Status{Kind::needsForce} : Status{Kind::done, "Stopped"}, stopped = true;
        else if (std::holds_alternative<ReliefStep::QuitApp>(step.action))
            status = {Kind::failed, "Didn't quit. It may be asking you to save something."};
        else
            status = {Kind::done, "Relaunched"};
        run.items.push_back({step, status});
    }
    run.finished = now();
    run_ = std::move(run);
    emit changed();
}

// Unset reads as false, so the autopilot unloads nothing until it is switched on; the notice below
// works the same way.
bool MemoryRelief::autoUnloadIdleModels() const {
    return platform::UserDefaults::boolean(unloadIdleKey).value_or(false);
}
void MemoryRelief::setAutoUnloadIdleModels(bool on) {
    platform::UserDefaults::setBoolean(unloadIdleKey, on);
    emit changed();
}
bool MemoryRelief::notifyWhenSlow() const {
    return platform::UserDefaults::boolean(notifySlowKey).value_or(false);
}
void MemoryRelief::setNotifyWhenSlow(bool on) {
    platform::UserDefaults::setBoolean(notifySlowKey, on);
    emit changed();
}

void MemoryRelief::unloadIdleNext(std::shared_ptr<IdleUnload> unload) {
    // The number of statuses doubles as the index of the next step: with 2 steps and 1 status,
    // `steps[1]` runs next. When the counts match, each status lines up with its step for the
    // report below.
    if (unload->statuses.size() < unload->steps.size()) {
        execute(unload->steps[unload->statuses.size()], false).then(this, [this, unload](Status status) {
            unload->statuses.push_back(std::move(status));
            unloadIdleNext(unload);
        });
        return;
    }
    // Only what was really unloaded is reported; what failed is said apart.
    std::vector<std::string> unloaded, failed;
    int64_t gain = 0;
    for (size_t i = 0; i < unload->steps.size(); ++i)
        if (unload->statuses[i].kind == Kind::done) {
            unloaded.push_back(unload->steps[i].subject);
            gain += unload->steps[i].gain;
        } else {
            failed.push_back(unload->steps[i].subject);
        }
    if (!unloaded.empty()) {
        log("Memory was high, so Autopilot unloaded " + list(unloaded) + ", which sat idle (" +
            memoryText(gain) + ").");
        notify("Unloaded " + list(unloaded),
               "Memory was high and it sat idle, so Ostrilan gave its " + memoryText(gain) +
                   " back to your apps. It loads again the next time something uses it.");
    }
    if (!failed.empty()) log("Memory was high, but Autopilot couldn't unload " + list(failed) + ".");
}

// Time is taken from the sample's own date, so the waits below measure the span between samples
// and not how long their handling took.
void MemoryRelief::handle(const MemorySnapshot& snapshot) {
    const Date date = snapshot.date;
    // Holds the start of the current unbroken stretch: a single sample at normal pressure clears
    // it and the 30 s count starts over. The slow stretch below works the same way.
    if (snapshot.pressure != MemoryPressure::normal) {
        if (!highSince_) highSince_ = date;
    } else {
        highSince_.reset();
    }
    if (memory_.diagnosisLevel() == MemoryDiagnosis::Level::slowing) {
        if (!slowSince_) slowSince_ = date;
    } else {
        slowSince_.reset();
    }
    const bool unloadOn = autoUnloadIdleModels();
    const bool noticeOn = notifyWhenSlow();
    // This comes after the stretches are updated, so they are tracked with both switches off;
    // switching one on later counts the time already passed.
    if (!unloadOn && !noticeOn) return;
    // The autopilot stays out of the way while the user's own run is going.
    if (run_ && run_->isRunning()) return;

    // Needs 30 s of raised pressure and 60 s since the last try. `Date::min()` means never tried
    // and is tested first, because subtracting it from a current date would overflow the clock's
    // integer count.
    if (unloadOn && !ollama_.loaded().empty() && highSince_ && seconds(date, *highSince_) >= 30 &&
        (lastAutoUnload_ == Date::min() || seconds(date, lastAutoUnload_) >= 60)) {
        std::vector<ReliefStep> chosen;
        for (const auto& step : plan().steps)
            if (step.recommended && std::holds_alternative<ReliefStep::UnloadModel>(step.action))
                chosen.push_back(step);
        if (!chosen.empty()) {
            // Set only when there is something to unload, so an empty choice is looked at again
            // with the next sample. It is set before the outcome is known, so a failed unload also
            // waits 60 s.
            lastAutoUnload_ = date;
            auto unload = std::make_shared<IdleUnload>();
            unload->steps = std::move(chosen);
            unloadIdleNext(unload);
        }
    }

    // Needs 20 s of slowing, then stays quiet for 1800 s, half an hour, even if the slowdown ends
    // and returns in between.
    if (noticeOn && slowSince_ && seconds(date, *slowSince_) >= 20 &&
        (lastSlowNotice_ == Date::min() || seconds(date, lastSlowNotice_) >= 1800)) {
        lastSlowNotice_ = date;
        // The busier direction is quoted, not the sum: 5 in and 20 out gives 20.
        std::string rate = Mission::rate(std::max(memory_.swapInRate(), memory_.swapOutRate()));
        ReliefPlan current = plan();
        // Stays empty when the plan has no steps, so the notice then goes straight on to its
        // closing sentence.
        std::string stepSentence;
        if (!current.steps.empty())
            stepSentence = " " + current.steps.front().title + " would give back about " +
                           memoryText(current.steps.front().gain) + ".";
        log("Memory was slowing the computer down (" + rate + " to and from disk).");
        notify("Memory is slowing your computer down", "The system is moving " + rate +
                                                           " between memory and disk." + stepSentence +
                                                           " Open Ostrilan ▸ Memory to free some.");
    }
}

} // namespace ostrilan

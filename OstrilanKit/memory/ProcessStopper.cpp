/*
 * Ends programs and waits for them to go. stop() opens a handle on each listed process, signals
 * the handles and polls them; quitAndWait() works through the `Apps` functions, which appsOf()
 * fills from the platform's running apps. Both give up after a bounded wait and report what they
 * saw last. Processes are matched by pid plus start time throughout, so a reused pid counts as
 * ended.
 */
#include "memory/ProcessStopper.h"

#include "concurrency/MainClock.h"

#include <signal.h>

#include "platform/ProcessControl.h"

namespace ostrilan {

namespace {

// The pid is listed, not exited, and was started at `started` (not a later process given the pid).
bool runsAsStarted(const ProcFs& proc, int32_t pid, uint64_t started) {
    if (pid < 1) return false;
    auto stat = proc.stat(pid);
    // An exited process keeps its entry until its parent reaps it; without the state test it would
    // pass for running that long.
    return stat && stat->state != 'Z' && stat->state != 'X' && stat->started == started;
}

} // namespace

ProcessStopper::ProcessStopper(ProcFs proc, Sleep sleep, Apps apps, Clock clock)
    : proc_(std::move(proc)), sleep_(sleep ? std::move(sleep) : Sleep(MainClock::sleep)),
      apps_(std::move(apps)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

// The returned functions refer to `apps` by reference, so it must outlive them; `proc` is copied
// into them.
ProcessStopper::Apps ProcessStopper::appsOf(platform::RunningApps& apps, ProcFs proc) {
    Apps seam;
    seam.running = [&apps, proc] {
        std::vector<RunningApp> out;
        // An app that ended between the listing and this read has no stat and is left out.
        for (const auto& app : apps.list())
            if (auto stat = proc.stat(app.pid)) out.push_back({app.pid, stat->started, app.path});
        return out;
    };
    seam.terminate = [&apps](const RunningApp& app) {
        apps.quit({app.pid, std::nullopt, {}, app.bundlePath});
    };
    seam.isTerminated = [proc](const RunningApp& app) { return !runsAsStarted(proc, app.pid, app.started); };
    seam.open = [&apps](const std::string& bundle) -> std::optional<std::string> {
        if (apps.launch(bundle)) return std::nullopt;
        return "Ostrilan couldn't open the app again. Open it yourself from your apps.";
    };
    return seam;
}

bool ProcessStopper::isAlive(const Member& member) const {
    return runsAsStarted(proc_, member.pid, member.started);
}

ProcessStopper::StopOutcome ProcessStopper::stop(int32_t rootPid, const std::vector<Member>& members,
                                                 bool force) const {
    struct Held {
        Member member;
        platform::HeldProcess process;
    };
    // Every handle is opened before the first signal, so members that end along with the root are
    // still tracked.
    std::vector<Held> held;
    for (const auto& member : members) {
        if (member.pid < 1) continue;
        if (auto process = platform::HeldProcess::open(member.pid, member.started, proc_))
            held.push_back({member, std::move(*process)});
    }
    if (held.empty()) return StopOutcome::notRunning;

    const int signal = force ? SIGKILL : SIGTERM;
    // With root 40 and members 41, 40, 42, the first pass signals 40 and the second 41, then 42.
    for (bool rootPass : {true, false})
        for (const auto& h : held)
            if ((h.member.pid == rootPid) == rootPass) h.process.signal(signal);

    StopOutcome outcome = StopOutcome::stillRunning;
    // The sleep comes first, so even an immediate exit takes one interval to be reported.
    for (int poll = 0; poll < stopPolls; ++poll) {
        sleep_(stopPollInterval);
        bool anyAlive = false;
        for (const auto& h : held)
            if (!h.process.hasEnded()) {
                anyAlive = true;
                break;
            }
        if (!anyAlive) {
            outcome = StopOutcome::stopped;
            break;
        }
    }
    return outcome;
}

ProcessStopper::AppOutcome ProcessStopper::quitAndWait(const std::string& bundle, bool relaunch) const {
    std::vector<RunningApp> matching;
    if (apps_.running)
        for (auto& app : apps_.running())
            if (app.bundlePath == bundle) matching.push_back(std::move(app));
    if (matching.empty()) return {AppOutcome::Kind::notRunning};

    for (const auto& app : matching)
        if (apps_.terminate) apps_.terminate(app);

    // Without an isTerminated function nothing counts as ended, so the wait runs out and no app is
    // opened again.
    auto stillOpen = [&] {
        for (const auto& app : matching)
            if (!apps_.isTerminated || !apps_.isTerminated(app)) return true;
        return false;
    };
    const auto deadline = clock_() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(quitDeadline));
    while (clock_() < deadline && stillOpen())
        sleep_(quitPollInterval);
    // Asked once more because an app may have ended during the last sleep before the deadline.
    if (stillOpen()) return {AppOutcome::Kind::stillRunning};
    if (!relaunch) return {AppOutcome::Kind::done};
    if (!apps_.open) return {AppOutcome::Kind::failed, "Ostrilan can't open apps on this system."};
    if (auto error = apps_.open(bundle)) return {AppOutcome::Kind::failed, *error};
    return {AppOutcome::Kind::done};
}

} // namespace ostrilan

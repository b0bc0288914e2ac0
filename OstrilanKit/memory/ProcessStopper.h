#pragma once
// Ends programs for the relief steps: stops a developer job by signalling its processes, or asks
// an app to quit the way the user would (and opens it again when asked). Both wait until the
// programs are really gone or a deadline passes, and say which happened.
//
// A process is signalled only through a pidfd opened after its start time was checked, so a pid
// that now belongs to another process is never signalled. The waits go through `Sleep`
// (MainClock::sleep by default: on the main thread its event loop keeps running).
#include "platform/ProcFs.h"
#include "platform/RunningApps.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrilan {

class ProcessStopper {
  public:
    enum class StopOutcome {
        stopped,      // every signalled process is gone
        stillRunning, // at least one was alive when the deadline passed
        notRunning,   // none was alive when the call began; nothing was signalled
    };
    struct AppOutcome {
        enum class Kind { done, stillRunning, notRunning, failed } kind = Kind::done;
        std::string message{}; // for failed: why opening the app again failed
        bool operator==(const AppOutcome&) const = default;
    };

    // One process of a job: its pid and its start time (clock ticks since boot, only compared).
    struct Member {
        int32_t pid = 0;
        uint64_t started = 0;
        bool operator==(const Member&) const = default;
    };

    // One running app: its main process, known by pid and start time, and its path.
    struct RunningApp {
        int32_t pid = 0;
        uint64_t started = 0;
        std::string bundlePath;
    };
    // The running-apps interface: listing, the ordinary quit request, whether it has ended, and
    // opening the app at a path without bringing it to the front (an error text on failure).
    struct Apps {
        std::function<std::vector<RunningApp>()> running;
        std::function<void(const RunningApp&)> terminate;
        std::function<bool(const RunningApp&)> isTerminated;
        std::function<std::optional<std::string>(const std::string& bundle)> open;
    };

    // The seam over the platform's running-apps interface: an app has ended when its main process
    // (pid and start time) is gone.
    static Apps appsOf(platform::RunningApps& apps, ProcFs proc = ProcFs());

    using Sleep = std::function<void(double seconds)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr double stopPollInterval = 0.2;
    static constexpr int stopPolls = 25; // about five seconds
    static constexpr double quitDeadline = 20.0;
    static constexpr double quitPollInterval = 0.25;

    // Without `apps`, no app is running (every quit answers not running).
    explicit ProcessStopper(ProcFs proc = ProcFs(), Sleep sleep = {}, Apps apps = {}, Clock clock = {});

    // SIGTERM (SIGKILL with `force`) to every member still alive, the root pid first, once; then
    // up to 25 polls 0.2 s apart.
    StopOutcome stop(int32_t rootPid, const std::vector<Member>& members, bool force) const;

    // Quits every running app whose bundle path equals `bundle` exactly and waits up to 20 s; an
    // app that keeps running is not forced and not opened again.
    AppOutcome quitAndWait(const std::string& bundle, bool relaunch) const;

    // Alive: the pid is listed, not exited, and was started at `started`.
    bool isAlive(const Member& member) const;

  private:
    ProcFs proc_;
    Sleep sleep_;
    Apps apps_;
    Clock clock_;
};

} // namespace ostrilan

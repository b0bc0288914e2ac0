/*
 * Starts programs and holds on to running ones so that signals reach the right process. Both start
 * functions build their argument and environment lists with one helper and pass them to
 * Spawn::start; one then waits for the child itself, the other leaves that to a background thread.
 * A held process is a pidfd, checked once against the expected start time, and later signals and
 * end checks go through it.
 */
#include "platform/ProcessControl.h"

#include "platform/Spawn.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <expected>
#include <system_error>
#include <thread>

namespace ostrilan::platform {

namespace {

// The argument and environment lists as posix_spawn takes them; they point into the texts kept here.
struct SpawnLists {
    SpawnLists(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment) {
        argumentTexts.push_back(program);
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        // Pointers are taken only once the list is complete: a later push_back could move the
        // strings and leave argv dangling. Likewise, a copy of this struct would still point into
        // the original's texts.
        for (auto& text : argumentTexts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        for (const auto& [name, value] : environment)
            environmentTexts.push_back(name + "=" + value);
        for (auto& text : environmentTexts)
            envp.push_back(text.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> argumentTexts, environmentTexts;
    std::vector<char*> argv, envp;
};

} // namespace

std::expected<int, std::string> runSharingOutput(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 const std::map<std::string, std::string>& environment) {
    SpawnLists lists(program, arguments, environment);
    // The child starts with every signal at its default and none blocked, whatever this process ignores.
    pid_t pid = -1;
    if (const int error = Spawn::start(pid, program, lists.argv.data(), lists.envp.data(), Spawn::Plan{}))
        return std::unexpected(std::strerror(error));
    int status = 0;
    // A signal handler can interrupt the wait while the child still runs, so EINTR waits again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool launchDetached(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment) {
    SpawnLists lists(program, arguments, environment);
    auto& argv = lists.argv;
    auto& envp = lists.envp;

    Spawn::Plan plan;
    plan.output = Spawn::nullDevice;
    plan.error = Spawn::nullDevice;
    plan.ownGroup = true;
    pid_t pid = -1;
    const bool started = Spawn::start(pid, program, argv.data(), envp.data(), plan) == 0;
    if (!started) return false;
    try {
        // The pid is captured by value because this function returns while the thread may still be
        // waiting.
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: it stays a zombie once it ends, which is harmless.
    }
    return true;
}

std::optional<HeldProcess> HeldProcess::open(int32_t pid, uint64_t started, const ProcFs& proc) {
    int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd < 0) return std::nullopt;
    // From here on the destructor closes the descriptor on an early return.
    HeldProcess held(pidfd);
    // Checked after the pidfd exists: a process that started since is not the one asked for.
    auto stat = proc.stat(pid);
    // A zombie still shows its matching start time, so the end check is needed too. If 9000 is
    // asked for and the pid now belongs to a process started at 12000, the comparison rejects it.
    if (!stat || stat->started != started || held.hasEnded()) return std::nullopt;
    return held;
}

HeldProcess::~HeldProcess() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool HeldProcess::terminate() const {
    return signal(SIGTERM);
}

bool HeldProcess::signal(int signal) const {
    return ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
}

// A pidfd turns readable when its process ends; the zero timeout makes poll answer at once.
bool HeldProcess::hasEnded() const {
    pollfd entry{pidfd_, POLLIN, 0};
    int r;
    do
        r = ::poll(&entry, 1, 0);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

} // namespace ostrilan::platform

#include "platform/Spawn.h"

#include "platform/OpenFileLimit.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrilan::platform::Spawn {

namespace {

// Everything the child needs, prepared before it starts: between the clone and the exec it shares
// this program's memory and may only make system calls.
struct Child {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const Plan* plan = nullptr;
    sigset_t mask{};
    std::optional<rlimit> openFiles;
    int error = 0; // written by the child when it cannot run the program
};

// Makes `target` what `source` says; false with errno set.
bool place(int target, int source) {
    if (source == inherited) return true;
    if (source == nullDevice) {
        const int fd = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (fd < 0) return false;
        if (fd == target) return true;
        const bool moved = ::dup2(fd, target) >= 0;
        ::close(fd);
        return moved;
    }
    // dup2 onto itself would keep close-on-exec.
    if (source == target) return ::fcntl(target, F_SETFD, 0) == 0;
    return ::dup2(source, target) >= 0;
}

int run(void* argument) {
    Child& child = *static_cast<Child*>(argument);
    const Plan& plan = *child.plan;
    // No handler of this program may run in the child: the ones set go back to the default (and
    // every one, for default signals) before any signal is let through.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) != 0) continue; // the C library's own
        const bool handled = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
        if (!handled && !(plan.defaultSignals && action.sa_handler == SIG_IGN)) continue;
        struct sigaction reset {};
        reset.sa_handler = SIG_DFL;
        ::sigaction(signal, &reset, nullptr);
    }
    bool ready = (!plan.ownSession || ::setsid() >= 0) &&
                 (!plan.ownGroup || plan.ownSession || ::setpgid(0, 0) == 0) &&
                 (!plan.directory || ::chdir(plan.directory->c_str()) == 0) &&
                 place(STDIN_FILENO, plan.input) && place(STDOUT_FILENO, plan.output) &&
                 place(STDERR_FILENO, plan.error) &&
                 (plan.passed < 0 || ::fcntl(plan.passed, F_SETFD, 0) == 0);
    if (ready) {
        if (child.openFiles) ::setrlimit(RLIMIT_NOFILE, &*child.openFiles);
        ::sigprocmask(SIG_SETMASK, &child.mask, nullptr);
        ::execve(child.path, child.argv, child.envp);
    }
    child.error = errno != 0 ? errno : EINVAL;
    ::_exit(127);
}

} // namespace

int start(pid_t& pid, const std::string& path, char* const argv[], char* const envp[], const Plan& plan) {
    Child child;
    child.path = path.c_str();
    child.argv = argv;
    child.envp = envp;
    child.plan = &plan;
    child.openFiles = plan.openFiles ? plan.openFiles : OpenFileLimit::forChildren();
    // The child's own stack; it runs while this thread waits, so this thread's is left alone.
    constexpr size_t stackSize = size_t(256) << 10;
    void* stack =
        ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return errno;
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    if (plan.defaultSignals)
        sigemptyset(&child.mask);
    else
        child.mask = before;
    // Like posix_spawn: the memory is shared and this thread resumes once the program runs or the
    // child has ended.
    const pid_t started =
        ::clone(run, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::munmap(stack, stackSize);
    if (started < 0) return cloneError;
    if (child.error != 0) {
        while (::waitpid(started, nullptr, 0) < 0 && errno == EINTR) {
        }
        return child.error;
    }
    pid = started;
    return 0;
}

} // namespace ostrilan::platform::Spawn

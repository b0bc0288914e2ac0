#include "platform/RunningApps.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

extern char** environ;

namespace ostrilan::platform {

namespace {

// The executable of a live process, or empty.
std::string executableOf(int32_t pid) {
    char buffer[PATH_MAX];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string();
}

class SystemRunningApps : public RunningApps {
  public:
    // Which processes belong to which app is the app index's knowledge; until it offers it here
    // no process counts as an app.
    std::vector<App> list() const override { return {}; }

    bool quit(const App& app) override {
        if (app.pid <= 0) return false;
        int fd = int(::syscall(SYS_pidfd_open, app.pid, 0));
        if (fd < 0) return false;
        // The pidfd pins the process; check it is still the app before signalling it.
        std::string executable = executableOf(app.pid);
        bool same = !app.path.empty() && (executable == app.path || executable.starts_with(app.path + "/"));
        bool sent = same && ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
        ::close(fd);
        return sent;
    }

    bool launch(const std::string& path) override {
        struct stat info {};
        if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) return false;
        // The app runs on its own; a waiter reaps it when it ends, so it never lingers as a zombie.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return true;
    }
};

} // namespace

RunningApps& RunningApps::system() {
    static SystemRunningApps apps;
    return apps;
}

} // namespace ostrilan::platform

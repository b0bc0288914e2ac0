#include "platform/Shell.h"

#include "foundation/Text.h"
#include "platform/Paths.h"
#include "platform/Spawn.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ostrilan::Shell {

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>; // nothing: no limit

constexpr size_t chunkSize = 65'536;
constexpr auto grace = std::chrono::seconds(2);

std::string describe(int error) {
    char text[256];
    return ::strerror_r(error, text, sizeof text);
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// One output stream of one run. Shared by the run and its reader, so that a reader that outlives
// the run (a background program still holds the pipe) keeps its buffer.
struct Buffer {
    std::mutex lock;
    std::condition_variable finished;
    std::string data;
    bool dropped = false;
    bool done = false; // the reader reached the end and closed its descriptor

    void append(const char* bytes, size_t count) {
        std::lock_guard guard(lock);
        size_t remaining = outputCap - data.size();
        if (count > remaining) dropped = true;
        data.append(bytes, std::min(count, remaining));
    }

    // Waits for the reader until `deadline` (no limit when absent).
    void awaitEnd(Deadline deadline) {
        std::unique_lock guard(lock);
        if (deadline)
            finished.wait_until(guard, *deadline, [this] { return done; });
        else
            finished.wait(guard, [this] { return done; });
    }

    std::pair<std::string, bool> snapshot() {
        std::string bytes;
        bool cut;
        {
            std::lock_guard guard(lock);
            if (done)
                bytes = std::move(data); // the reader is gone: nothing else touches it
            else
                bytes = data;
            cut = dropped;
        }
        return {Text::validUtf8(std::move(bytes)), cut};
    }
};

// Reads one pipe to its end; owns the descriptor and closes it there.
void drain(int descriptor, std::shared_ptr<Buffer> buffer) {
    std::vector<char> chunk(chunkSize, 0);
    for (;;) {
        ssize_t count = ::read(descriptor, chunk.data(), chunk.size());
        if (count > 0)
            buffer->append(chunk.data(), size_t(count));
        else if (count < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(descriptor);
    {
        std::lock_guard guard(buffer->lock);
        buffer->done = true;
    }
    buffer->finished.notify_all();
}

int pidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// A started tool. Until it is reaped its pid cannot be reused, and signals go through the pidfd
// when the kernel gives one.
struct Child {
    pid_t pid = -1;
    int pidfd = -1;

    bool endedNow() {
        siginfo_t info{};
        int r;
        do
            r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        while (r < 0 && errno == EINTR);
        return r < 0 || info.si_pid != 0;
    }

    // True once the tool has ended (it is not reaped here).
    bool awaitEnd(Deadline deadline) {
        for (;;) {
            int wait = -1;
            if (deadline) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                wait = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
            }
            if (pidfd >= 0) {
                pollfd entry{pidfd, POLLIN, 0};
                int r = ::poll(&entry, 1, wait);
                if (r > 0) return true;
                if (r < 0 && errno != EINTR) {
                    ::close(pidfd); // unusable: fall back to polling the pid
                    pidfd = -1;
                    continue;
                }
                if (r == 0 && wait == 0) return false;
            } else {
                if (endedNow()) return true;
                if (wait == 0) return false;
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(wait < 0 ? 10 : std::clamp(wait, 1, 10)));
            }
        }
    }

    void signal(int number) {
        // The group, so that programs the tool started hear it too. The tool itself once more only
        // when it was not in the group then: a second signal can run its handler twice.
        const bool wasInGroup = ::getpgid(pid) == pid;
        if (::killpg(pid, number) == 0 && wasInGroup && ::getpgid(pid) == pid) return;
        if (pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0);
        else
            ::kill(pid, number);
    }

    // The exit code, or the signal number when the tool ended on a signal.
    int32_t reap() {
        siginfo_t info{};
        int r;
        do
            r = ::waitid(P_PID, id_t(pid), &info, WEXITED);
        while (r < 0 && errno == EINTR);
        release();
        // ECHILD only when something else reaped it (SIGCHLD ignored): the status is lost.
        return r == 0 ? info.si_status : -1;
    }

    // For a tool that even SIGKILL did not end in time: reap it in the background.
    void reapLater() {
        try {
            std::thread([child = *this]() mutable { child.reap(); }).detach();
            pidfd = -1;
        } catch (const std::system_error&) {
            release(); // no thread to spare: it stays a zombie
        }
    }

    void release() {
        if (pidfd >= 0) ::close(pidfd);
        pidfd = -1;
    }
};

// Stops a tool that outlived its time-out: SIGTERM, then SIGKILL only when that was not enough.
void stop(Child& child) {
    if (child.endedNow()) return;
    child.signal(SIGTERM);
    if (child.awaitEnd(Clock::now() + grace)) return;
    if (!child.endedNow()) child.signal(SIGKILL);
    child.awaitEnd(Clock::now() + grace);
}

Deadline deadlineAfter(double timeout) {
    auto now = Clock::now();
    if (!(timeout > 0)) return now; // zero, negative or NaN
    if (timeout > 1e9) return std::nullopt;
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
}

std::string timeoutMessage(double timeout) {
    long long seconds = std::isfinite(timeout) ? static_cast<long long>(std::clamp(timeout, -9e18, 9e18)) : 0;
    return "Timed out after " + std::to_string(seconds) + " seconds";
}

Result launchFailure(const std::string& description) {
    return Result{126, {}, description, false};
}

struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        closeWrite();
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

Result runResolved(const std::string& executable, const std::vector<std::string>& arguments, double timeout,
                   const Environment& extraEnvironment, const std::optional<std::string>& currentDirectory) {
    Environment environmentMap = environment();
    for (const auto& [name, value] : extraEnvironment)
        environmentMap[name] = value;
    std::vector<std::string> environmentLines;
    environmentLines.reserve(environmentMap.size());
    for (const auto& [name, value] : environmentMap)
        environmentLines.push_back(name + "=" + value);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environmentLines.size() + 1);
    for (auto& line : environmentLines)
        envp.push_back(line.data());
    envp.push_back(nullptr);

    Pipe out, err;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return launchFailure(describe(errno));
    out.read = fds[0], out.write = fds[1];
    if (::pipe2(fds, O_CLOEXEC) != 0) return launchFailure(describe(errno));
    err.read = fds[0], err.write = fds[1];

    // A group of its own, so that stopping the tool reaches what it started; default signal
    // handling and an empty mask whatever the calling thread has.
    platform::Spawn::Plan plan;
    plan.output = out.write;
    plan.error = err.write;
    plan.directory = currentDirectory;
    plan.ownGroup = true;

    // Both readers run before the launch; each takes over its read end.
    auto outBuffer = std::make_shared<Buffer>();
    auto errBuffer = std::make_shared<Buffer>();
    try {
        std::thread(drain, out.read, outBuffer).detach();
        out.read = -1;
        std::thread(drain, err.read, errBuffer).detach();
        err.read = -1;
    } catch (const std::system_error& e) {
        out.closeWrite();
        err.closeWrite();
        if (out.read < 0) outBuffer->awaitEnd(std::nullopt);
        return launchFailure(describe(e.code().value()));
    }

    Child child;
    int spawned = platform::Spawn::start(child.pid, executable, argv.data(), envp.data(), plan);
    // The tool has its copies now; ours would keep the readers from ever seeing the end.
    out.closeWrite();
    err.closeWrite();
    if (spawned != 0) {
        outBuffer->awaitEnd(std::nullopt);
        errBuffer->awaitEnd(std::nullopt);
        return launchFailure(describe(spawned));
    }
    // Unreaped, the child keeps its pid, so opening the pidfd after the spawn is safe.
    child.pidfd = pidfdOpen(child.pid);

    bool timedOut = !child.awaitEnd(deadlineAfter(timeout));
    int32_t status = 0;
    if (timedOut) {
        stop(child);
        if (child.endedNow())
            child.reap();
        else
            child.reapLater();
    } else {
        status = child.reap();
    }

    auto readersDeadline = Clock::now() + grace;
    outBuffer->awaitEnd(readersDeadline);
    errBuffer->awaitEnd(readersDeadline);
    auto [stdoutText, truncated] = outBuffer->snapshot();
    if (timedOut) return Result{124, std::move(stdoutText), timeoutMessage(timeout), truncated};
    return Result{status, std::move(stdoutText), errBuffer->snapshot().first, truncated};
}

bool isPassedLocaleValue(std::string_view value) {
    return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '-' || c == '@' || c == ':';
    });
}

} // namespace

namespace {
// A C-style literal, so that a line break in a tool's output shows as \n in a test's log.
std::string cLiteral(std::string_view text) {
    std::string literal = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += char(c);
        } else if (c == '\n') {
            literal += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            static constexpr char digits[] = "0123456789abcdef";
            literal += "\\x";
            literal += digits[c >> 4];
            literal += digits[c & 15];
        } else {
            literal += char(c);
        }
    }
    return literal + '"';
}
} // namespace

void PrintTo(const Result& result, std::ostream* out) {
    *out << "{status " << result.status << ", stdout " << cLiteral(result.stdoutText) << ", stderr "
         << cLiteral(result.stderrText) << (result.truncated ? ", truncated}" : "}");
}

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << "Failure " << cLiteral(failure.message);
}

const std::vector<std::string>& searchPath() {
    // Never destroyed, so a detached worker still running at exit never reads a dead list.
    static const std::vector<std::string>* const folders = [] {
        static constexpr const char* entries[] = {
            "/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin",
            "/sbin", "~/.cargo/bin", "~/.bun/bin", "~/Library/pnpm", "~/.local/bin", "/usr/local/go/bin",
            "~/go/bin", "/Applications/Docker.app/Contents/Resources/bin",
            "/Applications/Ollama.app/Contents/Resources",
            // Where Linux users install the same tools: after the system's folders, never shadowing them.
            "~/.pyenv/bin", "/home/linuxbrew/.linuxbrew/bin", "~/.linuxbrew/bin", "/snap/bin",
            "~/.nix-profile/bin"};
        auto* list = new std::vector<std::string>;
        for (const char* entry : entries)
            list->push_back(Paths::expand(entry));
        return list;
    }();
    return *folders;
}

std::optional<std::string> which(const std::string& tool) {
    if (tool.starts_with("/")) {
        if (isExecutableFile(tool)) return tool;
        return std::nullopt;
    }
    if (tool.empty() || tool.find('/') != std::string::npos) return std::nullopt;
    for (const auto& folder : searchPath()) {
        std::string candidate = folder + "/" + tool;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

Environment environment() {
    Environment result;
    std::string path;
    for (const auto& folder : searchPath()) {
        if (!path.empty()) path += ':';
        path += folder;
    }
    result["PATH"] = path;
    result["HOME"] = Paths::home();
    result["HOMEBREW_NO_AUTO_UPDATE"] = "1";
    result["HOMEBREW_NO_ENV_HINTS"] = "1";

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> storage(size > 0 ? size_t(size) : 16'384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, storage.data(), storage.size(), &found) == 0 && found) {
        std::string login = found->pw_name ? found->pw_name : "";
        result["USER"] = login;
        result["LOGNAME"] = login;
        result["SHELL"] = found->pw_shell ? found->pw_shell : "";
    }

    if (auto temporary = platform::perUserTemporaryDirectory()) result["TMPDIR"] = *temporary;

    for (char** variable = environ; variable && *variable; ++variable) {
        std::string_view line(*variable);
        auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        auto name = line.substr(0, equals);
        auto value = line.substr(equals + 1);
        bool wanted = name == "LANG" || name.starts_with("LC_") || name == "__CF_USER_TEXT_ENCODING";
        if (wanted && isPassedLocaleValue(value)) result[std::string(name)] = std::string(value);
    }
    return result;
}

Result run(const std::string& tool, const std::vector<std::string>& arguments, double timeout,
           const Environment& extraEnvironment, const std::optional<std::string>& currentDirectory) {
    auto executable = which(tool);
    if (!executable) return Result{127, {}, tool + ": not found", false};
    try {
        return runResolved(*executable, arguments, timeout, extraEnvironment, currentDirectory);
    } catch (const std::exception& e) {
        // Only memory exhaustion gets here, and only before the launch or after the reaping.
        return launchFailure(e.what());
    }
}

std::unique_ptr<Companion> startCompanion(const std::string& tool, const std::vector<std::string>& arguments,
                                          int passedFd) {
    auto executable = which(tool);
    if (!executable) return nullptr;
    std::vector<std::string> environmentLines;
    for (const auto& [name, value] : environment())
        environmentLines.push_back(name + "=" + value);
    std::vector<char*> argv{const_cast<char*>(executable->c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& line : environmentLines)
        envp.push_back(line.data());
    envp.push_back(nullptr);

    platform::Spawn::Plan plan;
    plan.output = platform::Spawn::nullDevice;
    plan.error = platform::Spawn::nullDevice;
    plan.passed = passedFd;
    pid_t pid = -1;
    if (platform::Spawn::start(pid, *executable, argv.data(), envp.data(), plan) != 0) return nullptr;
    return std::unique_ptr<Companion>(new Companion(pid, pidfdOpen(pid)));
}

Companion::~Companion() {
    Child child{pid_, pidfd_};
    stop(child);
    if (child.endedNow())
        child.reap();
    else
        child.reapLater();
}

std::future<Result> runAsync(const std::string& tool, const std::vector<std::string>& arguments,
                             double timeout, const Environment& extraEnvironment) {
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    // A detached worker rather than std::async: dropping the future must not block the caller.
    try {
        std::thread([promise, tool, arguments, timeout, extraEnvironment] {
            promise->set_value(run(tool, arguments, timeout, extraEnvironment));
        }).detach();
    } catch (const std::system_error&) {
        promise->set_value(run(tool, arguments, timeout, extraEnvironment));
    }
    return future;
}

} // namespace ostrilan::Shell

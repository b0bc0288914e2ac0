/*
 * Starts a program without a shell, collects its output and returns its status, with a time limit.
 * run() spawns the tool in a process group of its own, reads the pipe until it ends, then waits
 * for the exit under the same deadline. If the time runs out, the group is signalled and the tool
 * reaped. A pidfd, where the kernel offers one, is used to wait for the tool and signal it. The
 * kept output is made valid UTF-8 and trimmed last.
 */
#include "SystemTool.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrilan::SystemTool {

namespace {

using Clock = std::chrono::steady_clock;

std::string describe(int error) {
    char text[256];
    return ::strerror_r(error, text, sizeof text);
}

int pidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// Signals the process the descriptor refers to, whatever has become of its pid number.
int pidfdSignal(int pidfd, int signal) {
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

int remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative time-out as endless. The cap keeps the
    // milliseconds within an int.
    return left <= 0 ? 0 : int(std::min<long long>(left, 1'000'000'000));
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    // Text of white space alone ends here; substr would throw on a start of npos. Otherwise "
    // ok\n" has first 2 and last 3, which gives "ok".
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Ends the tool and its process group, then reaps it; the pidfd keeps a reused pid safe.
void stop(pid_t pid, int pidfd) {
    ::kill(-pid, SIGTERM);
    // Reaches the tool itself even if it has left the group signalled just before.
    pidfdSignal(pidfd, SIGTERM);
    pollfd entry{pidfd, POLLIN, 0};
    // The pidfd becomes readable when the tool exits. After two seconds without that, or if poll
    // fails, SIGKILL follows.
    if (::poll(&entry, 1, 2000) <= 0) {
        ::kill(-pid, SIGKILL);
        pidfdSignal(pidfd, SIGKILL);
    }
    siginfo_t info{};
    while (::waitid(P_PIDFD, id_t(pidfd), &info, WEXITED) != 0 && errno == EINTR) {
    }
}

} // namespace

std::string validUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        size_t needed = 0;
        // The range allowed for the first byte after the lead. It is narrowed for E0 and F0 to
        // shut out overlong forms, for ED surrogates and for F4 values above U+10FFFF; later bytes
        // get the full range again.
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            out += char(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        size_t j = i + 1;
        size_t got = 0;
        for (; got < needed && j < bytes.size(); ++got, ++j) {
            auto next = static_cast<unsigned char>(bytes[j]);
            if (next < low || next > high) break;
            low = 0x80;
            high = 0xBF;
        }
        if (got == needed) {
            out.append(bytes, i, j - i);
        } else {
            out += "\xEF\xBF\xBD";
        }
        // The byte that broke a sequence is read again as a new lead: E2 82 41 gives one U+FFFD
        // and then "A". Since j is at least i + 1, the loop always advances.
        i = j;
    }
    return out;
}

Result run(const std::string& executable, const std::vector<std::string>& arguments, double timeout) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {126, "The program " + executable + " couldn't be started: " + describe(errno) + "."};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored and blocked signals would otherwise pass to the tool through exec, and it might not
    // react to SIGTERM. Group 0 makes the tool's pid its group's id, which the kill(-pid) calls
    // need.
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
    char* envp[] = {path, nullptr};

    pid_t pid = 0;
    int spawnError = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp);
    // Not needed anymore, whether or not the spawn worked. The write end is closed next, since
    // read would never see the end of the output while this process held it open.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawnError != 0) {
        ::close(pipeFds[0]);
        return {126, "The program " + executable + " couldn't be started: " + describe(spawnError) + "."};
    }
    // The child is ours and not yet reaped, so its pid cannot name another process here.
    int pidfd = pidfdOpen(pid);

    // A time-out that is NaN, infinite, zero or negative becomes 0, and the longest is a day.
    double seconds = std::isfinite(timeout) && timeout > 0 ? std::min(timeout, 86400.0) : 0.0;
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::string output;
    bool timedOut = false;
    char buffer[16384];
    while (true) {
        pollfd entry{pipeFds[0], POLLIN, 0};
        int ready = ::poll(&entry, 1, remaining(deadline));
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            // A poll that fails for another reason is treated like a time-out, so the tool is
            // stopped and not left running.
            timedOut = true;
            break;
        }
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            // With 60000 bytes kept and 16384 read, 5536 more fit. After that the room is 0, but
            // reading goes on so the tool doesn't block on a full pipe.
            size_t room = outputLimit - std::min(output.size(), outputLimit);
            output.append(buffer, std::min(size_t(n), room));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    ::close(pipeFds[0]);

    if (!timedOut && pidfd >= 0) {
        // The output has ended; the tool may still be finishing.
        pollfd entry{pidfd, POLLIN, 0};
        while (true) {
            int ready = ::poll(&entry, 1, remaining(deadline));
            if (ready > 0) break;
            if (ready == 0 || errno != EINTR) {
                timedOut = true;
                break;
            }
        }
    }
    if (timedOut) {
        if (pidfd >= 0) {
            stop(pid, pidfd);
            ::close(pidfd);
        } else {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // Output gathered so far is dropped; the message takes its place.
        return {124, "Timed out after " + std::to_string((long long)std::llround(seconds)) + " seconds."};
    }

    int status = 0;
    siginfo_t info{};
    int waited = -1;
    do {
        waited = pidfd >= 0 ? ::waitid(P_PIDFD, id_t(pidfd), &info, WEXITED)
                            : ::waitid(P_PID, id_t(pid), &info, WEXITED);
    } while (waited != 0 && errno == EINTR);
    if (pidfd >= 0) ::close(pidfd);
    if (waited == 0) status = info.si_status; // the exit status, or the signal that ended it
    // The limit can cut a character in two; validUtf8 turns the remainder into U+FFFD.
    return {status, trimmed(validUtf8(output))};
}

} // namespace ostrilan::SystemTool

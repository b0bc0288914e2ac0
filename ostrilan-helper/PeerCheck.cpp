#include "PeerCheck.h"

#include "OstrilanPrivileged/Descriptor.h"
#include "OstrilanPrivileged/MappedCode.h"
#include "UserAccount.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "OstrilanPrivileged/TrustedProgram.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace ostrilan::PeerCheck {

namespace {

std::optional<std::string> readSmallFile(const std::string& path, size_t limit) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char buffer[8192];
    while (text.size() <= limit) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, size_t(n));
    }
    return std::nullopt;
}

// The value of a "Name:\tvalue" line of a /proc status-like file.
std::optional<std::string> field(const std::string& text, const std::string& name) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.starts_with(name + ":")) {
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// The start time (clock ticks since boot) from /proc/<pid>/stat; the name in parentheses may hold
// anything, so the fields are counted from its last ")".
std::optional<unsigned long long> startTime(pid_t pid) {
    auto text = readSmallFile("/proc/" + std::to_string(pid) + "/stat", 1 << 16);
    if (!text) return std::nullopt;
    auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string rest = text->substr(close + 2);
    // Fields after the name start at field 3 (state); the start time is field 22.
    size_t at = 0;
    for (int fieldNumber = 3; fieldNumber < 22; ++fieldNumber) {
        at = rest.find(' ', at);
        if (at == std::string::npos) return std::nullopt;
        ++at;
    }
    try {
        return std::stoull(rest.substr(at, rest.find(' ', at) - at));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool stillRunning(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

std::optional<std::string> folderProblem(const std::string& path) {
    std::string folder = path.substr(0, path.rfind('/'));
    if (folder.empty()) folder = "/";
    while (true) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return "its folder " + folder + " isn't a plain folder";
        if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)))
            return "its folder " + folder + " can be changed by others";
        if (folder == "/") return std::nullopt;
        folder = folder.substr(0, folder.rfind('/'));
        if (folder.empty()) folder = "/";
    }
}

// Whether the pidfd still stands for the process numbered `pid`.
bool pidfdNames(int pidfd, pid_t pid) {
    auto info = readSmallFile("/proc/self/fdinfo/" + std::to_string(pidfd), 1 << 16);
    auto pidField = info ? field(*info, "Pid") : std::nullopt;
    return pidField && *pidField == std::to_string(pid);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The sentence for a client whose code the check refused. Reinstalling can't mend what Ostrilan
// runs besides its own files, so each names what to keep out of it instead.
std::string codeSentence(const MappedCode::Problem& problem) {
    using Kind = MappedCode::Problem::Kind;
    switch (problem.kind) {
    case Kind::withoutFile:
        return codeInMemory;
    case Kind::notRootsAlone:
        return "Ostrilan's helper won't answer Ostrilan while it runs code from " + problem.file +
               ", which others than root can change. Keep that library out of Ostrilan (a desktop theme, "
               "input method or add-on, or the session's LD_PRELOAD, loads it) and open Ostrilan again.";
    case Kind::changed:
        return "Ostrilan's helper won't answer Ostrilan while it runs code from " + problem.file +
               " that was changed in memory after it was loaded. Keep what changes it out of Ostrilan (a "
               "debugger, or a desktop add-on that patches code) and open Ostrilan again.";
    case Kind::unexamined:
        if (problem.file.empty()) return codeUnexamined;
        return "Ostrilan's helper won't answer Ostrilan while it runs code from " + problem.file +
               ", which the helper can't look at. Keep that library out of Ostrilan and open Ostrilan "
               "again.";
    }
    return codeUnexamined;
}

// What makes the process `pid` (held by `pidfd`) other than the trusted program running
// unaltered, or nothing.
std::optional<Problem> inspect(pid_t pid, int pidfd, const std::string& trustedPath) {
    auto found = [](std::string why) { return Problem{std::move(why), notTrusted}; };
    std::string proc = "/proc/" + std::to_string(pid);
    char link[PATH_MAX + 1];
    ssize_t linkLength = ::readlink((proc + "/exe").c_str(), link, PATH_MAX);
    struct stat image {};
    bool imageKnown = linkLength > 0 && ::stat((proc + "/exe").c_str(), &image) == 0;
    std::string executable = linkLength > 0 ? std::string(link, size_t(linkLength)) : std::string();
    auto status = readSmallFile(proc + "/status", 1 << 16);
    // The maps with each mapping's counters: code a process changed after mapping it shows there.
    auto smaps = readSmallFile(proc + "/smaps", 1 << 24);
    struct stat namespaceOfPeer {
    }, ownNamespace{};
    bool namespacesKnown = ::stat((proc + "/ns/user").c_str(), &namespaceOfPeer) == 0 &&
                           ::stat("/proc/self/ns/user", &ownNamespace) == 0;
    // Everything above was read from the process the pidfd holds only if it is still there now.
    if (!stillRunning(pidfd) || !imageKnown || !status) return found("the process is gone");

    if (executable != trustedPath)
        return found("its program " + executable + " isn't the trusted " + trustedPath);
    if (auto problem = TrustedProgram::problem(trustedPath))
        return found("the trusted program can't be trusted: " + *problem);
    struct stat trusted {};
    if (::stat(trustedPath.c_str(), &trusted) != 0 || !sameFile(trusted, image))
        return found("it runs another file than the one at " + trustedPath);
    // A process in a user namespace of its own can point its program link anywhere.
    if (!namespacesKnown || !sameFile(namespaceOfPeer, ownNamespace))
        return found("it runs in another user namespace");
    if (auto tracer = field(*status, "TracerPid"); !tracer || *tracer != "0")
        return found("it is being traced");
    // A library the session preloads (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT) is judged by its
    // mapping, as every other library is: the variables say nothing of what the loader mapped.
    if (!smaps) return Problem{"its code can't be examined", codeUnexamined};
    if (auto problem = MappedCode::examine(proc, *smaps))
        return Problem{problem->why, codeSentence(*problem)};
    return std::nullopt;
}

Verdict refused(pid_t pid, uid_t uid, const char* sentence, std::string why) {
    Verdict verdict;
    verdict.pid = pid;
    verdict.uid = uid;
    verdict.sentence = sentence;
    verdict.why = std::move(why);
    return verdict;
}

} // namespace

unsigned long long bootTicks() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) ticks = 100;
    return (unsigned long long)now.tv_sec * (unsigned long long)ticks +
           (unsigned long long)now.tv_nsec * (unsigned long long)ticks / 1'000'000'000ULL;
}

std::optional<std::string> trustedClient(const std::string& trustFile, std::string& why) {
    Descriptor fd(::open(trustFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        why = "there is no trust file " + trustFile;
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "the trust file " + trustFile + " isn't a regular file";
        return std::nullopt;
    }
    if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH))) {
        why = "the trust file " + trustFile + " can be changed by others";
        return std::nullopt;
    }
    if (auto problem = folderProblem(trustFile)) {
        why = "the trust file's " + *problem;
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0 && text.size() < 8192)
        text.append(buffer, size_t(n));
    auto path = TrustedProgram::pathFromTrustText(text);
    if (!path) {
        why = "the trust file " + trustFile + " doesn't name a program by its absolute path";
        return std::nullopt;
    }
    return path;
}

bool isAdministrator(uid_t uid) {
    if (uid == 0) return true;
    auto account = UserAccount::lookup(uid);
    if (!account || account->name.empty()) return false;
    std::vector<gid_t> groups(64);
    int count = int(groups.size());
    while (::getgrouplist(account->name.c_str(), account->gid, groups.data(), &count) < 0) {
        if (count <= int(groups.size()) || count > 65536) return false;
        groups.resize(size_t(count));
    }
    groups.resize(size_t(count));
    for (const char* name : {"sudo", "wheel", "admin"}) {
        group groupEntry{};
        group* groupFound = nullptr;
        std::vector<char> groupStorage(16384);
        while (::getgrnam_r(name, &groupEntry, groupStorage.data(), groupStorage.size(), &groupFound) ==
                   ERANGE &&
               groupStorage.size() < (1u << 22))
            groupStorage.resize(groupStorage.size() * 2);
        if (groupFound && std::find(groups.begin(), groups.end(), groupFound->gr_gid) != groups.end())
            return true;
    }
    return false;
}

std::optional<Credentials> credentials(int socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0)
        return std::nullopt;
    return Credentials{peer.pid, peer.uid, peer.gid};
}

Verdict examine(int socket, const Credentials& peer, const std::string& trustedPath,
                unsigned long long acceptedAt) {
    pid_t pid = peer.pid;
    uid_t uid = peer.uid;

    // A descriptor for the very process that connected, so that a pid reused meanwhile can't pass.
    int rawPidfd = -1;
    socklen_t pidfdLength = sizeof rawPidfd;
    bool fromSocket =
        ::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &rawPidfd, &pidfdLength) == 0 && rawPidfd >= 0;
    if (!fromSocket) rawPidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    Descriptor pidfd(rawPidfd);
    if (!pidfd) return refused(pid, uid, notTrusted, "the process is gone");
    auto started = startTime(pid);
    if (!started) return refused(pid, uid, notTrusted, "the process is gone");
    if (fromSocket) {
        if (!pidfdNames(pidfd.get(), pid)) return refused(pid, uid, notTrusted, "the process is gone");
    } else if (*started > acceptedAt) {
        // Without the socket's own pidfd: a process that started after the connection was
        // accepted cannot be the one that made it.
        return refused(pid, uid, notTrusted, "the process is gone");
    }
    if (auto problem = inspect(pid, pidfd.get(), trustedPath)) {
        Verdict verdict = refused(pid, uid, notTrusted, problem->why);
        verdict.sentence = problem->sentence;
        return verdict;
    }
    // Read once more: a start time that changed means another process took the number meanwhile.
    if (startTime(pid) != started || !stillRunning(pidfd.get()))
        return refused(pid, uid, notTrusted, "the process is gone");

    Verdict verdict;
    verdict.peer = Peer{pid, uid, peer.gid, *started, std::move(pidfd)};
    verdict.pid = pid;
    verdict.uid = uid;
    return verdict;
}

std::optional<Problem> recheck(const Peer& peer, const std::string& trustedPath) {
    const Problem gone{"the process that connected is gone", notTrusted};
    if (!stillRunning(peer.pidfd.get()) || !pidfdNames(peer.pidfd.get(), peer.pid) ||
        startTime(peer.pid) != peer.startTime)
        return gone;
    if (auto problem = inspect(peer.pid, peer.pidfd.get(), trustedPath)) return problem;
    if (startTime(peer.pid) != peer.startTime || !stillRunning(peer.pidfd.get())) return gone;
    // Not dumpable: no other process of its user can reach into its memory meanwhile. Its /proc
    // files then belong to root.
    struct stat status {};
    if (peer.uid != 0 && (::stat(("/proc/" + std::to_string(peer.pid) + "/status").c_str(), &status) != 0 ||
                          status.st_uid != 0))
        return Problem{"it lets other programs of its user reach into it", notTrusted};
    return std::nullopt;
}

} // namespace ostrilan::PeerCheck

#include "cleanup/FoldLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace ostrilan {

bool processIsRunning(int64_t pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

namespace {

// The start of process `pid` in clock ticks since boot (/proc/<pid>/stat's 22nd field): a pid given
// to another process after its own ended has another. Nothing when it can't be read; 0 for a
// process that has ended and waits to be reaped.
std::optional<uint64_t> processStart(int64_t pid) {
    auto text = readRegularFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!text) return std::nullopt;
    auto close = text->rfind(')');
    if (close == std::string::npos || close + 2 >= text->size()) return std::nullopt;
    const char state = (*text)[close + 2];
    if (state == 'Z' || state == 'X') return 0;
    // After the name: state (field 3) … starttime (field 22).
    size_t at = close + 1;
    for (int field = 3; field < 22; ++field) {
        at = text->find(' ', at + 1);
        if (at == std::string::npos) return std::nullopt;
    }
    char* end = nullptr;
    unsigned long long start = std::strtoull(text->c_str() + at + 1, &end, 10);
    if (end == text->c_str() + at + 1) return std::nullopt;
    return uint64_t(start);
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

// The holder a lock file names: "<pid> <start> <host> <flock|file>".
struct LockHolder {
    int64_t pid = 0;
    uint64_t start = 0;
    std::string host;
    bool withFlock = false; // it held the flock lock too
    bool readable = false;
    uint64_t inode = 0;
    int64_t age = 0; // seconds since the file was written

    static std::string text(bool withFlock) {
        return std::to_string(::getpid()) + " " + std::to_string(processStart(::getpid()).value_or(0)) + " " +
               hostName() + " " + (withFlock ? "flock" : "file") + "\n";
    }
    // Nothing when there is no lock file.
    static std::optional<LockHolder> read(const std::string& path) {
        Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file) return std::nullopt;
        LockHolder holder;
        struct stat info {};
        if (::fstat(file.get(), &info) == 0) {
            holder.inode = uint64_t(info.st_ino);
            holder.age = int64_t(::time(nullptr)) - int64_t(info.st_mtime);
        }
        auto text = readAll(file.get(), 4096);
        if (!text) return holder;
        char host[256] = {}, mode[8] = {};
        long long pid = 0;
        unsigned long long start = 0;
        if (std::sscanf(text->c_str(), "%lld %llu %255s %7s", &pid, &start, host, mode) == 4) {
            holder.pid = pid;
            holder.start = start;
            holder.host = host;
            holder.withFlock = std::strcmp(mode, "flock") == 0;
            holder.readable = pid > 0;
        }
        return holder;
    }
    // Whether the lock may still be held. One written on another computer sharing the folder can't be
    // asked about: it counts until it is ten minutes old, longer than any fold.
    bool mayBeHeld(bool weHoldFlock) const {
        // Only just made, its line not written yet; or damaged, and then it goes after a while.
        if (!readable) return age < 10;
        if (host != hostName()) return age < 600;
        // Two can't hold flock at once: one that did, while this process does, is a leftover.
        if (withFlock && weHoldFlock) return false;
        if (!processIsRunning(pid)) return false;
        auto now = processStart(pid);
        if (now && *now == 0) return false; // ended, not reaped yet
        return !now || start == 0 || *now == start;
    }
};

void pause(int round) {
    const struct timespec wait { 0, long(std::min(round + 1, 10)) * 10'000'000L };
    ::nanosleep(&wait, nullptr);
}

// Makes the lock file at `path` holding `text`; false (errno EEXIST) when it is there already.
bool claim(const std::string& path, const std::string& text) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return false;
    if (!writeAll(file.get(), text)) {
        int error = errno;
        ::unlink(path.c_str());
        errno = error ? error : EIO;
        return false;
    }
    return true;
}

// Removes the lock file `found` names when it is still that one and still stale, holding the
// breaker meanwhile: the file can change then only by being removed so, which the breaker keeps
// to one process at a time.
// True when it removed it.
bool breakStale(const std::string& held, const std::string& breaker, const LockHolder& found,
                bool withFlock) {
    if (!claim(breaker, LockHolder::text(withFlock))) {
        if (errno != EEXIST) return false;
        // A breaker left by a process that ended while it held it.
        auto other = LockHolder::read(breaker);
        if (other && !other->mayBeHeld(withFlock)) ::unlink(breaker.c_str());
        return false;
    }
    auto again = LockHolder::read(held);
    bool removed =
        again && again->inode == found.inode && !again->mayBeHeld(withFlock) && ::unlink(held.c_str()) == 0;
    ::unlink(breaker.c_str());
    return removed;
}

} // namespace

FoldLock::FoldLock(FoldLock&& other) noexcept
    : flock_(std::move(other.flock_)), held_(std::move(other.held_)) {
    other.held_.clear();
}

FoldLock::~FoldLock() {
    if (!held_.empty()) ::unlink(held_.c_str());
}

FoldLock FoldLock::hold(const std::string& path) {
    FoldLock lock;
    lock.flock_ = Descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.flock_) return FoldLock();
    bool withFlock = true;
    while (::flock(lock.flock_.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        if (errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS) return FoldLock();
        withFlock = false;
        break;
    }
    const std::string held = path + ".held";
    const std::string breaker = path + ".break";
    // About a minute of waiting on a holder that is alive, far beyond any fold.
    for (int round = 0; round < 600; ++round) {
        if (claim(held, LockHolder::text(withFlock))) {
            lock.held_ = held;
            return lock;
        }
        if (errno != EEXIST) return FoldLock();
        auto holder = LockHolder::read(held);
        // Gone since the claim, or removed now as stale: claimed again at once.
        if (!holder || (!holder->mayBeHeld(withFlock) && breakStale(held, breaker, *holder, withFlock)))
            continue;
        pause(round);
    }
    errno = EWOULDBLOCK;
    return FoldLock();
}

} // namespace ostrilan

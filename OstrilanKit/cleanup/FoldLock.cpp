#include "cleanup/FoldLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <tuple>

#include "platform/Log.h"

namespace ostrilan {

namespace {

using Clock = std::chrono::steady_clock;

// The highest process id of this computer; a lock or journal line naming a higher one is damaged.
int64_t pidMax() {
    static const int64_t most = [] {
        auto text = readRegularFile("/proc/sys/kernel/pid_max", 64);
        int64_t value = 0;
        if (text) std::from_chars(text->data(), text->data() + text->size(), value);
        return value > 0 ? value : int64_t(4'194'304); // the kernel's own limit
    }();
    return most;
}

// The test seam (read here only): OSTRILAN_TEST_FOLD_LOCK="pause=<ms>,grace=<ms>,wait=<ms>". `pause`
// waits up to that long between judging a lock file and acting on it, widening the windows in which
// others act too;
// `grace` replaces the few seconds damage counts as held; `wait` is the most any wait for the lock lasts.
struct Timing {
    std::chrono::milliseconds pause{0};
    std::chrono::milliseconds grace{std::chrono::seconds(10)};
    std::optional<std::chrono::milliseconds> wait;
};
Timing timing() {
    Timing out;
    const char* seam = std::getenv("OSTRILAN_TEST_FOLD_LOCK");
    if (!seam) return out;
    for (std::string_view rest(seam); !rest.empty();) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) continue;
        long long value = 0;
        const std::string_view number = item.substr(equals + 1);
        if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc() ||
            value < 0)
            continue;
        if (item.substr(0, equals) == "pause") out.pause = std::chrono::milliseconds(value);
        if (item.substr(0, equals) == "grace") out.grace = std::chrono::milliseconds(value);
        if (item.substr(0, equals) == "wait") out.wait = std::chrono::milliseconds(value);
    }
    return out;
}

// A pause of up to the seam's, different each time, so that processes interleave every way.
void waitAfterJudging() {
    const auto most = timing().pause.count();
    if (most <= 0) return;
    static thread_local std::mt19937 random(std::random_device{}());
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<long>(0, most)(random)));
}

} // namespace

bool processIsRunning(int64_t pid) {
    return pid > 0 && pid <= pidMax() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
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

// Which file a lock file is: a file put in its place since is another, even on a reused inode.
struct Identity {
    uint64_t device = 0, inode = 0;
    int64_t changed = 0; // ns
    static Identity of(const struct stat& info) {
        return {uint64_t(info.st_dev), uint64_t(info.st_ino),
                int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
    }
    bool sameFile(const struct stat& info) const {
        return uint64_t(info.st_dev) == device && uint64_t(info.st_ino) == inode;
    }
    bool operator==(const Identity&) const = default;
    auto operator<=>(const Identity&) const = default;
    std::string key() const {
        return std::to_string(device) + "-" + std::to_string(inode) + "-" + std::to_string(changed);
    }
};

// When this process first saw each lock file dated ahead of the clock: its grace counts from then.
Clock::time_point firstSeen(const Identity& identity) {
    static std::mutex lock;
    static std::map<Identity, Clock::time_point> seen;
    std::lock_guard hold(lock);
    const auto now = Clock::now();
    std::erase_if(seen, [&](const auto& item) { return now - item.second > std::chrono::minutes(10); });
    return seen.try_emplace(identity, now).first->second;
}

// The holder a lock file names: "<pid> <start> <host> <flock|file>".
struct LockHolder {
    int64_t pid = 0;
    uint64_t start = 0;
    std::string host;
    bool withFlock = false; // it held the flock lock too
    // Its line is there and could be true: a pid of this computer's range, a date not ahead of the
    // clock. Any other is damage, or a line not written yet: held for a few seconds only.
    bool sound = false;
    Identity identity;
    std::chrono::milliseconds age{0}; // since the file was written, or since first seen when dated ahead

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
        bool ahead = false;
        if (::fstat(file.get(), &info) == 0) {
            holder.identity = Identity::of(info);
            const auto now = std::chrono::system_clock::now();
            const auto written = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(info.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
            // A second of leeway: the file systems' clock is coarser than this one.
            ahead = written > now + std::chrono::seconds(1);
            holder.age = ahead ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                     Clock::now() - firstSeen(holder.identity))
                               : std::chrono::duration_cast<std::chrono::milliseconds>(now - written);
        }
        auto text = readAll(file.get(), 4096);
        holder.sound = text && holder.parse(*text) && !ahead;
        return holder;
    }

    // The four fields, each whole: a pid that doesn't fit this computer's range is damage.
    bool parse(std::string_view text) {
        if (text.ends_with('\n')) text.remove_suffix(1);
        std::string_view fields[4];
        for (auto& field : fields) {
            const auto space = text.find(' ');
            field = text.substr(0, space);
            text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
            if (field.empty()) return false;
        }
        if (!text.empty()) return false;
        auto number = [](std::string_view from, auto& out) {
            return std::from_chars(from.data(), from.data() + from.size(), out) ==
                   std::from_chars_result{from.data() + from.size(), std::errc()};
        };
        if (!number(fields[0], pid) || !number(fields[1], start)) return false;
        if (fields[3] != "flock" && fields[3] != "file") return false;
        host = fields[2];
        withFlock = fields[3] == "flock";
        return pid > 0 && pid <= pidMax();
    }

    // Whether the lock may still be held. One written on another computer sharing the folder can't be
    // asked about: it counts until it is ten minutes old, longer than any fold.
    bool mayBeHeld(bool weHoldFlock) const {
        // Only just made, its line not written yet; or damaged, and then it goes after a while.
        if (!sound) return age < timing().grace;
        if (host != hostName()) return age < std::chrono::minutes(10);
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

// Makes the lock file at `path` holding `text`, over nothing; false (errno EEXIST) when a file is
// there already. The file made, open for its identity, in `made`.
bool claim(const std::string& path, const std::string& text, Descriptor* made = nullptr) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return false;
    if (!writeAll(file.get(), text)) {
        int error = errno;
        ::unlink(path.c_str()); // its own, made just now: no one else removes a file this young
        errno = error ? error : EIO;
        return false;
    }
    if (made) *made = std::move(file);
    return true;
}

// A name of its own beside `path`, for a file moved out of the way.
std::string asideName(const std::string& path) {
    static thread_local std::mt19937_64 random(std::random_device{}());
    return path + ".aside-" + std::to_string(::getpid()) + "-" + std::to_string(random());
}

// Moves the file at `path` out of the way and removes it when it is `judged`; anything else found
// there is put back, over nothing. True when it removed it.
bool removeIfStill(const std::string& path, const Identity& judged) {
    const std::string aside = asideName(path);
    if (::rename(path.c_str(), aside.c_str()) != 0) return false;
    struct stat info {};
    if (::lstat(aside.c_str(), &info) == 0 && judged.sameFile(info)) {
        ::unlink(aside.c_str());
        return true;
    }
    if (::link(aside.c_str(), path.c_str()) == 0)
        ::unlink(aside.c_str());
    else
        Log::error("history", "A history lock file moved aside couldn't be put back; it is left as " + aside);
    return false;
}

// Removes the stale lock file `found` at `held`. Only the process that makes the breaker named after
// that very file ("<held>.break.<file>.<n>", over nothing) may move it, so it stays where it was found
// until that one moves it; a breaker whose maker ended gives way to the next number. True when the
// file is gone (this process removed it, or it was no longer there).
bool breakStale(const std::string& held, const LockHolder& found, bool withFlock) {
    const std::string stem = held + ".break." + found.identity.key() + ".";
    for (int number = 0; number < 64; ++number) {
        const std::string breaker = stem + std::to_string(number);
        if (!claim(breaker, LockHolder::text(withFlock))) {
            if (errno != EEXIST) return false;
            auto other = LockHolder::read(breaker);
            if (!other) continue;                          // gone: its maker is done, tried again
            if (other->mayBeHeld(withFlock)) return false; // being broken now
            continue;                                      // a breaker left by a process that ended
        }
        bool removed = false;
        struct stat now {};
        waitAfterJudging();
        if (::lstat(held.c_str(), &now) != 0)
            removed = errno == ENOENT;
        else if (Identity::of(now) == found.identity)
            removed = removeIfStill(held, found.identity);
        ::unlink(breaker.c_str()); // its own, never judged by another as long as this process runs
        return removed;
    }
    return false;
}

// Removes the breakers the folder holds beside `held`: called holding the lock, when no breaker can
// still act (each acts only on the file it is named after, which a held lock is not).
void sweepBreakers(const std::string& held) {
    namespace fs = std::filesystem;
    const fs::path file(held);
    const std::string prefix = file.filename().string() + ".break.";
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with(prefix)) ::unlink(it->path().c_str());
}

} // namespace

FoldLock::FoldLock(FoldLock&& other) noexcept
    : flock_(std::move(other.flock_)), file_(std::move(other.file_)), held_(std::move(other.held_)) {
    other.held_.clear();
}

FoldLock::~FoldLock() {
    if (held_.empty()) return;
    struct stat own {};
    if (::fstat(file_.get(), &own) == 0) removeIfStill(held_, Identity::of(own));
}

FoldLock FoldLock::hold(const std::string& path, std::chrono::milliseconds wait) {
    FoldLock lock;
    lock.flock_ = Descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.flock_) return FoldLock();
    if (auto most = timing().wait) wait = std::min(wait, *most);
    const auto deadline = Clock::now() + wait;
    const std::string held = path + ".held";
    // flock where the file system has it (asked without blocking, so that the wait has its end).
    bool withFlock = true, haveFlock = false, broke = false;
    for (int round = 0;; ++round) {
        if (round > 0) {
            if (Clock::now() >= deadline) break;
            pause(round);
        }
        if (withFlock && !haveFlock) {
            if (::flock(lock.flock_.get(), LOCK_EX | LOCK_NB) == 0)
                haveFlock = true;
            else if (errno == EWOULDBLOCK || errno == EINTR)
                continue;
            else if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)
                withFlock = false;
            else
                return FoldLock();
        }
        for (;;) {
            if (claim(held, LockHolder::text(withFlock), &lock.file_)) {
                lock.held_ = held;
                if (broke) sweepBreakers(held);
                return lock;
            }
            if (errno != EEXIST) return FoldLock();
            auto holder = LockHolder::read(held);
            if (!holder) continue; // gone since the claim: claimed again at once
            if (holder->mayBeHeld(withFlock)) break;
            waitAfterJudging();
            if (!breakStale(held, *holder, withFlock)) break;
            broke = true; // removed as stale: claimed again at once
        }
    }
    errno = EWOULDBLOCK;
    return FoldLock();
}

} // namespace ostrilan

#include "cleanup/TrashLedger.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include <QPromise>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include "OstrilanPrivileged/Descriptor.h"
#include "actions/LedgerText.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/LedgerDigest.h"
#include "concurrency/BlockingFuture.h"
#include "concurrency/MainThread.h"
#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "foundation/FmtDates.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "platform/Trash.h"
#include "platform/TrashEmptier.h"

namespace ostrilan {

namespace {

// Writes `bytes` to a new file at `path`; never replaces one.
bool writeNew(const std::string& path, const std::string& bytes) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return file && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
}

std::string setAsidePath(const std::string& path) {
    std::string stem = path;
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        stem = path.substr(0, dot);
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return stem + ".unreadable-" + std::to_string(seconds) + ".json";
}

bool existsNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool canBePutBack(const LedgerEntry& entry) {
    return !entry.restored && entry.kind != LedgerEntry::Kind::command && entry.trashedPath;
}

std::string journalPath(const std::string& path) {
    std::string stem = path.ends_with(".json") ? path.substr(0, path.size() - 5) : path;
    return stem + ".journal";
}

// One journal line; `writer` is the process that may still settle it.
std::string line(const char* operation, const Json& value, int64_t writer = 0) {
    Json object = Json::object();
    object[operation] = value;
    if (writer != 0) object["pid"] = writer;
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// A record's line, written as the history file writes the record.
std::string line(const char* operation, const LedgerEntry& entry, int64_t writer = 0) {
    std::string out = "{\"";
    out += operation;
    out += "\":";
    ledgertext::encodeRecord(entry, out);
    if (writer != 0) out += ",\"pid\":" + std::to_string(writer);
    out += "}\n";
    return out;
}

// True when the item a written-ahead record names is in the Trash as the record says: the move was
// made even though the record that follows it never got written.
bool movedAsRecorded(const LedgerEntry& entry) {
    if (!entry.trashedPath || !entry.originalPath || !existsNoFollow(*entry.trashedPath)) return false;
    auto recorded = platform::Trash::recordedPath(*entry.trashedPath);
    return recorded && historyText(*recorded) == historyText(*entry.originalPath);
}

// A move stopped between writing its .trashinfo and the rename leaves the .trashinfo alone in the
// Trash: it goes when it names the record's original and nothing is in the Trash under its name.
void removeOrphanInfo(const LedgerEntry& entry) {
    if (!entry.trashedPath || !entry.originalPath || existsNoFollow(*entry.trashedPath)) return;
    const std::string files = parentOf(*entry.trashedPath);
    if (files.size() < 6 || !files.ends_with("/files")) return;
    auto recorded = platform::Trash::recordedPath(*entry.trashedPath);
    if (!recorded || historyText(*recorded) != historyText(*entry.originalPath)) return;
    const std::string name = entry.trashedPath->substr(files.size() + 1);
    ::unlink((parentOf(files) + "/info/" + name + ".trashinfo").c_str());
}

// True when anything in the trashed item was changed after the record's date, the moment it moved:
// its contents or its status (a change time after the move, which `touch -r` can't take back), or
// the item's size is no longer the one it left with.
bool changedSinceMove(const LedgerEntry& entry) {
    if (!entry.trashedPath) return false;
    const auto moved = entry.date;
    auto time = [](const struct timespec& at) {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec)));
    };
    auto nanoseconds = [](const struct timespec& at) {
        return int64_t(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
    };
    auto later = [&](const struct stat& info, bool movedItself) {
        if (time(info.st_mtim) > moved) return true;
        // The move gave the item itself a change time of its own; what it recorded then is the mark.
        if (!movedItself) return time(info.st_ctim) > moved;
        return entry.identity && entry.identity->changed != 0 &&
               nanoseconds(info.st_ctim) != entry.identity->changed;
    };
    struct stat item {};
    if (::lstat(entry.trashedPath->c_str(), &item) != 0) return false;
    if (later(item, true)) return true;
    if (entry.identity && !S_ISDIR(item.st_mode) && int64_t(item.st_size) != entry.identity->size)
        return true;
    std::error_code error;
    namespace fs = std::filesystem;
    for (fs::recursive_directory_iterator
             it(*entry.trashedPath, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && later(info, false)) return true;
    }
    return false;
}

// What a put-back adds when `changed` of the `restored` items were modified in the Trash.
std::string changedNote(int changed, int restored) {
    if (changed == 0) return "";
    if (restored == 1) return " It was changed in the Trash after Ostrilan moved it there.";
    if (changed == 1) return " One of them was changed in the Trash after Ostrilan moved it there.";
    return " " + std::to_string(changed) +
           " of them were changed in the Trash after Ostrilan moved them there.";
}

} // namespace

// MARK: - Journal

namespace {

struct UuidHash {
    size_t operator()(const Uuid& id) const noexcept {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, id.bytes.data(), 8);
        std::memcpy(&b, id.bytes.data() + 8, 8);
        return size_t(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};
using IDSet = std::unordered_set<Uuid, UuidHash>;

// A set of ids for the hundreds of thousands a replay can meet: open addressing over a power-of-two
// table, each id's two halves compared as numbers.
class IDTable {
  public:
    bool contains(const Uuid& id) const {
        if (slots_.empty()) return false;
        for (size_t at = slot(id);; at = (at + 1) & mask_) {
            if (!used_[at]) return false;
            if (same(slots_[at], id)) return true;
        }
    }
    // True when the id was not there.
    bool insert(const Uuid& id) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        for (size_t at = slot(id);; at = (at + 1) & mask_) {
            if (!used_[at]) {
                slots_[at] = id;
                used_[at] = 1;
                ++count_;
                return true;
            }
            if (same(slots_[at], id)) return false;
        }
    }
    void clear() { *this = IDTable(); }

  private:
    // The hash with its high bits folded down, so that ids alike but for their last bytes spread.
    size_t slot(const Uuid& id) const {
        uint64_t h = UuidHash{}(id);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return size_t(h) & mask_;
    }
    static bool same(const Uuid& a, const Uuid& b) {
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a.bytes.data(), 8);
        std::memcpy(&a1, a.bytes.data() + 8, 8);
        std::memcpy(&b0, b.bytes.data(), 8);
        std::memcpy(&b1, b.bytes.data() + 8, 8);
        return a0 == b0 && a1 == b1;
    }
    void grow() {
        std::vector<Uuid> previous = std::move(slots_);
        std::vector<uint8_t> used = std::move(used_);
        const size_t size = std::max<size_t>(64, previous.size() * 2);
        slots_.assign(size, Uuid{});
        used_.assign(size, 0);
        mask_ = size - 1;
        count_ = 0;
        for (size_t i = 0; i < previous.size(); ++i)
            if (used[i]) insert(previous[i]);
    }
    std::vector<Uuid> slots_;
    std::vector<uint8_t> used_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

// The longest line a reader takes whole; a longer one is damaged and skipped without being kept.
constexpr size_t longestLine = size_t(64) << 20;

// Calls `take` with every whole line of the file at `fd`, from its start and in order, a piece at a
// time whatever the file's size; a torn last line is left out. False (errno set) when a read fails.
template <typename Take> bool eachLine(int fd, Take&& take) {
    std::vector<char> buffer(size_t(1) << 20);
    std::string partial;
    bool skipping = false;
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        const char* at = buffer.data();
        const char* end = at + got;
        while (at < end) {
            auto newline = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
            if (!newline) {
                if (!skipping) partial.append(at, end);
                if (partial.size() > longestLine) {
                    std::string().swap(partial);
                    skipping = true;
                }
                break;
            }
            if (!skipping && partial.empty()) {
                take(std::string_view(at, size_t(newline - at)));
            } else if (!skipping) {
                partial.append(at, newline);
                take(std::string_view(partial));
                partial.clear();
            }
            skipping = false;
            at = newline + 1;
        }
    }
}

// The line ends from the file's start on, the holes of a sparse file passed over.
std::optional<size_t> countLineEnds(int fd) {
    std::vector<char> buffer(size_t(1) << 20);
    size_t lines = 0;
    for (off_t at = 0;;) {
        // A hole holds no line end: the count goes on where the data does.
        if (off_t data = ::lseek(fd, at, SEEK_DATA); data > at)
            at = data;
        else if (data < 0 && errno == ENXIO)
            return lines;
        ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return lines;
        lines += size_t(std::count(buffer.data(), buffer.data() + got, '\n'));
        at += got;
    }
}

// The number of line ends in the file at `fd`, read from its start; nothing when a read fails. The
// file's offset is left at its start.
std::optional<size_t> countLines(int fd) {
    auto count = countLineEnds(fd);
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    return count;
}

// Ids in a sorted list: a quarter of what a hash set of them takes.
struct SortedIDs {
    std::vector<Uuid> ids;
    explicit SortedIDs(const LedgerRecords& entries) {
        ids.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            ids.push_back(entries.id(i));
        std::sort(ids.begin(), ids.end());
    }
    bool contains(const Uuid& id) const { return std::binary_search(ids.begin(), ids.end(), id); }
};

size_t countRestored(const LedgerRecords& records) {
    size_t count = 0;
    for (size_t i = 0; i < records.size(); ++i)
        count += records.restored(i) ? 1 : 0;
    return count;
}

bool isRunning(int64_t pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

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
        if (!isRunning(pid)) return false;
        auto now = processStart(pid);
        if (now && *now == 0) return false; // ended, not reaped yet
        return !now || start == 0 || *now == start;
    }
};

void pause(int round) {
    const struct timespec wait { 0, long(std::min(round + 1, 10)) * 10'000'000L };
    ::nanosleep(&wait, nullptr);
}

// The lock every fold holds. flock on a file beside the journal that is never moved or replaced,
// and beside it a lock file made with O_CREAT | O_EXCL that names its writer ("<lock>.held"): it
// alone locks where the file system has no flock (NFS without its lock service, some FUSE file
// systems), and it keeps a process that has flock and one that hasn't from folding at once. A lock
// file whose writer is gone is removed, by one process at a time ("<lock>.break", itself such a
// file), and only while it is still the one found gone.
class FoldLock {
  public:
    FoldLock() = default;
    FoldLock(FoldLock&& other) noexcept : flock_(std::move(other.flock_)), held_(std::move(other.held_)) {
        other.held_.clear();
    }
    FoldLock& operator=(FoldLock&&) = delete;
    ~FoldLock() {
        if (!held_.empty()) ::unlink(held_.c_str());
    }
    explicit operator bool() const { return !held_.empty(); }

    // Waits for the lock; an empty lock (errno set) when it can't be had: the folder can't take the
    // lock file, or a live holder kept it for longer than a fold takes.
    static FoldLock hold(const std::string& path) {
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

  private:
    // Makes the lock file at `path` holding `text`; false (errno EEXIST) when it is there already.
    static bool claim(const std::string& path, const std::string& text) {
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
    static bool breakStale(const std::string& held, const std::string& breaker, const LockHolder& found,
                           bool withFlock) {
        if (!claim(breaker, LockHolder::text(withFlock))) {
            if (errno != EEXIST) return false;
            // A breaker left by a process that ended while it held it.
            auto other = LockHolder::read(breaker);
            if (other && !other->mayBeHeld(withFlock)) ::unlink(breaker.c_str());
            return false;
        }
        auto again = LockHolder::read(held);
        bool removed = again && again->inode == found.inode && !again->mayBeHeld(withFlock) &&
                       ::unlink(held.c_str()) == 0;
        ::unlink(breaker.c_str());
        return removed;
    }

    Descriptor flock_;
    std::string held_;
};

FoldLock holdFoldLock(const std::string& path) {
    return FoldLock::hold(path);
}

// What a fold reads of the journal's lines, kept per record rather than per line.
struct Replay {
    struct Ahead {
        LedgerEntry entry;
        int64_t writer = 0;
        size_t order = 0;
        size_t position = 0; // the records added before its line
    };
    std::vector<LedgerEntry> added; // in the order of their lines, each record once
    IDTable addedIDs;
    std::unordered_map<Uuid, Ahead, UuidHash> ahead;       // written ahead, no record followed yet
    std::unordered_map<Uuid, int64_t, UuidHash> restoring; // put-back written ahead → its writer
    IDSet restored, left;
    size_t order = 0;

    void operator()(std::string_view text) {
        if (text.empty()) return;
        std::string operation, id;
        int64_t writer = 0;
        std::optional<LedgerEntry> entry;
        if (!quick(text, operation, writer, id, entry) && !full(text, operation, writer, id, entry)) return;
        ++order;
        if (!entry) {
            auto uuid = Uuid::fromString(id);
            if (!uuid) return;
            if (operation == "restoring") restoring[*uuid] = writer;
            if (operation == "restored") restored.insert(*uuid);
            if (operation == "left") left.insert(*uuid);
            return;
        }
        if (operation == "add") {
            ahead.erase(entry->id);
            if (addedIDs.insert(entry->id)) added.push_back(std::move(*entry));
        } else if (operation == "ahead" && !addedIDs.contains(entry->id)) {
            const Uuid key = entry->id;
            ahead[key] = Ahead{std::move(*entry), writer, order, added.size()};
        }
    }

    // A line in the shape the journal writes: one operation, its id or record, and perhaps "pid".
    static bool quick(std::string_view text, std::string& operation, int64_t& writer, std::string& id,
                      std::optional<LedgerEntry>& entry) {
        ledgertext::Reader reader(text);
        if (!reader.take('{')) return false;
        bool hasWriter = false;
        std::string scratch;
        std::string_view key;
        do {
            if (!reader.view(key, scratch) || !reader.take(':')) return false;
            if (key == "pid") {
                if (hasWriter || !reader.integer(writer)) return false;
                hasWriter = true;
            } else if (!operation.empty() || key.empty()) {
                return false;
            } else if (reader.next('"')) {
                operation = key;
                if (!reader.string(id)) return false;
            } else {
                operation = key;
                if (!reader.record(entry.emplace())) return false;
            }
        } while (reader.take(','));
        return reader.take('}') && reader.atEnd() && !operation.empty();
    }

    // Any other line, read with the full JSON parser; false when it is to be skipped.
    static bool full(std::string_view text, std::string& operation, int64_t& writer, std::string& id,
                     std::optional<LedgerEntry>& entry) {
        operation.clear();
        writer = 0;
        entry.reset();
        try {
            Json parsed = Json::parse(text);
            if (!parsed.is_object()) return false;
            const Json* value = nullptr;
            for (auto it = parsed.begin(); it != parsed.end(); ++it) {
                if (it.key() == "pid") {
                    if (it.value().is_number_integer()) writer = it.value().get<int64_t>();
                } else if (value) {
                    return false; // one operation a line
                } else {
                    operation = it.key();
                    value = &it.value();
                }
            }
            if (!value) return false;
            if (value->is_string())
                id = value->get<std::string>();
            else
                entry = value->get<LedgerEntry>();
            return true;
        } catch (const std::exception&) {
            return false; // a damaged line is skipped; the others still count
        }
    }
};

} // namespace

// The lines written since the last fold. One per history file in the process, shared by its ledgers.
// Lines are only ever appended (O_APPEND, no lock): a fold, under its lock, moves the journal aside
// before it reads it, and a line that reached the moved file after that is written again to the new
// one, so no line is ever lost to a fold and none is taken twice as two records.
struct TrashLedger::Journal {
    std::string path;
    std::string asidePath; // the journal while a fold takes its lines
    std::string lockPath;  // the fold lock
    std::mutex lock;
    Descriptor file;
    dev_t device = 0;
    ino_t inode = 0;
    std::map<Uuid, LedgerEntry> ahead;     // moves written ahead that no record has followed yet
    std::set<Uuid> restoring;              // put-backs written ahead and not settled yet
    bool hasLines = false;                 // something of this process's to fold
    std::optional<std::string> failure;    // why the last write failed
    std::optional<std::string> unreadable; // why the journal couldn't be read: nothing may be recorded

    static std::shared_ptr<Journal> forPath(const std::string& path) {
        static std::mutex mapLock;
        static std::map<std::string, std::weak_ptr<Journal>> journals;
        std::lock_guard hold(mapLock);
        auto& slot = journals[path];
        auto journal = slot.lock();
        if (!journal) {
            journal = std::make_shared<Journal>();
            journal->path = path;
            journal->asidePath = path + ".folding";
            std::string stem = path.ends_with(".journal") ? path.substr(0, path.size() - 8) : path;
            journal->lockPath = stem + ".lock";
            slot = journal;
        }
        return journal;
    }

    // Opens the file for appending, creating it; errno on failure. A line torn off by a process that
    // stopped mid-write is ended first, so that the next line starts on its own.
    int open() {
        if (file) return 0;
        const bool existed = existsNoFollow(path);
        Descriptor opened(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!opened) return errno;
        struct stat info {};
        if (::fstat(opened.get(), &info) != 0) return errno;
        if (info.st_size > 0) {
            char last = 0;
            if (::pread(opened.get(), &last, 1, info.st_size - 1) != 1) return errno ? errno : EIO;
            if (last != '\n' && !writeAll(opened.get(), "\n")) return errno ? errno : EIO;
        }
        if (!existed) {
            // The new name itself must survive, or the lines in it are lost with it.
            Descriptor folder(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!folder || ::fsync(folder.get()) != 0) return errno ? errno : EIO;
        }
        device = info.st_dev;
        inode = info.st_ino;
        file = std::move(opened);
        return 0;
    }

    // True while the open file is the one at `path`, not one a fold has moved aside.
    bool isCurrent() const {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
    }

    // Appends `lines`. Written, a line outlives this process at once and reaches the disk no later
    // than the move written after it (the file systems' ordered default); a flush to disk for every
    // move would cost a disk round trip each, so the fold syncs the lot. Called with `lock` held.
    std::optional<std::string> append(const std::string& lines) {
        int error = EAGAIN;
        for (int attempt = 0; attempt < 16; ++attempt) {
            error = open();
            if (error == 0 && !writeAll(file.get(), lines)) error = errno ? errno : EIO;
            if (error != 0) {
                file = Descriptor(); // reopened, and a torn line ended, at the next write
                break;
            }
            if (isCurrent()) {
                failure.reset();
                hasLines = true;
                return std::nullopt;
            }
            // A fold moved the file aside, perhaps before it read these lines: they go to the new one.
            file = Descriptor();
            error = EAGAIN;
        }
        failure = std::strerror(error);
        Log::error("history", "The history journal couldn't be written: " + *failure);
        return failure;
    }
};

// MARK: - Trash check

namespace {
bool identityMatches(const ItemIdentity& moved, const std::string& original) {
    auto now = CleanupExecutor::identityOf(original);
    return now && now->matches(moved);
}
} // namespace

FolderStamp FolderStamp::of(const std::string& path, int* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        int code = errno;
        if (error) *error = code;
        FolderStamp stamp;
        stamp.isKnown = code == ENOENT;
        return stamp;
    }
    if (error) *error = 0;
    return {int64_t(info.st_mtim.tv_sec), int64_t(info.st_mtim.tv_nsec), int64_t(info.st_size),
            uint64_t(info.st_ino), true};
}

TrashCheck::TrashCheck(const LedgerRecords& entries, int revision) : revision(revision) {
    for (const LedgerEntry& entry : entries) {
        ++totals.items;
        if (entry.restored) {
            totals.restored = Checked::saturatedSum(totals.restored, entry.size);
            ++totals.restoredCount;
            continue;
        }
        if (entry.kind == LedgerEntry::Kind::command || !entry.trashedPath) {
            totals.freed = Checked::saturatedSum(totals.freed, entry.size);
            continue;
        }
        const std::string& trashed = *entry.trashedPath;
        std::string folder = parentOf(trashed);
        if (!folders.contains(folder)) folders.emplace(folder, FolderStamp::of(folder));
        auto it = present.find(trashed);
        if (it == present.end()) it = present.emplace(trashed, existsNoFollow(trashed)).first;
        if (it->second) {
            totals.inTrash = Checked::saturatedSum(totals.inTrash, entry.size);
        } else if (entry.kind == LedgerEntry::Kind::trash && entry.identity && entry.originalPath &&
                   identityMatches(*entry.identity, *entry.originalPath)) {
            // Left the Trash for where it was: the space is taken again.
            returned.insert(trashed);
            totals.restored = Checked::saturatedSum(totals.restored, entry.size);
            ++totals.restoredCount;
        } else {
            totals.freed = Checked::saturatedSum(totals.freed, entry.size);
        }
    }
}

bool TrashCheck::isBackInPlace(const LedgerEntry& entry) const {
    return !entry.restored && entry.trashedPath && returned.contains(*entry.trashedPath);
}

bool TrashCheck::isCurrent() const {
    for (const auto& [folder, stamp] : folders) {
        if (!stamp.isKnown) return false;
        int error = 0;
        FolderStamp now = FolderStamp::of(folder, &error);
        if (error) {
            if (!(error == ENOENT && stamp == FolderStamp{0, 0, 0, 0, true})) return false;
        } else if (now != stamp) {
            return false;
        }
    }
    return true;
}

bool TrashCheck::contains(const std::string& path) const {
    if (auto it = present.find(path); it != present.end()) return it->second;
    return existsNoFollow(path);
}

// MARK: - Ledger

TrashLedger::Environment TrashLedger::Environment::system() {
    return {[](const LedgerEntry& entry) { CleanupExecutor::restore(entry); },
            [] { return platform::Trash::filesFolders(); }};
}

TrashLedger::TrashLedger(std::string path, QObject* parent)
    : TrashLedger(std::move(path), Environment::system(), parent) {}

TrashLedger::TrashLedger(std::string path, Environment environment, QObject* parent)
    : TrashLedger(std::move(path), std::move(environment), Open::now, parent) {}

TrashLedger::TrashLedger(std::string path, Environment environment, Open open, QObject* parent)
    : QObject(parent), path_(std::move(path)), environment_(std::move(environment)),
      journal_(Journal::forPath(journalPath(path_))) {
    if (open == Open::inBackground) {
        startOpening();
        return;
    }
    std::lock_guard hold(journal_->lock);
    FoldLock folding = holdFoldLock(journal_->lockPath);
    auto read = readHistory();
    if (read) entries_ = std::move(*read);
    // Without the lock another process may be folding: the lines wait for a fold that has it.
    if (read && folding) fold(true);
    restoredRecords_ = countRestored(entries_);
    opened_ = QtFuture::makeReadyFuture();
}

namespace {
std::shared_ptr<const LedgerDigest>
readFirstLook(const std::string& path, const std::vector<std::string>& journals, size_t most, int revision);
} // namespace

void TrashLedger::startOpening() {
    open_ = false;
    struct Read {
        LedgerRecords entries;
        size_t restored = 0;
        bool readOnly = false, unsaved = false, damaged = false;
        std::optional<FileStamp> inFile;
    };
    // The first look lands before the whole: the worker hands it over before it reads the rest.
    using Look = std::shared_ptr<const LedgerDigest>;
    auto look = std::make_shared<QPromise<Look>>();
    look->start();
    MainThread::then(this, look->future(), [this](Look first) {
        if (!first || open_) return;
        firstLook_ = std::move(first);
        emit digested();
    });
    // A ledger of the worker's own reads and folds the files, under the same locks as any other;
    // this one takes over what it read.
    auto work =
        BlockingWork::future([path = path_, environment = environment_, look, revision = revision_,
                              journals = std::vector<std::string>{journal_->asidePath + ".taken",
                                                                  journal_->asidePath, journal_->path}] {
            try {
                look->addResult(readFirstLook(path, journals, firstLookRecords, revision));
            } catch (const std::exception&) {
                look->addResult(nullptr); // only a first look: the whole comes all the same
            }
            look->finish();
            auto read = std::make_shared<Read>();
            TrashLedger reader(path, environment);
            read->entries = std::move(reader.entries_);
            read->restored = reader.restoredRecords_;
            read->readOnly = reader.readOnly_;
            read->unsaved = reader.unsaved_;
            read->damaged = reader.historyDamaged_;
            read->inFile = reader.inFile_;
            reader.readOnly_ = true; // its end folds nothing: what is left to fold is this ledger's
            return read;
        });
    opened_ = MainThread::then(this, work, [this](std::shared_ptr<Read> read) {
        open_ = true;
        readOnly_ = readOnly_ || read->readOnly;
        // A fold made meanwhile (a run that ended) read the files afresh: what it holds is newer.
        if (!foldedWhileOpening_) {
            unsaved_ = unsaved_ || read->unsaved;
            historyDamaged_ = historyDamaged_ || read->damaged;
            inFile_ = read->inFile;
            // Records added meanwhile stay in front: those `entries` has put in the list already,
            // then those still waiting. The reader may have met them in the journal.
            const bool added = !entries_.empty() || !added_.empty();
            if (added) {
                IDSet mine;
                for (size_t i = 0; i < entries_.size(); ++i)
                    mine.insert(entries_.id(i));
                for (const auto& entry : added_)
                    mine.insert(entry.id);
                auto& theirs = read->entries;
                for (size_t i = 0; i < theirs.size(); ++i)
                    if (theirs.restored(i) && mine.contains(theirs.id(i))) --read->restored;
                theirs.removeIDs([&](const Uuid& id) { return mine.contains(id); });
            }
            std::lock_guard hold(store_->lock);
            if (added) read->entries.prepend(entries_.begin(), entries_.end());
            entries_ = std::move(read->entries);
            restoredRecords_ += read->restored;
        }
        dropCaches();
        emit changed();
    });
}

TrashLedger::~TrashLedger() {
    blockSignals(true); // the last fold is seen by no one
    flush();
}

std::string TrashLedger::defaultPath() {
    return Paths::appSupport() + "/history.json";
}

const LedgerRecords& TrashLedger::entries() const {
    if (!added_.empty()) {
        std::lock_guard hold(store_->lock);
        // One insertion for a whole run of additions, so adding costs the same however long the
        // history is.
        entries_.prepend(std::make_move_iterator(added_.rbegin()), std::make_move_iterator(added_.rend()));
        added_.clear();
    }
    return entries_;
}

std::string TrashLedger::unreadableSentence(const std::string& path) {
    return "Ostrilan can't read its history file " + Fmt::path(path) +
           ", so it moved nothing: it records every move there so that you can put it back. Make the "
           "file readable for your user, or move it out of the way, and run the cleanup again.";
}

std::string TrashLedger::unwritableSentence(const std::string& path, const std::string& reason) {
    return "Ostrilan can't write its history in " + Fmt::path(parentOf(path)) + " (" + reason +
           "), so it moved nothing: it records every move there so that you can put it back. Make "
           "that folder writable for your user and run the cleanup again.";
}

namespace {
// Why the history's folder can't take what a fold writes there (the history replaced, the journal
// moved aside, the lock file): a journal that takes lines in a folder that can't would only grow.
std::optional<std::string> folderProblem(const std::string& path) {
    if (::faccessat(AT_FDCWD, parentOf(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
    return std::strerror(errno);
}
} // namespace

std::optional<std::string> TrashLedger::recordingProblem() {
    if (readOnly_) return unreadableSentence(path_);
    std::lock_guard hold(journal_->lock);
    if (journal_->unreadable) return unreadableSentence(journal_->path);
    if (auto reason = folderProblem(path_)) return unwritableSentence(path_, *reason);
    if (int error = journal_->open(); error != 0) return unwritableSentence(path_, std::strerror(error));
    if (journal_->failure) return unwritableSentence(path_, *journal_->failure);
    return std::nullopt;
}

std::optional<std::string> TrashLedger::recordAhead(const LedgerEntry& entry) {
    if (readOnly_) return unreadableSentence(path_);
    std::lock_guard hold(journal_->lock);
    if (journal_->unreadable) return unreadableSentence(journal_->path);
    auto failure = folderProblem(path_);
    if (!failure) failure = journal_->append(line("ahead", entry, ::getpid()));
    if (failure)
        return "Ostrilan couldn't record this move in its history (" + *failure + "), so it didn't move it.";
    journal_->ahead[entry.id] = entry;
    return std::nullopt;
}

std::function<std::optional<std::string>(const LedgerEntry&)>
TrashLedger::recorder(std::optional<std::string> source, Uuid runID) {
    return [this, source = std::move(source), runID](const LedgerEntry& planned) {
        LedgerEntry entry = planned;
        entry.source = source;
        entry.runID = runID;
        return recordAhead(entry);
    };
}

void TrashLedger::flush() {
    if (readOnly_) return;
    // A fold replaces the records and drops the groups built from them, which readers such as the
    // History screen point into: they are told once the lock is let go, so they read afresh.
    bool folded = false;
    auto announce = qScopeGuard([this, &folded] {
        if (folded) emit changed();
    });
    std::lock_guard hold(journal_->lock);
    if (!journal_->hasLines && !unsaved_ && !existsNoFollow(journal_->asidePath)) return;
    // Called between moves: a write-ahead that no record followed is a move that didn't happen.
    journal_->ahead.clear();
    FoldLock folding = holdFoldLock(journal_->lockPath);
    if (!folding) {
        Log::error("history",
                   "The history couldn't be locked for saving: " + std::string(std::strerror(errno)));
        unsaved_ = true; // the journal keeps every line until a fold succeeds; a run says so
        return;
    }
    if (!fold(false)) unsaved_ = true;
    folded = true;
}

namespace {

// The records of a history file in the shape the writer gives, read a piece at a time so that its
// text is never whole in memory; false for any other text, which the caller then reads whole. A
// record is taken only once its closing brace is in the piece, so it reads as it would in the whole.
// With `enough`, asked after each record, the reading stops once it answers true: `whole` then says
// whether the file ended there.
// The records go into a list (a first look's) or straight into the packed store (the whole), which
// then reads their texts from `fd`'s file (`LedgerRecords::readFrom`).
using Enough = std::function<bool(std::vector<LedgerEntry>&)>;
template <class List>
bool readPieces(int fd, size_t size, List& out, const Enough& enough = {}, bool* whole = nullptr) {
    out.clear();
    LedgerEntry record;
    if (whole) *whole = false;
    // Room for as many records as the file could hold (the least of one is longer than 64 bytes):
    // the pages left unused are never touched, and no record is moved as the list grows.
    if (!enough) out.reserve(size / 64 + 1);
    // A small file is read in one piece of about its size: the window is zeroed as it grows.
    const size_t piece = std::clamp(size + 1, size_t(64) << 10, size_t(4) << 20);
    std::string window;
    size_t at = 0;       // the bytes of `window` taken
    uint64_t before = 0; // the file's bytes before `window`
    bool ended = false;
    auto more = [&]() {
        if (ended || window.size() - at > longestLine) return false;
        window.erase(0, at);
        before += at;
        at = 0;
        const size_t kept = window.size();
        window.resize(kept + piece);
        for (;;) {
            const ssize_t got = ::read(fd, window.data() + kept, piece);
            if (got < 0 && errno == EINTR) continue;
            window.resize(kept + size_t(std::max<ssize_t>(got, 0)));
            if (got < 0) return false;
            ended = got == 0;
            return true;
        }
    };
    enum class Next { open, first, record, separator, end } next = Next::open;
    for (;;) {
        const std::string_view text(window.data() + at, window.size() - at);
        ledgertext::Reader reader(text);
        // Each step either succeeds or stops where it began, for more of the file or for good.
        for (;;) {
            const char* mark = reader.position();
            bool took = false;
            switch (next) {
            case Next::open:
                took = reader.take('[');
                if (took) next = Next::first;
                break;
            case Next::first:
                if (reader.take(']')) {
                    took = true;
                    next = Next::end;
                    break;
                }
                [[fallthrough]];
            case Next::record:
                took = reader.record(record);
                if (took) {
                    next = Next::separator;
                    if constexpr (std::is_same_v<List, LedgerRecords>) {
                        // The packed store keeps where the record's text lies in the file.
                        const char* start = mark;
                        while (*start != '{')
                            ++start;
                        out.push_back(record, before + uint64_t(start - window.data()),
                                      uint32_t(reader.position() - start));
                    } else {
                        out.push_back(std::move(record));
                    }
                }
                record = LedgerEntry();
                if constexpr (std::is_same_v<List, std::vector<LedgerEntry>>)
                    if (took && enough && enough(out)) return true;
                break;
            case Next::separator:
                if (reader.take(',')) {
                    took = true;
                    next = Next::record;
                } else if (reader.take(']')) {
                    took = true;
                    next = Next::end;
                }
                break;
            case Next::end:
                if (!reader.atEnd()) return false;
                if (ended) {
                    if (whole) *whole = true;
                    return true;
                }
                break;
            }
            if (took) continue;
            at += size_t(mark - text.data());
            break;
        }
        if (!more()) return false;
    }
}

} // namespace

namespace {

// The newest records of a long history as a fold would give them, read without the fold lock and
// without folding (nothing is written): the history file's first `most` records and on to the end of
// that record's local day (at most ten times as many), with in front the records the journal's lines
// add and the put-backs and departures they mark applied. Nothing when the file holds no more than
// that (it is read whole as quickly), is not in the writer's shape, or the journal is too long to
// read at once. The journal's files in the order a fold takes them: left aside, moved aside, open.
std::shared_ptr<const LedgerDigest>
readFirstLook(const std::string& path, const std::vector<std::string>& journals, size_t most, int revision) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const size_t cap = most * 10;
    std::optional<Date> firstDay;
    int64_t lastQuarter = INT64_MIN;
    bool capped = false;
    auto quarterOf = [](Date date) {
        const int64_t minute = std::chrono::floor<std::chrono::minutes>(date).time_since_epoch().count();
        return minute >= 0 ? minute / 15 : -((14 - minute) / 15);
    };
    const Enough enough = [&](std::vector<LedgerEntry>& read) {
        if (read.size() < most) return false;
        const Date date = read.back().date;
        if (!firstDay) {
            firstDay = localDayStart(date);
            lastQuarter = quarterOf(date);
            return false;
        }
        if (read.size() >= cap) return capped = true;
        // Records in the same quarter hour share their local day.
        const int64_t quarter = quarterOf(date);
        if (quarter == lastQuarter) return false;
        lastQuarter = quarter;
        if (localDayStart(date) == *firstDay) return false;
        read.pop_back(); // the first of an older day: the days read are whole
        return true;
    };
    std::vector<LedgerEntry> head;
    bool whole = false;
    if (!readPieces(file.get(), size_t(std::max<off_t>(info.st_size, 0)), head, enough, &whole) || whole)
        return nullptr;
    file = Descriptor();

    constexpr off_t longestJournal = off_t(8) << 20;
    off_t journalSize = 0;
    for (const auto& journal : journals) {
        struct stat status {};
        if (::lstat(journal.c_str(), &status) == 0) journalSize += status.st_size;
    }
    if (journalSize > longestJournal) return nullptr;
    Replay replay;
    for (const auto& journal : journals) {
        Descriptor lines(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (lines && !eachLine(lines.get(), replay)) return nullptr;
    }
    IDSet inHead;
    for (const auto& entry : head)
        inHead.insert(entry.id);
    auto records = std::make_shared<std::vector<LedgerEntry>>();
    records->reserve(replay.added.size() + head.size());
    for (auto it = replay.added.rbegin(); it != replay.added.rend(); ++it)
        if (!inHead.contains(it->id)) records->push_back(std::move(*it));
    std::move(head.begin(), head.end(), std::back_inserter(*records));
    std::vector<LedgerEntry>().swap(head);
    for (auto& entry : *records) {
        if (replay.restored.contains(entry.id)) entry.restored = true;
        if (replay.left.contains(entry.id)) entry.trashedPath.reset();
    }
    std::vector<LedgerDigest::Item> items;
    items.reserve(records->size());
    for (const auto& entry : *records)
        items.push_back(LedgerDigest::Item::of(entry));
    auto digest = std::make_shared<LedgerDigest>(LedgerDigest::make(items, revision, 0));
    digest->firstLook = true;
    // The oldest day read goes on further in the file when the reading stopped inside it.
    if (capped && !digest->days.empty()) {
        const std::string oldest = localDayText(localDayStart(records->back().date));
        for (auto& day : digest->days)
            if (day.id == oldest) day.partial = true;
    }
    digest->records = std::move(records);
    // The formatters the rows' texts use are made once, a few milliseconds each: here, rather than
    // in the main thread's turn that draws the first rows.
    const Date now = std::chrono::system_clock::now();
    (void)Fmt::dayTitle(now - std::chrono::hours(24 * 3), now);
    (void)Fmt::dayTitle(now - std::chrono::hours(24 * 400), now);
    (void)Fmt::dayTitle(now, now);
    (void)Fmt::time(now);
    (void)Fmt::dateTime(now);
    (void)Fmt::bytesFine(1'000'000);
    return digest;
}

} // namespace

TrashLedger::FileStamp TrashLedger::stampOf(const struct stat& info) {
    return FileStamp{uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
                     int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

std::optional<TrashLedger::FileStamp> TrashLedger::stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return stampOf(info);
}

std::optional<LedgerRecords> TrashLedger::readHistory() {
    inFile_.reset();
    constexpr size_t limit = size_t(1) << 31;
    Descriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    const bool opened = file && ::fstat(file.get(), &info) == 0 && !S_ISDIR(info.st_mode) &&
                        (info.st_size <= 0 || uint64_t(info.st_size) <= limit);
    LedgerRecords packed;
    // The records keep the file open and read their texts from it again when they are asked for.
    auto kept = opened ? LedgerRecords::fileOf(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0)) : nullptr;
    if (kept && readPieces(file.get(), size_t(std::max<off_t>(info.st_size, 0)), packed)) {
        packed.readFrom(kept); // after the reading, which starts from an empty list
        // The file as read, unless it was written to meanwhile: then it is read again whole.
        struct stat after {};
        if (::fstat(file.get(), &after) == 0 && stampOf(after) == stampOf(info)) {
            inFile_ = stampOf(info);
            return packed;
        }
    }
    packed.clear();
    // Any other text is read whole, from the same file.
    std::optional<std::string> bytes;
    if (opened && ::lseek(file.get(), 0, SEEK_SET) == 0) bytes = readAll(file.get(), limit);
    file = Descriptor();
    if (!bytes) {
        // A missing file is an empty history; one that is there but can't be read is kept as it is.
        struct stat status {};
        readOnly_ = ::stat(path_.c_str(), &status) == 0 || errno != ENOENT;
        if (!readOnly_) return LedgerRecords();
        Log::error("history", "The history can't be read, so it won't be written over: " + path_);
        return std::nullopt;
    }
    std::vector<LedgerEntry> entries;
    if (ledgertext::readHistory(*bytes, entries)) return LedgerRecords(entries);
    Json parsed;
    bool isJson = true;
    try {
        parsed = Json::parse(*bytes);
    } catch (const Json::exception&) {
        isJson = false;
    }
    if (isJson && parsed.is_array()) {
        try {
            return LedgerRecords(parsed.get<std::vector<LedgerEntry>>());
        } catch (const std::exception&) {
            for (const auto& element : parsed) {
                try {
                    entries.push_back(element.get<LedgerEntry>());
                } catch (const std::exception&) {
                    // An unreadable record is dropped here; the set-aside copy keeps it.
                }
            }
        }
    }
    // Keep the bytes as read beside the file before any save replaces it; without that copy the
    // file is never replaced. The next fold writes the readable records back.
    historyDamaged_ = true;
    const std::string aside = setAsidePath(path_);
    if (!writeNew(aside, *bytes) && AtomicFile::read(aside) != bytes) {
        readOnly_ = true;
        Log::error("history",
                   "The unreadable history couldn't be set aside, so it won't be written over: " + path_);
        return std::nullopt;
    }
    return LedgerRecords(entries);
}

// Called with the journal's lock and the fold lock held. `opening`: entries_ is the history file as
// just read, and nothing of this ledger's own is waiting.
bool TrashLedger::fold(bool opening) {
    Journal& journal = *journal_;
    LedgerRecords merged;
    if (!open_) foldedWhileOpening_ = true;
    // Still the file this ledger read or wrote last: its records are those in memory, with what the
    // journal's lines add (this ledger's own changes among them), which are read below in any case.
    const bool reused =
        !opening && !readOnly_ && !historyDamaged_ && !unsaved_ && inFile_ && stampOf(path_) == inFile_;
    if (reused) entries(); // the records added go in front first
    if (opening || reused) {
        std::lock_guard hold(store_->lock);
        merged = std::move(entries_);
        entries_.clear();
    } else {
        auto read = readHistory();
        if (!read) return false;
        merged = std::move(*read);
    }
    // On a failure before the end the records held in memory stay there.
    auto giveBack = [&] {
        if (!opening && !reused) return;
        std::lock_guard hold(store_->lock);
        entries_ = std::move(merged);
    };
    // The history's ids, and beside them the ids the journal adds (kept by the replay).
    const SortedIDs history(merged);
    bool changed = false;
    std::string kept; // lines still open, written to the new journal
    Replay replay;
    std::vector<std::string> folded; // the files whose lines are taken
    // Lines left aside by a fold that couldn't finish come first, under the name they were taken
    // as; then the journal itself moves aside, so that what is written from here on lands in a new one.
    const std::string taken = journal.asidePath + ".taken";
    if (!existsNoFollow(taken) && existsNoFollow(journal.asidePath) &&
        ::rename(journal.asidePath.c_str(), taken.c_str()) != 0) {
        giveBack();
        return false;
    }
    if (existsNoFollow(taken)) folded.push_back(taken);
    if (!existsNoFollow(journal.asidePath) &&
        ::rename(journal.path.c_str(), journal.asidePath.c_str()) != 0 && errno != ENOENT) {
        journal.unreadable = std::strerror(errno);
        Log::error("history", "The history journal couldn't be moved aside: " + *journal.unreadable);
        giveBack();
        return false;
    }
    if (existsNoFollow(journal.asidePath)) folded.push_back(journal.asidePath);
    std::vector<Descriptor> files;
    size_t lines = 0;
    for (const auto& path : folded) {
        errno = 0;
        Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        auto count = file ? countLines(file.get()) : std::nullopt;
        if (!count) {
            // Its records can't be known: nothing more is recorded until it can be read.
            journal.unreadable = std::strerror(errno ? errno : EIO);
            Log::error("history", "The history journal can't be read: " + *journal.unreadable);
            giveBack();
            return false;
        }
        lines += *count;
        files.push_back(std::move(file));
    }
    // Room for every record the journal and this ledger can add, taken once: the pages left unused
    // are never touched, and no record is moved twice.
    const size_t own = opening ? 0 : entries().size();
    replay.added.reserve(lines + 1 + own);
    for (auto& file : files) {
        errno = 0;
        if (!eachLine(file.get(), replay)) {
            journal.unreadable = std::strerror(errno ? errno : EIO);
            Log::error("history", "The history journal can't be read: " + *journal.unreadable);
            giveBack();
            return false;
        }
    }
    files.clear();
    journal.unreadable.reset();
    const int64_t self = ::getpid();
    auto known = [&](const Uuid& id) { return replay.addedIDs.contains(id) || history.contains(id); };
    // Moves written ahead that count after all, with the number of added records before each.
    std::vector<Replay::Ahead> late;
    for (auto& [id, ahead] : replay.ahead) {
        // A move another ledger may still make stays open; one that is over counts only when its
        // item is in the Trash as the record says.
        if (journal.ahead.contains(id) || (ahead.writer != self && isRunning(ahead.writer)))
            kept += line("ahead", ahead.entry, ahead.writer);
        else if (!known(id) && movedAsRecorded(ahead.entry)) {
            // Written before the rename, its change time isn't the one the item has in the Trash
            // (journals of earlier versions carry one): not known, so not read as an edit.
            if (ahead.entry.identity) ahead.entry.identity->changed = 0;
            late.push_back(std::move(ahead));
        } else if (!known(id))
            removeOrphanInfo(ahead.entry);
    }
    decltype(replay.ahead)().swap(replay.ahead);
    std::vector<LedgerEntry> newer = std::move(replay.added); // oldest first
    if (!late.empty()) {
        std::sort(late.begin(), late.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
        std::vector<LedgerEntry> woven;
        woven.reserve(newer.capacity());
        size_t next = 0;
        for (auto& ahead : late) {
            for (; next < ahead.position && next < newer.size(); ++next)
                woven.push_back(std::move(newer[next]));
            replay.addedIDs.insert(ahead.entry.id);
            woven.push_back(std::move(ahead.entry));
        }
        for (; next < newer.size(); ++next)
            woven.push_back(std::move(newer[next]));
        newer.swap(woven);
    }
    std::vector<Replay::Ahead>().swap(late);
    // What the history holds already is taken from there.
    newer.erase(std::remove_if(newer.begin(), newer.end(),
                               [&](const LedgerEntry& entry) { return history.contains(entry.id); }),
                newer.end());
    if (!opening) {
        // Records of this ledger that no line holds (a write that failed) are kept all the same.
        const auto& own = entries();
        for (size_t i = own.size(); i-- > 0;)
            if (!history.contains(own.id(i)) && replay.addedIDs.insert(own.id(i))) {
                // One whose text can no longer be read was read from a history file since changed
                // where it stood, so that file no longer holds it.
                if (auto entry = own.read(i)) newer.push_back(std::move(*entry));
            }
    }
    replay.addedIDs.clear();
    // The records in memory already hold what this ledger's lines say: the lines' mere presence is
    // what makes the file out of date.
    if (reused && lines > 0) changed = true;
    if (!newer.empty()) {
        // Newest first, then the history as it was.
        changed = true;
        merged.prepend(std::make_move_iterator(newer.rbegin()), std::make_move_iterator(newer.rend()));
        std::vector<LedgerEntry>().swap(newer);
    }
    // Record id → place, made only when a mark is to be applied.
    std::vector<std::pair<Uuid, size_t>> at;
    auto find = [&](const Uuid& id) -> std::optional<size_t> {
        if (at.empty() && !merged.empty()) {
            at.reserve(merged.size());
            for (size_t i = 0; i < merged.size(); ++i)
                at.emplace_back(merged.id(i), i);
            std::sort(at.begin(), at.end());
        }
        auto it = std::lower_bound(at.begin(), at.end(), std::pair<Uuid, size_t>(id, 0));
        if (it == at.end() || it->first != id) return std::nullopt;
        return it->second;
    };
    auto markRestored = [&](size_t place) {
        if (merged.restored(place)) return;
        merged.setRestored(place);
        changed = true;
    };
    auto markLeft = [&](size_t place) {
        if (!merged.hasTrashedPath(place)) return;
        merged.clearTrashedPath(place);
        changed = true;
    };
    if (!opening) {
        const auto& own = entries();
        for (size_t i = 0; i < own.size(); ++i) {
            const bool restored = own.restored(i), left = !own.hasTrashedPath(i);
            if (restored || left)
                if (auto place = find(own.id(i))) {
                    if (restored) markRestored(*place);
                    if (left) markLeft(*place);
                }
        }
    }
    for (const auto& id : replay.restored)
        if (auto place = find(id)) markRestored(*place);
    for (const auto& id : replay.left)
        if (auto place = find(id)) markLeft(*place);
    for (const auto& [id, writer] : replay.restoring) {
        if (replay.restored.contains(id)) continue;
        if (journal.restoring.contains(id) || (writer != self && isRunning(writer))) {
            kept += line("restoring", id.toString(), writer);
            continue;
        }
        // A put-back that was written ahead and then cut off: it happened when the item left the
        // Trash and is back where it was.
        const auto place = find(id);
        if (!place) continue;
        const LedgerEntry entry = merged[*place];
        if (canBePutBack(entry) && entry.originalPath && !existsNoFollow(*entry.trashedPath) &&
            existsNoFollow(*entry.originalPath))
            markRestored(*place);
    }
    bool saved = true;
    bool wrote = false;
    if (changed || unsaved_ || (historyDamaged_ && !opening)) {
        wrote = true;
        // Written a piece at a time, so that the file's text is never whole in memory. A record that
        // reads as its text in the file it came from says is copied as it is; the others are written
        // afresh. The records then point into the new file.
        LedgerRecords rewritten;
        rewritten.reserve(merged.size());
        std::string piece;
        uint64_t given = 0; // the bytes before `piece`
        size_t next = 0;
        auto more = [&]() -> std::string_view {
            given += piece.size();
            piece.clear();
            if (next == 0) piece += '[';
            while (next < merged.size() && piece.size() < (size_t(1) << 20)) {
                if (next > 0) piece += ',';
                const size_t start = piece.size();
                switch (merged.appendFileText(next, piece)) {
                case LedgerRecords::Text::appended:
                    rewritten.push_back(merged, next, given + start);
                    break;
                case LedgerRecords::Text::notInFile:
                    if (auto entry = merged.read(next)) {
                        ledgertext::encodeRecord(*entry, piece);
                        rewritten.push_back(*entry, given + start, uint32_t(piece.size() - start));
                        break;
                    }
                    [[fallthrough]];
                case LedgerRecords::Text::unreadable:
                    // Never a record without its texts: the journal keeps every line for a later fold.
                    throw std::runtime_error("a record couldn't be read back from " + path_);
                }
                ++next;
            }
            if (next == merged.size()) {
                piece += ']';
                ++next;
            }
            return piece;
        };
        try {
            int reopened = -1;
            if (auto written = AtomicFile::write(path_, more, 0600, &reopened); !written) {
                Log::error("history", "The history couldn't be saved: " + written.error());
                saved = false;
            } else if (auto file = LedgerRecords::fileOf(reopened)) {
                rewritten.readFrom(std::move(file));
                merged = std::move(rewritten);
            }
        } catch (const std::exception& error) {
            Log::error("history", std::string("The history couldn't be encoded: ") + error.what());
            saved = false;
        }
    }
    if (saved && !kept.empty() && journal.append(kept)) saved = false;
    if (saved && kept.empty()) {
        // The new journal, empty, open for the next line.
        if (journal.file && !journal.isCurrent()) journal.file = Descriptor();
        journal.open();
    }
    // Written under the fold lock, the file is still the one just written.
    if (!saved)
        inFile_.reset();
    else if (wrote)
        inFile_ = stampOf(path_);
    if (saved) {
        // Only now are the folded lines no longer needed; until then a later fold takes them again.
        for (const auto& file : folded)
            ::unlink(file.c_str());
        journal.hasLines = !kept.empty();
        unsaved_ = historyDamaged_ = false;
    } else {
        unsaved_ = true; // the files aside keep every line for the next fold
    }
    restoredRecords_ = countRestored(merged);
    {
        std::lock_guard hold(store_->lock);
        entries_ = std::move(merged);
    }
    added_.clear();
    dropCaches();
    return saved;
}

void TrashLedger::dropCaches() {
    grouped_.reset();
    trash_.reset();
    ++generation_;
}

void TrashLedger::raiseRevision() {
    ++revision_;
    dropCaches();
    emit changed();
}

void TrashLedger::add(LedgerEntry entry) {
    if (!readOnly_) {
        std::lock_guard hold(journal_->lock);
        journal_->ahead.erase(entry.id);
        // A record the journal couldn't take is still saved with the history at the next fold.
        if (journal_->append(line("add", entry))) unsaved_ = true;
    }
    restoredRecords_ += entry.restored ? 1 : 0;
    added_.push_back(std::move(entry));
    dropCaches();
    emit changed();
}

std::optional<std::string> TrashLedger::restoringAhead(const std::vector<Uuid>& ids) {
    if (readOnly_ || ids.empty()) return std::nullopt;
    std::string lines;
    for (const auto& id : ids)
        lines += line("restoring", id.toString(), ::getpid());
    std::lock_guard hold(journal_->lock);
    auto failure = journal_->unreadable ? journal_->unreadable : journal_->append(lines);
    if (failure)
        return "Ostrilan couldn't record the put-back in its history (" + *failure +
               "), so nothing was put back.";
    journal_->restoring.insert(ids.begin(), ids.end());
    return std::nullopt;
}

void TrashLedger::noteRestored(const std::vector<Uuid>& ids) {
    if (ids.empty()) return;
    const IDSet wanted(ids.begin(), ids.end());
    entries();
    std::lock_guard hold(store_->lock);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_.restored(i) && wanted.contains(entries_.id(i))) {
            entries_.setRestored(i);
            ++restoredRecords_;
        }
    journalMarks("restored", ids);
}

void TrashLedger::noteLeft(const std::vector<Uuid>& ids) {
    if (ids.empty()) return;
    const IDSet wanted(ids.begin(), ids.end());
    entries();
    {
        std::lock_guard hold(store_->lock);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (wanted.contains(entries_.id(i))) entries_.clearTrashedPath(i);
    }
    journalMarks("left", ids);
}

void TrashLedger::noteGone(const std::vector<LedgerEntry>& entries) {
    // Back in its place (put back another way), or no longer anywhere Ostrilan knows of.
    std::vector<Uuid> back, left;
    for (const auto& entry : entries)
        (entry.identity && entry.originalPath && identityMatches(*entry.identity, *entry.originalPath) ? back
                                                                                                       : left)
            .push_back(entry.id);
    noteRestored(back);
    noteLeft(left);
    dropCaches();
}

void TrashLedger::journalMarks(const char* operation, const std::vector<Uuid>& ids) {
    if (readOnly_ || ids.empty()) return;
    std::string lines;
    for (const auto& id : ids)
        lines += line(operation, id.toString());
    std::lock_guard hold(journal_->lock);
    // The put-back written ahead is rebuilt from the files when this line is lost.
    if (journal_->append(lines)) unsaved_ = true;
}

const TrashCheck& TrashLedger::currentTrash() {
    if (!trash_ || trash_->revision != revision_ || !trash_->isCurrent())
        trash_ = TrashCheck(entries(), revision_);
    return *trash_;
}

LedgerStatus TrashLedger::status(const LedgerEntry& entry) {
    if (entry.restored) return LedgerStatus::restored;
    if (entry.kind == LedgerEntry::Kind::command || !entry.trashedPath) return LedgerStatus::freed;
    const TrashCheck& check = currentTrash();
    if (check.contains(*entry.trashedPath)) return LedgerStatus::inTrash;
    return check.isBackInPlace(entry) ? LedgerStatus::restored : LedgerStatus::freed;
}

bool TrashLedger::canRestore(const LedgerEntry& entry) {
    return canBePutBack(entry) && currentTrash().contains(*entry.trashedPath);
}

std::string TrashLedger::restoredMessage(int restored, int failed) {
    if (failed > 0)
        return "Put back " + std::to_string(restored) + "; " + std::to_string(failed) +
               " couldn't be restored.";
    return "Put back " + std::to_string(restored) + " item" + (restored == 1 ? "" : "s") + ".";
}

QFuture<void> TrashLedger::restore(const LedgerEntry& entry) {
    if (auto refusal = restoringAhead({entry.id})) {
        message_ = *refusal;
        ++revision_;
        emit changed();
        return QtFuture::makeReadyFuture();
    }
    auto changedItem = std::make_shared<bool>(false);
    auto notTheItem = std::make_shared<bool>(false);
    auto put = [put = environment_.restore, changedItem, notTheItem](const LedgerEntry& e) {
        *changedItem = changedSinceMove(e);
        try {
            put(e);
        } catch (const CleanupExecutor::RestoreError& error) {
            *notTheItem = error.code == CleanupExecutor::RestoreError::Code::notTheItem;
            throw;
        }
    };
    auto work = CleanupExecutor::restoreInBackground(entry, put);
    return MainThread::then(
        this, work, [this, entry, changedItem, notTheItem](std::optional<std::string> failure) {
            {
                std::lock_guard hold(journal_->lock);
                journal_->restoring.erase(entry.id);
            }
            if (failure) {
                if (*notTheItem) noteGone({entry});
                message_ = *failure;
            } else {
                noteRestored({entry.id});
                dropCaches();
                message_ = "Put back " + entry.title + "." + changedNote(*changedItem ? 1 : 0, 1);
            }
            ++revision_;
            emit changed();
        });
}

QFuture<void> TrashLedger::restoreAll(std::vector<LedgerEntry> entries) {
    struct Counts {
        std::vector<Uuid> restored;
        std::vector<LedgerEntry> gone; // another item has its place in the Trash
        int failed = 0;
        int changed = 0;
    };
    std::vector<Uuid> ids;
    for (const auto& entry : entries)
        if (canBePutBack(entry)) ids.push_back(entry.id);
    if (auto refusal = restoringAhead(ids)) {
        message_ = *refusal;
        ++revision_;
        emit changed();
        return QtFuture::makeReadyFuture();
    }
    auto put = environment_.restore;
    auto work = QtConcurrent::run([put, entries = std::move(entries)] {
        Counts counts;
        for (const auto& entry : entries) {
            if (!canBePutBack(entry) || !existsNoFollow(*entry.trashedPath)) continue;
            try {
                bool changed = changedSinceMove(entry);
                put(entry);
                counts.restored.push_back(entry.id);
                counts.changed += changed ? 1 : 0;
            } catch (const CleanupExecutor::RestoreError& error) {
                if (error.code == CleanupExecutor::RestoreError::Code::notTheItem)
                    counts.gone.push_back(entry);
                ++counts.failed;
            } catch (const std::exception&) {
                ++counts.failed;
            }
        }
        return counts;
    });
    return MainThread::then(this, work, [this, ids](Counts counts) {
        {
            std::lock_guard hold(journal_->lock);
            for (const auto& id : ids)
                journal_->restoring.erase(id);
        }
        noteRestored(counts.restored);
        noteGone(counts.gone);
        dropCaches();
        ++revision_;
        message_ = restoredMessage(int(counts.restored.size()), counts.failed) +
                   changedNote(counts.changed, int(counts.restored.size()));
        emit changed();
    });
}

std::string TrashLedger::emptiedMessage(const platform::TrashEmptier::Result& result) {
    std::string text = result.failed == 0
                           ? std::string("The Trash was emptied.")
                           : "The Trash couldn't be emptied completely: " + std::to_string(result.failed) +
                                 (result.failed == 1 ? " item was" : " items were") + " left (" +
                                 result.error.value_or("unknown error") + ").";
    if (result.removed > 0) text += " It freed " + Fmt::bytes(result.bytes) + ".";
    // A file system mounted inside the Trash is not the Trash's: it stays, whole, and is named.
    const size_t mounts = result.mountPoints.size();
    for (size_t i = 0; i < mounts; ++i)
        text += (i == 0 ? " " : i + 1 == mounts ? " and " : ", ") + Fmt::path(result.mountPoints[i]);
    if (mounts > 0)
        text += mounts == 1 ? " is a mount point, so Ostrilan left it."
                            : " are mount points, so Ostrilan left them.";
    if (!result.skipped.empty()) {
        text += " Ostrilan left ";
        for (size_t i = 0; i < result.skipped.size(); ++i) {
            if (i > 0) text += i + 1 == result.skipped.size() ? " and " : ", ";
            text += Fmt::path(result.skipped[i].folder) + " (" + result.skipped[i].reason + ")";
        }
        text += " alone: it empties only Trash folders that are real folders of yours, never through a link.";
    }
    return text;
}

QFuture<void> TrashLedger::emptyTrash() {
    auto folders = environment_.trashFolders;
    auto work = QtConcurrent::run([folders] { return platform::TrashEmptier::empty(folders()); });
    return MainThread::then(this, work, [this](platform::TrashEmptier::Result result) {
        message_ = emptiedMessage(result);
        emptiedBytes_ = result.bytes;
        ++revision_; // the records stay; the next check finds their items gone
        emit changed();
    });
}

CleanedSince TrashLedger::cleanedSince() {
    entries(); // the records added go in with the others
    // The store, not the ledger: a worker holds it as long as it needs.
    return [store = store_](Date date) {
        std::lock_guard hold(store->lock);
        return CleanedItems::after(date, store->entries);
    };
}

const LedgerGroups& TrashLedger::groups() {
    std::string zone = currentTimeZone();
    if (!grouped_ || grouped_->first != zone) {
        const std::vector<LedgerEntry> all = entries().unpacked();
        LedgerGroups groups{LedgerDay::group(all), LedgerRun::group(all, std::chrono::system_clock::now())};
        grouped_.emplace(std::move(zone), std::move(groups));
    }
    return grouped_->second;
}

} // namespace ostrilan

namespace ostrilan {

void TrashLedger::rereadIfChanged() {
    if (rereading_ || readOnly_ || !entries_.fileChanged()) return;
    rereading_ = true;
    // In a turn of its own: the fold replaces the records that the caller may be reading.
    QMetaObject::invokeMethod(
        this,
        [this] {
            rereading_ = false;
            if (!entries_.fileChanged()) return;
            {
                std::lock_guard hold(journal_->lock);
                FoldLock folding = holdFoldLock(journal_->lockPath);
                if (!folding) return;
                inFile_.reset(); // read from the file, not taken from memory
                fold(false);
            }
            emit changed();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<const LedgerDigest> TrashLedger::digest() {
    if (!open_) return nullptr;
    rereadIfChanged();
    if (digest_ && isCurrent(*digest_)) return digest_;
    const auto& all = entries();
    if (all.size() <= digestInPlace) {
        std::vector<LedgerDigest::Item> items;
        items.reserve(all.size());
        for (const auto& entry : all)
            items.push_back(LedgerDigest::Item::of(entry));
        setDigest(std::make_shared<LedgerDigest>(LedgerDigest::make(items, revision_, generation_)));
        return digest_;
    }
    startDigest();
    return digest_;
}

bool TrashLedger::isCurrent(const LedgerDigest& digest) const {
    if (!open_ || digest.generation != generation_ || digest.check.revision != revision_ ||
        digest.zone != currentTimeZone())
        return false;
    // A folder stat could not read stays as it is: the next revision looks again.
    for (const auto& [folder, stamp] : digest.check.folders) {
        if (!stamp.isKnown) continue;
        int error = 0;
        const FolderStamp now = FolderStamp::of(folder, &error);
        if (error ? !(error == ENOENT && stamp == FolderStamp{0, 0, 0, 0, true}) : now != stamp) return false;
    }
    return true;
}

void TrashLedger::setDigest(std::shared_ptr<const LedgerDigest> digest) {
    digest_ = std::move(digest);
    firstLook_.reset(); // the whole is in
}

std::optional<LedgerEntry> TrashLedger::entryAt(const LedgerDigest& digest, uint32_t place) const {
    if (digest.records) {
        if (place < digest.records->size()) return (*digest.records)[place];
        return std::nullopt;
    }
    if (digest.generation != generation_) return std::nullopt;
    const auto& all = entries();
    if (place < all.size()) return all[place];
    return std::nullopt;
}

void TrashLedger::startDigest() {
    if (digesting_) return;
    digesting_ = true;
    entries(); // records added go in front first: the places count from there
    // The landing is taken up before the work starts, so that it always comes through the event
    // loop, never inside this call (a worker quicker than the next line would land it here).
    using Made = std::shared_ptr<const LedgerDigest>;
    auto promise = std::make_shared<QPromise<Made>>();
    promise->start();
    MainThread::then(this, promise->future(), [this](Made made) {
        digesting_ = false;
        rereadIfChanged();
        setDigest(std::move(made));
        // The records or the revision moved on meanwhile: the next one starts at once.
        if (digest_->generation != generation_ || digest_->check.revision != revision_) startDigest();
        emit digested();
    });
    BlockingWork::submit([promise, store = store_, revision = revision_, generation = generation_] {
        std::vector<LedgerDigest::Item> items;
        {
            // The copy is all the worker holds the records for; the Trash is looked at after.
            std::lock_guard hold(store->lock);
            items.reserve(store->entries.size());
            for (const auto& entry : store->entries)
                items.push_back(LedgerDigest::Item::of(entry));
        }
        auto made = std::make_shared<const LedgerDigest>(LedgerDigest::make(items, revision, generation));
        std::vector<LedgerDigest::Item>().swap(items);
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
        promise->addResult(std::move(made));
        promise->finish();
    });
}

} // namespace ostrilan

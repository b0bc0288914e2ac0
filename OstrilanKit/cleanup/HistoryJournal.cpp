#include "cleanup/HistoryJournal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "actions/LedgerText.h"
#include "cleanup/HistoryShared.h"
#include "platform/Log.h"

namespace ostrilan {

namespace {

using history::existsNoFollow;
using history::parentOf;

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

// A line in the shape the journal writes: one operation, its id or record, and perhaps "pid".
bool quick(std::string_view text, std::string& operation, int64_t& writer, std::string& id,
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

// The id of a record's line in the shape the journal writes it (`head`, such as `{"ahead":{`, and the
// record's keys in their order: perhaps "command", "date", then "id"), without reading the rest.
std::optional<Uuid> recordID(std::string_view text, std::string_view head) {
    if (!text.starts_with(head)) return std::nullopt;
    ledgertext::Reader reader(text.substr(head.size()));
    std::string scratch;
    std::string_view key, value;
    for (int field = 0; field < 3; ++field) {
        if (!reader.view(key, scratch) || !reader.take(':')) return std::nullopt;
        if (key == "id") {
            std::string id;
            return reader.string(id) ? Uuid::fromString(id) : std::nullopt;
        }
        bool integral = false;
        const bool passed =
            key == "command" ? reader.view(value, scratch) : key == "date" && reader.number(value, integral);
        if (!passed || !reader.take(',')) return std::nullopt;
    }
    return std::nullopt;
}

// Any other line, read with the full JSON parser; false when it is to be skipped.
bool full(std::string_view text, std::string& operation, int64_t& writer, std::string& id,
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

std::atomic<pid_t> cachedProcessID{0};

} // namespace

pid_t history::processID() {
    // A child made by fork asks again: the id cached is its parent's.
    static const bool forgetInChild = [] {
        return ::pthread_atfork(nullptr, nullptr, [] { cachedProcessID.store(0); }) == 0;
    }();
    pid_t id = forgetInChild ? cachedProcessID.load() : 0;
    if (id == 0) {
        id = ::getpid();
        if (forgetInChild) cachedProcessID.store(id);
    }
    return id;
}

// MARK: - Ids

bool IDTable::contains(const Uuid& id) const {
    if (slots_.empty()) return false;
    for (size_t at = slot(id);; at = (at + 1) & mask_) {
        if (!used_[at]) return false;
        if (same(slots_[at], id)) return true;
    }
}

bool IDTable::insert(const Uuid& id) {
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

// The hash with its high bits folded down, so that ids alike but for their last bytes spread.
size_t IDTable::slot(const Uuid& id) const {
    uint64_t h = UuidHash{}(id);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return size_t(h) & mask_;
}

bool IDTable::same(const Uuid& a, const Uuid& b) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.bytes.data(), 8);
    std::memcpy(&a1, a.bytes.data() + 8, 8);
    std::memcpy(&b0, b.bytes.data(), 8);
    std::memcpy(&b1, b.bytes.data() + 8, 8);
    return a0 == b0 && a1 == b1;
}

void IDTable::grow() {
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

// MARK: - Replay

void JournalReplay::operator()(std::string_view text) {
    if (text.empty()) return;
    // Most moves written ahead are followed by their record: their line is read only if none is.
    if (auto key = recordID(text, "{\"ahead\":{")) {
        ++order;
        if (!addedIDs.contains(*key))
            pending_[*key].push_back(Pending{std::string(text), order, added.size()});
        return;
    }
    // A record the fold holds already (this process's own, mostly) is not read again.
    if (known)
        if (auto key = recordID(text, "{\"add\":{"); key && known(*key)) {
            ++order;
            ahead.erase(*key);
            pending_.erase(*key);
            addedIDs.insert(*key);
            return;
        }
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
        pending_.erase(entry->id);
        if (addedIDs.insert(entry->id)) added.push_back(std::move(*entry));
    } else if (operation == "ahead" && !addedIDs.contains(entry->id)) {
        const Uuid key = entry->id;
        ahead[key] = Ahead{std::move(*entry), writer, order, added.size()};
    }
}

void JournalReplay::decodeAhead() {
    for (auto& [key, lines] : pending_) {
        // The last line that reads as a move written ahead stands, as if each had been read in turn.
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            std::string operation, id;
            int64_t writer = 0;
            std::optional<LedgerEntry> entry;
            if (!quick(line->text, operation, writer, id, entry) &&
                !full(line->text, operation, writer, id, entry))
                continue;
            if (operation != "ahead" || !entry || addedIDs.contains(entry->id)) continue;
            const Uuid named = entry->id;
            ahead[named] = Ahead{std::move(*entry), writer, line->order, line->position};
            break;
        }
    }
    decltype(pending_)().swap(pending_);
}

bool JournalReplay::replayFile(const std::string& path) {
    Descriptor lines(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const bool read = !lines || eachLine(lines.get(), *this);
    decodeAhead();
    return read;
}

// MARK: - Journal

std::string HistoryJournal::pathFor(const std::string& history) {
    std::string stem = history.ends_with(".json") ? history.substr(0, history.size() - 5) : history;
    return stem + ".journal";
}

std::shared_ptr<HistoryJournal> HistoryJournal::forPath(const std::string& path) {
    static std::mutex mapLock;
    static std::map<std::string, std::weak_ptr<HistoryJournal>> journals;
    std::lock_guard hold(mapLock);
    auto& slot = journals[path];
    auto journal = slot.lock();
    if (!journal) {
        journal = std::make_shared<HistoryJournal>();
        journal->path = path;
        journal->asidePath = path + ".folding";
        std::string stem = path.ends_with(".journal") ? path.substr(0, path.size() - 8) : path;
        journal->lockPath = stem + ".lock";
        slot = journal;
    }
    return journal;
}

std::string HistoryJournal::line(const char* operation, const Json& value, int64_t writer) {
    Json object = Json::object();
    object[operation] = value;
    if (writer != 0) object["pid"] = writer;
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string HistoryJournal::line(const char* operation, const LedgerEntry& entry, int64_t writer) {
    std::string out = "{\"";
    out += operation;
    out += "\":";
    ledgertext::encodeRecord(entry, out);
    if (writer != 0) out += ",\"pid\":" + std::to_string(writer);
    out += "}\n";
    return out;
}

int HistoryJournal::open() {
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

bool HistoryJournal::isCurrent() const {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

// Written, a line outlives this process at once and reaches the disk no later than the move written
// after it; a flush to disk for every move would cost a disk round trip each, so the fold syncs the lot.
std::optional<std::string> HistoryJournal::append(const std::string& lines) {
    if (appending) appending();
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
            ++appended;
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

std::optional<HistoryJournal::Taken> HistoryJournal::take(size_t room,
                                                          std::function<bool(const Uuid&)> known) {
    Taken taken;
    taken.replay.known = std::move(known);
    auto fail = [&](const char* what, int error) -> std::optional<Taken> {
        std::lock_guard hold(lock);
        unreadable = std::strerror(error);
        Log::error("history", std::string(what) + *unreadable);
        return std::nullopt;
    };
    // Lines left aside by a fold that couldn't finish come first, under the name they were taken
    // as; then the journal itself moves aside, so that what is written from here on lands in a new one.
    const std::string left = asidePath + ".taken";
    if (!existsNoFollow(left) && existsNoFollow(asidePath) && ::rename(asidePath.c_str(), left.c_str()) != 0)
        return std::nullopt;
    if (existsNoFollow(left)) taken.files.push_back(left);
    if (!existsNoFollow(asidePath) && ::rename(path.c_str(), asidePath.c_str()) != 0 && errno != ENOENT)
        return fail("The history journal couldn't be moved aside: ", errno);
    if (existsNoFollow(asidePath)) taken.files.push_back(asidePath);
    std::vector<Descriptor> files;
    for (const auto& name : taken.files) {
        errno = 0;
        Descriptor opened(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        auto count = opened ? countLines(opened.get()) : std::nullopt;
        // Its records can't be known: nothing more is recorded until it can be read.
        if (!count) return fail("The history journal can't be read: ", errno ? errno : EIO);
        taken.lines += *count;
        files.push_back(std::move(opened));
    }
    // Room for every record the journal and the ledger can add, taken once: the pages left unused
    // are never touched, and no record is moved twice.
    taken.replay.added.reserve(taken.lines + 1 + room);
    for (auto& opened : files) {
        errno = 0;
        if (!eachLine(opened.get(), taken.replay))
            return fail("The history journal can't be read: ", errno ? errno : EIO);
    }
    taken.replay.decodeAhead();
    // A line in the files taken was written before this, and what its writer holds in flight with
    // it was noted before the writer let `lock` go.
    std::lock_guard hold(lock);
    unreadable.reset();
    taken.ahead = ahead;
    taken.restoring = restoring;
    taken.appended = appended;
    return taken;
}

bool HistoryJournal::finish(const Taken& taken, const std::string& kept) {
    std::lock_guard hold(lock);
    if (!kept.empty() && append(kept)) return false;
    if (kept.empty()) {
        // The new journal, empty, open for the next line.
        if (file && !isCurrent()) file = Descriptor();
        open();
    }
    // Only now are the folded lines no longer needed; until then a later fold takes them again.
    for (const auto& name : taken.files)
        ::unlink(name.c_str());
    // Lines written while the fold ran are in the new journal, for the next.
    hasLines = !kept.empty() || appended != taken.appended;
    return true;
}

} // namespace ostrilan

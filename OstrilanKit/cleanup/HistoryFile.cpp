#include "cleanup/HistoryFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

#include "OstrilanPrivileged/Descriptor.h"
#include "actions/LedgerText.h"
#include "cleanup/HistoryJournal.h"
#include "cleanup/HistoryShared.h"
#include "cleanup/LedgerDay.h"
#include "cleanup/LedgerDigest.h"
#include "foundation/FmtDates.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"

namespace ostrilan {

namespace {

// Writes `bytes` to a new file at `path`; never replaces one.
bool writeNew(const std::string& path, const std::string& bytes) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return file && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
}

using history::parentOf;

// A file of this process's own in the history's folder that no other program can reach (it has no
// name), for the records' texts to lie in; closed with the last list reading from it.
Descriptor privateFile(const std::string& path) {
    const std::string folder = parentOf(path);
    Descriptor file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file) return file;
    // A file system without unnamed files: a name of its own, gone at once.
    static thread_local std::mt19937_64 random(std::random_device{}());
    const std::string name = path + ".kept-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    file = Descriptor(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file) ::unlink(name.c_str());
    return file;
}

// A private copy of the `size` bytes of the file at `fd` (a clone where the file system has them);
// nothing when it can't be made.
Descriptor keepCopy(int fd, const std::string& path, size_t size) {
    Descriptor copy = privateFile(path);
    if (!copy) return copy;
    if (::ioctl(copy.get(), FICLONE, fd) != 0) {
        loff_t in = 0, out = 0;
        while (size_t(in) < size) {
            const ssize_t got = ::copy_file_range(fd, &in, copy.get(), &out, size - size_t(in), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
        }
        // Where the kernel can't copy between these files, through this process.
        std::vector<char> buffer;
        while (size_t(in) < size) {
            buffer.resize(size_t(1) << 20);
            const ssize_t got = ::pread(fd, buffer.data(), std::min(buffer.size(), size - size_t(in)), in);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || ::pwrite(copy.get(), buffer.data(), size_t(got), out) != got) return Descriptor();
            in += got;
            out += got;
        }
    }
    struct stat info {};
    if (::fstat(copy.get(), &info) != 0 || uint64_t(info.st_size) != size) return Descriptor();
    return copy;
}

// The longest record a piece-wise reading waits for; a longer text is read whole.
constexpr size_t longestLine = size_t(64) << 20;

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

std::string HistoryFile::setAsidePath(const std::string& path) {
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

std::string HistoryFile::setAside(const std::string& path) {
    auto bytes = AtomicFile::read(path);
    const std::string aside = setAsidePath(path);
    return bytes && writeNew(aside, *bytes) ? aside : std::string();
}

HistoryFile::Stamp HistoryFile::stampOf(const struct stat& info) {
    return Stamp{uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
                 int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                 int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

std::optional<HistoryFile::Stamp> HistoryFile::stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? std::optional(Stamp{}) : std::nullopt;
    return stampOf(info);
}

HistoryFile::Read HistoryFile::read(const std::string& path) {
    Read result;
    constexpr size_t limit = size_t(1) << 31;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    const bool opened = file && ::fstat(file.get(), &info) == 0 && !S_ISDIR(info.st_mode) &&
                        (info.st_size <= 0 || uint64_t(info.st_size) <= limit);
    LedgerRecords packed;
    const size_t size = size_t(std::max<off_t>(info.st_size, 0));
    if (opened && readPieces(file.get(), size, packed)) {
        // The records read their texts again when they are asked for: from a copy of the file that
        // no other program can reach, made as it was read, so that a file written over where it
        // stands (a copy from a backup, an editor that keeps the file, `: > history.json`) leaves
        // them whole; from the file itself where the folder can't take the copy.
        Descriptor copy = keepCopy(file.get(), path, size);
        auto kept = LedgerRecords::fileOf(copy ? copy.release() : ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
        packed.readFrom(kept); // after the reading, which starts from an empty list
        // The file as read, unless it was written to meanwhile: then it is read again whole.
        struct stat after {};
        if (kept && ::fstat(file.get(), &after) == 0 && stampOf(after) == stampOf(info)) {
            result.stamp = stampOf(info);
            result.records = std::move(packed);
            return result;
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
        result.readOnly = ::stat(path.c_str(), &status) == 0 || errno != ENOENT;
        if (!*result.readOnly) {
            result.records = LedgerRecords();
            result.stamp = Stamp{};
        } else
            Log::error("history", "The history can't be read, so it won't be written over: " + path);
        return result;
    }
    std::vector<LedgerEntry> entries;
    if (ledgertext::readHistory(*bytes, entries)) {
        result.records = LedgerRecords(entries);
        return result;
    }
    Json parsed;
    bool isJson = true;
    try {
        parsed = Json::parse(*bytes);
    } catch (const Json::exception&) {
        isJson = false;
    }
    if (isJson && parsed.is_array()) {
        try {
            result.records = LedgerRecords(parsed.get<std::vector<LedgerEntry>>());
            return result;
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
    result.damaged = true;
    const std::string aside = setAsidePath(path);
    if (!writeNew(aside, *bytes) && AtomicFile::read(aside) != bytes) {
        result.readOnly = true;
        Log::error("history",
                   "The unreadable history couldn't be set aside, so it won't be written over: " + path);
        return result;
    }
    result.records = LedgerRecords(entries);
    return result;
}

bool HistoryFile::write(const std::string& path, LedgerRecords& records) {
    // Written a piece at a time, so that the file's text is never whole in memory. A record that
    // reads as its text in the file it came from says is copied as it is; the others are written
    // afresh. The records then point into the new file.
    LedgerRecords rewritten;
    rewritten.reserve(records.size());
    std::string piece;
    uint64_t given = 0; // the bytes before `piece`
    size_t next = 0;
    auto more = [&]() -> std::string_view {
        given += piece.size();
        piece.clear();
        if (next == 0) piece += '[';
        while (next < records.size() && piece.size() < (size_t(1) << 20)) {
            if (next > 0) piece += ',';
            const size_t start = piece.size();
            switch (records.appendFileText(next, piece)) {
            case LedgerRecords::Text::appended:
                rewritten.push_back(records, next, given + start);
                break;
            case LedgerRecords::Text::notInFile:
                if (auto entry = records.read(next)) {
                    ledgertext::encodeRecord(*entry, piece);
                    rewritten.push_back(*entry, given + start, uint32_t(piece.size() - start));
                    break;
                }
                [[fallthrough]];
            case LedgerRecords::Text::unreadable:
                // Never a record without its texts: the journal keeps every line for a later fold.
                throw std::runtime_error("a record couldn't be read back from " + path);
            }
            ++next;
        }
        if (next == records.size()) {
            piece += ']';
            ++next;
        }
        return piece;
    };
    // The records read their texts from a copy no other program can reach, written beside the file.
    Descriptor copy = privateFile(path);
    auto teed = [&]() -> std::string_view {
        const std::string_view given = more();
        if (copy && !writeAll(copy.get(), given)) copy = Descriptor();
        return given;
    };
    try {
        int reopened = -1;
        if (auto written = AtomicFile::write(path, teed, 0600, &reopened); !written) {
            Log::error("history", "The history couldn't be saved: " + written.error());
            return false;
        }
        Descriptor file(reopened);
        if (auto kept = LedgerRecords::fileOf(copy ? copy.release() : file.release())) {
            rewritten.readFrom(std::move(kept));
            records = std::move(rewritten);
        }
    } catch (const std::exception& error) {
        Log::error("history", std::string("The history couldn't be encoded: ") + error.what());
        return false;
    }
    return true;
}

std::shared_ptr<const LedgerDigest> HistoryFile::firstLook(const std::string& path,
                                                           const std::vector<std::string>& journals,
                                                           size_t most, int revision) {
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
    JournalReplay replay;
    for (const auto& journal : journals)
        if (!replay.replayFile(journal)) return nullptr;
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

} // namespace ostrilan

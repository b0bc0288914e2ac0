/*
 * Keeps a long history as fixed-size records whose texts are either packed into blocks in memory
 * or left in the open history file and read on demand. inFileFlag tells which: with it, text and
 * run are an offset and a length in the file; without it, a place in the blocks and the number of
 * a run. Folders, runs and sources are kept once and numbered from 1, which leaves 0 free. pack
 * and read are a pair and must agree on the order of the bytes. Once a file is found changed, its
 * records give only their fixed fields.
 */
#include "actions/LedgerRecords.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>

#include "OstrilanPrivileged/Descriptor.h"
#include "actions/LedgerText.h"

namespace ostrilan {

// The open history file together with its state at opening. Threads can share one object: reads
// name their own position, each thread has its own window, and the changed flag only ever goes
// from false to true.
class LedgerRecords::File {
  public:
    struct Stamp {
        int64_t size = 0, modified = 0, changed = 0;
        uint64_t links = 0;
        // The same contents. A file replaced by another loses its name, which changes its change
        // time: that alone is no change to what it holds.
        bool holdsAsBefore(const Stamp& now) const {
            // With the link count the same, a new change time means a change. If the count went
            // from 1 to 0 and size and modification time stayed, the file only lost its name and
            // can still be read.
            return now.size == size && now.modified == modified && (now.links != links || now.changed == changed);
        }
    };
    static std::optional<Stamp> stampOf(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) return std::nullopt;
        return Stamp{int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec, uint64_t(info.st_nlink)};
    }

    File(Descriptor fd, Stamp stamp) : fd_(std::move(fd)), stamp_(stamp) {
        // Counts from 1, so a window whose serial is 0 belongs to no file.
        static std::atomic<uint64_t> opened{0};
        serial_ = ++opened;
    }

    // The `length` bytes at `offset`, read through this thread's window onto the file; nothing once
    // the file is no longer as it was opened.
    std::optional<std::string_view> text(uint64_t offset, uint32_t length) const {
        struct Window {
            uint64_t serial = 0, start = 0;
            std::string bytes;
        };
        // One window per thread, shared by all files, which needs no lock. A view returned from it
        // holds only until this thread's next call that has to refill it, so use or copy the bytes
        // before asking for another record.
        thread_local Window window;
        if (changed_.load(std::memory_order_relaxed)) return std::nullopt;
        if (window.serial == serial_ && offset >= window.start &&
            offset + length <= window.start + window.bytes.size())
            return std::string_view(window.bytes.data() + (offset - window.start), length);
        // A walk from the newest reads on from the record; one from the oldest, the piece before it.
        constexpr size_t windowBytes = size_t(128) << 10;
        // Going backwards, the window is placed to end where the record ends. With a window
        // starting at 1,000,000 and a record of 400 bytes at 999,000, the new start is 999,400 -
        // 131,072 = 868,328, and the records before it are then found in memory. Near the start of
        // the file it is 0.
        uint64_t start = offset;
        if (window.serial == serial_ && offset < window.start && length < windowBytes)
            start = offset + length > windowBytes ? offset + length - windowBytes : 0;
        // A record longer than the window is still read whole.
        const size_t wanted = std::max<size_t>(windowBytes, size_t(offset - start) + length);
        // The old bytes are about to be overwritten: if the read fails, no later call may take
        // them for a valid window.
        window.serial = 0;
        // Gives back the memory after a very long record; a buffer over 512 KiB would otherwise
        // stay with the thread.
        if (window.bytes.capacity() > 4 * windowBytes) std::string().swap(window.bytes);
        window.bytes.resize(wanted);
        size_t got = 0;
        // pread may return less than asked, so it goes on until the window is full, the file ends
        // or an error comes.
        while (got < wanted) {
            const ssize_t n = ::pread(fd_.get(), window.bytes.data() + got, wanted - got, off_t(start + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        window.bytes.resize(got);
        // Read after the bytes: what they hold is what the file held as it was opened.
        const auto now = stampOf(fd_.get());
        // A window cut short by the end of the file is normal. It fails only when the record
        // itself is not wholly inside the bytes read.
        if (!now || !stamp_.holdsAsBefore(*now) || offset + length > start + got) {
            changed_.store(true, std::memory_order_relaxed);
            return std::nullopt;
        }
        window.serial = serial_;
        window.start = start;
        return std::string_view(window.bytes.data() + (offset - start), length);
    }

    void noteChanged() const { changed_.store(true, std::memory_order_relaxed); }
    bool changed() const { return changed_.load(std::memory_order_relaxed); }

  private:
    Descriptor fd_;
    Stamp stamp_;
    uint64_t serial_ = 0; // tells this file's window from one of a file opened before at its address
    mutable std::atomic<bool> changed_{false};
};

// Takes the stamp before any record is read through the file, since every later read is measured
// against it. Gives null when the descriptor is not valid or its state can't be read.
std::shared_ptr<const LedgerRecords::File> LedgerRecords::fileOf(int fd) {
    Descriptor owned(fd);
    if (!owned) return nullptr;
    auto stamp = File::stampOf(owned.get());
    if (!stamp) return nullptr;
    return std::make_shared<const File>(std::move(owned), *stamp);
}

namespace {

// What a record's texts hold beyond its title, in the first byte.
constexpr uint8_t hasOriginal = 1, hasTrashed = 2, hasCommand = 4, hasOutput = 8, hasIdentity = 16,
                  hasSourceText = 32;
// Texts are kept in blocks of this size; a longer one has a block of its own.
constexpr size_t blockBytes = size_t(64) << 10;
// Sources are a handful of feature names: past this many, a record keeps its own.
constexpr size_t mostSources = 64;

// Seven bits to a byte, the lowest first, with the top bit set on each byte but the last: 300
// becomes 0xAC 0x02. Values below 128 take one byte, the largest ten.
void putNumber(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(char(uint8_t(value) | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

// Moves `at` past the number. There is no check for an end, so `at` must stand where putNumber
// began writing.
uint64_t takeNumber(const char*& at) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = uint8_t(*at++);
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return value;
    }
}

// The length goes in front, so a text may hold any byte, zero included.
void putText(std::string& out, std::string_view text) {
    putNumber(out, text.size());
    out.append(text);
}

// The view points into the stored bytes and is not a copy; it must not outlive them.
std::string_view takeText(const char*& at) {
    const size_t size = takeNumber(at);
    std::string_view text(at, size);
    at += size;
    return text;
}

// Only a key for runIndex_: two ids can fold to the same number, so runOf still compares them in
// full.
uint64_t foldedBytes(const Uuid& id) {
    uint64_t low = 0, high = 0;
    std::memcpy(&low, id.bytes.data(), 8);
    std::memcpy(&high, id.bytes.data() + 8, 8);
    return low ^ high;
}

} // namespace

LedgerRecords::LedgerRecords(const std::vector<LedgerEntry>& entries) {
    records_.reserve(entries.size());
    for (const auto& entry : entries)
        push_back(entry);
}

void LedgerRecords::clear() {
    *this = LedgerRecords();
}

Date LedgerRecords::date(size_t place) const {
    return Date(Date::duration(records_[place].date));
}

// Answers without unpacking the record. A path dropped since wins over what was stored; after
// that, a flag answers for a record in the file and the first packed byte for one in memory.
bool LedgerRecords::hasTrashedPath(size_t place) const {
    const Record& record = records_[place];
    if (record.flags & trashedGoneFlag) return false;
    if (record.flags & inFileFlag) return record.flags & trashedInFileFlag;
    return uint8_t(*textAt(record.text)) & hasTrashed;
}

void LedgerRecords::push_back(const LedgerEntry& entry) {
    records_.push_back(pack(entry));
}

// Stores no texts, only where they lie in the file. The two InFile flags keep what the file says,
// so that appendFileText can later tell whether the record has moved away from it.
void LedgerRecords::push_back(const LedgerEntry& entry, uint64_t offset, uint32_t length) {
    Record record = fixed(entry);
    record.text = offset;
    record.run = length;
    record.flags |= uint8_t(inFileFlag | (entry.restored ? restoredInFileFlag : 0) |
                            (entry.trashedPath ? trashedInFileFlag : 0));
    records_.push_back(record);
}

// Only for a record whose text is in the file: the offset is replaced, while the length in run and
// the flags are taken over as they are. A packed record's run and source are numbers in the tables
// of `from` and would mean nothing here.
void LedgerRecords::push_back(const LedgerRecords& from, size_t place, uint64_t offset) {
    Record record = from.records_[place];
    record.text = offset;
    records_.push_back(record);
}

bool LedgerRecords::fileChanged() const {
    return file_ && file_->changed();
}

std::optional<std::string_view> LedgerRecords::fileText(const Record& record) const {
    if (!file_) return std::nullopt;
    return file_->text(record.text, record.run);
}

// Copies the record's bytes from the file as they are, which is right only while the record still
// says the same. One restored since it was written gives notInFile. `out` is left alone unless the
// result is appended.
LedgerRecords::Text LedgerRecords::appendFileText(size_t place, std::string& out) const {
    const Record& record = records_[place];
    const uint8_t flags = record.flags;
    // The two flags are different bits, so they are made bool before they are compared.
    if (!(flags & inFileFlag) || bool(flags & restoredFlag) != bool(flags & restoredInFileFlag) ||
        ((flags & trashedGoneFlag) && (flags & trashedInFileFlag)))
        return Text::notInFile;
    auto text = fileText(record);
    if (!text) return Text::unreadable;
    out.append(*text);
    return Text::appended;
}

// The upper 32 bits are the block, the lower 32 the position in it: 0x200000010 is byte 16 of
// block 2.
const char* LedgerRecords::textAt(uint64_t text) const {
    return blocks_[text >> 32].data() + (text & 0xffffffffu);
}

uint64_t LedgerRecords::keep(std::string_view bytes) {
    // A block is never filled past what it reserved, so its bytes are not moved by later appends.
    // With 65,000 bytes used, a text of 600 would pass 65,536 and starts a new block.
    if (blocks_.empty() || blocks_.back().size() + bytes.size() > blockBytes) {
        blocks_.emplace_back().reserve(std::max(blockBytes, bytes.size()));
    }
    std::string& block = blocks_.back();
    const uint64_t at = uint64_t(blocks_.size() - 1) << 32 | uint64_t(block.size());
    block.append(bytes);
    return at;
}

// Gives the folder's number, its index plus 1, adding it when new. Different folders can share a
// hash, so the stored text is compared as well.
uint32_t LedgerRecords::folderOf(std::string_view folder) {
    const size_t hash = std::hash<std::string_view>()(folder);
    auto [first, last] = folderIndex_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const char* at = textAt(folders_[it->second]);
        if (takeText(at) == folder) return it->second + 1;
    }
    std::string bytes;
    putText(bytes, folder);
    folders_.push_back(keep(bytes));
    folderIndex_.emplace(hash, uint32_t(folders_.size() - 1));
    return uint32_t(folders_.size());
}

uint32_t LedgerRecords::runOf(const Uuid& run) {
    const uint64_t key = foldedBytes(run);
    auto [first, last] = runIndex_.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (runs_[it->second] == run) return it->second + 1;
    runs_.push_back(run);
    runIndex_.emplace(key, uint32_t(runs_.size() - 1));
    return uint32_t(runs_.size());
}

// A plain search will do for so short a list. 0 means that the list is full, and pack then writes
// the source into the record's own bytes.
uint16_t LedgerRecords::sourceOf(const std::string& source) {
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i] == source) return uint16_t(i + 1);
    if (sources_.size() >= mostSources) return 0;
    sources_.push_back(source);
    return uint16_t(sources_.size());
}

LedgerRecords::Record LedgerRecords::fixed(const LedgerEntry& entry) {
    Record record;
    record.id = entry.id;
    record.date = entry.date.time_since_epoch().count();
    record.size = entry.size;
    record.kind = uint8_t(entry.kind);
    record.flags = entry.restored ? restoredFlag : 0;
    return record;
}

// Writes the presence byte, the title and then whatever is present. read takes the parts back in
// this very order, as nothing but the first byte says what follows, so change both together.
LedgerRecords::Record LedgerRecords::pack(const LedgerEntry& entry) {
    Record record = fixed(entry);
    if (entry.runID) record.run = runOf(*entry.runID);
    if (entry.source) record.source = sourceOf(*entry.source);

    // Reused from call to call to save allocations. folderOf puts new folders into the blocks
    // while this is being filled, so the record's own bytes are kept last and in one piece.
    thread_local std::string bytes;
    bytes.clear();
    bytes.push_back(char((entry.originalPath ? hasOriginal : 0) | (entry.trashedPath ? hasTrashed : 0) |
                         (entry.command ? hasCommand : 0) | (entry.output ? hasOutput : 0) |
                         (entry.identity ? hasIdentity : 0) |
                         (entry.source && record.source == 0 ? hasSourceText : 0)));
    putText(bytes, entry.title);
    // A path is its folder, kept once for every record in it, and the name in it.
    auto putPath = [&](const std::string& path) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            // Number 0 marks a path without a slash. "/x" has the empty folder, which gets a
            // number of its own, so its slash comes back on reading.
            putNumber(bytes, 0);
            putText(bytes, path);
            return;
        }
        const uint32_t folder = folderOf(std::string_view(path).substr(0, slash));
        putNumber(bytes, folder);
        putText(bytes, std::string_view(path).substr(slash + 1));
    };
    if (entry.originalPath) putPath(*entry.originalPath);
    if (entry.trashedPath) putPath(*entry.trashedPath);
    if (entry.command) putText(bytes, *entry.command);
    if (entry.output) putText(bytes, *entry.output);
    if (entry.source && record.source == 0) putText(bytes, *entry.source);
    if (entry.identity) {
        const ItemIdentity& identity = *entry.identity;
        // A negative value becomes a large unsigned one and takes ten bytes; the cast in read
        // turns it back.
        for (uint64_t value : {identity.device, identity.inode, uint64_t(identity.size), uint64_t(identity.modified),
                               uint64_t(identity.born), uint64_t(identity.changed)})
            putNumber(bytes, value);
    }
    record.text = keep(bytes);
    return record;
}

LedgerEntry LedgerRecords::fixedFields(const Record& record) const {
    LedgerEntry entry;
    entry.id = record.id;
    entry.date = Date(Date::duration(record.date));
    entry.size = record.size;
    entry.kind = LedgerEntry::Kind(record.kind);
    entry.restored = record.flags & restoredFlag;
    return entry;
}

// Always gives an entry. When the file can't be read any more, it has the id, date, size, kind and
// restored state but no title or paths; call read where that difference matters.
LedgerEntry LedgerRecords::operator[](size_t place) const {
    if (auto entry = read(place)) return std::move(*entry);
    return fixedFields(records_[place]);
}

std::optional<LedgerEntry> LedgerRecords::read(size_t place) const {
    const Record& record = records_[place];
    if (record.flags & inFileFlag) {
        auto text = fileText(record);
        if (!text) return std::nullopt;
        LedgerEntry entry;
        ledgertext::Reader reader(*text);
        // The bytes must be exactly one record with the expected id. Anything else means that the
        // offsets no longer fit, so the whole file is given up and not just this record.
        if (!reader.record(entry) || !reader.atEnd() || entry.id != record.id) {
            file_->noteChanged(); // not the record that was read there
            return std::nullopt;
        }
        // What memory says wins over the text, which may be older than a put-back or a dropped
        // Trash path.
        entry.restored = record.flags & restoredFlag;
        if (record.flags & trashedGoneFlag) entry.trashedPath.reset();
        return entry;
    }
    LedgerEntry entry = fixedFields(record);
    if (record.run) entry.runID = runs_[record.run - 1];
    if (record.source) entry.source = sources_[record.source - 1];
    const char* at = textAt(record.text);
    const auto presence = uint8_t(*at++);
    entry.title = takeText(at);
    auto takePath = [&]() {
        const uint32_t folder = uint32_t(takeNumber(at));
        const std::string_view name = takeText(at);
        if (folder == 0) return std::string(name);
        const char* folderAt = textAt(folders_[folder - 1]);
        const std::string_view parent = takeText(folderAt);
        std::string path;
        path.reserve(parent.size() + 1 + name.size());
        path.append(parent).append(1, '/').append(name);
        return path;
    };
    if (presence & hasOriginal) entry.originalPath = takePath();
    if (presence & hasTrashed) {
        // Taken even when the path is gone, because `at` has to move past it to reach the command
        // and what follows.
        std::string path = takePath();
        if (!(record.flags & trashedGoneFlag)) entry.trashedPath = std::move(path);
    }
    if (presence & hasCommand) entry.command = std::string(takeText(at));
    if (presence & hasOutput) entry.output = std::string(takeText(at));
    if (presence & hasSourceText) entry.source = std::string(takeText(at));
    if (presence & hasIdentity) {
        ItemIdentity identity;
        identity.device = takeNumber(at);
        identity.inode = takeNumber(at);
        identity.size = int64_t(takeNumber(at));
        identity.modified = int64_t(takeNumber(at));
        identity.born = int64_t(takeNumber(at));
        identity.changed = int64_t(takeNumber(at));
        entry.identity = identity;
    }
    return entry;
}

// A record that can't be read is still added with its fixed fields, so places here match places in
// the records.
std::vector<LedgerEntry> LedgerRecords::unpacked() const {
    std::vector<LedgerEntry> entries;
    entries.reserve(size());
    for (size_t i = 0; i < size(); ++i)
        entries.push_back((*this)[i]);
    return entries;
}

} // namespace ostrilan

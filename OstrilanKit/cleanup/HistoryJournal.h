#pragma once
// The history's journal ("history.journal" beside "history.json"): a JSON line for each record added,
// each move written ahead and each put-back, so that recording costs the same however long the
// history is.
//
// What is durable when: a line is in the file when `append` returns; it outlives the process at once
// and reaches the disk no later than the move written after it (the file systems' ordered default),
// and a fold syncs the lot with the history file it writes. A move's line is written ahead, on disk
// before the move is made.
//
// Who may hold what: lines are only ever appended (O_APPEND), by any process, without a lock between
// processes; in a process the journal of one path is one object (`forPath`), and each of its writers
// holds its `lock`. Only a fold, holding the fold lock, takes lines (`take`): it moves the file aside
// ("<journal>.folding") before it reads it, and drops what it took (`finish`) only once the history
// file holding those lines is in place; lines it took but couldn't fold wait, under the name
// "<journal>.folding.taken", for the next fold, which takes them first.
//
// What a reader sees while another writes: every whole line, in order, a torn last line left out. A
// line that reached a file a fold had moved aside is written again to the new one, so no line is lost
// to a fold; lines are replayed per record id, so none counts twice as two records.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

#include "OstrilanPrivileged/Descriptor.h"
#include "actions/LedgerEntry.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"

namespace ostrilan {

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
    bool contains(const Uuid& id) const;
    // True when the id was not there.
    bool insert(const Uuid& id);
    void clear() { *this = IDTable(); }

  private:
    size_t slot(const Uuid& id) const;
    static bool same(const Uuid& a, const Uuid& b);
    void grow();
    std::vector<Uuid> slots_;
    std::vector<uint8_t> used_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

// What the journal's lines say, kept per record rather than per line. Fed one line at a time.
struct JournalReplay {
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
    // Records the fold holds already: their lines count as added without being read.
    std::function<bool(const Uuid&)> known;

    // One line; a damaged one is skipped, the others still count. A move's line written ahead is
    // kept as text, its record read only by `decodeAhead` and only when no record has followed it.
    void operator()(std::string_view text);
    // Reads the lines written ahead that no record has followed into `ahead`.
    void decodeAhead();

    // Every whole line of the file at `path`, in order (`decodeAhead` done); false (errno set) when
    // it can't be read. A file that isn't there has no lines.
    bool replayFile(const std::string& path);

  private:
    struct Pending {
        std::string text;
        size_t order = 0;
        size_t position = 0;
    };
    // Lines written ahead, per the id they name, oldest first, not read yet.
    std::unordered_map<Uuid, std::vector<Pending>, UuidHash> pending_;
};

struct HistoryJournal {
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
    uint64_t appended = 0;                 // appends made, so that a fold tells those made while it ran
    std::optional<std::string> failure;    // why the last write failed
    std::optional<std::string> unreadable; // why the journal couldn't be read: nothing may be recorded
    std::optional<Uuid> folderCheckedFor;  // the run whose moves found the folder writable

    // The journal beside the history file at `history`.
    static std::string pathFor(const std::string& history);
    // The one journal of the process at `path`, shared by its ledgers.
    static std::shared_ptr<HistoryJournal> forPath(const std::string& path);

    // One journal line; `writer` is the process that may still settle it.
    static std::string line(const char* operation, const Json& value, int64_t writer = 0);
    // A record's line, written as the history file writes the record.
    static std::string line(const char* operation, const LedgerEntry& entry, int64_t writer = 0);

    // Opens the file for appending, creating it; errno on failure. A line torn off by a process that
    // stopped mid-write is ended first, so that the next line starts on its own.
    int open();
    // True while the open file is the one at `path`, not one a fold has moved aside.
    bool isCurrent() const;
    // Appends `lines` (called with `lock` held); the reason when they couldn't be written. A fold
    // taking lines meanwhile never loses them: those that reached the file it moved aside are
    // written again to the new one.
    std::optional<std::string> append(const std::string& lines);
    // A test's seam: called by `append`, with `lock` held, before it writes. Unset in the programs.
    static inline std::function<void()> appending;

    // The lines a fold takes: the files they lie in, in the order they were taken, how many lines
    // those hold, and what they say.
    struct Taken {
        std::vector<std::string> files;
        size_t lines = 0;
        JournalReplay replay;
        // What this process had in flight when the lines were taken: moves and put-backs written
        // ahead and not settled yet.
        std::map<Uuid, LedgerEntry> ahead;
        std::set<Uuid> restoring;
        uint64_t appended = 0;
    };
    // Takes every line written so far, under the fold lock (it takes `lock` itself, for a moment):
    // those a fold left aside first, then the journal itself, moved aside so that what is written
    // from here on lands in a new one. `room` is the number of records beyond the lines that the
    // replay makes room for; a record `known` says the fold holds is not read from its line (the
    // replay's `added` leaves it out). Nothing when the lines couldn't be taken; `unreadable` then
    // says why, when they can't be read.
    std::optional<Taken> take(size_t room, std::function<bool(const Uuid&)> known = {});
    // After the history file holding what was taken is in place (it takes `lock` itself): the lines
    // still open (`kept`) go to the new journal, and only then are the taken files dropped. False
    // when the kept lines couldn't be written: the taken files then stay for the next fold.
    bool finish(const Taken& taken, const std::string& kept);
};

} // namespace ostrilan

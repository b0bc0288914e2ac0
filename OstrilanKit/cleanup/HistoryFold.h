#pragma once
// A fold: the history file, every process's journal lines and a ledger's own records made one
// history, and written as the history file. It runs under the fold lock, in steps that each take
// what the steps before gave:
//   1. the base: the records of the history file (read afresh, or the ledger's own while the file
//      is still the one they were read from or written to);
//   2. the journal's lines, taken (`HistoryJournal::take`);
//   3. the moves written ahead that no record followed, settled (`settleAhead`);
//   4. the records the lines and the ledger add, put in front (`newer`);
//   5. the marks the ledger and the lines set (put back, gone from the Trash), applied (`mark`);
//   6. the put-backs written ahead, settled (`settleRestoring`);
//   7. the history file written when anything changed (`HistoryFile::write`), and only then the
//      lines taken dropped (`HistoryJournal::finish`).
// Nothing is lost to a step that fails: the lines taken stay on disk until the last step.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/LedgerRecords.h"
#include "cleanup/HistoryFile.h"
#include "cleanup/HistoryJournal.h"

namespace ostrilan {

class HistoryFold {
  public:
    // Ids in a sorted list: a quarter of what a hash set of them takes.
    struct SortedIDs {
        std::vector<Uuid> ids;
        explicit SortedIDs(const LedgerRecords& entries);
        bool contains(const Uuid& id) const;
    };

    // A list's places by record id, made on first use.
    class Places {
      public:
        explicit Places(const LedgerRecords& records) : records_(records) {}
        std::optional<size_t> find(const Uuid& id);

      private:
        const LedgerRecords& records_;
        std::vector<std::pair<Uuid, size_t>> at_;
    };

    // Step 3: the moves written ahead that no record followed (`replay.ahead`, emptied here). One
    // this process (`inFlight`) or another live process may still make stays open: its line goes to
    // `kept`. One that is over counts when its item is in the Trash as the record says: those are
    // returned, in the order of their lines. The Trash info of one that never happened is removed.
    static std::vector<JournalReplay::Ahead> settleAhead(JournalReplay& replay,
                                                         const std::map<Uuid, LedgerEntry>& inFlight,
                                                         const std::function<bool(const Uuid&)>& known,
                                                         std::string& kept);

    // Step 4: the records the lines add, oldest first, with the late moves woven in where their lines
    // stood, and those of `own` (the ledger's, newest first) that no line holds (a write that failed);
    // none the history holds already. `replay.added` is taken. Records of `own` whose texts can't be
    // read any more are counted in `lost`.
    static std::vector<LedgerEntry> newer(JournalReplay& replay, std::vector<JournalReplay::Ahead> late,
                                          const SortedIDs& history, const LedgerRecords* own, size_t& lost);

    // Step 5: the marks of `own` and of the lines set on `merged`; true when any changed it.
    static bool mark(LedgerRecords& merged, Places& places, const LedgerRecords* own,
                     const JournalReplay& replay);

    // Step 6: the put-backs written ahead that no mark followed. One this process (`inFlight`) or
    // another live process may still finish stays open (its line goes to `kept`); one cut off counts
    // when its item left the Trash and is back where it was. True when any changed `merged`.
    static bool settleRestoring(LedgerRecords& merged, Places& places, const JournalReplay& replay,
                                const std::set<Uuid>& inFlight, std::string& kept);

    // What a fold starts from.
    struct Input {
        std::string path; // the history file
        HistoryJournal* journal = nullptr;
        // The ledger's records. While the history file still stands as `asFile` says (or it was just
        // read, `opening`), they are taken as the file and it isn't read again; else the file is read
        // afresh, and of these the marks are applied and those the file and the lines lack are kept.
        LedgerRecords records;
        std::optional<HistoryFile::Stamp> asFile;
        bool opening = false; // `records` is the file as just read; nothing of the ledger's own waits
        bool unsaved = false; // the file must be written whatever the lines say
        bool damaged = false; // the file read had damage: it is written back (but when opening)
    };
    struct Output {
        // The history as folded; on a failure the ledger's records given back.
        LedgerRecords records;
        bool folded = false; // the steps ran to the end (`records` is the folded history)
        bool saved = false;  // and the file holds it
        bool wrote = false;  // a new file was written
        // The file `records` are, when saved (as read or written under the lock).
        std::optional<HistoryFile::Stamp> stamp;
        std::optional<HistoryFile::Read> read; // what reading the file found, when it was read
        // Records of the ledger's that could be read neither from the file read nor from where they
        // were read before, and where the file read was then set aside.
        size_t lost = 0;
        std::string setAside;
    };
    // The steps, with the fold lock held; the journal's lock is taken for moments only.
    static Output run(Input input);
};

} // namespace ostrilan

#pragma once
// The cleanup history: the records, newest first, and the file "history.json" that holds them. It
// reads leniently (one damaged record doesn't lose the others) and sets an unreadable file aside
// before anything replaces it; a file it could neither read nor set aside is never written over.
// It tells for each record whether its item is still in the Trash, puts items back and empties the
// Trash. Lives on the main thread; `changed` is emitted when entries, message or revision change.
// The blocking work of put-back and Empty Trash runs off the calling thread.
//
// Each record and put-back is first appended to a journal beside the file ("history.journal", one
// JSON line each), so that recording costs the same however long the history is; a move's record is
// written ahead, on disk before the move is made. The journal is folded into "history.json" by
// `flush` (at the end of a run and when the ledger goes) and when a ledger opens the file; a write
// ahead that no record followed counts only when its item is in the Trash as it says (or stays open
// while the process that wrote it runs), and a torn last line is ignored.
//
// Several processes share the files (the desktop program beside the command line): lines are only
// appended, and every fold holds a lock ("history.lock") under which it reads the history file and
// every line afresh, merges them by record id with its own records, writes the file atomically and
// only then drops the lines it took. The journal is read as a stream, whatever its size; one that
// can't be read lets nothing be recorded, so nothing is moved.
//
// The desktop program opens its ledger in the background (`Open::inBackground`): the file is read
// and folded on a worker while the window comes up, and `changed` tells when the records are in.
// Its History screen reads a digest of the records (`digest`), also made on a worker. Before a long
// history is read whole, the same worker reads its newest records (the history file's first ones
// and what the journal adds) and digests them: the screen shows that first look until the whole is in.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QFuture>
#include <QObject>

#include "actions/CleanedItems.h"
#include "actions/LedgerEntry.h"
#include "actions/LedgerRecords.h"
#include "cleanup/LedgerDay.h"
#include "foundation/Uuid.h"
#include "platform/TrashEmptier.h"

struct stat; // a file's status, for the stamp made of it

namespace ostrilan {

struct LedgerDigest;

// The state of one record's item.
enum class LedgerStatus { inTrash, freed, restored };

struct LedgerTotals {
    int64_t freed = 0;   // not put back, and the space is back
    int64_t inTrash = 0; // not put back, still in a Trash folder
    int64_t restored = 0;
    int64_t restoredCount = 0;
    int64_t items = 0;
    bool operator==(const LedgerTotals&) const = default;
};

// What stat said of a Trash folder when a check was made; a changed folder makes the check stale.
struct FolderStamp {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    int64_t size = 0;
    uint64_t inode = 0;
    bool isKnown = false; // stat succeeded, or the folder did not exist

    // Stamps the folder at `path`; `error` gets stat's errno (0 on success).
    static FolderStamp of(const std::string& path, int* error = nullptr);
    bool operator==(const FolderStamp&) const = default;
};

// The result of looking at the Trash for a set of records.
struct TrashCheck {
    int revision = 0;
    LedgerTotals totals;
    std::map<std::string, bool> present;        // trashed path → something was there
    std::map<std::string, FolderStamp> folders; // Trash folder → its stamp
    // Trashed paths whose item left the Trash for its original place (put back outside Ostrilan):
    // counted as put back, not as freed.
    std::set<std::string> returned;

    TrashCheck() = default;
    TrashCheck(const LedgerRecords& entries, int revision);

    // Every stamped folder still looks as it did.
    bool isCurrent() const;
    bool contains(const std::string& path) const;
    // The record's item is back where it was, though the record says nothing of a put-back.
    bool isBackInPlace(const LedgerEntry& entry) const;
};

class TrashLedger : public QObject {
    Q_OBJECT

  public:
    using Totals = LedgerTotals;

    // What the ledger reaches outside the history file; tests pass their own.
    struct Environment {
        // Puts a record's item back or throws an exception whose what() says why.
        std::function<void(const LedgerEntry&)> restore;
        // The Trash files/ folders Empty Trash empties.
        std::function<std::vector<std::string>()> trashFolders;
        static Environment system();
    };

    // Reads the history at `path`; never fails.
    explicit TrashLedger(std::string path, QObject* parent = nullptr);
    TrashLedger(std::string path, Environment environment, QObject* parent = nullptr);
    // Or reads it on a worker: until then the ledger holds no records (new ones are kept and go
    // in front of those read).
    enum class Open { now, inBackground };
    TrashLedger(std::string path, Environment environment, Open open, QObject* parent = nullptr);
    ~TrashLedger() override; // folds the journal

    // "history.json" in the app's folder.
    static std::string defaultPath();

    // Newest first.
    const LedgerRecords& entries() const;
    // False while a background open is reading the history.
    bool isOpen() const { return open_; }
    // Finishes once the history is read (at once for a ledger opened in place).
    QFuture<void> opened() const { return opened_; }
    const std::optional<std::string>& message() const { return message_; }
    // The space the last emptying of the Trash removed; 0 before one.
    int64_t emptiedBytes() const { return emptiedBytes_; }
    int revision() const { return revision_; }
    // Raises the revision by one (the space on the disk changed): the Trash check and the groups
    // are built afresh at the next read.
    void raiseRevision();
    const std::string& path() const { return path_; }
    // True when the file exists but could not be read or set aside: saves leave it alone.
    bool isReadOnly() const { return readOnly_; }

    // True when the last fold couldn't write the history file: the journal keeps every record, and
    // the next fold (at the latest when a ledger opens) brings the file up to date.
    bool isBehind() const { return unsaved_; }
    // What a run says then.
    static constexpr const char* behindSentence =
        "The history file couldn't be updated just now. Every move is recorded beside it, and the history "
        "will be brought up to date at the next start.";

    // Puts the record first and appends it to the journal (on disk before this returns, unless it
    // was written ahead as it is).
    void add(LedgerEntry entry);

    // Writes ahead, on disk, the record of a move about to be made; any thread. Answers the sentence
    // saying why it couldn't, and then the move must not be made.
    std::optional<std::string> recordAhead(const LedgerEntry& entry);
    // The recorder the executor takes: `recordAhead` of the record stamped with `source` and `runID`.
    std::function<std::optional<std::string>(const LedgerEntry&)> recorder(std::optional<std::string> source,
                                                                           Uuid runID);
    // Nothing when a record can be written now; else the sentence saying why not and what to do.
    std::optional<std::string> recordingProblem();

    LedgerStatus status(const LedgerEntry& entry);
    bool canRestore(const LedgerEntry& entry);
    // The check of all records, reused while it is current.
    const TrashCheck& currentTrash();

    // Puts one item back; the future finishes once entries, message and revision are updated.
    QFuture<void> restore(const LedgerEntry& entry);
    // Puts back every item of `entries` that can be put back.
    QFuture<void> restoreAll(std::vector<LedgerEntry> entries);
    // Empties this user's Trash folders; the records are left as they are.
    QFuture<void> emptyTrash();

    // What the records say was cleaned after a date, read on the calling thread (any) from the
    // records as they are then, without a copy of them. It holds the records, not the ledger.
    CleanedSince cleanedSince();

    // The history by local day and by run, cached per time zone.
    const LedgerGroups& groups();

    // The last digest made of the records (null before the first), and whether it still holds for
    // the records, the revision, the time zone and the Trash folders as they are now. Asking while
    // it doesn't hold starts a new one on a worker (one at a time); `digested` tells when it lands.
    // A history of a few records is digested in place, at once.
    std::shared_ptr<const LedgerDigest> digest();
    bool isCurrent(const LedgerDigest& digest) const;
    static constexpr size_t digestInPlace = 1000;
    // The record a current digest's place points at (in a first look's records, or its own).
    std::optional<LedgerEntry> entryAt(const LedgerDigest& digest, uint32_t place) const;

    // While a background open reads a history longer than `firstLookRecords`: a digest of its
    // newest records only (`LedgerDigest::firstLook`), made on the worker before the rest is read,
    // and announced by `digested`. Null before it lands, and again once the first whole digest is
    // in. It holds the records it shows; nothing is put back through it.
    std::shared_ptr<const LedgerDigest> firstLook() const { return firstLook_; }
    // The first look reads this many records of the history file, then on to the end of that day
    // (at most ten times as many).
    static constexpr size_t firstLookRecords = 2000;

    // How many of the records are marked put back, counted as they change (not by a walk over them).
    size_t restoredRecords() const { return restoredRecords_; }

    // Folds the journal into the history file; blocks until it is on disk. Called between moves
    // (at the end of a run), never while one is being made.
    void flush();

    // What Empty Trash says: emptied or not completely, the space freed, and every Trash folder left
    // alone with why.
    static std::string emptiedMessage(const platform::TrashEmptier::Result& result);

    // "Put back 2 items.", "Put back 1 item.", "Put back 2; 1 couldn't be restored."
    static std::string restoredMessage(int restored, int failed);

    // The sentence a run shows when the history file can't be read or written at `path`.
    static std::string unreadableSentence(const std::string& path);
    static std::string unwritableSentence(const std::string& path, const std::string& reason);

  signals:
    void changed();
    void digested();

  private:
    struct Journal;
    // The records, shared with the worker that digests them: the main thread alone changes them,
    // under `lock`, and a worker reads them under it.
    struct Store {
        std::mutex lock;
        LedgerRecords entries;
    };

    // The records of the history file, or nothing when it can't be read (or set aside).
    std::optional<LedgerRecords> readHistory();
    // Folds every process's journal lines and this ledger's records into the history file.
    bool fold(bool opening);
    void dropCaches();
    // Writes ahead that the records of `ids` are being put back; the sentence of why not.
    std::optional<std::string> restoringAhead(const std::vector<Uuid>& ids);
    void noteRestored(const std::vector<Uuid>& ids);
    // The records' items are no longer in the Trash where the records say.
    void noteLeft(const std::vector<Uuid>& ids);
    void noteGone(const std::vector<LedgerEntry>& entries);
    void journalMarks(const char* operation, const std::vector<Uuid>& ids);

    std::string path_;
    Environment environment_;
    std::shared_ptr<Journal> journal_;
    std::shared_ptr<Store> store_ = std::make_shared<Store>();
    LedgerRecords& entries_ = store_->entries;
    mutable std::vector<LedgerEntry> added_; // oldest first, not yet put in front of entries_
    std::optional<std::string> message_;
    int64_t emptiedBytes_ = 0;
    int revision_ = 0;
    bool readOnly_ = false;
    bool unsaved_ = false;        // a change no journal line holds, or a fold that couldn't finish
    bool historyDamaged_ = false; // the file read had damage; a copy is set aside and it is rewritten
    // The history file as `entries_` holds it (with what this process's journal lines add): while it
    // is still that file, a fold takes the records from memory instead of reading the file again.
    struct FileStamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modified = 0, changed = 0;
        bool operator==(const FileStamp&) const = default;
    };
    std::optional<FileStamp> inFile_;
    static FileStamp stampOf(const struct stat& info);
    static std::optional<FileStamp> stampOf(const std::string& path);
    std::optional<std::pair<std::string, LedgerGroups>> grouped_; // (time zone, groups)
    std::optional<TrashCheck> trash_;
    bool open_ = true;
    QFuture<void> opened_;
    bool foldedWhileOpening_ = false;
    uint64_t generation_ = 0; // raised whenever the records change
    std::shared_ptr<const LedgerDigest> digest_;
    std::shared_ptr<const LedgerDigest> firstLook_;
    bool digesting_ = false;
    size_t restoredRecords_ = 0; // of entries_ and added_
    void setDigest(std::shared_ptr<const LedgerDigest> digest);
    // The history file the records read their texts from was written over where it stood: the
    // records are read from the file afresh, as a fold reads a file that isn't the one it read.
    void rereadIfChanged();
    bool rereading_ = false;
    void startOpening();
    void startDigest();
};

} // namespace ostrilan

#pragma once
// The cleanup history the views observe: the records, newest first, whether each one's item is
// still in the Trash, putting items back and emptying the Trash, and the sentence the last of these
// left. Lives on the main thread; `changed` is emitted when entries, message or revision change. The
// blocking work of put-back and Empty Trash runs off the calling thread.
//
// Its store is in parts, each with its own promise: the history file (`HistoryFile`), the journal
// beside it (`HistoryJournal`), the lock every fold holds (`FoldLock`), and the fold that makes the
// file, every process's journal lines and this ledger's records one history (`HistoryFold`).
//
// What is durable when: a record added is in the journal, on disk, before `add` returns; a move's
// record is written ahead (`recordAhead`), on disk before the move is made; a put-back is written
// ahead before it is made and marked once it is. The journal is folded into the history file by
// `flush` (when the ledger goes; the command line's run), `flushInBackground` (at the end of a run in
// the desktop program, on a worker) and when a ledger opens the file.
//
// What a reader sees: the records as this ledger holds them, which are those of the last fold it
// made with what it added and marked since. Several processes share the files (the desktop program
// beside the command line): a record another process adds shows here after the next fold. A history
// file that can't be read leaves the ledger with what could be, and is never written over before a
// copy of it is set aside; one that can't be set aside is never written over (`isReadOnly`). A
// history file another program writes over where it stands is read afresh, and the records of this
// ledger it no longer holds are kept; any lost all the same are said (`lostRecords`), with the file
// set aside. A fold that can't have the lock leaves the history behind (`isBehind`), said.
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
#include <QPromise>

#include "actions/CleanedItems.h"
#include "actions/LedgerEntry.h"
#include "actions/LedgerRecords.h"
#include "cleanup/HistoryFile.h"
#include "cleanup/HistoryFold.h"
#include "cleanup/LedgerDay.h"
#include "cleanup/TrashCheck.h"
#include "foundation/Uuid.h"
#include "platform/TrashEmptier.h"

namespace ostrilan {

struct LedgerDigest;
struct HistoryJournal;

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

    // True when the last fold couldn't write the history file (or couldn't have the lock): the
    // journal keeps every record, and the next fold (at the latest when a ledger opens) brings the
    // file up to date.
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
    std::optional<std::string> recordAhead(LedgerEntry entry);
    // The recorder the executor takes: `recordAhead` of the record stamped with `source` and `runID`.
    std::function<std::optional<std::string>(const LedgerEntry&)> recorder(std::optional<std::string> source,
                                                                           Uuid runID);
    // Nothing when a record can be written now; else the sentence saying why not and what to do.
    std::optional<std::string> recordingProblem();

    LedgerStatus status(const LedgerEntry& entry);
    bool canRestore(const LedgerEntry& entry);
    // The check of all records, reused while it is current.
    const TrashCheck& currentTrash();

    // Puts one item back; the future finishes once entries, message and revision are updated. The
    // put-back is written ahead, and its outcome marked, in the journal on the worker that makes it:
    // the calling thread waits on no write and on no lock a writer holds.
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
    // Its id alone, without making the record.
    std::optional<Uuid> idAt(const LedgerDigest& digest, uint32_t place) const;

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
    // The same on a worker, so that the calling thread never waits: the future finishes once the
    // records are the folded ones, or once the history is behind because the lock couldn't be had
    // in a moment (`FoldLock::brief`), its lines left for the next fold. One fold at a time; one
    // asked for meanwhile follows it.
    QFuture<void> flushInBackground();

    // Records this ledger held that another program's writing over the history file took with it,
    // though no copy of them could be kept: the sentence saying so, until the program ends.
    const std::optional<std::string>& lostRecords() const { return lost_; }
    static std::string lostSentence(size_t lost, const std::string& setAside);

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
    // The records, shared with the worker that digests them: the main thread alone changes them,
    // under `lock`, and a worker reads them under it.
    struct Store {
        std::mutex lock;
        LedgerRecords entries;
    };

    // The records of the history file, or nothing when it can't be read (or set aside).
    std::optional<LedgerRecords> readFile();
    // What reading the history file found out about it.
    void note(const HistoryFile::Read& read);
    // Folds every process's journal lines and this ledger's records into the history file, on the
    // calling thread, with the fold lock held.
    bool fold(bool opening);
    // Something for a fold: lines of this process's, a change no line holds, lines left aside.
    bool hasToFold();
    HistoryFold::Input foldInput(bool opening) const;
    // Takes the fold's records. A fold on a worker gives `addedSince`: the records at the front added
    // while it ran.
    void take(HistoryFold::Output output, std::optional<size_t> addedSince);
    uint64_t folds_ = 0; // folds taken
    enum class Fold { betweenMoves, reread };
    void startFold(std::shared_ptr<QPromise<void>> promise, Fold fold);
    std::shared_ptr<QPromise<void>> folding_, nextFold_;   // the fold on a worker, and the one after
    size_t heldAtFold_ = 0;                                // records when it took them
    std::vector<std::pair<Uuid, bool>> marksWhileFolding_; // (id, put back; else gone from the Trash)
    bool unsavedWhileFolding_ = false;
    void noteUnsaved();
    std::optional<std::string> lost_;
    // The history file the records read their texts from was written over where it stood.
    bool writtenOver() const;
    void dropCaches();
    // The records of `ids` put back, or their items no longer in the Trash where the records say:
    // marked in memory alone (the put-back's worker wrote their journal lines).
    void markRestored(const std::vector<Uuid>& ids);
    void markLeft(const std::vector<Uuid>& ids);
    // What a put-back's worker found lands: the marks, the history behind when their lines
    // couldn't be written, and a new revision.
    void landPutBack(const std::vector<Uuid>& restored, const std::vector<Uuid>& left, bool unsaved);

    std::string path_;
    Environment environment_;
    std::shared_ptr<HistoryJournal> journal_;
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
    std::optional<HistoryFile::Stamp> inFile_;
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
    std::shared_ptr<const LedgerDigest> lookLeft_; // the first look the whole replaced
    void releaseLook();
    // The history file was written over where it stood: it is read afresh and folded on a worker,
    // this ledger's records it no longer holds kept.
    void rereadIfChanged();
    void startOpening();
    void startDigest();
};

} // namespace ostrilan

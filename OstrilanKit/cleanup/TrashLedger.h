#pragma once
// The cleanup history: the records, newest first, and the file "history.json" that holds them. It
// reads leniently (one damaged record doesn't lose the others) and sets an unreadable file aside
// before anything replaces it; a file it could neither read nor set aside is never written over.
// It tells for each record whether its item is still in the Trash, puts items back and empties the
// Trash. Lives on the main thread; `changed` is emitted when entries, message or revision change.
// Saves and the blocking work of put-back and Empty Trash run off the calling thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFuture>
#include <QObject>

#include "cleanup/LedgerDay.h"
#include "cleanup/LedgerEntry.h"

namespace ostrilan {

class SnapshotWriter;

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

    TrashCheck() = default;
    TrashCheck(const std::vector<LedgerEntry>& entries, int revision);

    // Every stamped folder still looks as it did.
    bool isCurrent() const;
    bool contains(const std::string& path) const;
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
    ~TrashLedger() override; // waits for its saves

    // "history.json" in the app's folder.
    static std::string defaultPath();

    const std::vector<LedgerEntry>& entries() const { return entries_; }
    const std::optional<std::string>& message() const { return message_; }
    int revision() const { return revision_; }
    const std::string& path() const { return path_; }
    // True when the file exists but could not be read or set aside: saves leave it alone.
    bool isReadOnly() const { return readOnly_; }

    // Puts the record first and saves the file.
    void add(LedgerEntry entry);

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

    // The history by local day and by run, cached per time zone.
    const LedgerGroups& groups();

    // Blocks until every save started so far is on disk.
    void flush() const;

    // "Put back 2 items.", "Put back 1 item.", "Put back 2; 1 couldn't be restored."
    static std::string restoredMessage(int restored, int failed);

  signals:
    void changed();

  private:
    void load();
    void save();
    void markRestored(const Uuid& id);
    void dropCaches();

    std::string path_;
    Environment environment_;
    std::shared_ptr<SnapshotWriter> writer_;
    std::vector<LedgerEntry> entries_;
    std::optional<std::string> message_;
    int revision_ = 0;
    bool readOnly_ = false;
    std::optional<std::pair<std::string, LedgerGroups>> grouped_; // (time zone, groups)
    std::optional<TrashCheck> trash_;
};

} // namespace ostrilan

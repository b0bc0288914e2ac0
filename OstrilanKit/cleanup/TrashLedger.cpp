#include "cleanup/TrashLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include <QtConcurrent/QtConcurrentRun>

#include "OstrilanPrivileged/Descriptor.h"
#include "cleanup/CleanupExecutor.h"
#include "concurrency/MainThread.h"
#include "foundation/Fmt.h"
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

std::string line(const char* operation, const Json& value) {
    Json object = Json::object();
    object[operation] = value;
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// True when the item a written-ahead record names is in the Trash as the record says: the move was
// made even though the record that follows it never got written.
bool movedAsRecorded(const LedgerEntry& entry) {
    if (!entry.trashedPath || !entry.originalPath || !existsNoFollow(*entry.trashedPath)) return false;
    auto recorded = platform::Trash::recordedPath(*entry.trashedPath);
    return recorded && historyText(*recorded) == historyText(*entry.originalPath);
}

// True when anything in the trashed item was modified after the record's date, the moment it moved.
bool changedSinceMove(const LedgerEntry& entry) {
    if (!entry.trashedPath) return false;
    const auto moved = entry.date;
    auto later = [&](const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return false;
        auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        return modified > moved;
    };
    if (later(*entry.trashedPath)) return true;
    std::error_code error;
    namespace fs = std::filesystem;
    for (fs::recursive_directory_iterator
             it(*entry.trashedPath, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error))
        if (later(it->path().string())) return true;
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

// The lines written since the last fold. One per history file in the process, shared by its ledgers.
struct TrashLedger::Journal {
    std::string path;
    std::mutex lock;
    Descriptor file;
    std::map<Uuid, LedgerEntry> ahead;  // moves written ahead that no record has followed yet
    std::set<Uuid> restoring;           // put-backs written ahead and not settled yet
    bool hasLines = false;              // something to fold
    bool changesHistory = false;        // and it changes what the history file holds
    std::optional<std::string> failure; // why the last write failed

    static std::shared_ptr<Journal> forPath(const std::string& path) {
        static std::mutex mapLock;
        static std::map<std::string, std::weak_ptr<Journal>> journals;
        std::lock_guard hold(mapLock);
        auto& slot = journals[path];
        auto journal = slot.lock();
        if (!journal) {
            journal = std::make_shared<Journal>();
            journal->path = path;
            slot = journal;
        }
        return journal;
    }

    // Opens the file for appending, creating it, and cuts a torn last line off; errno on failure.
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
            if (last != '\n') {
                auto bytes = AtomicFile::read(path);
                if (!bytes) return EIO;
                auto end = bytes->rfind('\n');
                if (::ftruncate(opened.get(), end == std::string::npos ? 0 : off_t(end + 1)) != 0)
                    return errno;
            }
        }
        if (!existed) {
            // The new name itself must survive, or the lines in it are lost with it.
            Descriptor folder(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!folder || ::fsync(folder.get()) != 0) return errno ? errno : EIO;
        }
        file = std::move(opened);
        return 0;
    }

    // Appends `lines`. Written, a line outlives this process at once and reaches the disk no later
    // than the move written after it (the file systems' ordered default); a flush to disk for every
    // move would cost a disk round trip each, so the fold syncs the lot. Called with `lock` held.
    std::optional<std::string> append(const std::string& lines) {
        int error = open();
        if (error == 0 && !writeAll(file.get(), lines)) error = errno ? errno : EIO;
        if (error != 0) {
            failure = std::strerror(error);
            Log::error("history", "The history journal couldn't be written: " + *failure);
            return failure;
        }
        hasLines = true;
        return std::nullopt;
    }

    // Empties the file but for the write-aheads not settled yet. Called with `lock` held.
    void reset() {
        if (!file && open() != 0) return;
        std::string keep;
        for (const auto& [id, entry] : ahead)
            keep += line("ahead", entry);
        for (const auto& id : restoring)
            keep += line("restoring", id.toString());
        if (::ftruncate(file.get(), 0) != 0 || !writeAll(file.get(), keep) || ::fdatasync(file.get()) != 0)
            return;
        hasLines = !keep.empty();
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

TrashCheck::TrashCheck(const std::vector<LedgerEntry>& entries, int revision) : revision(revision) {
    for (const auto& entry : entries) {
        ++totals.items;
        if (entry.restored) {
            totals.restored += entry.size;
            ++totals.restoredCount;
            continue;
        }
        if (entry.kind == LedgerEntry::Kind::command || !entry.trashedPath) {
            totals.freed += entry.size;
            continue;
        }
        const std::string& trashed = *entry.trashedPath;
        std::string folder = parentOf(trashed);
        if (!folders.contains(folder)) folders.emplace(folder, FolderStamp::of(folder));
        auto it = present.find(trashed);
        if (it == present.end()) it = present.emplace(trashed, existsNoFollow(trashed)).first;
        if (it->second) {
            totals.inTrash += entry.size;
        } else if (entry.kind == LedgerEntry::Kind::trash && entry.identity && entry.originalPath &&
                   identityMatches(*entry.identity, *entry.originalPath)) {
            // Left the Trash for where it was: the space is taken again.
            returned.insert(trashed);
            totals.restored += entry.size;
            ++totals.restoredCount;
        } else {
            totals.freed += entry.size;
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
    : QObject(parent), path_(std::move(path)), environment_(std::move(environment)),
      journal_(Journal::forPath(journalPath(path_))) {
    load();
    if (auto bytes = AtomicFile::read(journal_->path); bytes && !bytes->empty()) {
        replay(*bytes);
        std::lock_guard hold(journal_->lock);
        journal_->hasLines = true;
    }
    flush();
}

TrashLedger::~TrashLedger() {
    flush();
}

std::string TrashLedger::defaultPath() {
    return Paths::appSupport() + "/history.json";
}

const std::vector<LedgerEntry>& TrashLedger::entries() const {
    if (!added_.empty()) {
        // One insertion for a whole run of additions, so adding costs the same however long the
        // history is.
        entries_.insert(entries_.begin(), std::make_move_iterator(added_.rbegin()),
                        std::make_move_iterator(added_.rend()));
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

std::optional<std::string> TrashLedger::recordingProblem() {
    if (readOnly_) return unreadableSentence(path_);
    std::lock_guard hold(journal_->lock);
    if (int error = journal_->open(); error != 0) return unwritableSentence(path_, std::strerror(error));
    if (journal_->failure) return unwritableSentence(path_, *journal_->failure);
    return std::nullopt;
}

std::optional<std::string> TrashLedger::recordAhead(const LedgerEntry& entry) {
    if (readOnly_) return unreadableSentence(path_);
    std::lock_guard hold(journal_->lock);
    if (auto failure = journal_->append(line("ahead", entry)))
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
    std::lock_guard hold(journal_->lock);
    if (!journal_->hasLines) return;
    if (journal_->changesHistory) {
        std::string bytes;
        try {
            bytes = encodeHistory(entries());
        } catch (const std::exception& error) {
            Log::error("history", std::string("The history couldn't be encoded: ") + error.what());
            return;
        }
        if (auto written = AtomicFile::write(path_, bytes, 0600); !written) {
            Log::error("history", "The history couldn't be saved: " + written.error());
            return; // the journal keeps every line until a fold succeeds
        }
        journal_->changesHistory = false;
    }
    // Called between moves: a write-ahead that no record followed is a move that didn't happen.
    journal_->ahead.clear();
    journal_->reset();
}

void TrashLedger::replay(const std::string& bytes) {
    struct Line {
        std::string operation;
        std::optional<LedgerEntry> entry;
        std::optional<Uuid> id;
    };
    std::vector<Line> lines;
    // Only whole lines count: a torn last one was never finished, and a damaged one is skipped.
    for (size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        try {
            Json parsed = Json::parse(bytes.substr(start, end - start));
            if (!parsed.is_object() || parsed.size() != 1) continue;
            Line read{parsed.begin().key(), std::nullopt, std::nullopt};
            const Json& value = parsed.begin().value();
            if (value.is_string())
                read.id = Uuid::fromString(value.get<std::string>());
            else
                read.entry = value.get<LedgerEntry>();
            if (read.entry) read.id = read.entry->id;
            if (read.id) lines.push_back(std::move(read));
        } catch (const std::exception&) {
        }
    }
    std::map<Uuid, size_t> lastAhead;
    std::set<Uuid> added, restoredIDs, inFlight;
    bool changes = false;
    {
        std::lock_guard hold(journal_->lock);
        for (const auto& [id, entry] : journal_->ahead)
            inFlight.insert(id);
        inFlight.insert(journal_->restoring.begin(), journal_->restoring.end());
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& read = lines[i];
        if (read.operation == "ahead" && read.entry) lastAhead[*read.id] = i;
        if (read.operation == "add" && read.entry) added.insert(*read.id);
        if (read.operation == "restored") restoredIDs.insert(*read.id);
        // Only write-aheads of moves that didn't happen leave the history as it was.
        if (read.operation != "ahead") changes = true;
    }
    std::set<Uuid> known;
    for (const auto& entry : entries())
        known.insert(entry.id);
    std::vector<LedgerEntry> fresh; // oldest first
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& read = lines[i];
        if (!read.entry || known.contains(*read.id)) continue;
        bool counts = read.operation == "add" ||
                      (read.operation == "ahead" && lastAhead[*read.id] == i && !added.contains(*read.id) &&
                       !inFlight.contains(*read.id) && movedAsRecorded(*read.entry));
        if (!counts) continue;
        changes = true;
        known.insert(*read.id);
        fresh.push_back(*read.entry);
    }
    entries_.insert(entries_.begin(), std::make_move_iterator(fresh.rbegin()),
                    std::make_move_iterator(fresh.rend()));
    for (const Line& read : lines) {
        if (read.operation == "restored") markRestored(*read.id);
        if (read.operation != "restoring" || restoredIDs.contains(*read.id) || inFlight.contains(*read.id))
            continue;
        // A put-back that was written ahead and then cut off: it happened when the item left the
        // Trash and is back where it was.
        for (const auto& entry : entries_)
            if (entry.id == *read.id) {
                if (canBePutBack(entry) && entry.originalPath && !existsNoFollow(*entry.trashedPath) &&
                    existsNoFollow(*entry.originalPath))
                    markRestored(entry.id);
                break;
            }
    }
    if (changes) {
        std::lock_guard hold(journal_->lock);
        journal_->changesHistory = true;
    }
    dropCaches();
}

void TrashLedger::load() {
    auto bytes = AtomicFile::read(path_);
    if (!bytes) {
        // A missing file is an empty history; one that is there but can't be read is kept as it is.
        struct stat info {};
        readOnly_ = ::stat(path_.c_str(), &info) == 0 || errno != ENOENT;
        if (readOnly_)
            Log::error("history", "The history can't be read, so it won't be written over: " + path_);
        return;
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
            entries_ = parsed.get<std::vector<LedgerEntry>>();
            return;
        } catch (const std::exception&) {
            entries_.clear();
            for (const auto& element : parsed) {
                try {
                    entries_.push_back(element.get<LedgerEntry>());
                } catch (const std::exception&) {
                    // An unreadable record is dropped here; the set-aside copy keeps it.
                }
            }
        }
    }
    // Keep the bytes as read beside the file before any save replaces it; without that copy the
    // file is never replaced.
    const std::string aside = setAsidePath(path_);
    if (!writeNew(aside, *bytes) && AtomicFile::read(aside) != bytes) {
        readOnly_ = true;
        Log::error("history",
                   "The unreadable history couldn't be set aside, so it won't be written over: " + path_);
    }
}

void TrashLedger::dropCaches() {
    grouped_.reset();
    trash_.reset();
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
        journal_->append(line("add", entry));
    }
    {
        std::lock_guard hold(journal_->lock);
        journal_->changesHistory = true;
    }
    added_.push_back(std::move(entry));
    dropCaches();
    emit changed();
}

std::optional<std::string> TrashLedger::restoringAhead(const std::vector<Uuid>& ids) {
    if (readOnly_ || ids.empty()) return std::nullopt;
    std::string lines;
    for (const auto& id : ids)
        lines += line("restoring", id.toString());
    std::lock_guard hold(journal_->lock);
    if (auto failure = journal_->append(lines))
        return "Ostrilan couldn't record the put-back in its history (" + *failure +
               "), so nothing was put back.";
    journal_->restoring.insert(ids.begin(), ids.end());
    return std::nullopt;
}

void TrashLedger::noteRestored(const std::vector<Uuid>& ids) {
    for (const auto& id : ids)
        markRestored(id);
    if (readOnly_) return;
    std::string lines;
    for (const auto& id : ids)
        lines += line("restored", id.toString());
    std::lock_guard hold(journal_->lock);
    journal_->changesHistory = true;
    // The put-back written ahead is rebuilt from the files when this line is lost.
    if (!lines.empty()) journal_->append(lines);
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

void TrashLedger::markRestored(const Uuid& id) {
    entries();
    for (auto& entry : entries_)
        if (entry.id == id) {
            entry.restored = true;
            return;
        }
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
    auto put = [put = environment_.restore, changedItem](const LedgerEntry& e) {
        *changedItem = changedSinceMove(e);
        put(e);
    };
    auto work = CleanupExecutor::restoreInBackground(entry, put);
    return MainThread::then(this, work, [this, entry, changedItem](std::optional<std::string> failure) {
        {
            std::lock_guard hold(journal_->lock);
            journal_->restoring.erase(entry.id);
        }
        if (failure) {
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
        dropCaches();
        ++revision_;
        message_ = restoredMessage(int(counts.restored.size()), counts.failed) +
                   changedNote(counts.changed, int(counts.restored.size()));
        emit changed();
    });
}

QFuture<void> TrashLedger::emptyTrash() {
    auto folders = environment_.trashFolders;
    auto work = QtConcurrent::run([folders] { return platform::TrashEmptier::empty(folders()); });
    return MainThread::then(this, work, [this](platform::TrashEmptier::Result result) {
        if (result.failed == 0)
            message_ = "The Trash was emptied.";
        else
            message_ = "The Trash couldn't be emptied completely: " + std::to_string(result.failed) +
                       (result.failed == 1 ? " item was" : " items were") + " left (" +
                       result.error.value_or("unknown error") + ").";
        ++revision_; // the records stay; the next check finds their items gone
        emit changed();
    });
}

const LedgerGroups& TrashLedger::groups() {
    std::string zone = currentTimeZone();
    if (!grouped_ || grouped_->first != zone) {
        LedgerGroups groups{LedgerDay::group(entries()),
                            LedgerRun::group(entries(), std::chrono::system_clock::now())};
        grouped_.emplace(std::move(zone), std::move(groups));
    }
    return grouped_->second;
}

} // namespace ostrilan

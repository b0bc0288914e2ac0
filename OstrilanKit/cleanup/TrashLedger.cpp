#include "cleanup/TrashLedger.h"

#include <sys/stat.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <QPromise>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include "cleanup/CleanupExecutor.h"
#include "cleanup/FoldLock.h"
#include "cleanup/HistoryFold.h"
#include "cleanup/HistoryShared.h"
#include "cleanup/LedgerDigest.h"
#include "concurrency/BlockingFuture.h"
#include "concurrency/MainThread.h"
#include "foundation/Fmt.h"
#include "foundation/FmtDates.h"
#include "platform/Log.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "platform/Trash.h"
#include "platform/TrashEmptier.h"

namespace ostrilan {

namespace {

using history::canBePutBack;
using history::existsNoFollow;
using history::parentOf;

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

size_t countRestored(const LedgerRecords& records) {
    size_t count = 0;
    for (size_t i = 0; i < records.size(); ++i)
        count += records.restored(i) ? 1 : 0;
    return count;
}

} // namespace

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
      journal_(HistoryJournal::forPath(HistoryJournal::pathFor(path_))) {
    if (open == Open::inBackground) {
        startOpening();
        return;
    }
    FoldLock folding = FoldLock::hold(journal_->lockPath);
    auto read = readFile();
    if (read) entries_ = std::move(*read);
    // Without the lock another process may be folding: the lines wait for a fold that has it, and
    // until then the history is behind.
    if (read && folding) fold(true);
    if (read && !folding) {
        Log::error("history",
                   "The history couldn't be locked for reading: " + std::string(std::strerror(errno)));
        unsaved_ = true;
    }
    restoredRecords_ = countRestored(entries_);
    opened_ = QtFuture::makeReadyFuture();
}

void TrashLedger::startOpening() {
    open_ = false;
    struct Read {
        LedgerRecords entries;
        size_t restored = 0;
        bool readOnly = false, unsaved = false, damaged = false;
        std::optional<HistoryFile::Stamp> inFile;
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
                look->addResult(HistoryFile::firstLook(path, journals, firstLookRecords, revision));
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

std::optional<std::string> TrashLedger::recordAhead(LedgerEntry entry) {
    if (readOnly_) return unreadableSentence(path_);
    std::lock_guard hold(journal_->lock);
    if (journal_->unreadable) return unreadableSentence(journal_->path);
    // The folder is a fact of the run: looked at for its first move, and again after any failure.
    const bool folderChecked = entry.runID && journal_->folderCheckedFor == entry.runID;
    auto failure = folderChecked ? std::nullopt : folderProblem(path_);
    if (!failure) failure = journal_->append(HistoryJournal::line("ahead", entry, history::processID()));
    journal_->folderCheckedFor = failure ? std::nullopt : entry.runID;
    if (failure)
        return "Ostrilan couldn't record this move in its history (" + *failure + "), so it didn't move it.";
    const Uuid id = entry.id;
    journal_->ahead[id] = std::move(entry);
    return std::nullopt;
}

std::function<std::optional<std::string>(const LedgerEntry&)>
TrashLedger::recorder(std::optional<std::string> source, Uuid runID) {
    return [this, source = std::move(source), runID](const LedgerEntry& planned) {
        LedgerEntry entry = planned;
        entry.source = source;
        entry.runID = runID;
        return recordAhead(std::move(entry));
    };
}

bool TrashLedger::hasToFold() {
    std::lock_guard hold(journal_->lock);
    return journal_->hasLines || unsaved_ || existsNoFollow(journal_->asidePath);
}

void TrashLedger::flush() {
    if (readOnly_) return;
    // A fold replaces the records and drops the groups built from them, which readers such as the
    // History screen point into: they are told once the lock is let go, so they read afresh.
    bool folded = false;
    auto announce = qScopeGuard([this, &folded] {
        if (folded) emit changed();
    });
    if (!hasToFold()) return;
    {
        // Called between moves: a write-ahead that no record followed is a move that didn't happen.
        std::lock_guard hold(journal_->lock);
        journal_->ahead.clear();
    }
    FoldLock folding = FoldLock::hold(journal_->lockPath);
    if (!folding) {
        Log::error("history",
                   "The history couldn't be locked for saving: " + std::string(std::strerror(errno)));
        unsaved_ = true; // the journal keeps every line until a fold succeeds; a run says so
        return;
    }
    if (!fold(false)) unsaved_ = true;
    folded = true;
}

std::optional<LedgerRecords> TrashLedger::readFile() {
    inFile_.reset();
    HistoryFile::Read read = HistoryFile::read(path_);
    note(read);
    return std::move(read.records);
}

void TrashLedger::note(const HistoryFile::Read& read) {
    if (read.readOnly) readOnly_ = *read.readOnly;
    if (read.damaged) historyDamaged_ = true;
    inFile_ = read.stamp;
}

HistoryFold::Input TrashLedger::foldInput(bool opening) const {
    HistoryFold::Input input;
    input.path = path_;
    input.journal = journal_.get();
    input.opening = opening;
    input.unsaved = unsaved_;
    input.damaged = historyDamaged_;
    // Still the file this ledger read or wrote last: its records are those in memory, with what the
    // journal's lines add (this ledger's own changes among them), which are read in any case.
    if (opening || (!readOnly_ && !historyDamaged_ && !unsaved_)) input.asFile = inFile_;
    return input;
}

// Called with the fold lock held. `opening`: entries_ is the history file as just read, and nothing
// of this ledger's own is waiting.
bool TrashLedger::fold(bool opening) {
    if (!open_) foldedWhileOpening_ = true;
    if (!opening) entries(); // the records added go in front first
    HistoryFold::Input input = foldInput(opening);
    {
        std::lock_guard hold(store_->lock);
        input.records = std::move(entries_);
        entries_.clear();
    }
    HistoryFold::Output output = HistoryFold::run(std::move(input));
    const bool saved = output.folded && output.saved;
    take(std::move(output), std::nullopt);
    return saved;
}

void TrashLedger::take(HistoryFold::Output output, std::optional<size_t> addedSince) {
    ++folds_;
    if (output.read) note(*output.read);
    if (!output.folded) {
        // The records held in memory stay there (a fold on a worker folded a copy of them); the files
        // aside keep every line for the next fold.
        unsaved_ = true;
        if (!addedSince) {
            std::lock_guard hold(store_->lock);
            entries_ = std::move(output.records);
        }
        return;
    }
    LedgerRecords& folded = output.records;
    if (addedSince > 0) {
        // Records added while the fold ran stay in front (the fold may have met them in the journal).
        IDSet newer;
        for (size_t i = 0; i < *addedSince; ++i)
            newer.insert(entries_.id(i));
        folded.removeIDs([&](const Uuid& id) { return newer.contains(id); });
        folded.prepend(entries_.begin(), entries_.begin() + std::ptrdiff_t(*addedSince));
    }
    if (!marksWhileFolding_.empty()) {
        // Marks set while the fold ran; their lines are in the journal for the next fold too.
        HistoryFold::Places places(folded);
        for (const auto& [id, restored] : marksWhileFolding_)
            if (auto place = places.find(id)) {
                if (restored)
                    folded.setRestored(*place);
                else
                    folded.clearTrashedPath(*place);
            }
    }
    if (!output.saved)
        inFile_.reset();
    else if (output.stamp)
        inFile_ = output.stamp;
    if (output.saved && !unsavedWhileFolding_)
        unsaved_ = historyDamaged_ = false;
    else if (!output.saved)
        unsaved_ = true; // the files aside keep every line for the next fold
    if (output.lost > 0) lost_ = lostSentence(output.lost, output.setAside);
    restoredRecords_ = countRestored(folded);
    {
        std::lock_guard hold(store_->lock);
        entries_ = std::move(folded);
    }
    added_.clear();
    dropCaches();
}

QFuture<void> TrashLedger::flushInBackground() {
    if (readOnly_) return QtFuture::makeReadyFuture();
    // After the opening, which reads and folds the files itself.
    if (!open_) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        MainThread::then(this, opened_, [this, promise] {
            MainThread::then(this, flushInBackground(), [promise] { promise->finish(); });
        });
        return promise->future();
    }
    if (folding_) {
        // One fold at a time: this one starts once the one under way is in, and takes what came since.
        if (!nextFold_) {
            nextFold_ = std::make_shared<QPromise<void>>();
            nextFold_->start();
        }
        return nextFold_->future();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    startFold(promise, Fold::betweenMoves);
    return promise->future();
}

void TrashLedger::startFold(std::shared_ptr<QPromise<void>> promise, Fold fold) {
    if (readOnly_ || (fold != Fold::reread && !hasToFold())) {
        promise->finish();
        return;
    }
    if (fold == Fold::betweenMoves) {
        // A write-ahead that no record followed is a move that didn't happen.
        std::lock_guard hold(journal_->lock);
        journal_->ahead.clear();
    }
    folding_ = promise;
    entries(); // the records added go in front first: those added from here on are counted
    heldAtFold_ = entries_.size();
    marksWhileFolding_.clear();
    unsavedWhileFolding_ = false;
    struct Folded {
        bool locked = false;
        HistoryFold::Output output;
    };
    // The worker copies the records (under the store's lock, as a digest does), waits for the lock
    // briefly and folds; the records in memory stay as they are meanwhile.
    auto work =
        BlockingWork::future([input = foldInput(false), store = store_, journal = journal_]() mutable {
            auto folded = std::make_shared<Folded>();
            {
                std::lock_guard hold(store->lock);
                input.records = store->entries;
            }
            FoldLock folding = FoldLock::hold(journal->lockPath, FoldLock::brief);
            if (!folding) {
                Log::error("history", "The history couldn't be locked for saving just now: " +
                                          std::string(std::strerror(errno)));
                return folded;
            }
            folded->locked = true;
            folded->output = HistoryFold::run(std::move(input));
            return folded;
        });
    MainThread::then(this, work, [this, promise, folds = folds_](std::shared_ptr<Folded> folded) {
        folding_.reset();
        entries();
        if (!folded->locked) {
            unsaved_ = true; // behind: every line stays in the journal for the next fold
        } else if (folds == folds_) {
            take(std::move(folded->output), entries_.size() - heldAtFold_);
        }
        // Else a fold on this thread came between and took what this one folded: its file, should
        // this one's be newer, is read at the next fold.
        marksWhileFolding_.clear();
        unsavedWhileFolding_ = false;
        emit changed();
        promise->finish();
        if (auto next = std::exchange(nextFold_, nullptr)) startFold(next, Fold::betweenMoves);
    });
}

void TrashLedger::noteUnsaved() {
    unsaved_ = true;
    if (folding_) unsavedWhileFolding_ = true;
}

std::string TrashLedger::lostSentence(size_t lost, const std::string& setAside) {
    const std::string records = lost == 1 ? "1 record" : Fmt::count(int64_t(lost)) + " records";
    std::string text = "Another program wrote over Ostrilan's history file while Ostrilan was open, and " +
                       records + " it held couldn't be kept.";
    if (!setAside.empty())
        text +=
            " The file as Ostrilan found it is kept as " + Fmt::path(setAside) +
            "; to get them back, put a copy of the history file from before in its place while Ostrilan is "
            "closed.";
    return text;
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
        if (journal_->append(HistoryJournal::line("add", entry))) noteUnsaved();
    }
    restoredRecords_ += entry.restored ? 1 : 0;
    added_.push_back(std::move(entry));
    dropCaches();
    emit changed();
}

void TrashLedger::markRestored(const std::vector<Uuid>& ids) {
    if (ids.empty()) return;
    // Looked up for every record of a long history: the open-addressed table, not a node per id.
    IDTable wanted;
    for (const auto& id : ids)
        wanted.insert(id);
    entries();
    std::lock_guard hold(store_->lock);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_.restored(i) && wanted.contains(entries_.id(i))) {
            entries_.setRestored(i);
            ++restoredRecords_;
        }
    if (folding_)
        for (const auto& id : ids)
            marksWhileFolding_.emplace_back(id, true);
}

void TrashLedger::markLeft(const std::vector<Uuid>& ids) {
    if (ids.empty()) return;
    IDTable wanted;
    for (const auto& id : ids)
        wanted.insert(id);
    entries();
    {
        std::lock_guard hold(store_->lock);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (wanted.contains(entries_.id(i))) entries_.clearTrashedPath(i);
    }
    if (folding_)
        for (const auto& id : ids)
            marksWhileFolding_.emplace_back(id, false);
}

namespace {

// The journal's side of a put-back is written on the worker that makes it: the main thread never
// waits on a write to the disk, nor on the journal's lock, which every writer holds across its write.

// The put-back of `ids` written ahead, on disk before any item moves; the sentence of why not.
std::optional<std::string> writeRestoringAhead(HistoryJournal& journal, bool record,
                                               const std::vector<Uuid>& ids) {
    if (!record || ids.empty()) return std::nullopt;
    std::string lines;
    for (const auto& id : ids)
        lines += HistoryJournal::line("restoring", id.toString(), history::processID());
    std::lock_guard hold(journal.lock);
    auto failure = journal.unreadable ? journal.unreadable : journal.append(lines);
    if (failure)
        return "Ostrilan couldn't record the put-back in its history (" + *failure +
               "), so nothing was put back.";
    journal.restoring.insert(ids.begin(), ids.end());
    return std::nullopt;
}

// What came of a put-back, for the records: put back (or back in place another way), or no longer
// anywhere Ostrilan knows of.
struct PutBackMarks {
    std::vector<Uuid> restored, left;
    bool unsaved = false; // their lines couldn't be written: the next fold saves them with the history
    void gone(const LedgerEntry& entry) {
        (TrashCheck::isBackWhereItWas(entry) ? restored : left).push_back(entry.id);
    }
};

// The put-back of `ids` settled and its marks written in one hold of the lock, so that no fold
// finds it settled without them. The put-back written ahead is rebuilt from the files when these
// lines are lost.
void writeMarks(HistoryJournal& journal, bool record, const std::vector<Uuid>& ids, PutBackMarks& marks) {
    std::string lines;
    if (record) {
        for (const auto& id : marks.restored)
            lines += HistoryJournal::line("restored", id.toString());
        for (const auto& id : marks.left)
            lines += HistoryJournal::line("left", id.toString());
    }
    std::lock_guard hold(journal.lock);
    for (const auto& id : ids)
        journal.restoring.erase(id);
    if (!lines.empty() && journal.append(lines)) marks.unsaved = true;
}

} // namespace

void TrashLedger::landPutBack(const std::vector<Uuid>& restored, const std::vector<Uuid>& left,
                              bool unsaved) {
    markRestored(restored);
    markLeft(left);
    if (unsaved) noteUnsaved();
    dropCaches();
    ++revision_;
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
    struct Done {
        std::optional<std::string> failure;
        bool changed = false;
        PutBackMarks marks;
    };
    auto work =
        BlockingWork::future([put = environment_.restore, journal = journal_, record = !readOnly_, entry] {
            Done done;
            const std::vector<Uuid> ids{entry.id};
            if ((done.failure = writeRestoringAhead(*journal, record, ids))) return done;
            try {
                done.changed = changedSinceMove(entry);
                put(entry);
                done.marks.restored.push_back(entry.id);
            } catch (const CleanupExecutor::RestoreError& error) {
                if (error.code == CleanupExecutor::RestoreError::Code::notTheItem) done.marks.gone(entry);
                done.failure = error.what();
            } catch (const std::exception& error) {
                done.failure = error.what();
            }
            writeMarks(*journal, record, ids, done.marks);
            return done;
        });
    return MainThread::then(this, work, [this, title = entry.title](Done done) {
        landPutBack(done.marks.restored, done.marks.left, done.marks.unsaved);
        message_ =
            done.failure ? *done.failure : "Put back " + title + "." + changedNote(done.changed ? 1 : 0, 1);
        emit changed();
    });
}

QFuture<void> TrashLedger::restoreAll(std::vector<LedgerEntry> entries) {
    struct Counts {
        std::optional<std::string> refusal;
        PutBackMarks marks;
        int restored = 0;
        int failed = 0;
        int changed = 0;
    };
    std::vector<Uuid> ids;
    for (const auto& entry : entries)
        if (canBePutBack(entry)) ids.push_back(entry.id);
    auto work = BlockingWork::future([put = environment_.restore, journal = journal_, record = !readOnly_,
                                      ids, entries = std::move(entries)] {
        Counts counts;
        if ((counts.refusal = writeRestoringAhead(*journal, record, ids))) return counts;
        for (const auto& entry : entries) {
            if (!canBePutBack(entry) || !existsNoFollow(*entry.trashedPath)) continue;
            try {
                bool changed = changedSinceMove(entry);
                put(entry);
                counts.marks.restored.push_back(entry.id);
                ++counts.restored;
                counts.changed += changed ? 1 : 0;
            } catch (const CleanupExecutor::RestoreError& error) {
                // Another item has its place in the Trash.
                if (error.code == CleanupExecutor::RestoreError::Code::notTheItem) counts.marks.gone(entry);
                ++counts.failed;
            } catch (const std::exception&) {
                ++counts.failed;
            }
        }
        writeMarks(*journal, record, ids, counts.marks);
        return counts;
    });
    return MainThread::then(this, work, [this](Counts counts) {
        landPutBack(counts.marks.restored, counts.marks.left, counts.marks.unsaved);
        message_ = counts.refusal ? *counts.refusal
                                  : restoredMessage(counts.restored, counts.failed) +
                                        changedNote(counts.changed, counts.restored);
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

bool TrashLedger::writtenOver() const {
    if (entries_.fileChanged()) return true;
    // The same file, its contents changed where they stand: another program wrote over it.
    auto now = inFile_ ? HistoryFile::stampOf(path_) : std::nullopt;
    return now && now->device == inFile_->device && now->inode == inFile_->inode && *now != *inFile_;
}

void TrashLedger::rereadIfChanged() {
    if (folding_ || readOnly_ || !open_ || !writtenOver()) return;
    // Read afresh, not taken from memory; this ledger's records the file no longer holds are kept.
    inFile_.reset();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    startFold(promise, Fold::reread);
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
    if (!firstLook_) return;
    // The whole is in: the first look goes once the views have let it go (`releaseLook`).
    lookLeft_ = std::exchange(firstLook_, nullptr);
}

void TrashLedger::releaseLook() {
    if (!lookLeft_) return;
    // Its records are freed on a worker, not in the main thread's turn that draws the whole, and what
    // reading a long history and its first look took is handed back to the system there a moment
    // later (the trim holds each heap's lock while it walks it, and the turns drawing the whole's
    // rows allocate meanwhile), so the memory the program holds is that of the whole history alone.
    BlockingWork::submit([look = std::move(lookLeft_)]() mutable {
        look.reset();
#ifdef __GLIBC__
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ::malloc_trim(0);
#endif
    });
    lookLeft_.reset();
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

std::optional<Uuid> TrashLedger::idAt(const LedgerDigest& digest, uint32_t place) const {
    if (digest.records) {
        if (place < digest.records->size()) return (*digest.records)[place].id;
        return std::nullopt;
    }
    if (digest.generation != generation_) return std::nullopt;
    const auto& all = entries();
    if (place < all.size()) return all.id(place);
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
        releaseLook(); // the views have redrawn from the whole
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

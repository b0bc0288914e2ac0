#include "cleanup/TrashLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include <QtConcurrent/QtConcurrentRun>

#include "OstrilanPrivileged/Descriptor.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/SnapshotWriter.h"
#include "foundation/AtomicFile.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/Paths.h"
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

// One writer per history file for the whole process, so saves of two ledgers over one file stay
// in order and a ledger that opens the file reads what was saved before.
std::shared_ptr<SnapshotWriter> writerFor(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<SnapshotWriter>> writers;
    std::lock_guard hold(lock);
    auto& slot = writers[path];
    auto writer = slot.lock();
    if (!writer) {
        writer = std::make_shared<SnapshotWriter>();
        slot = writer;
    }
    return writer;
}

bool canBePutBack(const LedgerEntry& entry) {
    return !entry.restored && entry.kind != LedgerEntry::Kind::command && entry.trashedPath;
}

} // namespace

// MARK: - Trash check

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
        (it->second ? totals.inTrash : totals.freed) += entry.size;
    }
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
      writer_(writerFor(path_)) {
    load();
}

TrashLedger::~TrashLedger() {
    flush();
}

std::string TrashLedger::defaultPath() {
    return Paths::appSupport() + "/history.json";
}

void TrashLedger::flush() const {
    writer_->wait();
}

void TrashLedger::load() {
    flush(); // what this process saved last is what we read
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

void TrashLedger::save() {
    if (readOnly_) return;
    writer_->writeText(
        [entries = entries_]() -> std::optional<std::string> {
            try {
                return encodeHistory(entries);
            } catch (const std::exception& error) {
                Log::error("history", std::string("The history couldn't be encoded: ") + error.what());
                return std::nullopt;
            }
        },
        path_, 0600);
}

void TrashLedger::dropCaches() {
    grouped_.reset();
    trash_.reset();
}

void TrashLedger::add(LedgerEntry entry) {
    entries_.insert(entries_.begin(), std::move(entry));
    dropCaches();
    save();
    emit changed();
}

const TrashCheck& TrashLedger::currentTrash() {
    if (!trash_ || trash_->revision != revision_ || !trash_->isCurrent())
        trash_ = TrashCheck(entries_, revision_);
    return *trash_;
}

LedgerStatus TrashLedger::status(const LedgerEntry& entry) {
    if (entry.restored) return LedgerStatus::restored;
    if (entry.kind == LedgerEntry::Kind::command || !entry.trashedPath) return LedgerStatus::freed;
    return currentTrash().contains(*entry.trashedPath) ? LedgerStatus::inTrash : LedgerStatus::freed;
}

bool TrashLedger::canRestore(const LedgerEntry& entry) {
    return canBePutBack(entry) && currentTrash().contains(*entry.trashedPath);
}

void TrashLedger::markRestored(const Uuid& id) {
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
    auto work = CleanupExecutor::restoreInBackground(entry, environment_.restore);
    return MainThread::then(this, work, [this, entry](std::optional<std::string> failure) {
        if (failure) {
            message_ = *failure;
        } else {
            markRestored(entry.id);
            dropCaches();
            save();
            message_ = "Put back " + entry.title + ".";
        }
        ++revision_;
        emit changed();
    });
}

QFuture<void> TrashLedger::restoreAll(std::vector<LedgerEntry> entries) {
    struct Counts {
        std::vector<Uuid> restored;
        int failed = 0;
    };
    auto put = environment_.restore;
    auto work = QtConcurrent::run([put, entries = std::move(entries)] {
        Counts counts;
        for (const auto& entry : entries) {
            if (!canBePutBack(entry) || !existsNoFollow(*entry.trashedPath)) continue;
            try {
                put(entry);
                counts.restored.push_back(entry.id);
            } catch (const std::exception&) {
                ++counts.failed;
            }
        }
        return counts;
    });
    return MainThread::then(this, work, [this](Counts counts) {
        for (const auto& id : counts.restored)
            markRestored(id);
        dropCaches();
        save();
        ++revision_;
        message_ = restoredMessage(int(counts.restored.size()), counts.failed);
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
        LedgerGroups groups{LedgerDay::group(entries_),
                            LedgerRun::group(entries_, std::chrono::system_clock::now())};
        grouped_.emplace(std::move(zone), std::move(groups));
    }
    return grouped_->second;
}

} // namespace ostrilan

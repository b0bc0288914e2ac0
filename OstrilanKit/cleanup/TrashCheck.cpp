/*
 * Sorts the sizes of a ledger's entries into restored, still in the Trash and freed, looking at
 * the disk in the constructor. The same pass remembers which trashed paths exist, which items are
 * back in place and a stamp of each folder that held them. isBackInPlace and contains answer from
 * that memory, though contains asks the disk about a path the pass never looked up. isCurrent
 * stamps the folders again and compares, without examining the items one by one.
 */
#include "cleanup/TrashCheck.h"

#include <sys/stat.h>

#include <cerrno>

#include "cleanup/CleanupExecutor.h"
#include "cleanup/HistoryShared.h"
#include "foundation/Checked.h"

namespace ostrilan {

namespace {

using history::existsNoFollow;
using history::parentOf;

} // namespace

FolderStamp FolderStamp::of(const std::string& path, int* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        int code = errno;
        if (error) *error = code;
        FolderStamp stamp;
        // A missing folder is a state that can be compared later; after another failure, such as
        // EACCES, the stamp stays unknown and isCurrent answers false.
        stamp.isKnown = code == ENOENT;
        return stamp;
    }
    if (error) *error = 0;
    return {int64_t(info.st_mtim.tv_sec), int64_t(info.st_mtim.tv_nsec), int64_t(info.st_size),
            uint64_t(info.st_ino), true};
}

TrashCheck::TrashCheck(const LedgerRecords& entries, int revision) : revision(revision) {
    for (const LedgerEntry& entry : entries) {
        ++totals.items;
        if (entry.restored) {
            totals.restored = Checked::saturatedSum(totals.restored, entry.size);
            ++totals.restoredCount;
            continue;
        }
        if (entry.kind == LedgerEntry::Kind::command || !entry.trashedPath) {
            totals.freed = Checked::saturatedSum(totals.freed, entry.size);
            continue;
        }
        const std::string& trashed = *entry.trashedPath;
        std::string folder = parentOf(trashed);
        // Stamped before its items are looked up, so a change in between leaves an older stamp for
        // isCurrent to compare, not one that already includes the change.
        if (!folders.contains(folder)) folders.emplace(folder, FolderStamp::of(folder));
        auto it = present.find(trashed);
        // Entries sharing a trashed path share one lookup, yet each adds its size: two of 10 bytes
        // give 20.
        if (it == present.end()) it = present.emplace(trashed, existsNoFollow(trashed)).first;
        if (it->second) {
            totals.inTrash = Checked::saturatedSum(totals.inTrash, entry.size);
        } else if (entry.kind == LedgerEntry::Kind::trash && isBackWhereItWas(entry)) {
            // Left the Trash for where it was: the space is taken again.
            returned.insert(trashed);
            totals.restored = Checked::saturatedSum(totals.restored, entry.size);
            ++totals.restoredCount;
        } else {
            totals.freed = Checked::saturatedSum(totals.freed, entry.size);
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
            // A folder missing both times is unchanged; one that existed when stamped and is gone
            // now makes the result outdated.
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

bool TrashCheck::isBackWhereItWas(const LedgerEntry& entry) {
    // The path alone proves nothing, since another file may have taken that place, so an entry
    // without a recorded identity never counts as back.
    if (!entry.identity || !entry.originalPath) return false;
    auto now = CleanupExecutor::identityOf(*entry.originalPath);
    return now && now->matches(*entry.identity);
}

} // namespace ostrilan

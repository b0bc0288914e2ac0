/*
 * Folds history records into sets of paths and commands that can be looked up without walking the
 * history again. The constructor and both forms of after hand records to take, which sorts them by
 * kind; covers then answers from the trashed and cloned paths alone. nothingAt asks the disk
 * instead and shares no state with them.
 */
#include "actions/CleanedItems.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace ostrilan {

CleanedItems::CleanedItems(std::span<const LedgerEntry> entries) {
    for (const auto& entry : entries)
        take(entry);
}

void CleanedItems::take(const LedgerEntry& entry) {
    if (entry.restored) return;
    switch (entry.kind) {
    case LedgerEntry::Kind::trash:
        if (entry.originalPath) {
            // A path trashed twice keeps its larger size: 5 and then 3 leave 5. Starting from 0
            // keeps a negative size out.
            auto [it, inserted] = trashed.try_emplace(*entry.originalPath, 0);
            it->second = std::max(it->second, entry.size);
        }
        break;
    case LedgerEntry::Kind::clone:
        if (entry.originalPath) clones.insert(*entry.originalPath);
        break;
    case LedgerEntry::Kind::command:
        if (entry.command) commands.insert(*entry.command);
        break;
    }
}

CleanedItems CleanedItems::after(Date date, std::span<const LedgerEntry> entries) {
    // No copy of the records: a history can hold hundreds of thousands.
    CleanedItems cleaned;
    for (const auto& entry : entries)
        if (entry.date > date) cleaned.take(entry);
    return cleaned;
}

CleanedItems CleanedItems::after(Date date, const LedgerRecords& entries) {
    CleanedItems cleaned;
    // The flag and the date are tested first because entries[i] builds a whole LedgerEntry, which
    // may mean reading the file.
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries.restored(i) && entries.date(i) > date) cleaned.take(entries[i]);
    return cleaned;
}

bool CleanedItems::covers(const std::string& path) const {
    if (trashed.contains(path) || clones.contains(path)) return true;
    // A folder covers what lies inside it: look up each part of the path before a slash.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // For "/a/b/c" the folders tried are "", "/a" and "/a/b". Cutting only at slashes keeps
        // "/a/b" from covering "/a/bc".
        std::string folder = path.substr(0, slash);
        if (trashed.contains(folder) || clones.contains(folder)) return true;
    }
    return false;
}

bool nothingAt(const std::string& path) {
    struct stat info {};
    // lstat does not follow a link, so a link whose target is gone still counts as something
    // there.
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

} // namespace ostrilan

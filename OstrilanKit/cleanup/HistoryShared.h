#pragma once
// Small checks the history store's parts (the ledger, its file, journal, fold and Trash check) share.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "actions/LedgerEntry.h"

namespace ostrilan::history {

// Whether anything is at `path`, a final link counted as itself.
inline bool existsNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The folder holding `path`: "/" for an item at the root, "." for a bare name.
inline std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// This process's id, asked of the kernel once (and again in a child after a fork): the journal
// names its writer on every line written ahead.
pid_t processID();

// A move to the Trash not put back yet.
inline bool canBePutBack(const LedgerEntry& entry) {
    return !entry.restored && entry.kind != LedgerEntry::Kind::command && entry.trashedPath;
}

} // namespace ostrilan::history

#pragma once
// What the cleanup history shows as cleaned and not put back: the paths moved to the Trash (with
// the space each stood for), the paths replaced by clones and the commands that ran.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>

#include "actions/LedgerEntry.h"
#include "actions/LedgerRecords.h"

namespace ostrilan {

struct CleanedItems {
    std::map<std::string, int64_t> trashed; // original path → largest size recorded, never below 0
    std::set<std::string> clones;           // paths of files replaced by a clone
    std::set<std::string> commands; // command lines that ran, as CommandSpec::displayString gives them

    CleanedItems() = default;
    // Skips every record that was put back.
    explicit CleanedItems(std::span<const LedgerEntry> entries);
    // The same of the entries dated strictly after `date` (a snapshot's), the rest passed over.
    static CleanedItems after(Date date, std::span<const LedgerEntry> entries);
    static CleanedItems after(Date date, const LedgerRecords& entries);

    // Nothing was cleaned: users test this first and skip their work.
    bool isEmpty() const { return trashed.empty() && clones.empty() && commands.empty(); }

    // True when `path` was moved to the Trash or replaced by a clone, or lies inside such a path.
    bool covers(const std::string& path) const;

    bool operator==(const CleanedItems&) const = default;

  private:
    void take(const LedgerEntry& entry);
};

// Nothing exists at `path` (lstat fails with ENOENT); any other failure to look counts as there, so a
// permission error never makes a path gone.
bool nothingAt(const std::string& path);

// What a history says was cleaned after a date; callable on any thread, so that a restore reads the
// history where it does its other work instead of copying it first.
using CleanedSince = std::function<CleanedItems(Date)>;

} // namespace ostrilan

#pragma once
// One thing the system cleaned, as the history keeps it in "history.json".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Uuid.h"

namespace ostrilan {

// What a moved item was on the disk as it left its place (lstat's answer), so that a put-back made
// outside Ostrilan, such as "gio trash --restore", is told from space freed.
struct ItemIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;     // st_size
    int64_t modified = 0; // st_mtim, nanoseconds since 1970
    int64_t born = 0;     // statx's birth time, nanoseconds since 1970; 0 where the file system has none
    int64_t changed = 0;  // st_ctim once in the Trash, nanoseconds since 1970; 0 when not known

    // The same file: the same device and inode, born at the same moment where that is known (a
    // freed inode is soon given to a new file), or the same size and modification time (copied
    // back from another file system).
    bool matches(const ItemIdentity& other) const {
        return (device == other.device && inode == other.inode &&
                (born == 0 || other.born == 0 || born == other.born)) ||
               (size == other.size && modified == other.modified);
    }
    bool operator==(const ItemIdentity&) const = default;
};

struct LedgerEntry {
    enum class Kind { trash, clone, command };

    Uuid id;
    Date date;
    std::string title;
    Kind kind = Kind::trash;
    std::optional<std::string> originalPath;
    std::optional<std::string> trashedPath; // absent when nothing went to a Trash
    int64_t size = 0;
    std::optional<std::string> command; // the command line that ran, for a command record
    std::optional<std::string> output;
    bool restored = false;
    std::optional<std::string> source; // the feature the item came from ("Storage", "Duplicates", …)
    std::optional<Uuid> runID;
    std::optional<ItemIdentity> identity; // a move's item as it left; absent in older records

    // The history category: "Tool cleanups", "Duplicates", "Apps", "Device backups", "Background"
    // or "System Data".
    std::string category() const;

    // The records in one group per category, "System Data" first, then "Tool cleanups", "Apps",
    // "Background", "Duplicates", "Device backups"; inside each the largest first (stable).
    static std::vector<std::pair<std::string, std::vector<LedgerEntry>>>
    byCategory(const std::vector<LedgerEntry>& entries);

    bool operator==(const LedgerEntry&) const = default;
};

// The whole history file: a compact JSON array with "/" written as "\/". The paths and the title
// keep every byte (foundation/JsonPath.h); in the other texts bytes that are not UTF-8 are replaced
// by U+FFFD, so a record is never lost over a name. `historyText` is what such a text reads back as.
std::string encodeHistory(const std::vector<LedgerEntry>& entries);
std::string historyText(const std::string& text);

std::string_view toString(LedgerEntry::Kind kind);
std::optional<LedgerEntry::Kind> ledgerEntryKindFromString(std::string_view raw);

void to_json(Json& j, LedgerEntry::Kind kind);
void from_json(const Json& j, LedgerEntry::Kind& kind); // throws DecodeError
// Absent optionals are left out; on reading, unknown keys are ignored and null reads as absent. An
// "identity" that can't be read reads as absent: it only ever adds to what a record tells.
void to_json(Json& j, const LedgerEntry& entry);
void from_json(const Json& j, LedgerEntry& entry); // throws DecodeError

} // namespace ostrilan

#pragma once
// The history file ("history.json"): every record, newest first, as one JSON array.
//
// What is durable when: a file written is whole and on disk before it takes the name (a temporary
// file in the same folder, fsync, rename), so a reader finds the old file or the new one, never part
// of one.
//
// Who may hold what: only a fold, holding the fold lock, writes it; anyone may read it at any time.
// A file that can't be read whole is set aside as it was read ("history.unreadable-<seconds>.json")
// before anything replaces it, and one that could neither be read nor set aside is never written
// over.
//
// What a reader sees: the records as the file holds them, read leniently (a damaged record doesn't
// lose the others) and a piece at a time, whatever the file's size. Records read keep only their
// fixed fields and where their texts lie in a copy of the file made as it was read (or written), in
// its folder and reachable by no other program, which they keep open (`LedgerRecords`): another
// program writing over the file where it stands (a copy from a backup, an editor, `: > history.json`)
// leaves them whole. Only where no copy can be made do they read from the file itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/LedgerRecords.h"

struct stat; // a file's status, for the stamp made of it

namespace ostrilan {

struct LedgerDigest;

class HistoryFile {
  public:
    // The file as it stood: a file written to since has another stamp. No file at all is `Stamp{}`
    // (no file has inode 0), so that a history still missing is known as the one read.
    struct Stamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modified = 0, changed = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const struct stat& info);
    // `Stamp{}` when nothing is at `path`; nothing when it can't be looked at.
    static std::optional<Stamp> stampOf(const std::string& path);

    struct Read {
        // Nothing when the file can't be read (or its damage set aside): it is never written over.
        std::optional<LedgerRecords> records;
        // Whether saves must leave the file alone, when the reading found out.
        std::optional<bool> readOnly;
        bool damaged = false;       // a copy was set aside; the readable records are to be written back
        std::optional<Stamp> stamp; // the file the records were read from, as it stood
    };
    // Reads the history file at `path`; a missing file is an empty history.
    static Read read(const std::string& path);

    // Writes `records` as the history file at `path`, a piece at a time, so that its text is never
    // whole in memory. A record that reads as its text in the file it came from is copied as it is;
    // the others are written afresh. On success `records` point into the new file. False (logged)
    // when it couldn't be written, or a record couldn't be read back: the old file stands.
    static bool write(const std::string& path, LedgerRecords& records);

    // A digest of the newest records of a long history as a fold would give them, read without the
    // fold lock and without folding: the file's first `most` records and on to the end of that
    // record's local day (at most ten times as many), with in front what the journal's lines
    // (`journals`, in the order a fold takes them) add and mark. Nothing when the file holds no more
    // than that, isn't in the writer's shape, or the journal is too long to read at once.
    static std::shared_ptr<const LedgerDigest>
    firstLook(const std::string& path, const std::vector<std::string>& journals, size_t most, int revision);

    // Where an unreadable file at `path` is set aside now.
    static std::string setAsidePath(const std::string& path);
    // Sets the file at `path` aside as it is now, never replacing a file; where it went, or nothing
    // when it couldn't be.
    static std::string setAside(const std::string& path);
};

} // namespace ostrilan

#pragma once
// Empties this user's Trash folders as a file manager's "Empty Trash" does: everything inside each
// Trash's files/ and info/ folders is removed, walking with unlinkat relative to open folders and
// never following a link. Only the Trash folders the freedesktop layout allows are emptied: the
// home Trash, a top directory's ".Trash/<uid>" only where ".Trash" is a sticky folder of root's, and
// ".Trash-<uid>"; each reached from its top directory one folder at a time without following a
// link, and each a real folder of this user's. Any other is left alone and named in the result. No
// walk goes into a file system mounted inside a Trash: each mount point is left and named.
// Blocks on the file system; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrilan::platform::TrashEmptier {

// A Trash folder that was left alone, and why ("it's a link", "it belongs to another user", …).
struct Skipped {
    std::string folder;
    std::string reason;
    bool operator==(const Skipped&) const = default;
};

struct Result {
    int removed = 0;                  // entries removed (at any depth)
    int failed = 0;                   // entries that could not be removed
    int64_t bytes = 0;                // the space the removed entries held (a file's last name only)
    std::optional<std::string> error; // the first failure's reason, e.g. "Permission denied"
    std::vector<Skipped> skipped;     // Trash folders that are not this user's to empty
    // Mount points found inside the Trash folders, each left with everything on it (and the
    // trashed folders holding it left too, with their records).
    std::vector<std::string> mountPoints;
};

// `filesFolders` are Trash files/ folders (Trash::filesFolders gives them); the info/ folder beside
// each is emptied too. Folders that don't exist are passed over. A files/ folder of a top directory
// (".../.Trash-<uid>/files", ".../.Trash/<uid>/files") is reached from that top directory; any
// other (the home Trash) from the folder holding its Trash folder.
Result empty(const std::vector<std::string>& filesFolders);

} // namespace ostrilan::platform::TrashEmptier

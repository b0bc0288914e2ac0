#pragma once
// Empties this user's Trash folders as a file manager's "Empty Trash" does: everything inside each
// Trash's files/ and info/ folders is removed, walking with unlinkat relative to open folders and
// never following a link. A Trash folder that is a link, or that belongs to someone else, is left
// alone. Blocks on the file system; any thread.
#include <optional>
#include <string>
#include <vector>

namespace ostrilan::platform::TrashEmptier {

struct Result {
    int removed = 0;                  // entries removed (at any depth)
    int failed = 0;                   // entries that could not be removed
    std::optional<std::string> error; // the first failure's reason, e.g. "Permission denied"
};

// `filesFolders` are Trash files/ folders (Trash::filesFolders gives them); the info/ folder beside
// each is emptied too. Folders that don't exist are passed over.
Result empty(const std::vector<std::string>& filesFolders);

} // namespace ostrilan::platform::TrashEmptier

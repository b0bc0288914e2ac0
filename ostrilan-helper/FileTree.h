#pragma once
// Walks over a tree of files for the daemon. Every step goes through open folders: no path is
// looked up again from the top, no link is followed, and no walk crosses into another file system.
// The trees walked may lie in a folder that the requesting user can change while the walk runs.
#include <cstdint>
#include <expected>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ostrilan::FileTree {

// What describes a tree: names, types, modes, sizes and file contents, in a fixed order. The
// set-user-id and set-group-id bits are not part of the digest, since giving a file to another
// owner clears them; they are kept apart, by the item's path below the top ("" for the top).
struct Summary {
    std::string digest;                                       // SHA-256, 64 lower-case hexadecimal digits
    int64_t bytes = 0;                                        // bytes of file content
    int64_t entries = 0;                                      // items, the top one included
    std::vector<std::pair<std::string, uint32_t>> setIdModes; // full modes of the items with those bits
};

// The error of summarize for a tree that holds an item of another file system.
inline constexpr const char* holdsMount = "it holds a mounted file system";

// Folders deeper than this are not walked (their digest or copy fails; owners below stay).
inline constexpr int maxDepth = 128;

// The summary of the tree whose top item `itemFd` (an O_PATH descriptor) names; the name of the
// top item itself is not part of it. The error says what could not be read.
std::expected<Summary, std::string> summarize(int itemFd);

// Gives the tree to uid:gid, deepest items first and the top item last, each changed through its
// own descriptor. A file with other hard links is left alone, as changing it would change those.
// Goes on past an item it can't change; false when there was one (it stays root's).
[[nodiscard]] bool changeOwner(int itemFd, uid_t uid, gid_t gid);

enum class CopyFailure {
    changed,     // the tree is not the one described (more items or bytes, or different kinds)
    unsupported, // it holds something other than folders, files and links
    failed,      // the copy could not be written; errno-like code in `error`
};
struct CopyError {
    CopyFailure kind;
    int error = 0;
};

// Copies the tree of `itemFd` to `name` inside `parentFd` as root's, with the same modes, and
// summarizes what it wrote. Set-user-id and set-group-id bits come only from `limits`: an item
// listed there gets its full mode back when the rest of its mode is as it was. It stops as soon as the tree
// grows past `limits`. On failure what it wrote is removed.
std::expected<Summary, CopyError> copy(int itemFd, int parentFd, const std::string& name,
                                       const Summary& limits);

// Removes `name` inside `parentFd` and everything below it. Never fails loudly.
void remove(int parentFd, const std::string& name);

} // namespace ostrilan::FileTree

#pragma once
// The user's Trash in the freedesktop layout: $XDG_DATA_HOME/Trash/{files,info} for items on the
// file system of the data folder, and the top-directory Trash of any other mount ($topdir/.Trash/$uid
// when .Trash is root's sticky folder and no link, else $topdir/.Trash-$uid). An item is only ever
// renamed into a Trash on its own file system, never copied. The .trashinfo record is written
// before the move and claims the name, so an item already in the Trash is never replaced.
//
// All functions block on the file system and may be called from any thread. Paths are bytes.
#include <sys/types.h>

#include <cerrno>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserFolders.h"

struct statx;

namespace ostrilan::platform::Trash {

struct Error {
    int code = 0;        // errno: EACCES/EPERM for "no permission", EEXIST for a taken destination,
                         // ELOOP for a link among the folders on the way
    std::string message; // a short clause such as "Permission denied"
    std::string trash;   // the Trash folder that couldn't be used; empty when the item itself failed
};

// The home Trash folder ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash); read anew on each call.
// Here, so that code that only needs its place (the duplicate search skips it) doesn't bring in the
// Trash layer and the libraries of its path rules.
inline std::string homeTrash() {
    return applicationSupportDirectory() + "/Trash";
}

// Moves the item at `path` (a final link is moved itself, never its target) into the Trash of its
// file system. The item's folder is walked to without following any link (ELOOP when one is on the
// way) and the item is renamed relative to it. Answers the item's path inside that Trash's files/
// folder. The name there is the item's own with bytes that are not UTF-8 replaced, so the answer can
// be stored as text; the .trashinfo record keeps the original path's exact bytes. `beforeMove`, when
// given, is called with that answer once the name is claimed and just before the rename; when it
// answers false nothing is moved (ECANCELED).
std::expected<std::string, Error> moveToTrash(const std::string& path,
                                              const std::function<bool(const std::string&)>& beforeMove = {});

// The Trash folders as one pass over many items (a cleanup run) found them: the pass's first move
// opens and checks them (owner, device, that this user may write there) and its later moves use the
// folders then opened without looking at their paths again, so a Trash folder replaced while the
// pass runs still takes the pass's items. A move that fails looks at the Trash afresh. One thread at
// a time.
class Pass {
  public:
    Pass();
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

  private:
    friend struct PassFolders;
    std::shared_ptr<const void> folders_;
};

// The same move for an item the caller has walked to without links: `name` in the open folder
// `folder` (O_PATH will do), the item at `path` on the device `device`; with the Trash folders as
// `pass` checked them when there is one. `landed`, when given, is filled with what statx says of the
// item moved (no link followed), read in the Trash's open files/ folder; its mask is 0 when it can't be.
std::expected<std::string, Error> moveToTrash(int folder, const std::string& name, const std::string& path,
                                              dev_t device,
                                              const std::function<bool(const std::string&)>& beforeMove,
                                              Pass* pass, struct statx* landed = nullptr);

// Moves an item from a Trash's files/ folder back to `originalPath` without replacing anything there
// (EEXIST when the place is taken), then removes its .trashinfo record. The parent folder of
// `originalPath` must exist; it is walked to without following any link (ELOOP when one is on the
// way).
std::expected<void, Error> putBack(const std::string& trashedPath, const std::string& originalPath);

// The original path the .trashinfo record of a trashed item names (made absolute for a
// top-directory Trash); nothing when there is no readable record.
std::optional<std::string> recordedPath(const std::string& trashedPath);

// The files/ folders of every Trash of this user that is a candidate: the home Trash and the two
// top-directory forms of every mount in `mountTable`, whether or not they exist.
std::vector<std::string> filesFolders(const std::string& mountTable = "/proc/self/mountinfo");

// True when the absolute path lies inside one of `filesFolders()` (not the folder itself).
bool isInTrash(const std::string& path, const std::string& mountTable = "/proc/self/mountinfo");

// The Path= value of a .trashinfo record: bytes other than unreserved characters and "/"
// percent-encoded. And back; nothing for a malformed escape.
std::string encodeInfoPath(const std::string& path);
std::optional<std::string> decodeInfoPath(const std::string& text);

} // namespace ostrilan::platform::Trash

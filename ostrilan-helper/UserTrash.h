#pragma once
// The requesting user's freedesktop Trash, opened once for a request without following any link:
// the home Trash, every folder on the way below the home folder checked to belong to that user,
// or the top-directory Trash of another mount.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

#include "OstrilanPrivileged/Descriptor.h"

namespace ostrilan {

class UserTrash {
  public:
    // Nothing when the home folder, .local, share or Trash is missing, a link, not a folder or
    // not the user's. The files and info folders inside are made (as the user's) when missing.
    static std::optional<UserTrash> open(const std::string& home, uid_t uid, gid_t gid);
    // The top-directory Trash of the mount whose top folder `top` (open, at `topPath`) is: .Trash/<uid>
    // when .Trash is root's sticky folder, else .Trash-<uid>; each a folder of the user's that no one
    // else may write, made (mode 0700, the user's) with its files and info folders when missing and
    // `make`. Nothing, errno set, when neither can be used.
    static std::optional<UserTrash> openAtTop(int top, const std::string& topPath, uid_t uid, gid_t gid,
                                              bool make);

    int filesFolder() const { return files_.get(); }
    // The path of the files folder as the rules and the app see it.
    const std::string& filesPath() const { return filesPath_; }

    // Writes <name>.trashinfo for an item about to arrive, failing if one is already there, so the
    // record doubles as the claim on the name. Owned by the user; errno on failure.
    bool writeInfo(const std::string& name, const std::string& originalPath,
                   std::chrono::system_clock::time_point when, uid_t uid, gid_t gid) const;
    void removeInfo(const std::string& name) const;
    bool hasInfo(const std::string& name) const;

  private:
    UserTrash(Descriptor files, Descriptor info, std::string filesPath, std::string topDirectory)
        : files_(std::move(files)), info_(std::move(info)), filesPath_(std::move(filesPath)),
          topDirectory_(std::move(topDirectory)) {}
    // The files and info folders inside the Trash folder `trash` (made when missing and `make`),
    // nothing unless both open. `topDirectory` is the mount's top folder for a top-directory Trash,
    // empty for the home Trash.
    static std::optional<UserTrash> openInside(int trash, std::string filesPath, std::string topDirectory,
                                               uid_t uid, gid_t gid, bool make);
    Descriptor files_;
    Descriptor info_;
    std::string filesPath_;
    std::string topDirectory_;
};

} // namespace ostrilan

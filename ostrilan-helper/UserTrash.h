#pragma once
// The requesting user's freedesktop Trash, opened once for a request without following any link
// below the home folder, every folder on the way checked to belong to that user.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace ostrilan {

class UserTrash {
  public:
    // Nothing when the home folder, .local, share or Trash is missing, a link, not a folder or
    // not the user's. The files and info folders inside are made (as the user's) when missing.
    static std::optional<UserTrash> open(const std::string& home, uid_t uid, gid_t gid);

    UserTrash(const UserTrash&) = delete;
    UserTrash& operator=(const UserTrash&) = delete;
    UserTrash(UserTrash&& other) noexcept;
    UserTrash& operator=(UserTrash&& other) noexcept;
    ~UserTrash();

    int filesFolder() const { return files_; }
    int infoFolder() const { return info_; }
    // The path of the files folder as the rules and the app see it.
    const std::string& filesPath() const { return filesPath_; }

    // Writes <name>.trashinfo for an item about to arrive, failing if one is already there, so the
    // record doubles as the claim on the name. Owned by the user; errno on failure.
    bool writeInfo(const std::string& name, const std::string& originalPath,
                   std::chrono::system_clock::time_point when, uid_t uid, gid_t gid) const;
    void removeInfo(const std::string& name) const;
    bool hasInfo(const std::string& name) const;

    // The freedesktop form of an original path: percent-escaped bytes, "/" kept.
    static std::string escapedPath(const std::string& path);

  private:
    UserTrash(int files, int info, std::string filesPath)
        : files_(files), info_(info), filesPath_(std::move(filesPath)) {}
    int files_ = -1;
    int info_ = -1;
    std::string filesPath_;
};

} // namespace ostrilan

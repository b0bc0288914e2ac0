#include "UserTrash.h"

#include "OstrilanPrivileged/Descriptor.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/TrashLayout.h"

namespace ostrilan {

namespace {

bool isUsersFolder(int fd, uid_t uid, bool privateFolder = false) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
           (!privateFolder || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

// Opens `name` inside `parent` as a folder of the user's (that only the user may write, when
// `privateFolder`), never through a link; -1 otherwise.
int openUsersFolder(int parent, const char* name, uid_t uid, bool privateFolder = false) {
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isUsersFolder(fd, uid, privateFolder)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The same, making it first when it is missing (and `make`); a link or file in its place is never
// replaced.
int openOrMakeUsersFolder(int parent, const char* name, uid_t uid, gid_t gid, bool make = true,
                          bool privateFolder = false) {
    int fd = openUsersFolder(parent, name, uid, privateFolder);
    if (fd >= 0 || errno != ENOENT || !make) return fd;
    if (::mkdirat(parent, name, 0700) != 0) return -1;
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // Only a folder that is still root's is the one just made.
    if (::fstat(fd, &info) != 0 || info.st_uid != 0 || ::fchown(fd, uid, gid) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

std::optional<UserTrash> UserTrash::open(const std::string& home, uid_t uid, gid_t gid) {
    if (!home.starts_with("/")) return std::nullopt;
    // The home folder's own path comes from the user database, which only an administrator sets.
    int current = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return std::nullopt;
    if (!isUsersFolder(current, uid)) {
        ::close(current);
        return std::nullopt;
    }
    for (const char* name : {".local", "share", "Trash"}) {
        int next = openUsersFolder(current, name, uid);
        ::close(current);
        if (next < 0) return std::nullopt;
        current = next;
    }
    int files = openOrMakeUsersFolder(current, "files", uid, gid);
    int info = files >= 0 ? openOrMakeUsersFolder(current, "info", uid, gid) : -1;
    ::close(current);
    if (files < 0 || info < 0) {
        if (files >= 0) ::close(files);
        return std::nullopt;
    }
    std::string base = home;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return UserTrash(files, info, (base == "/" ? "" : base) + HelperIdentity::trashFilesBelowHome);
}

std::optional<UserTrash> UserTrash::openAtTop(int top, const std::string& topPath, uid_t uid, gid_t gid,
                                              bool make) {
    std::string trashPath;
    Descriptor trash;
    Descriptor shared(
        ::openat(top, TrashLayout::sharedFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat sharedInfo {};
    if (shared && ::fstat(shared.get(), &sharedInfo) == 0 && TrashLayout::isUsableSharedFolder(sharedInfo)) {
        const std::string name = std::to_string(uid);
        trash = Descriptor(openOrMakeUsersFolder(shared.get(), name.c_str(), uid, gid, make, true));
        trashPath = joined(topPath, TrashLayout::sharedFolder) + "/" + name;
    }
    if (!trash) {
        const std::string name = TrashLayout::ownFolder(uid);
        trash = Descriptor(openOrMakeUsersFolder(top, name.c_str(), uid, gid, make, true));
        trashPath = joined(topPath, name);
    }
    if (!trash) return std::nullopt;
    Descriptor files(openOrMakeUsersFolder(trash.get(), "files", uid, gid, make));
    Descriptor info(files ? openOrMakeUsersFolder(trash.get(), "info", uid, gid, make) : -1);
    if (!files || !info) return std::nullopt;
    return UserTrash(files.release(), info.release(), trashPath + "/files", topPath);
}

UserTrash::UserTrash(UserTrash&& other) noexcept
    : files_(other.files_), info_(other.info_), filesPath_(std::move(other.filesPath_)),
      topDirectory_(std::move(other.topDirectory_)) {
    other.files_ = other.info_ = -1;
}

UserTrash& UserTrash::operator=(UserTrash&& other) noexcept {
    if (this != &other) {
        if (files_ >= 0) ::close(files_);
        if (info_ >= 0) ::close(info_);
        files_ = other.files_;
        info_ = other.info_;
        filesPath_ = std::move(other.filesPath_);
        topDirectory_ = std::move(other.topDirectory_);
        other.files_ = other.info_ = -1;
    }
    return *this;
}

UserTrash::~UserTrash() {
    if (files_ >= 0) ::close(files_);
    if (info_ >= 0) ::close(info_);
}

bool UserTrash::writeInfo(const std::string& name, const std::string& originalPath,
                          std::chrono::system_clock::time_point when, uid_t uid, gid_t gid) const {
    std::string file = name + ".trashinfo";
    int fd = ::openat(info_, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = "[Trash Info]\nPath=" + TrashLayout::recordedPath(originalPath, topDirectory_) +
                       "\nDeletionDate=" + date + "\n";
    bool ok = ::fchown(fd, uid, gid) == 0;
    ok = ok && writeAll(fd, text);
    int saved = errno;
    ::close(fd);
    if (!ok) {
        ::unlinkat(info_, file.c_str(), 0);
        errno = saved;
    }
    return ok;
}

void UserTrash::removeInfo(const std::string& name) const {
    ::unlinkat(info_, (name + ".trashinfo").c_str(), 0);
}

bool UserTrash::hasInfo(const std::string& name) const {
    struct stat info {};
    return ::fstatat(info_, (name + ".trashinfo").c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace ostrilan

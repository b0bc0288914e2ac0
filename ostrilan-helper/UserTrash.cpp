/*
 * Finds or makes a user's Trash folders and keeps the records beside the trashed files. Both ways
 * in, from the home folder or a mount's top folder, walk down by descriptor, checking each
 * folder's owner after opening it, and end in openInside, which opens the files and info pair. The
 * resulting object holds those two descriptors, so later record calls work relative to the info
 * folder and no longer depend on its path.
 */
#include "UserTrash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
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
        // Set after close, which could change it. Anything but ENOENT also tells
        // openOrMakeUsersFolder that the name is taken, so it doesn't try to make the folder.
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
    // The new folder belongs to the daemon's user until fchown below hands it over. If something
    // else takes the name first, mkdirat fails and nothing is opened.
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

} // namespace

std::optional<UserTrash> UserTrash::open(const std::string& home, uid_t uid, gid_t gid) {
    if (!home.starts_with("/")) return std::nullopt;
    // The home folder's own path comes from the user database, which only an administrator sets.
    Descriptor current(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current || !isUsersFolder(current.get(), uid)) return std::nullopt;
    for (const char* name : {".local", "share", "Trash"}) {
        // The child is opened before the assignment replaces its parent, so the parent's
        // descriptor is still valid for openat.
        current = Descriptor(openUsersFolder(current.get(), name, uid));
        if (!current) return std::nullopt;
    }
    // Trailing slashes go before the suffix is added: "/home/ann//" becomes "/home/ann", and "/"
    // becomes empty.
    std::string base = home;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return openInside(current.get(), (base == "/" ? "" : base) + HelperIdentity::trashFilesBelowHome, {}, uid,
                      gid, true);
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
        trashPath = PrivilegedRules::joinPath(topPath, TrashLayout::sharedFolder) + "/" + name;
    }
    // Reached when the shared folder is unusable, and also when the user's folder inside it can't
    // be opened or made. The path is then replaced too: for uid 1000, .Trash/1000 gives way to
    // .Trash-1000.
    if (!trash) {
        const std::string name = TrashLayout::ownFolder(uid);
        trash = Descriptor(openOrMakeUsersFolder(top, name.c_str(), uid, gid, make, true));
        trashPath = PrivilegedRules::joinPath(topPath, name);
    }
    if (!trash) return std::nullopt;
    return openInside(trash.get(), trashPath + "/files", topPath, uid, gid, make);
}

std::optional<UserTrash> UserTrash::openInside(int trash, std::string filesPath, std::string topDirectory,
                                               uid_t uid, gid_t gid, bool make) {
    Descriptor files(openOrMakeUsersFolder(trash, "files", uid, gid, make));
    // Not tried unless files opened, so a failure there doesn't leave a new info folder behind.
    Descriptor info(files ? openOrMakeUsersFolder(trash, "info", uid, gid, make) : -1);
    if (!files || !info) return std::nullopt;
    return UserTrash(std::move(files), std::move(info), std::move(filesPath), std::move(topDirectory));
}

bool UserTrash::writeInfo(const std::string& name, const std::string& originalPath,
                          std::chrono::system_clock::time_point when, uid_t uid, gid_t gid) const {
    std::string file = name + ".trashinfo";
    // O_EXCL makes checking for the name and taking it one step, so two requests can't both claim
    // it.
    int fd = ::openat(info_.get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string text = TrashLayout::infoRecord(originalPath, topDirectory_, when);
    bool ok = ::fchown(fd, uid, gid) == 0;
    ok = ok && writeAll(fd, text);
    // Saved because close and unlinkat may overwrite the errno the caller is to see.
    int saved = errno;
    ::close(fd);
    // A record that couldn't be handed over or fully written is removed, which frees the name
    // again.
    if (!ok) {
        ::unlinkat(info_.get(), file.c_str(), 0);
        errno = saved;
    }
    return ok;
}

void UserTrash::removeInfo(const std::string& name) const {
    ::unlinkat(info_.get(), (name + ".trashinfo").c_str(), 0);
}

bool UserTrash::hasInfo(const std::string& name) const {
    struct stat info {};
    // A link counts as present even when its target is missing, just as it would make writeInfo's
    // exclusive create fail. Any lookup error reads as absent.
    return ::fstatat(info_.get(), (name + ".trashinfo").c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace ostrilan

#include "platform/TrashEmptier.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "OstrilanPrivileged/Descriptor.h"
#include "OstrilanPrivileged/FolderWalk.h"
#include "OstrilanPrivileged/MountBoundary.h"
#include "OstrilanPrivileged/TrashLayout.h"

namespace ostrilan::platform::TrashEmptier {

namespace {

void fail(Result& result, int code) {
    ++result.failed;
    if (!result.error) result.error = std::strerror(code);
}

// The space an entry gives back when it goes: its blocks, once its last name goes.
int64_t freedBy(const struct statx& info) {
    if (!S_ISDIR(info.stx_mode) && info.stx_nlink > 1) return 0;
    return int64_t(info.stx_blocks) * 512;
}

// What one folder's emptying leaves of its entries: those that are or hold a mount point.
struct Kept {
    std::set<std::string> names;
};

// Removes everything inside the open folder `fd` at `path` (which it closes). Each entry is looked
// at without following it and sub-folders are opened relative to their parent with O_NOFOLLOW, so a
// link is removed as a link and one swapped in for a folder is never walked through. An entry that
// is a mount point (another device, or a mount's root: a bind mount of the same file system) is the
// mounted file system's, not the Trash's: it is left with everything on it and named, and so are
// the folders holding it. `spared` names entries of this folder to leave as they are; `kept`, when
// given, gets the names left. True when anything was left for a mount.
bool removeContents(int fd, const std::string& path, Result& result, int depth, Kept* kept = nullptr,
                    const std::set<std::string>& spared = {}) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        fail(result, errno);
        ::close(fd);
        return false;
    }
    struct stat self {};
    if (::fstat(fd, &self) != 0) {
        fail(result, errno);
        ::closedir(dir);
        return false;
    }
    bool leftMount = false;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || spared.contains(name)) continue;
        const std::string entryPath = path + "/" + name;
        auto leave = [&](bool isMount) {
            if (isMount) result.mountPoints.push_back(entryPath);
            leftMount = true;
            if (kept) kept->names.insert(name);
        };
        struct statx info {};
        if (!MountBoundary::examine(fd, name, 0, info)) {
            if (errno != ENOENT) fail(result, errno);
            continue;
        }
        if (MountBoundary::crosses(info, self.st_dev)) {
            leave(true);
            continue;
        }
        if (!S_ISDIR(info.stx_mode)) {
            if (::unlinkat(fd, name, 0) == 0) {
                ++result.removed;
                result.bytes += freedBy(info);
            } else if (errno != ENOENT) {
                fail(result, errno);
            }
            continue;
        }
        if (depth > 4096) {
            fail(result, ELOOP);
            continue;
        }
        int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            if (errno != ENOENT) fail(result, errno);
            continue;
        }
        // Opening a folder a file system was mounted on since it was looked at opens what is mounted.
        struct statx opened {};
        if (!MountBoundary::examine(child, "", AT_EMPTY_PATH, opened) ||
            MountBoundary::crosses(opened, self.st_dev)) {
            ::close(child);
            leave(true);
            continue;
        }
        // A trashed folder the owner made read-only still empties, as it would in a file manager.
        if ((info.stx_mode & S_IRWXU) != S_IRWXU) (void)::fchmod(child, (info.stx_mode & 07777) | S_IRWXU);
        if (removeContents(child, entryPath, result, depth + 1)) {
            leave(false);
            continue;
        }
        if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) {
            ++result.removed;
            result.bytes += freedBy(info);
        } else if (errno != ENOENT) {
            fail(result, errno);
        }
    }
    ::closedir(dir);
    return leftMount;
}

enum class Found { absent, opened, refused };

// Opens the folder `name` inside the open folder `parent` without following a link. `absent` when
// nothing is there; `refused` with `reason` when what is there is no folder or can't be opened.
Found openFolder(int parent, const std::string& name, int flags, Descriptor& folder, struct stat& info,
                 std::string& reason) {
    Descriptor fd(::openat(parent, name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        int error = errno;
        struct stat there {};
        if (::fstatat(parent, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            error = errno;
        else if (S_ISLNK(there.st_mode))
            error = ELOOP;
        else if (!S_ISDIR(there.st_mode))
            error = ENOTDIR;
        if (error == ENOENT) return Found::absent;
        reason = error == ELOOP ? "a link" : error == ENOTDIR ? "not a folder" : std::strerror(error);
        return Found::refused;
    }
    if (::fstat(fd.get(), &info) != 0) {
        reason = std::strerror(errno);
        return Found::refused;
    }
    if (!S_ISDIR(info.st_mode)) {
        reason = S_ISLNK(info.st_mode) ? "a link" : "not a folder";
        return Found::refused;
    }
    struct stat holder {};
    struct statx opened {};
    if (::fstat(parent, &holder) != 0 || !MountBoundary::examine(fd.get(), "", AT_EMPTY_PATH, opened)) {
        reason = std::strerror(errno);
        return Found::refused;
    }
    if (MountBoundary::crosses(opened, holder.st_dev)) {
        reason = "a mount point";
        return Found::refused;
    }
    folder = std::move(fd);
    return Found::opened;
}

// Opens this user's own Trash folder `name` inside `parent` (whose path is `parentPath`); an empty
// descriptor when it isn't there or may not be used, the latter named in `result`.
Descriptor openOwnFolder(int parent, const std::string& parentPath, const std::string& name, int flags,
                         Result& result) {
    Descriptor folder;
    struct stat info {};
    std::string reason;
    const std::string path = parentPath == "/" ? "/" + name : parentPath + "/" + name;
    switch (openFolder(parent, name, flags, folder, info, reason)) {
    case Found::absent:
        return Descriptor();
    case Found::refused:
        result.skipped.push_back({path, reason});
        return Descriptor();
    case Found::opened:
        break;
    }
    if (!TrashLayout::isUsableOwnFolder(info, ::geteuid())) {
        result.skipped.push_back({path, "another user's"});
        return Descriptor();
    }
    return folder;
}

// Empties files/ (named `filesName`) and info/ of the open Trash folder `trash` at `trashPath`. An
// item left in files/ for a mount inside it keeps its record, so it is still shown in the Trash.
void emptyTrashFolder(int trash, const std::string& trashPath, const std::string& filesName, Result& result) {
    Kept kept;
    if (Descriptor files = openOwnFolder(trash, trashPath, filesName, O_RDONLY, result))
        removeContents(files.release(), trashPath + "/" + filesName, result, 0, &kept);
    std::set<std::string> records;
    for (const std::string& name : kept.names)
        records.insert(name + ".trashinfo");
    if (Descriptor info = openOwnFolder(trash, trashPath, "info", O_RDONLY, result))
        removeContents(info.release(), trashPath + "/info", result, 0, nullptr, records);
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A top directory's Trash: walked from "/" to the top directory without a link on the way, then
// one folder at a time. A top directory that can't be reached so (not there, not a folder, no
// access) holds no Trash of this user's.
void emptyTopTrash(const std::string& top, const std::string& files, Result& result) {
    Descriptor topFolder = FolderWalk::open(top, O_PATH);
    if (!topFolder) return;
    const std::string uid = std::to_string(::geteuid());
    const std::string shared =
        top == "/" ? std::string("/") + TrashLayout::sharedFolder : top + "/" + TrashLayout::sharedFolder;
    const std::string filesName = lastComponent(files);
    if (parentOf(files) == shared + "/" + uid) {
        Descriptor sharedFolder;
        struct stat info {};
        std::string reason;
        switch (openFolder(topFolder.get(), TrashLayout::sharedFolder, O_PATH, sharedFolder, info, reason)) {
        case Found::absent:
            return;
        case Found::refused:
            result.skipped.push_back({shared + "/" + uid, ".Trash is " + reason});
            return;
        case Found::opened:
            break;
        }
        if (!TrashLayout::isUsableSharedFolder(info)) {
            // Only worth telling when a folder of this user's is in it.
            struct stat mine {};
            if (::fstatat(sharedFolder.get(), uid.c_str(), &mine, AT_SYMLINK_NOFOLLOW) == 0)
                result.skipped.push_back(
                    {shared + "/" + uid, !S_ISDIR(info.st_mode)      ? ".Trash is not a folder"
                                         : !(info.st_mode & S_ISVTX) ? ".Trash has no sticky bit"
                                                                     : ".Trash isn't root's"});
            return;
        }
        if (Descriptor trash = openOwnFolder(sharedFolder.get(), shared, uid, O_PATH, result))
            emptyTrashFolder(trash.get(), shared + "/" + uid, filesName, result);
        return;
    }
    if (Descriptor trash =
            openOwnFolder(topFolder.get(), top, TrashLayout::ownFolder(::geteuid()), O_PATH, result))
        emptyTrashFolder(trash.get(), parentOf(files), filesName, result);
}

// The home Trash: the folder holding it is the user's own setting and is opened as it names it;
// the Trash folder and everything below it are opened without following a link.
void emptyHomeTrash(const std::string& files, Result& result) {
    const std::string trashPath = parentOf(files);
    const std::string holderPath = parentOf(trashPath);
    Descriptor holder(::open(holderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!holder) return;
    if (Descriptor trash = openOwnFolder(holder.get(), holderPath, lastComponent(trashPath), O_PATH, result))
        emptyTrashFolder(trash.get(), trashPath, lastComponent(files), result);
}

} // namespace

Result empty(const std::vector<std::string>& filesFolders) {
    Result result;
    const uid_t uid = ::geteuid();
    for (const std::string& files : filesFolders) {
        if (files.empty() || files.front() != '/' || files.find('/', 1) == std::string::npos) continue;
        if (auto top = TrashLayout::topDirectoryOf(files, uid))
            emptyTopTrash(*top, files, result);
        else
            emptyHomeTrash(files, result);
    }
    return result;
}

} // namespace ostrilan::platform::TrashEmptier

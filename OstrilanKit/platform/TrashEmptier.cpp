#include "platform/TrashEmptier.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrilan::platform::TrashEmptier {

namespace {

void fail(Result& result, int code) {
    ++result.failed;
    if (!result.error) result.error = std::strerror(code);
}

// Removes everything inside the open folder `fd` (which it closes). Sub-folders are opened relative
// to their parent with O_NOFOLLOW, so a link swapped in for a folder is removed as a link.
void removeContents(int fd, Result& result, int depth) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        fail(result, errno);
        ::close(fd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::unlinkat(fd, name, 0) == 0) {
            ++result.removed;
            continue;
        }
        if (errno != EISDIR && errno != EPERM) {
            if (errno != ENOENT) fail(result, errno);
            continue;
        }
        struct stat info {};
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
            fail(result, errno ? errno : EPERM);
            continue;
        }
        if (depth > 4096) {
            fail(result, ELOOP);
            continue;
        }
        int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            fail(result, errno);
            continue;
        }
        // A trashed folder the owner made read-only still empties, as it would in a file manager.
        if ((info.st_mode & S_IRWXU) != S_IRWXU) (void)::fchmod(child, (info.st_mode & 07777) | S_IRWXU);
        removeContents(child, result, depth + 1);
        if (::unlinkat(fd, name, AT_REMOVEDIR) == 0)
            ++result.removed;
        else if (errno != ENOENT)
            fail(result, errno);
    }
    ::closedir(dir);
}

void emptyFolder(const std::string& path, Result& result) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) fail(result, errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    removeContents(fd, result, 0);
}

} // namespace

Result empty(const std::vector<std::string>& filesFolders) {
    Result result;
    for (const std::string& files : filesFolders) {
        auto slash = files.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string trash = files.substr(0, slash);
        emptyFolder(files, result);
        emptyFolder(trash + "/info", result);
    }
    return result;
}

} // namespace ostrilan::platform::TrashEmptier

#include "OstrilanPrivileged/FolderWalk.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace ostrilan::FolderWalk {

namespace {

// Why `name` inside `folder` couldn't be opened as a folder: a link says so as ELOOP (opening it
// with O_NOFOLLOW | O_DIRECTORY gives ENOTDIR, like a file would).
int openError(int folder, const std::string& name, int error) {
    struct stat info {};
    if (error == ENOTDIR && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode))
        return ELOOP;
    return error;
}

Descriptor walk(const std::string& path, int flags, bool makeMissing) {
    if (path.empty() || path.front() != '/') {
        errno = EINVAL;
        return Descriptor();
    }
    std::vector<std::string> names;
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view name(path.data() + start, end - start);
        if (!name.empty() && name != ".") names.emplace_back(name);
        start = end + 1;
    }
    const int folderFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (names.empty()) return Descriptor(::open("/", flags | folderFlags));
    // Only search permission is needed on the way; the last folder is opened as asked.
    Descriptor current(::open("/", O_PATH | folderFlags));
    for (size_t i = 0; current && i < names.size(); ++i) {
        const int stepFlags = (i + 1 == names.size() ? flags : O_PATH) | folderFlags;
        const char* name = names[i].c_str();
        int fd = ::openat(current.get(), name, stepFlags);
        if (fd < 0 && errno == ENOENT && makeMissing) {
            if (::mkdirat(current.get(), name, 0777) != 0 && errno != EEXIST) return Descriptor();
            fd = ::openat(current.get(), name, stepFlags);
        }
        if (fd < 0) {
            errno = openError(current.get(), names[i], errno);
            return Descriptor();
        }
        current = Descriptor(fd);
    }
    return current;
}

// The same walk made by the kernel in one call that refuses every link on the way; nothing when
// it can't be made so (an older kernel, a filter) or fails, and the walk above then says why.
Descriptor walkedByKernel(const std::string& path, int flags) {
#ifdef SYS_openat2
    if (path.empty() || path.front() != '/') return Descriptor();
    struct open_how how {};
    how.flags = uint64_t(flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) return Descriptor(int(fd));
#else
    (void)path;
    (void)flags;
#endif
    return Descriptor();
}

} // namespace

Descriptor open(const std::string& path, int flags) {
    if (Descriptor folder = walkedByKernel(path, flags)) return folder;
    return walk(path, flags, false);
}

bool reachedWithoutLinks(const std::string& path) {
    return bool(walkedByKernel(path, O_PATH));
}

Descriptor make(const std::string& path, int flags) {
    return walk(path, flags, true);
}

} // namespace ostrilan::FolderWalk

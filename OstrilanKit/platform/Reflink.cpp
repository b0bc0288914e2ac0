/*
 * Finds out whether files can be cloned by trying FICLONE onto an unnamed temporary file, which
 * vanishes when closed. One probe clones an existing file, the other a block it writes itself;
 * failure at any step gives false.
 */
#include "platform/Reflink.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ostrilan::platform::Reflink {

bool works(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A clone must stay on one file system, so the target goes beside the source: "a" gives ".",
    // "/a" gives "/", "/x/a" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int source = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) return false;
    const int target = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    bool ok = false;
    if (target >= 0) {
        ok = ::ioctl(target, FICLONE, source) == 0;
        ::close(target);
    }
    ::close(source);
    return ok;
}

bool worksInFolder(const std::string& folder) {
    const int source = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (source < 0) return false;
    bool ok = false;
    const char block[4096] = {};
    if (::write(source, block, sizeof block) == ssize_t(sizeof block)) {
        const int target = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (target >= 0) {
            ok = ::ioctl(target, FICLONE, source) == 0;
            ::close(target);
        }
    }
    ::close(source);
    return ok;
}

} // namespace ostrilan::platform::Reflink

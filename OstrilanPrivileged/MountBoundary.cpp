/*
 * Tells whether an item lies beyond its folder's mount. One statx call in examine fills a record,
 * and the other functions only read it, so they mean something only after examine returned true.
 */
#include "OstrilanPrivileged/MountBoundary.h"

#include <sys/sysmacros.h>

namespace ostrilan::MountBoundary {

bool examine(int folder, const char* name, int flags, struct statx& info) {
    // No sync with a network file system's server for a type and a device.
    return ::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                   STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO | STATX_SIZE | STATX_BLOCKS,
                   &info) == 0;
}

dev_t deviceOf(const struct statx& info) {
    return ::makedev(info.stx_dev_major, info.stx_dev_minor);
}

bool isMountRoot(const struct statx& info) {
    // The mask says whether the mark is reported at all. Without it the answer is false, and only
    // the device tells mounts apart.
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

bool crosses(const struct statx& info, dev_t folderDevice) {
    return deviceOf(info) != folderDevice || isMountRoot(info);
}

bool crosses(int folder, const char* name, dev_t folderDevice) {
    struct statx info {};
    return examine(folder, name, 0, info) && crosses(info, folderDevice);
}

} // namespace ostrilan::MountBoundary

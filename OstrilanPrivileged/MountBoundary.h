#pragma once
// Where a tree stops: an item that is the root of a mount belongs to another file system (or to
// another place of the same one, for a bind mount), and no operation on a tree goes into it. Told
// by the device, which differs for another file system, and by the kernel's mark on a mount's root
// (STATX_ATTR_MOUNT_ROOT), which also catches a bind mount of the same file system. Shared by the
// app side and the root helper; blocks on the file system, any thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace ostrilan::MountBoundary {

// What statx says of `name` in the open folder `folder` ("" with AT_EMPTY_PATH in `flags` for the
// descriptor itself), a final link not followed, with the mount-root mark asked for. False when
// statx fails (errno set).
bool examine(int folder, const char* name, int flags, struct statx& info);

// The item's device.
dev_t deviceOf(const struct statx& info);

// Whether the kernel marks the item as the root of a mount.
bool isMountRoot(const struct statx& info);

// Whether the item, found in a folder on `folderDevice`, lies beyond the folder's mount: another
// device, or a mount's root.
bool crosses(const struct statx& info, dev_t folderDevice);

// The same for `name` in the open folder `folder`; false when it can't be examined.
bool crosses(int folder, const char* name, dev_t folderDevice);

} // namespace ostrilan::MountBoundary

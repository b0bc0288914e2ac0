#pragma once
// Opens a folder by its absolute path one component at a time from "/", each step relative to the
// folder opened before it and never through a link. What is checked on the descriptor it gives, and
// whatever is renamed relative to it, concerns the folder the path named when it was walked: a
// folder on the way swapped for a link afterwards can't send the action elsewhere. Shared by the
// app side's Trash and the root helper. Blocks on the file system; may be called from any thread.
#include <fcntl.h>

#include <string>

#include "OstrilanPrivileged/Descriptor.h"

namespace ostrilan::FolderWalk {

// The folder at the absolute `path`, opened with O_DIRECTORY | O_CLOEXEC and `flags` (O_RDONLY, or
// O_PATH for a folder that is only the base of *at calls). The caller owns the descriptor. An empty
// descriptor on failure, with errno: ELOOP when a component (the last one too) is a link, ENOTDIR
// when one is something other than a folder, EINVAL for a relative path, else what opening a
// component gave (ENOENT, EACCES, …).
Descriptor open(const std::string& path, int flags = O_RDONLY);

// True when the kernel reached the folder at the absolute `path` with no link anywhere on the way,
// so that the path is already its own resolved form; false when it has one, isn't there, or the
// kernel can't be asked.
bool reachedWithoutLinks(const std::string& path);

// The same, making each missing folder on the way (mode 0777 less the umask, as `mkdir -p` does).
Descriptor make(const std::string& path, int flags = O_RDONLY);

} // namespace ostrilan::FolderWalk

#pragma once
// The mount points of the daemon's mount namespace, read afresh from /proc/self/mountinfo.
#include <optional>
#include <string>

namespace ostrilan::MountTable {

// The first mount point that is `path` itself or lies below it; nothing when there is none. A
// table that can't be read counts as one with a mount point at `path`.
std::optional<std::string> mountPointWithin(const std::string& path,
                                            const std::string& table = "/proc/self/mountinfo");

} // namespace ostrilan::MountTable

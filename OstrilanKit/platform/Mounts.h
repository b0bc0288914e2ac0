#pragma once
// The mounted file systems, read from the kernel's mount table (/proc/self/mountinfo). Every
// function takes the table's path so tests can point it at a fixture; a table that cannot be read
// gives an empty list and absent answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrilan::platform {

inline constexpr const char* defaultMountTable = "/proc/self/mountinfo";
inline constexpr const char* defaultMountList = "/etc/fstab";

struct MountEntry {
    uint32_t major = 0; // device of the mounted file system
    uint32_t minor = 0;
    std::string root;       // the folder of that file system mounted here ("/" for its top)
    std::string mountPoint; // escapes of the table decoded
    std::string fsType;
    std::string source; // mounted-from, such as /dev/vda1
};

// The table in its own order: later entries lie over earlier ones at the same mount point.
std::vector<MountEntry> readMounts(const std::string& table = defaultMountTable);

// The visible mount that holds the absolute path `path`: the longest mount point that is `path` or a
// folder above it, the later entry where several share it. Absent when none does.
std::optional<MountEntry> mountHolding(const std::string& path, const std::string& table = defaultMountTable);

// The mount point of the mount that holds `home` when it is not the one at "/" (a /home partition,
// a subvolume, a bind mount); absent when the home lies on the file system mounted at "/".
std::optional<std::string> homeMountPoint(const std::string& home,
                                          const std::string& table = defaultMountTable);

// Whether `path` lies on a disk that may simply not be there now: under a folder where this system
// mounts removable and extra disks ("/media/", "/run/media/", "/mnt/"), or under a mount point the
// mount list (`list`, /etc/fstab) names that is not in the mount table now. Reads both files; a file
// that cannot be read counts as naming nothing.
bool onDetachableDisk(const std::string& path, const std::string& table = defaultMountTable,
                      const std::string& list = defaultMountList);

// The label udev lists for the device `source` under /dev/disk/by-label; absent when none.
std::optional<std::string> volumeLabel(const std::string& source);

} // namespace ostrilan::platform

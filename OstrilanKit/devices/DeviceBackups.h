#pragma once
// The local backups of iPhones and iPads: one folder per backup, each read for its device, date and
// encryption, measured, and the newest of every device marked. Stateless; listing blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cleanup/CleanupItem.h"
#include "foundation/Json.h"

namespace ostrilan {

struct DeviceBackup {
    std::string path;
    std::string deviceName;
    std::optional<std::string> productType;
    std::optional<std::string> osVersion;
    std::optional<std::string> udid;
    std::optional<Date> date;
    bool isEncrypted = false;
    int64_t size = 0;
    bool isLatest = false;
    bool operator==(const DeviceBackup&) const = default;
};

namespace DeviceBackups {

struct Listing {
    bool unreadable = false; // the folder exists but cannot be listed
    std::vector<DeviceBackup> backups;
    bool operator==(const Listing&) const = default;
};

// "~/Library/Application Support/MobileSync/Backup" under the home folder, worked out once.
const std::string& root();
// Every folder read for backups: `root()`, then this system's own (platform::SystemFolders'
// `deviceBackups`, "~/.local/share/MobileSync/Backup" here). Worked out once.
const std::vector<std::string>& roots();
Listing list(const std::string& root);
// The backups of every folder, marked together; unreadable when one of the folders is.
Listing list(const std::vector<std::string>& roots);
// One backup from its files' bytes; nothing when "Info.plist" is missing or not a dictionary.
std::optional<DeviceBackup> read(const std::string& path, const std::optional<std::string>& info,
                                 const std::optional<std::string>& manifest);
// Newest first (undated last, stable), the first of each device (udid, else path) marked latest.
std::vector<DeviceBackup> markLatest(std::vector<DeviceBackup> backups);
// The review item that moves the backup's folder to the Trash.
CleanupItem cleanupItem(const DeviceBackup& backup);

} // namespace DeviceBackups
} // namespace ostrilan

/*
 * Finds device backups on disk and turns them into records that the cleanup list can offer.
 * Listing a root goes through its subfolders: read() builds a record from the bytes of two
 * property lists, the folder's size is added, and markLatest() sorts the records and flags the
 * newest per device. Listing several roots repeats that marking on the merged records.
 * cleanupItem() words its advice by the flag, so it expects records that have been marked. Apart
 * from the folder paths, nothing is kept between calls.
 */
#include "devices/DeviceBackups.h"

#include "platform/AtomicFile.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "platform/Plist.h"
#include "platform/SystemFolders.h"
#include "scan/DiskScanner.h"
#include "scan/HardLinkRegistry.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace ostrilan::DeviceBackups {

namespace {

constexpr size_t plistLimit = 16 << 20;

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

const std::string& root() {
    static const std::string path = Paths::expand("~/Library/Application Support/MobileSync/Backup");
    return path;
}

const std::vector<std::string>& roots() {
    static const std::vector<std::string> folders = [] {
        std::vector<std::string> list{root()};
        for (const auto& folder : platform::SystemFolders::current().deviceBackups)
            if (std::find(list.begin(), list.end(), folder) == list.end()) list.push_back(folder);
        return list;
    }();
    return folders;
}

std::optional<DeviceBackup> read(const std::string& path, const std::optional<std::string>& infoBytes,
                                 const std::optional<std::string>& manifestBytes) {
    if (!infoBytes) return std::nullopt;
    auto info = Plist::parseDictionary(*infoBytes);
    if (!info) return std::nullopt;
    Plist::Handle manifest;
    if (manifestBytes) manifest = Plist::parseDictionary(*manifestBytes);

    DeviceBackup backup;
    backup.path = path;
    backup.deviceName = "Unnamed device";
    // An empty name counts as missing, so the search goes on to the second key and in the end
    // keeps the placeholder.
    for (const char* key : {"Device Name", "Display Name"})
        if (auto name = Plist::string(info.get(), key); name && !name->empty()) {
            backup.deviceName = *name;
            break;
        }
    backup.productType = Plist::string(info.get(), "Product Type");
    backup.osVersion = Plist::string(info.get(), "Product Version");
    // The key's presence decides, not its content: the second identifier is asked for only when
    // the first key is absent.
    backup.udid = plist_dict_get_item(info.get(), "Target Identifier")
                      ? Plist::string(info.get(), "Target Identifier")
                      : Plist::string(info.get(), "Unique Identifier");
    backup.date = Plist::date(plist_dict_get_item(info.get(), "Last Backup Date"));
    if (!backup.date && manifest) backup.date = Plist::date(plist_dict_get_item(manifest.get(), "Date"));
    // Without a manifest, or without a readable flag in it, the backup counts as not encrypted.
    backup.isEncrypted =
        manifest ? Plist::boolean(plist_dict_get_item(manifest.get(), "IsEncrypted")).value_or(false) : false;
    return backup;
}

std::vector<DeviceBackup> markLatest(std::vector<DeviceBackup> backups) {
    std::stable_sort(backups.begin(), backups.end(), [](const DeviceBackup& a, const DeviceBackup& b) {
        if (!b.date) return bool(a.date);
        if (!a.date) return false;
        return *a.date > *b.date;
    });
    std::set<std::string> seen;
    // insert() reports true the first time an identifier turns up, and the sort has put the newest
    // first. Backups of A from 3 May and 1 May and an undated one of B come out true, false, true.
    // The flag is overwritten, so a list can be marked again.
    for (auto& backup : backups)
        backup.isLatest = seen.insert(backup.udid.value_or(backup.path)).second;
    return backups;
}

Listing list(const std::string& root) {
    DIR* folder = ::opendir(root.c_str());
    if (!folder) {
        // A missing folder simply means no backups. After another error the folder counts as
        // unreadable if its path can still be looked up, since then it exists but can't be opened.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        struct stat st {};
        if (::stat(root.c_str(), &st) == 0) return {true, {}};
        return {};
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(folder);

    std::vector<DeviceBackup> found;
    for (const auto& name : names) {
        std::string path = root + "/" + name;
        if (!isFolder(path)) continue;
        auto backup = read(path, AtomicFile::read(path + "/Info.plist", plistLimit),
                           AtomicFile::read(path + "/Manifest.plist", plistLimit));
        if (!backup) continue;
        // A new registry for this backup, so links noted while measuring one folder don't affect
        // the size of the next.
        HardLinkRegistry hardLinks;
        backup->size = DiskScanner::quickSize(path, hardLinks);
        found.push_back(std::move(*backup));
    }
    return {false, markLatest(std::move(found))};
}

Listing list(const std::vector<std::string>& roots) {
    Listing all;
    for (const auto& folder : roots) {
        Listing one = list(folder);
        all.unreadable = all.unreadable || one.unreadable;
        for (auto& backup : one.backups)
            all.backups.push_back(std::move(backup));
    }
    // A device with backups in two folders has a newest one in both after the separate listings;
    // marking the merged list again leaves one.
    all.backups = markLatest(std::move(all.backups));
    return all;
}

CleanupItem cleanupItem(const DeviceBackup& backup) {
    CleanupItem item;
    item.id = CleanupItem::trashID(backup.path);
    item.title = "Backup of " + backup.deviceName;
    item.detail = Fmt::path(backup.path);
    item.size = backup.size;
    item.safety = SafetyLevel::review;
    item.action = CleanupAction::trash(backup.path);
    item.source = "Devices";
    item.notes.push_back(backup.isLatest
                             ? "This is the newest backup of " + backup.deviceName +
                                   " on this computer. Keep it unless the device backs up to "
                                   "iCloud or you no longer have it."
                             : "A newer backup of " + backup.deviceName + " is on this computer.");
    if (backup.isEncrypted)
        item.notes.push_back(
            "Encrypted: it also holds saved passwords, Health data and Wi\u2011Fi settings.");
    return item;
}

} // namespace ostrilan::DeviceBackups

/*
 * Measures the startup disk by joining two sources: statvfs for sizes, and a listing tool for the
 * layout, diskutil's property list or lsblk's JSON. A full reading goes through current(), which
 * gathers both and passes them to assemble() or assemblePartitions(); these start from the statvfs
 * figures and refine them when the listing names the same device. quick() repeats the statvfs part
 * and carries the layout over from an earlier record. The derived figures are computed from the
 * record's fields on request, and the partitions flag decides which formula applies. The JSON and
 * hash functions at the end must follow the record's fields.
 */
#include "readings/VolumeInfo.h"

#include "platform/Plist.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include <plist/plist.h>

#include "platform/Mounts.h"

namespace ostrilan {

namespace {

bool hasRole(const APFSVolumeInfo& volume, std::string_view role) {
    for (const auto& r : volume.roles)
        if (r == role) return true;
    return false;
}

std::optional<int64_t> integerValue(plist_t node) {
    // A missing key arrives here as a null node, so absent and wrongly typed values look the same
    // to the caller, which then keeps its own default.
    if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return int64_t(value); // the library keeps negative integers as their two's complement
}

// The array's elements when it is an array made only of dictionaries.
std::optional<std::vector<plist_t>> dictionaries(plist_t node) {
    // One element of another type rejects the whole array instead of being skipped. The nodes
    // returned are borrowed from the parsed tree and must not outlive it.
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) return std::nullopt;
    std::vector<plist_t> out;
    uint32_t count = plist_array_get_size(node);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t item = plist_array_get_item(node, i);
        if (!item || plist_get_node_type(item) != PLIST_DICT) return std::nullopt;
        out.push_back(item);
    }
    return out;
}

std::vector<std::string> stringList(plist_t node) {
    std::vector<std::string> out;
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) return out;
    uint32_t count = plist_array_get_size(node);
    for (uint32_t i = 0; i < count; ++i) {
        auto text = Plist::text(plist_array_get_item(node, i));
        if (!text) return {}; // not an array of text
        out.push_back(std::move(*text));
    }
    return out;
}

// lsblk writes null for a label or file system it doesn't know; that, a missing key and a non-text
// value all come back as empty text.
std::string textField(const Json& device, const char* key) {
    auto it = device.find(key);
    return it != device.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t byteField(const Json& device, const char* key) {
    auto it = device.find(key);
    if (it == device.end()) return 0;
    if (it->is_number_integer()) return std::max<int64_t>(it->get<int64_t>(), 0);
    if (it->is_string()) { // older lsblk writes numbers as text
        const std::string& text = it->get_ref<const std::string&>();
        int64_t value = 0;
        // from_chars stops at the first character that isn't a digit, so the end is checked too:
        // "4096" gives 4096, while "512M" would parse as 512 and is turned into 0.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && value >= 0) return value;
    }
    return 0;
}

// The pointer refers into the parsed document, so it is valid only while that document lives
// unchanged.
const Json* childrenOf(const Json& device) {
    auto it = device.find("children");
    return it != device.end() && it->is_array() ? &*it : nullptr;
}

// Whether `device` or a device stacked on it (an encrypted or LVM volume) is the one named.
bool holds(const Json& device, const std::string& name) {
    if (!device.is_object()) return false;
    std::string own = textField(device, "name");
    // Mapped devices are mounted from /dev/mapper/NAME but listed by lsblk as plain NAME. With
    // "/dev/" already removed, a mount of "mapper/vg-root" has to match the listed "vg-root".
    if (!own.empty() && (own == name || "mapper/" + own == name)) return true;
    if (const Json* children = childrenOf(device))
        for (const auto& child : *children)
            if (holds(child, name)) return true;
    return false;
}

} // namespace

int64_t VolumeInfo::systemVolumesUsed() const {
    // Separate partitions don't draw on the data volume's space, so their use must not be added to
    // it. The same test guards swapVolumeUsed().
    if (partitions) return 0;
    int64_t sum = 0;
    for (const auto& volume : volumes)
        if (!hasRole(volume, "Data") && !hasRole(volume, "VM")) sum += volume.used;
    return sum;
}

int64_t VolumeInfo::swapVolumeUsed() const {
    if (partitions) return 0;
    int64_t sum = 0;
    for (const auto& volume : volumes)
        if (hasRole(volume, "VM")) sum += volume.used;
    return sum;
}

int64_t VolumeInfo::usedSpace() const {
    // In a shared container the other volumes also consume the common space, so a capacity of 500
    // with 200 free is 300 used, even if the data volume holds only 250 of it.
    return volumes.empty() || partitions ? dataUsed : containerTotal - containerFree;
}

// Each figure is held at 0 or above before the next is derived from it, so the order matters. With
// total 100, used 60 and free 35, reserved is 5 and the percentage is (6000 + 94) / 95 = 64, which
// is 63.2 rounded up. The 128-bit arithmetic keeps used × 100 from overflowing.
VolumeInfo::DiskFigures VolumeInfo::diskFigures() const {
    DiskFigures f;
    f.total = std::max<int64_t>(containerTotal, 0);
    f.used = std::max<int64_t>(usedSpace(), 0);
    f.free = std::max<int64_t>(containerFree, 0);
    f.reserved = std::max<int64_t>(f.total - f.used - f.free, 0);
    // Without an important-use figure this subtracts free from itself and gives 0.
    f.purgeable = std::max<int64_t>(availableForImportantUse.value_or(f.free) - f.free, 0);
    // In whole numbers, as df rounds: 88.0 stays 88 where a double could make it 89.
    if (const __int128 base = __int128(f.used) + f.free; base > 0)
        f.usedPercent = int((__int128(f.used) * 100 + base - 1) / base);
    return f;
}

std::string VolumeInfo::dataVolumePath() {
    // The error_code overload doesn't throw; a failed check counts as "not there" and falls back
    // to "/".
    std::error_code error;
    return std::filesystem::exists("/System/Volumes/Data", error) ? "/System/Volumes/Data" : "/";
}

VolumeInfo::FileSystemFigures VolumeInfo::figuresFrom(const struct statvfs& fs) {
    FileSystemFigures figures;
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when a file system reports
    // that as 0. With 1000 blocks of 4096, 300 free and 250 available, used is 700 × 4096 =
    // 2867200 and available is 250 × 4096 = 1024000.
    const auto block = int64_t(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    figures.size = int64_t(fs.f_blocks) * block;
    figures.available = int64_t(fs.f_bavail) * block;
    figures.used = (int64_t(fs.f_blocks) - int64_t(fs.f_bfree)) * block;
    return figures;
}

VolumeInfo::FileSystemFigures VolumeInfo::dataVolumeFigures() {
    const std::string path = dataVolumePath();
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) != 0) return {};
    FileSystemFigures figures = figuresFrom(fs);
    if (auto mount = platform::mountHolding(path)) {
        std::string device = mount->source;
        // The result must be spelled as the listings spell devices, so "/dev/sda2" becomes "sda2".
        // Each pass shortens the text by five characters, so the loop ends.
        for (size_t at; (at = device.find("/dev/")) != std::string::npos;)
            device.erase(at, 5);
        figures.device = device;
    }
    return figures;
}

VolumeInfo VolumeInfo::assemble(const FileSystemFigures& figures, std::optional<int64_t> importantUse,
                                const Shell::Result& listing) {
    VolumeInfo info;
    // The statvfs figures go in first, so that each early return below still hands back a complete
    // record, just without volumes.
    info.containerTotal = figures.size;
    info.containerFree = figures.available;
    info.dataUsed = figures.used;
    info.availableForImportantUse = importantUse;
    // The plist library takes its input length as 32 bits, so longer text is turned away before
    // parsing.
    if (listing.status != 0 || listing.stdoutText.empty() || listing.stdoutText.size() > UINT32_MAX)
        return info;

    // This handle owns the tree that every plist_t below points into, so it has to stay in scope
    // until the volumes are copied out.
    Plist::Handle root = Plist::parseDictionary(listing.stdoutText);
    if (!root) return info;
    plist_t parsed = root.get();
    auto containers = dictionaries(plist_dict_get_item(parsed, "Containers"));
    if (!containers) return info;

    for (plist_t container : *containers) {
        auto volumeDicts = dictionaries(plist_dict_get_item(container, "Volumes"));
        if (!volumeDicts) continue;
        bool holdsData = false;
        // The right container is recognised by the data volume's device, since a Mac can have
        // several containers. Others are passed over.
        for (plist_t volume : *volumeDicts)
            if (Plist::string(volume, "DeviceIdentifier") == figures.device) holdsData = true;
        if (!holdsData) continue;

        if (auto ceiling = integerValue(plist_dict_get_item(container, "CapacityCeiling")))
            info.containerTotal = *ceiling;
        if (auto free = integerValue(plist_dict_get_item(container, "CapacityFree")))
            info.containerFree = *free;
        // The loop doesn't stop at a match, so clearing here keeps a second matching container
        // from appending to the first one's volumes.
        info.volumes.clear();
        for (plist_t volume : *volumeDicts) {
            APFSVolumeInfo entry;
            entry.name = Plist::string(volume, "Name").value_or("?");
            entry.roles = stringList(plist_dict_get_item(volume, "Roles"));
            entry.used = integerValue(plist_dict_get_item(volume, "CapacityInUse")).value_or(0);
            entry.device = Plist::string(volume, "DeviceIdentifier").value_or("");
            info.volumes.push_back(std::move(entry));
        }
        for (const auto& entry : info.volumes) {
            // The container's own count for the data volume replaces the statvfs one, so that it
            // agrees with the volume list.
            if (entry.device == figures.device) {
                info.dataUsed = entry.used;
                break;
            }
        }
    }
    return info;
}

VolumeInfo VolumeInfo::assemblePartitions(const FileSystemFigures& figures,
                                          std::optional<int64_t> importantUse, const Shell::Result& listing) {
    VolumeInfo info;
    info.containerTotal = figures.size;
    info.containerFree = figures.available;
    info.dataUsed = figures.used;
    info.availableForImportantUse = importantUse;
    if (listing.status != 0 || listing.stdoutText.empty() || figures.device.empty()) return info;

    // With exceptions turned off, bad JSON yields a discarded value, which the object test below
    // rejects.
    Json parsed = Json::parse(listing.stdoutText, nullptr, false);
    if (!parsed.is_object()) return info;
    auto disks = parsed.find("blockdevices");
    if (disks == parsed.end() || !disks->is_array()) return info;

    for (const auto& disk : *disks) {
        if (!holds(disk, figures.device)) continue;
        // A disk without partitions holds the file system itself and is its own one volume.
        std::vector<const Json*> parts;
        if (const Json* children = childrenOf(disk))
            for (const auto& child : *children)
                if (child.is_object()) parts.push_back(&child);
        // These pointers refer into the parsed document, which outlives them. Only direct children
        // become entries; whatever is stacked deeper is represented by its partition.
        if (parts.empty()) parts.push_back(&disk);

        for (const Json* part : parts) {
            APFSVolumeInfo entry;
            entry.device = textField(*part, "name");
            std::string label = textField(*part, "label");
            entry.name = label.empty() ? entry.device : label;
            // The search goes down the stack, so a partition whose encrypted volume is mounted
            // gets the "Data" role although its own name differs from the mounted device. Its use
            // comes from statvfs, to agree with dataUsed.
            if (holds(*part, figures.device)) {
                entry.roles = {"Data"};
                entry.used = figures.used;
            } else if (textField(*part, "fstype") == "swap") {
                entry.roles = {"VM"};
                // Swap has no file system to report use, so the whole partition counts as used.
                entry.used = byteField(*part, "size");
            } else {
                entry.used = byteField(*part, "fsused");
            }
            info.volumes.push_back(std::move(entry));
        }
        // From here on usedSpace() answers with dataUsed and the system and swap sums are 0.
        // containerTotal stays the file system's size, not the disk's.
        info.partitions = true;
        break;
    }
    return info;
}

VolumeInfo VolumeInfo::current() {
    FileSystemFigures figures = dataVolumeFigures();
    // Linux keeps no purgeable space, so what is available for important use is what is available.
    std::optional<int64_t> importantUse;
    struct statvfs fs {};
    if (statvfs("/", &fs) == 0) importantUse = figuresFrom(fs).available;
    // The presence of diskutil picks the parser, because the two tools print different formats.
    if (Shell::which("diskutil"))
        return assemble(figures, importantUse, Shell::run("diskutil", {"apfs", "list", "-plist"}, 15));
    Shell::Result listing = Shell::run("lsblk", {"-J", "-b", "-o", "NAME,LABEL,FSTYPE,TYPE,SIZE,FSUSED"}, 15);
    return assemblePartitions(figures, importantUse, listing);
}

VolumeInfo VolumeInfo::quick(const std::optional<VolumeInfo>& previous) {
    struct statvfs fs {};
    // This first probe tells a failed reading from a real one, since dataVolumeFigures() reports
    // failure only as zeros.
    if (statvfs(dataVolumePath().c_str(), &fs) != 0) return previous ? *previous : current();
    FileSystemFigures figures = dataVolumeFigures();
    VolumeInfo info;
    // A container's capacity can differ from the file system's size, so the earlier total is kept
    // unless it is 0. The carried-over volumes keep their earlier use, while dataUsed and
    // containerFree are new.
    info.containerTotal = previous && previous->containerTotal != 0 ? previous->containerTotal : figures.size;
    info.containerFree = figures.available;
    info.dataUsed = figures.used;
    if (previous) {
        info.volumes = previous->volumes;
        info.partitions = previous->partitions;
        info.availableForImportantUse = previous->availableForImportantUse;
    }
    return info;
}

const std::string& VolumeInfo::startupVolumeName() {
    // A static local is initialised once, even with several threads calling, so a label changed
    // later isn't seen until the next start.
    static const std::string name = [] {
        // The file system's label, else the device it is mounted from, as a Linux user knows them.
        auto mount = platform::mountHolding("/");
        if (!mount) return std::string("/");
        if (auto label = platform::volumeLabel(mount->source); label && !label->empty()) return *label;
        std::string source = mount->source;
        if (source.starts_with("/dev/")) source.erase(0, 5);
        return source.empty() || source == "none" ? std::string("/") : source;
    }();
    return name;
}

void to_json(Json& j, const APFSVolumeInfo& volume) {
    j = Json{
        {"name", volume.name}, {"roles", volume.roles}, {"used", volume.used}, {"device", volume.device}};
}

void from_json(const Json& j, APFSVolumeInfo& volume) {
    json::requireObjectValue(j, "a volume");
    volume.name = json::requireString(j, "name");
    volume.roles = json::requireStringArray(j, "roles");
    volume.used = json::requireInt64(j, "used");
    volume.device = json::requireString(j, "device");
}

void to_json(Json& j, const VolumeInfo& info) {
    j = Json{{"containerTotal", info.containerTotal},
             {"containerFree", info.containerFree},
             {"dataUsed", info.dataUsed},
             {"volumes", info.volumes}};
    // The two optional keys are written only when they carry something. Reading treats their
    // absence as "unknown" and false, so a record survives the round trip unchanged.
    if (info.availableForImportantUse) j["availableForImportantUse"] = *info.availableForImportantUse;
    if (info.partitions) j["partitions"] = true;
}

void from_json(const Json& j, VolumeInfo& info) {
    json::requireObjectValue(j, "the volume facts");
    info.containerTotal = json::requireInt64(j, "containerTotal");
    info.containerFree = json::requireInt64(j, "containerFree");
    info.dataUsed = json::requireInt64(j, "dataUsed");
    // The target may already hold volumes, and the loop only appends.
    info.volumes.clear();
    for (const auto& volume : json::requireArray(j, "volumes"))
        info.volumes.push_back(volume.get<APFSVolumeInfo>());
    info.availableForImportantUse = json::optionalInt64(j, "availableForImportantUse");
    info.partitions = json::optionalBool(j, "partitions").value_or(false);
}

} // namespace ostrilan

size_t
std::hash<ostrilan::APFSVolumeInfo>::operator()(const ostrilan::APFSVolumeInfo& volume) const noexcept {
    size_t h = std::hash<std::string>{}(volume.name);
    // Each step folds the previous hash into the next, so the order of roles counts, as it does in
    // the type's equality. A field added to the type may be left out here, but nothing outside the
    // equality may be mixed in.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (const auto& role : volume.roles)
        mix(std::hash<std::string>{}(role));
    mix(std::hash<int64_t>{}(volume.used));
    mix(std::hash<std::string>{}(volume.device));
    return h;
}

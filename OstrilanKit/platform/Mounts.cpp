/*
 * Answers which mount holds a path, whether its disk may be absent, and what label a device
 * carries. readMounts() turns the kernel's table into entries, and holderIn() picks among them for
 * mountHolding() and homeMountPoint(). Nothing is cached: each question reads its files again, so
 * two answers can differ when a mount changes in between.
 */
#include "platform/Mounts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "OstrilanPrivileged/MountInfo.h"
#include "foundation/Checked.h"
#include "platform/UserFolders.h"

namespace ostrilan::platform {

namespace {

// udev writes unsafe bytes of a label as \xHH.
std::string unescapeHex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure both digits exist, so a cut "\x2" at the end is copied as it
        // stands. "a\x20b" becomes "a b".
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit((unsigned char)text[i + 2]) && std::isxdigit((unsigned char)text[i + 3])) {
            out.push_back(char(*Checked::number<uint8_t>(std::string_view(text).substr(i + 2, 2), 16)));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Takes "major:minor", such as "8:1", and writes the outputs only when both halves are numbers.
bool parseDevice(const std::string& field, uint32_t& major, uint32_t& minor) {
    auto colon = field.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= field.size()) return false;
    auto a = Checked::number<uint32_t>(std::string_view(field).substr(0, colon));
    auto b = Checked::number<uint32_t>(std::string_view(field).substr(colon + 1));
    if (!a || !b) return false;
    major = *a;
    minor = *b;
    return true;
}

// True when `path` is `folder` or lies below it.
bool within(const std::string& path, const std::string& folder) {
    // The root needs its own case: the test below looks for a "/" after the folder's text, and in
    // "/home" the character after "/" is "h".
    if (folder == "/") return path.starts_with('/');
    return path == folder ||
           (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

} // namespace

std::vector<MountEntry> readMounts(const std::string& table) {
    std::vector<MountEntry> mounts;
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        auto parsed = MountInfo::parseLine(line);
        MountEntry entry;
        // A line that lacks a readable device or a file system type is dropped, and the rest of
        // the table still counts.
        if (!parsed || !parseDevice(parsed->device, entry.major, entry.minor) || !parsed->fsType) continue;
        entry.root = std::move(parsed->root);
        entry.mountPoint = std::move(parsed->mountPoint);
        entry.fsType = std::move(*parsed->fsType);
        entry.source = std::move(parsed->source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

namespace {
// The result points into `mounts`, so it is valid only while that vector lives unchanged.
const MountEntry* holderIn(const std::vector<MountEntry>& mounts, const std::string& path) {
    const MountEntry* holder = nullptr;
    for (const auto& entry : mounts) {
        if (!within(path, entry.mountPoint)) continue;
        // Two mount points of equal length that both hold the path are the same folder, so ">="
        // lets the later, covering mount win.
        if (!holder || entry.mountPoint.size() >= holder->mountPoint.size()) holder = &entry;
    }
    return holder;
}
// Stops at one character, so "/" stays "/".
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

std::optional<MountEntry> mountHolding(const std::string& path, const std::string& table) {
    if (!path.starts_with('/')) return std::nullopt;
    auto mounts = readMounts(table);
    // The entry is copied out because the table it points into ends with this function.
    if (const MountEntry* holder = holderIn(mounts, trimmed(path))) return *holder;
    return std::nullopt;
}

std::optional<std::string> homeMountPoint(const std::string& home, const std::string& table) {
    if (!home.starts_with('/')) return std::nullopt;
    auto mounts = readMounts(table);
    const MountEntry* holder = holderIn(mounts, trimmed(home));
    if (!holder || holder->mountPoint == "/") return std::nullopt;
    return holder->mountPoint;
}

bool onDetachableDisk(const std::string& path, const std::string& table, const std::string& list) {
    if (!path.starts_with('/')) return false;
    // These folders answer from the path alone, before a file is read. The closing "/" means the
    // path must lie below the folder: "/mnt" itself doesn't match.
    for (const auto& root : homeAndVolumeRoots())
        if (root != "home" && path.starts_with("/" + root + "/")) return true;
    // A mount point the mount list names is "<spec> <mount point> <type> …", escaped as the table is.
    std::vector<std::string> listed;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string spec, point, type;
        // Blank and short lines fail the read of three fields; comment lines are told by their
        // "#".
        if (!(fields >> spec >> point >> type) || spec.starts_with('#')) continue;
        // Decoding comes after the split, since an escaped space would otherwise break the mount
        // point in two. Trimming lets a listed "/data/" equal the table's "/data".
        point = trimmed(MountInfo::unescape(point));
        // Entries without a folder, such as swap's "none", fail the first test.
        if (point.starts_with('/') && point != "/" && within(path, point)) listed.push_back(point);
    }
    if (listed.empty()) return false;
    const auto mounts = readMounts(table);
    for (const auto& point : listed) {
        const bool mounted = std::any_of(mounts.begin(), mounts.end(),
                                         [&](const MountEntry& entry) { return entry.mountPoint == point; });
        // One absent mount point is enough, even when another listed one above or below it is
        // mounted.
        if (!mounted) return true;
    }
    return false;
}

std::optional<std::string> volumeLabel(const std::string& source) {
    // Sources that are no path, such as "tmpfs", have no device to look up.
    if (!source.starts_with('/')) return std::nullopt;
    std::error_code error;
    // Both sides are resolved to the device node, so a source that is itself a link still matches
    // the label's link.
    auto device = std::filesystem::canonical(source, error);
    if (error) return std::nullopt;
    for (std::filesystem::directory_iterator it("/dev/disk/by-label", error), end; !error && it != end;
         it.increment(error)) {
        // A separate error code keeps one dangling link from ending the loop, which stops on
        // `error`.
        std::error_code ignored;
        auto target = std::filesystem::canonical(it->path(), ignored);
        if (!ignored && target == device) {
            std::string label = unescapeHex(it->path().filename().string());
            if (!label.empty()) return label;
        }
    }
    return std::nullopt;
}

} // namespace ostrilan::platform

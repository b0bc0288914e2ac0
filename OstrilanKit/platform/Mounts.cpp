#include "platform/Mounts.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace ostrilan::platform {

namespace {

// The table writes space, tab, newline and backslash as three octal digits after a backslash.
std::string unescapeOctal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(char((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// udev writes unsafe bytes of a label as \xHH.
std::string unescapeHex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit((unsigned char)text[i + 2]) && std::isxdigit((unsigned char)text[i + 3])) {
            out.push_back(char(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

bool parseDevice(const std::string& field, uint32_t& major, uint32_t& minor) {
    auto colon = field.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= field.size()) return false;
    char* end = nullptr;
    unsigned long a = std::strtoul(field.c_str(), &end, 10);
    if (end != field.c_str() + colon) return false;
    unsigned long b = std::strtoul(field.c_str() + colon + 1, &end, 10);
    if (*end != '\0') return false;
    major = uint32_t(a);
    minor = uint32_t(b);
    return true;
}

// True when `path` is `folder` or lies below it.
bool within(const std::string& path, const std::string& folder) {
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
        // id parent major:minor root mountpoint options [optional fields...] - fstype source superoptions
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        MountEntry entry;
        if (!parseDevice(device, entry.major, entry.minor)) continue;
        std::string word;
        bool separator = false;
        while (fields >> word) {
            if (word == "-") {
                separator = true;
                break;
            }
        }
        if (!separator || !(fields >> entry.fsType)) continue;
        fields >> entry.source;
        entry.root = unescapeOctal(root);
        entry.mountPoint = unescapeOctal(point);
        entry.fsType = unescapeOctal(entry.fsType);
        entry.source = unescapeOctal(entry.source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

namespace {
const MountEntry* holderIn(const std::vector<MountEntry>& mounts, const std::string& path) {
    const MountEntry* holder = nullptr;
    for (const auto& entry : mounts) {
        if (!within(path, entry.mountPoint)) continue;
        if (!holder || entry.mountPoint.size() >= holder->mountPoint.size()) holder = &entry;
    }
    return holder;
}
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

std::optional<MountEntry> mountHolding(const std::string& path, const std::string& table) {
    if (!path.starts_with('/')) return std::nullopt;
    auto mounts = readMounts(table);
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

std::optional<std::string> volumeLabel(const std::string& source) {
    if (!source.starts_with('/')) return std::nullopt;
    std::error_code error;
    auto device = std::filesystem::canonical(source, error);
    if (error) return std::nullopt;
    for (std::filesystem::directory_iterator it("/dev/disk/by-label", error), end; !error && it != end;
         it.increment(error)) {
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

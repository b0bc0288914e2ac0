#include "memory/RunningProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <set>

namespace ostrilan::RunningProcesses {

namespace {

constexpr std::string_view deletedMark = " (deleted)";

std::optional<std::string> readLink(const std::string& path) {
    std::string buffer(4096, '\0');
    for (;;) {
        ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        if (size_t(length) < buffer.size()) {
            buffer.resize(size_t(length));
            return buffer;
        }
        if (buffer.size() >= (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The kernel marks a directory that was removed with " (deleted)": that text is not a path. A real
// folder whose name ends that way is still the same directory as the link's target.
std::optional<std::string> workingDirectory(const std::string& processFolder) {
    const std::string link = processFolder + "/cwd";
    auto path = readLink(link);
    if (!path) return std::nullopt;
    if (path->ends_with(deletedMark) && !sameFile(link, *path)) return std::nullopt;
    return path;
}

std::string baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
    return std::string(path);
}

std::string firstArgument(const std::string& processFolder) {
    int fd = ::open((processFolder + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[4096];
    ssize_t length = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (length <= 0) return {};
    return std::string(buffer, strnlen(buffer, size_t(length)));
}

std::string processName(const std::string& processFolder, int32_t pid) {
    if (auto executable = readLink(processFolder + "/exe"); executable && !executable->empty()) {
        std::string_view path = *executable;
        if (path.ends_with(deletedMark)) path.remove_suffix(deletedMark.size());
        if (auto name = baseName(path); !name.empty()) return name;
    }
    if (auto argument = firstArgument(processFolder); !argument.empty())
        if (auto name = baseName(argument); !name.empty()) return name;
    return "pid " + std::to_string(pid);
}

std::vector<int32_t> listPids(const std::string& procRoot) {
    std::vector<int32_t> pids;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir) return pids;
    while (const dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        int32_t pid = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error == std::errc() && end == name.data() + name.size() && pid > 0 && name.front() != '0')
            pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

std::vector<WorkingDirectory> workingDirectories() {
    return workingDirectories("/proc");
}

std::vector<WorkingDirectory> workingDirectories(const std::string& procRoot) {
    std::vector<WorkingDirectory> result;
    for (int32_t pid : listPids(procRoot)) {
        const std::string folder = procRoot + "/" + std::to_string(pid);
        auto path = workingDirectory(folder);
        if (!path || path->size() < 2) continue;
        result.push_back({pid, processName(folder, pid), std::move(*path)});
    }
    return result;
}

std::set<std::string> processNames() {
    return processNames("/proc");
}

std::set<std::string> processNames(const std::string& procRoot) {
    std::set<std::string> names;
    for (int32_t pid : listPids(procRoot)) {
        std::string name = processName(procRoot + "/" + std::to_string(pid), pid);
        if (name != "pid " + std::to_string(pid)) names.insert(std::move(name)); // unreadable: no name
    }
    return names;
}

std::vector<WorkingDirectory> users(const std::string& path, const std::vector<WorkingDirectory>& list) {
    const std::string prefix = path.ends_with("/") ? path : path + "/";
    std::vector<WorkingDirectory> matching;
    for (const auto& entry : list)
        if (entry.path == path || entry.path.starts_with(prefix)) matching.push_back(entry);
    return matching;
}

std::string describe(const std::vector<WorkingDirectory>& list) {
    std::set<std::string> names;
    for (const auto& entry : list)
        names.insert(entry.name);
    std::string text;
    size_t shown = 0;
    for (const auto& name : names) {
        if (shown == 3) break;
        if (shown > 0) text += ", ";
        text += name;
        ++shown;
    }
    if (names.size() > 3) text += " and " + std::to_string(names.size() - 3) + " more";
    return text;
}

} // namespace ostrilan::RunningProcesses

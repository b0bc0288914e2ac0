#include "platform/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ostrilan::platform {

namespace {
// A home given as "/home/u/" is the folder "/home/u": every name made from it (its title, "~",
// the paths below it) is made from the one spelling.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return withoutTrailingSlashes(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && *result->pw_dir)
        return withoutTrailingSlashes(result->pw_dir);
    return "/";
}

namespace {
// An XDG base folder: the variable when it holds an absolute path, else `fallback` below the home.
std::string baseDirectory(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    std::string home = homeDirectory();
    if (!home.empty() && home.back() == '/') home.pop_back();
    return home + fallback;
}
} // namespace

std::string applicationSupportDirectory() {
    return baseDirectory("XDG_DATA_HOME", "/.local/share");
}

std::string cacheDirectory() {
    return baseDirectory("XDG_CACHE_HOME", "/.cache");
}

std::optional<std::string> perUserTemporaryDirectory() {
    return std::nullopt;
}

std::string usersFolder() {
    std::string home = homeDirectory();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    auto slash = home.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return home.substr(0, slash);
}

const std::vector<std::string>& homeAndVolumeRoots() {
    static const std::vector<std::string> roots{"home", "media", "mnt", "run/media"};
    return roots;
}

const std::vector<std::string>& userVolumeRoots() {
    static const std::vector<std::string> roots{"media", "run/media"};
    return roots;
}

} // namespace ostrilan::platform

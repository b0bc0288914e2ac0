/*
 * Builds the per-user data folder's path, expands "~" and resolves paths through the file system.
 */
#include "platform/Paths.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/UserFolders.h"

namespace ostrilan::Paths {

std::string appSupportPath() {
    return platform::applicationSupportDirectory() + "/Ostrilan";
}

std::string appSupport() {
    std::string folder = appSupportPath();
    std::error_code ignored;
    // The error_code form reports failure without throwing.
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

const std::string& home() {
    // Set up by the first caller, once even when several threads arrive together.
    static const std::string value = platform::homeDirectory();
    return value;
}

std::string expand(const std::string& path) {
    if (path == "~") return home();
    // Dropping only the "~" keeps the slash: "~/x" becomes "/home/u/x".
    if (path.starts_with("~/")) return home() + path.substr(1);
    return path;
}

std::optional<std::string> canonical(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return std::string(buffer);
    return std::nullopt;
}

} // namespace ostrilan::Paths

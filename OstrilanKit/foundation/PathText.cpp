/*
 * Splits and compares slash-separated paths purely as text. The two component functions first drop
 * trailing slashes, so a folder written either way gives the same answer.
 */
#include "foundation/PathText.h"

namespace ostrilan::PathText {

namespace {

std::string_view withoutTrailingSlashes(std::string_view path) {
    size_t end = path.size();
    // Stopping at one character keeps the root: "///" becomes "/", not an empty text.
    while (end > 1 && path[end - 1] == '/')
        --end;
    return path.substr(0, end);
}

} // namespace

std::string lastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string deletingPathExtension(std::string_view name) {
    size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a folder, so "/a.b/c" is returned whole.
    if (dot == std::string_view::npos || dot == 0 || name.find('/', dot) != std::string_view::npos)
        return std::string(name);
    return std::string(name.substr(0, dot));
}

bool isWithin(std::string_view path, std::string_view folder) {
    // The size test comes first so that path[folder.size()] is within bounds.
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

} // namespace ostrilan::PathText

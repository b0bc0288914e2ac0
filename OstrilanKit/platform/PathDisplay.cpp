/*
 * Shortens the home folder at the start of a path to "~".
 */
#include "platform/PathDisplay.h"

#include "platform/UserFolders.h"

namespace ostrilan::Fmt {

std::string path(const std::string& path) {
    const std::string home = platform::homeDirectory();
    if (path == home) return "~";
    // The "/" test keeps "/home/u2" whole when the home is "/home/u".
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

} // namespace ostrilan::Fmt

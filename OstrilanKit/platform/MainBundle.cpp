/*
 * Finds the app bundle around a program by walking up its resolved path, and reads single strings
 * from a bundle's Info.plist.
 */
#include "platform/MainBundle.h"

#include "platform/Plist.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrilan::platform::MainBundle {

namespace {
constexpr size_t infoLimit = 1 << 20;

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

std::optional<std::string> bundleOf(const std::string& executable) {
    char resolved[PATH_MAX];
    if (!::realpath(executable.c_str(), resolved)) return std::nullopt;
    std::string path = resolved;
    while (true) {
        auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return std::nullopt;
        // The last component goes before the test, so "/a/X.app/Contents/bin/x" is tried as
        // "/a/X.app/Contents/bin", "/a/X.app/Contents" and then "/a/X.app".
        path.resize(slash);
        if (path.ends_with(".app") && isFile(path + "/Contents/Info.plist")) return path;
    }
}

std::optional<std::string> infoString(const std::string& bundlePath, const char* key) {
    auto info = Plist::readDictionary(bundlePath + "/Contents/Info.plist", infoLimit);
    if (!info) return std::nullopt;
    // The result is a copy, so it outlives the list that `info` frees on return.
    return Plist::string(info.get(), key);
}

} // namespace ostrilan::platform::MainBundle

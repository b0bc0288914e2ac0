/*
 * Collects a folder's entry names, hidden files and subfolders included, and sorts them at the end
 * because readdir returns them in no set order.
 */
#include "platform/Directory.h"

#include <dirent.h>

#include <algorithm>

namespace ostrilan::Directory {

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..") out.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace ostrilan::Directory

#pragma once
// The two actions the folder rows and the details column share: showing an item in the file
// manager (its folder opened where the file manager cannot select it) and copying its full path.
#include <string>

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui::StorageActions {

// The folder that holds `path`: "/" for an item at the top, and for a path without a "/".
std::string parentFolder(const std::string& path);
void reveal(const std::string& path);
// The full path (not the "~" form) on the clipboard, and the toast "Copied the path.".
void copyPath(AppModel& model, const std::string& path);

} // namespace ostrilan::ui::StorageActions

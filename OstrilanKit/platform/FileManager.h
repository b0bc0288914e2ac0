#pragma once
// The desktop's file manager: showing an item selected in its folder and opening the Trash. Both
// go to the file manager's own D-Bus interface (org.freedesktop.FileManager1) first and fall back to
// the default opener of a folder. Neither reports a failure: a desktop without a file manager
// simply shows nothing.
#include <string>

namespace ostrilan::platform::FileManager {

// Shows `path` selected in its folder; without the interface, opens `fallbackFolder`.
void showItem(const std::string& path, const std::string& fallbackFolder);

// Opens `url` (a web address or a file:// folder) with the desktop's default opener: the desktop
// portal's OpenURI for a web address, the file manager's interface for a folder, else xdg-open (or
// gio) run with the session's display variables. Nothing is reported.
void openURL(const std::string& url);

// Opens the freedesktop Trash ("trash:///" where the file manager knows it), else the home Trash's
// files folder.
void openTrash();

} // namespace ostrilan::platform::FileManager

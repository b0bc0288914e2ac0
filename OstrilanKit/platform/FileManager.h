#pragma once
// The desktop's file manager: showing an item selected in its folder and opening the Trash. Both
// go to the file manager's own D-Bus interface (org.freedesktop.FileManager1) first and fall back to
// the default opener of a folder. Neither reports a failure: a desktop without a file manager
// simply shows nothing.
//
// Each call returns at once: the question goes out on the session bus that DBUS_SESSION_BUS_ADDRESS
// names without waiting, and its answer is taken on the calling thread's event loop (call them on
// the main thread). A file manager started on demand may take seconds to answer; the fallback runs
// when the call fails or has had no answer within 5 seconds.
#include <functional>
#include <string>

namespace ostrilan::platform::FileManager {

// The desktop's own opener (xdg-open, else gio) run on `url` beside the caller, with the session's
// display variables; what the calls below fall back to unless a test gives another.
void runOpener(const std::string& url);
using Opener = std::function<void(const std::string& url)>;

// Shows `path` selected in its folder; without the interface, opens `fallbackFolder`.
void showItem(const std::string& path, const std::string& fallbackFolder, const Opener& open = runOpener);

// Opens `url` (a web address or a file:// folder) with the desktop's default opener: the desktop
// portal's OpenURI for a web address, the file manager's interface for a folder, else the opener.
// Nothing is reported.
void openURL(const std::string& url, const Opener& open = runOpener);

// Opens the freedesktop Trash ("trash:///" where the file manager knows it), else the home Trash's
// files folder.
void openTrash(const Opener& open = runOpener);

} // namespace ostrilan::platform::FileManager

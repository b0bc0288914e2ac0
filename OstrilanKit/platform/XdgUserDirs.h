#pragma once
// The user's own folders as the desktop names them ($XDG_CONFIG_HOME/user-dirs.dirs, written by
// xdg-user-dirs: XDG_DOCUMENTS_DIR="$HOME/Documents" and so on). The file is read once per home
// folder and configuration folder; a folder set to the home folder itself counts as not set.
#include <optional>
#include <string>

namespace ostrilan::platform::XdgUserDirs {

// The folder of `key` ("DESKTOP", "DOWNLOAD", "DOCUMENTS", "MUSIC", "PICTURES", "VIDEOS") for the
// home folder `home`, without a trailing slash; nothing when the file doesn't name it.
std::optional<std::string> folder(const std::string& key, const std::string& home);

// Reads the text of a user-dirs.dirs file: the value of `key`, with "$HOME" replaced by `home`.
std::optional<std::string> parse(const std::string& text, const std::string& key, const std::string& home);

} // namespace ostrilan::platform::XdgUserDirs

#pragma once
// Where the user's folders live on this OS.
#include <optional>
#include <string>
#include <vector>

namespace ostrilan::platform {

// $HOME when set and non-empty, else the password database's entry for the real user, else "/".
std::string homeDirectory();

// The per-user data folder that stands for Application Support: $XDG_DATA_HOME, else ~/.local/share.
std::string applicationSupportDirectory();

// The per-user cache folder: $XDG_CACHE_HOME, else ~/.cache.
std::string cacheDirectory();

// The per-user temporary folder the OS hands out; Linux has none, so this is always empty.
std::optional<std::string> perUserTemporaryDirectory();

// The folder that holds the users' homes ("/Users" on macOS): the parent of the home folder here.
std::string usersFolder();

// The folders that hold the users' homes and the mounted volumes, as paths below "/" without the
// leading slash ("Users" and "Volumes" on macOS): "home", "media", "mnt" and "run/media" here.
const std::vector<std::string>& homeAndVolumeRoots();

// Those of them where removable drives are mounted per user, "<root>/<user>/<drive>": "media" and
// "run/media" here (macOS has none: a drive is "/Volumes/<drive>").
const std::vector<std::string>& userVolumeRoots();

} // namespace ostrilan::platform

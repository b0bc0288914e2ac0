#pragma once
// The freedesktop Trash's rules that the app side and the root helper share: which folder at the
// top of a mount holds a user's Trash, and what a .trashinfo record says. Pure functions of their
// arguments (and the local time zone, for a record's date).
#include <chrono>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace ostrilan::TrashLayout {

// The folder an administrator makes at the top of a mount, holding one Trash per user ("<uid>").
inline constexpr const char* sharedFolder = ".Trash";
// The user's own Trash at the top of a mount, used when the shared folder can't be: ".Trash-<uid>".
std::string ownFolder(uid_t uid);

// Whether the shared folder, examined without following a link, may hold Trash folders: a real
// folder with the sticky bit, owned by root. Any other is never used.
bool isUsableSharedFolder(const struct stat& info);
// Whether a user's own Trash folder (".Trash/<uid>", ".Trash-<uid>" and their files/ and info/),
// examined without following a link, may be used: a real folder owned by that user.
bool isUsableOwnFolder(const struct stat& info, uid_t uid);

// The Path= value of the record for an item at `path`: relative to `topDirectory` when the item
// lies below it (a top-directory Trash), else absolute (the home Trash, or `topDirectory` empty);
// percent-encoded.
std::string recordedPath(const std::string& path, const std::string& topDirectory);

// The whole .trashinfo record of an item at `path` moved at `when`: its Path= (recordedPath) and
// its DeletionDate= in local time, as the app side and the helper both write it.
std::string infoRecord(const std::string& path, const std::string& topDirectory,
                       std::chrono::system_clock::time_point when);

// The top directory of a top-directory Trash of `uid` given its files folder:
// "/m/.Trash-1000/files" and "/m/.Trash/1000/files" give "/m". Nothing for any other folder.
std::optional<std::string> topDirectoryOf(const std::string& filesFolder, uid_t uid);

// The Path= value's escaping: bytes other than unreserved characters and "/" percent-encoded. And
// back; nothing for a malformed escape.
std::string encodeInfoPath(const std::string& path);
std::optional<std::string> decodeInfoPath(const std::string& text);

} // namespace ostrilan::TrashLayout

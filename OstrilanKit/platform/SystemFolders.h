#pragma once
// Where this system keeps the things the rule table knows by their macOS places: the operating
// system's own folders, the shared temporary folders, the system's logs and caches, the Trash, the
// keyring, the per-user data folders and the users' homes. Each list holds absolute patterns in
// the rule table's wildcards; an empty list means this system has no such place.
#include <string>
#include <vector>

namespace ostrilan::platform {

struct SystemFolders {
    std::vector<std::string> operatingSystem; // programs, libraries, boot files, settings, package records
    std::string restartTemporary;             // the shared temporary folder emptied at every start
    std::vector<std::string> temporary;       // every shared temporary folder, that one first
    std::vector<std::string> systemData;      // the folder of data that changes as the system runs
    std::vector<std::string> systemLogs;      // the system's logs, the journal's store inside
    std::vector<std::string> cacheRoots;      // the user's and the system's cache folders
    std::vector<std::string> trash;           // the user's Trash and the top-directory Trash folders
    std::vector<std::string> keyrings;        // the user's saved passwords and keys
    std::vector<std::string> dataRoots;       // folders that hold the data folders below, never one item
    std::vector<std::string> appData;         // the data folders apps keep, one per app
    std::vector<std::string> userHomes;       // the folder of the users' homes and each home in it
    std::vector<std::string> deviceBackups;   // the user's folders of iPhone and iPad backups
    std::vector<std::string> installers;      // installers downloaded to the user's Downloads and Desktop

    // This machine's, worked out from the home folder and the XDG variables as they are now.
    static SystemFolders current();
};

} // namespace ostrilan::platform

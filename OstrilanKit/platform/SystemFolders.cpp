#include "platform/SystemFolders.h"

#include <algorithm>

#include "platform/UserFolders.h"
#include "platform/XdgUserDirs.h"

namespace ostrilan::platform {

namespace {
void addOnce(std::vector<std::string>& list, std::string pattern) {
    if (std::find(list.begin(), list.end(), pattern) == list.end()) list.push_back(std::move(pattern));
}
} // namespace

SystemFolders SystemFolders::current() {
    SystemFolders f;
    // The file system hierarchy's own parts; "/usr" holds "/usr/local", which is not the system's.
    f.operatingSystem = {"/usr",         "/usr/bin", "/usr/sbin",  "/usr/lib*",     "/usr/share",
                         "/usr/include", "/usr/src", "/usr/games", "/bin",          "/sbin",
                         "/lib*",        "/boot",    "/etc",       "/var/lib/dpkg", "/var/lib/apt"};
    f.restartTemporary = "/tmp";
    f.temporary = {"/tmp", "/var/tmp"};
    f.systemData = {"/var"};
    f.systemLogs = {"/var/log"};

    // The XDG folders where the variables put them, and at their usual places too.
    std::string home = homeDirectory();
    while (!home.empty() && home.back() == '/')
        home.pop_back(); // "/" becomes "", so paths below it keep one slash
    const std::string data = applicationSupportDirectory();
    const std::string usualData = home + "/.local/share";

    f.cacheRoots = {home + "/.cache"};
    addOnce(f.cacheRoots, cacheDirectory());
    f.cacheRoots.push_back("/var/cache");

    f.trash = {usualData + "/Trash"};
    addOnce(f.trash, data + "/Trash");
    for (const char* top : {"/.Trash", "/.Trash-*", "/*/.Trash", "/*/.Trash-*"})
        f.trash.push_back(top);

    f.keyrings = {usualData + "/keyrings"};
    addOnce(f.keyrings, data + "/keyrings");

    // Flatpak apps keep their sandboxed data in "~/.var/app/<id>", one folder per app.
    f.dataRoots = {home + "/.local", usualData, home + "/.local/state", home + "/.var", home + "/.var/app"};
    addOnce(f.dataRoots, data);
    f.appData = {usualData + "/*"};
    addOnce(f.appData, data + "/*");
    f.appData.push_back(home + "/.var/app/*");

    // Where idevicebackup2 users keep their backups: the Application Support layout under the data folder.
    f.deviceBackups = {usualData + "/MobileSync/Backup"};
    addOnce(f.deviceBackups, data + "/MobileSync/Backup");

    f.userHomes = {"/home", "/home/*"};

    // This system's installers (packages, Flatpak references, self-extracting scripts, AppImages)
    // where downloads land: the usual folders, and the desktop's own names for them.
    std::vector<std::string> landing;
    for (const auto& [usual, key] : {std::pair{"/Downloads", "DOWNLOAD"}, std::pair{"/Desktop", "DESKTOP"}}) {
        addOnce(landing, home + usual);
        if (auto named = XdgUserDirs::folder(key, home.empty() ? "/" : home)) addOnce(landing, *named);
    }
    for (const char* extension : {"deb", "rpm", "flatpakref", "run", "AppImage", "appimage"})
        for (const auto& folder : landing)
            f.installers.push_back(folder + "/*." + extension);
    return f;
}

} // namespace ostrilan::platform

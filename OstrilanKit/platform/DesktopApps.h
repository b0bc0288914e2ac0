#pragma once
// The apps a user installs on this OS, found from their files: Flatpak apps of the user's and the
// machine's installations, AppImages in the user's app folders, apps unpacked by hand into the home
// folder that one of the user's desktop entries starts, and the distribution's packaged apps (known
// so that owners can be named, but the package manager's to remove). Blocking; reads only; no state.
//
// Names read from these files are outside input: a Flatpak app id that is not a well-formed id, or
// a folder that resolves outside its installation, is passed over.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrilan::platform {

struct DesktopApp {
    enum class Source { flatpakUser, flatpakSystem, appImage, homeInstall, package };

    Source source = Source::package;
    std::string name;                      // the desktop entry's name, else one made from the id
    std::string id;                        // Flatpak app id, desktop entry id, else the file's stem
    std::optional<std::string> version;    // where the app's files say it
    std::string path;                      // the app's identity and what is measured: a Flatpak
                                           // app's folder, the AppImage, the hand-installed app's
                                           // folder, a packaged app's program (else its entry)
    std::optional<std::string> executable; // the program's file name
    std::optional<std::string> program;    // the program file itself, when it was found
    std::vector<std::string> launchers;    // the user's desktop entries that start it (AppImages and
                                           // hand-installed apps; Flatpak removes its own)
    std::optional<std::string> windowClass; // a packaged app's "StartupWMClass=", when it has one

    bool isFlatpak() const { return source == Source::flatpakUser || source == Source::flatpakSystem; }
    bool operator==(const DesktopApp&) const = default;
};

// The folders read. `system()` is this machine's; tests point every folder into a temporary root.
struct DesktopAppRoots {
    std::string home;
    std::string flatpakUser;                 // <home>/.local/share/flatpak
    std::string flatpakSystem;               // /var/lib/flatpak
    std::vector<std::string> packageEntries; // /usr/share/applications
    std::vector<std::string> programFolders; // where a packaged entry's bare program name is looked up

    static DesktopAppRoots system();
    static DesktopAppRoots forHome(const std::string& home, const std::string& systemRoot = "");
};

// Every app found, in this order: Flatpak (user, then machine), AppImages, hand-installed apps,
// packaged apps; each group sorted by where it was found. Empty when nothing is installed.
std::vector<DesktopApp> desktopApps(const DesktopAppRoots& roots);

// A Flatpak app id: at least three dot-separated pieces of ASCII letters, digits, "_" and "-", no
// piece starting with a digit or "-", at most 255 bytes.
bool isFlatpakID(std::string_view id);

// The per-user folders in which apps keep their data on this OS, each ending in "/": the app's own
// sandbox data ("~/.var/app/"), settings ("~/.config/"), data ("~/.local/share/"), state
// ("~/.local/state/") and caches ("~/.cache/"). The first folder below one is named after its owner.
std::vector<std::string> appDataRoots(const std::string& home);

// The user's folder that holds a program found below the home folder: the first folder below `home`
// that is not a common holder of many apps (such as "opt", "Applications", ".local", "bin"), or the
// program itself when it lies straight in such a holder. Nothing when `program` is not below `home`.
std::optional<std::string> homeAppFolder(const std::string& program, const std::string& home);

} // namespace ostrilan::platform

/*
 * Finds the installed desktop apps and describes each as a DesktopApp: Flatpaks, AppImages,
 * programs unpacked in the home folder and the distribution's packages. desktopApps runs these
 * searches in that order over the folders in DesktopAppRoots and appends to one list. The order
 * matters in the home folder: AppImages claim the user's desktop entries that start them, and only
 * unclaimed entries can become home installs. Programs are compared by canonical path, so links to
 * the same file count as one.
 */
#include "platform/DesktopApps.h"

#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "platform/DesktopEntry.h"
#include "platform/Directory.h"
#include "platform/Paths.h"
#include "platform/UserFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <QFile>
#include <QXmlStreamReader>
#include <glib.h>

namespace ostrilan::platform {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

// lstat doesn't follow links, so a symbolic link is not a regular file here. Callers that want to
// accept links resolve the path first.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Unlike the check above, this follows links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string fileName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An ELF file marked as an AppImage (type 1 or 2) at bytes 8 to 10, or a file named "*.AppImage".
bool isAppImage(const std::string& path) {
    if (!isRegularFile(path)) return false;
    if (Text::asciiLower(fileName(path)).ends_with(".appimage")) return true;
    std::array<char, 11> head{};
    // Without touching its access time, which tells when the app was last opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    // Linux refuses O_NOATIME with EPERM when the file belongs to another user, so the file is
    // opened again without it.
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    // A file shorter than 11 bytes can't hold the whole mark.
    if (got != ssize_t(head.size())) return false;
    return head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[8] == 'A' &&
           head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

// The first release's version in an AppStream file, or nothing.
std::optional<std::string> appStreamVersion(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // Files over 4 MiB (4 << 20 = 4194304 bytes) are not parsed.
    if (file.size() > (4 << 20) || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    QXmlStreamReader reader(&file);
    // Malformed XML also ends the loop, because the reader reports its end after an error. A
    // release without a version is passed over and the next one tried.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != u"release") continue;
        QString version = reader.attributes().value(QStringLiteral("version")).toString().trimmed();
        if (!version.isEmpty()) return version.toStdString();
    }
    return std::nullopt;
}

// "org.example.Viewer" gives "Viewer"; an id without a dot is returned whole.
std::string lastPiece(const std::string& id) {
    auto dot = id.rfind('.');
    return dot == std::string::npos ? id : id.substr(dot + 1);
}

struct UserEntry {
    std::string path;
    std::string id;
    DesktopEntry entry;
    std::optional<std::string> program; // canonical path of the program it runs, when absolute and present
};

// Reads the usable application entries of one folder. Links, unreadable entries, hidden ones and
// those of a type other than "Application" are left out; an entry that gives no type is kept.
std::vector<UserEntry> readEntries(const std::string& folder) {
    std::vector<UserEntry> out;
    for (const auto& name : Directory::names(folder)) {
        // A file named just ".desktop" would leave an empty id.
        if (!name.ends_with(desktopSuffix) || name.size() == desktopSuffix.size()) continue;
        std::string path = folder + "/" + name;
        if (!isRegularFile(path)) continue;
        auto entry = DesktopEntry::read(path);
        if (!entry || entry->hidden) continue;
        if (entry->type && *entry->type != "Application") continue;
        UserEntry item{path, name.substr(0, name.size() - desktopSuffix.size()), std::move(*entry),
                       std::nullopt};
        // Reads from item, since entry has been moved from. The path is resolved before the file
        // check, so a program reached through a link is accepted and stored as its real file.
        if (item.entry.program && item.entry.program->starts_with('/'))
            if (auto resolved = Paths::canonical(*item.entry.program); resolved && isRegularFile(*resolved))
                item.program = resolved;
        out.push_back(std::move(item));
    }
    return out;
}

// Appends one app for each valid id under the installation's "app" folder. Nothing is added when
// that folder can't be resolved, as when this kind of installation isn't present.
void addFlatpaks(const std::string& installation, DesktopApp::Source source, std::vector<DesktopApp>& out) {
    const std::string appFolder = installation + "/app";
    auto realAppFolder = Paths::canonical(appFolder);
    if (!realAppFolder) return;
    for (const auto& id : Directory::names(appFolder)) {
        if (!isFlatpakID(id)) continue;
        const std::string path = appFolder + "/" + id;
        // The app's folder must be a real folder of this installation, not a link to elsewhere.
        auto real = Paths::canonical(path);
        // If "app/org.example.Viewer" is a link to another place, its canonical path differs from
        // the expected one and it is skipped.
        if (!real || *real != *realAppFolder + "/" + id || !isDirectory(*real)) continue;
        // Flatpak keeps these two links pointed at the deployed version, so the path stays the
        // same across updates.
        const std::string active = path + "/current/active";
        DesktopApp app;
        app.source = source;
        app.id = id;
        app.path = path;

        std::optional<std::string> command;
        if (GKeyFile* metadata = g_key_file_new()) {
            if (g_key_file_load_from_file(metadata, (active + "/metadata").c_str(), G_KEY_FILE_NONE,
                                          nullptr)) {
                // GLib hands over a newly allocated string, so it is copied and then released with
                // g_free.
                if (gchar* value = g_key_file_get_string(metadata, "Application", "command", nullptr)) {
                    std::string text = value;
                    g_free(value);
                    if (!text.empty()) command = text;
                }
            }
            g_key_file_free(metadata);
        }
        // The deployed version's own entry is preferred; the installation's shared exports are the
        // fallback. Without a name from either, the last piece of the id is shown.
        std::optional<DesktopEntry> entry =
            DesktopEntry::read(active + "/export/share/applications/" + id + ".desktop");
        if (!entry)
            entry = DesktopEntry::read(installation + "/exports/share/applications/" + id + ".desktop");
        app.name = entry && entry->name ? *entry->name : lastPiece(id);
        if (command) {
            app.executable = fileName(*command);
            // The sandbox sees the app's files at /app; a bare command is looked up in /app/bin.
            std::string program;
            // "/app/bin/viewer" loses its first five characters and becomes "files/bin/viewer"
            // under the active folder; a bare "viewer" ends up at the same place. Any other path,
            // such as "/usr/bin/env", sets only the executable name, not the program.
            if (command->starts_with("/app/"))
                program = active + "/files/" + command->substr(5);
            else if (command->find('/') == std::string::npos)
                program = active + "/files/bin/" + *command;
            if (!program.empty() && isRegularFile(program)) app.program = program;
        }
        // Tries both folders with both suffixes, four files in all; the first version found is
        // kept.
        for (const char* name : {"/files/share/metainfo/", "/files/share/appdata/"}) {
            for (const char* suffix : {".metainfo.xml", ".appdata.xml"}) {
                if (!app.version) app.version = appStreamVersion(active + name + id + suffix);
            }
        }
        out.push_back(std::move(app));
    }
}

} // namespace

// Requires at least three pieces between dots, each nonempty, made of ASCII letters, digits, "_"
// and "-", and not starting with a digit or "-". "org.example.Viewer" passes; "org.example" and
// "org.7zip.Viewer" don't. A slash can't pass either, so an accepted id is a single folder name.
bool isFlatpakID(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    int pieces = 0;
    size_t start = 0;
    // Equality is allowed so that a trailing dot is caught: in "a.b.c." the last round starts at
    // the end, finds an empty piece and fails. Without that dot, start ends up one past the size
    // and the loop stops.
    while (start <= id.size()) {
        size_t end = id.find('.', start);
        if (end == std::string_view::npos) end = id.size();
        std::string_view piece = id.substr(start, end - start);
        if (piece.empty()) return false;
        char first = piece.front();
        if ((first >= '0' && first <= '9') || first == '-') return false;
        for (char c : piece) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
            if (!ok) return false;
        }
        ++pieces;
        start = end + 1;
    }
    return pieces >= 3;
}

// Finds the folder that makes up one app, by walking down from the home folder past common holder
// folders to the first other name. With home "/home/a", "/home/a/opt/viewer/bin/run" passes "opt"
// and gives "/home/a/opt/viewer". For "/home/a/.local/bin/tool" only holders come before the file,
// so the program itself is returned. Nothing is returned for a program outside the home folder.
std::optional<std::string> homeAppFolder(const std::string& program, const std::string& home) {
    // The transparent comparison lets a string_view be looked up without making a string.
    static const std::set<std::string, std::less<>> holders{
        "opt",       "Applications", "applications", "apps",    "Apps", "Programs",  "programs",
        "Software",  "software",     "tools",        "Tools",   "bin",  "lib",       "share",
        "Downloads", "Desktop",      ".local",       ".config", ".var", "AppImages", "Documents",
        "src",       "projects",     "Projects",     "code",    "dev",  "git",       "work"};
    std::string root = home;
    // Trailing slashes would shift the offset below, which skips the root and exactly one slash.
    while (root.size() > 1 && root.ends_with('/'))
        root.pop_back();
    if (!(program != root && PathText::isWithin(program, root))) return std::nullopt;
    std::string at = root;
    std::string_view rest = std::string_view(program).substr(root.size() + 1);
    while (true) {
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return program; // straight in the home folder or a holder
        std::string_view piece = rest.substr(0, slash);
        at += "/";
        at += piece;
        if (!holders.contains(piece)) return at;
        rest.remove_prefix(slash + 1);
    }
}

// Each root ends with a slash, so a folder name can be appended directly.
std::vector<std::string> appDataRoots(const std::string& home) {
    return {home + "/.var/app/", home + "/.config/", home + "/.local/share/", home + "/.local/state/",
            home + "/.cache/"};
}

DesktopAppRoots DesktopAppRoots::system() {
    return forHome(homeDirectory());
}

// systemRoot goes before the system paths only; home is used as given. programFolders is in search
// order, since the first folder holding a program wins.
DesktopAppRoots DesktopAppRoots::forHome(const std::string& home, const std::string& systemRoot) {
    DesktopAppRoots roots;
    roots.home = home;
    roots.flatpakUser = home + "/.local/share/flatpak";
    roots.flatpakSystem = systemRoot + "/var/lib/flatpak";
    roots.packageEntries = {systemRoot + "/usr/share/applications"};
    roots.programFolders = {systemRoot + "/usr/bin", systemRoot + "/usr/games", systemRoot + "/bin"};
    return roots;
}

std::vector<DesktopApp> desktopApps(const DesktopAppRoots& roots) {
    std::vector<DesktopApp> out;
    addFlatpaks(roots.flatpakUser, DesktopApp::Source::flatpakUser, out);
    addFlatpaks(roots.flatpakSystem, DesktopApp::Source::flatpakSystem, out);

    // Entry programs are canonical, so the home folder must be too; otherwise a home reached
    // through a link would seem to contain none of them. An unresolvable home is used as it
    // stands.
    const std::string realHome = Paths::canonical(roots.home).value_or(roots.home);
    std::vector<UserEntry> userEntries = readEntries(roots.home + "/.local/share/applications");
    std::set<std::string> claimed; // user entries that belong to an app already found

    // AppImages, each with the user's desktop entries that run it.
    std::set<std::string> seenImages;
    for (const char* folder : {"/Applications", "/.local/bin", "/AppImages"}) {
        const std::string dir = roots.home + folder;
        for (const auto& name : Directory::names(dir)) {
            const std::string path = dir + "/" + name;
            if (!isAppImage(path)) continue;
            auto real = Paths::canonical(path).value_or(path);
            // The same image can appear twice, for instance when "AppImages" is a link to
            // "Applications"; only the first path found is listed.
            if (!seenImages.insert(real).second) continue;
            DesktopApp app;
            app.source = DesktopApp::Source::appImage;
            app.path = path;
            app.program = path;
            app.executable = name;
            // Without a desktop entry, the file name less its extension serves as both id and
            // name.
            app.id = PathText::deletingPathExtension(name);
            app.name = app.id;
            for (const auto& user : userEntries) {
                // An entry whose program could not be resolved holds no value and so never equals
                // the image's path.
                if (user.program != real) continue;
                // The first matching entry supplies id, name and version; later ones only add
                // their launcher paths.
                if (app.launchers.empty()) {
                    app.id = user.id;
                    if (user.entry.name) app.name = *user.entry.name;
                    app.version = user.entry.version;
                }
                app.launchers.push_back(user.path);
                // Keeps this entry from being listed again as a home install below.
                claimed.insert(user.path);
            }
            out.push_back(std::move(app));
        }
    }

    // Apps unpacked by hand: the user's entries whose program lies in the home folder.
    std::map<std::string, size_t> byFolder;
    const std::string flatpakUser = Paths::canonical(roots.flatpakUser).value_or(roots.flatpakUser);
    for (const auto& user : userEntries) {
        if (claimed.contains(user.path) || !user.program) continue;
        // The user's Flatpaks also lie in the home folder and were added above, so entries running
        // files from there are skipped.
        if (PathText::isWithin(*user.program, flatpakUser)) continue;
        auto folder = homeAppFolder(*user.program, realHome);
        if (!folder) continue;
        if (auto found = byFolder.find(*folder); found != byFolder.end()) {
            out[found->second].launchers.push_back(user.path);
            continue;
        }
        DesktopApp app;
        app.source = DesktopApp::Source::homeInstall;
        app.id = user.id;
        app.name = user.entry.name.value_or(fileName(*folder));
        app.version = user.entry.version;
        app.path = *folder;
        app.executable = fileName(*user.program);
        app.program = user.program;
        app.launchers.push_back(user.path);
        // The position is taken before the push, when the size is still the index the new app will
        // get.
        byFolder.emplace(*folder, out.size());
        out.push_back(std::move(app));
    }

    // The distribution's apps.
    for (const auto& folder : roots.packageEntries) {
        for (auto& item : readEntries(folder)) {
            DesktopApp app;
            app.source = DesktopApp::Source::package;
            app.id = item.id;
            app.name = item.entry.name.value_or(item.id);
            // The desktop file stands in as the path until the program is found below.
            app.path = item.path;
            app.windowClass = item.entry.startupWMClass;
            if (item.entry.program) {
                app.executable = fileName(*item.entry.program);
                std::optional<std::string> program = item.program;
                // Only a bare name is searched for; a relative path containing a slash keeps just
                // its executable name. Links are resolved before the file check, so a link in
                // "/usr/bin" leads to the real program.
                if (!program && item.entry.program->find('/') == std::string::npos)
                    for (const auto& bin : roots.programFolders)
                        if (auto found = Paths::canonical(bin + "/" + *item.entry.program);
                            found && isRegularFile(*found)) {
                            program = found;
                            break;
                        }
                if (program) {
                    app.program = program;
                    app.path = *program;
                }
            }
            out.push_back(std::move(app));
        }
    }
    return out;
}

} // namespace ostrilan::platform

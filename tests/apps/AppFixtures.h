#pragma once
// A temporary home and machine root for the app tests, with helpers that lay out app bundles and the
// apps a Linux user installs (a Flatpak user installation, AppImages, an app unpacked under ~/opt).
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include "TempTree.h"
#include "appindex/AppIndex.h"
#include "apps/AppInventory.h"
#include "platform/DesktopApps.h"

namespace ostrilan::apptest {

using testtree::writeFile;

// A file of `bytes` bytes of data (not sparse, so it takes that much room).
inline void writeBytes(const std::string& path, size_t bytes) {
    writeFile(path, std::string(bytes, 'x'));
}

inline void setTimes(const std::string& path, int64_t accessed, int64_t modified) {
    struct utimbuf times {};
    times.actime = accessed;
    times.modtime = modified;
    ::utime(path.c_str(), &times);
}

inline std::string infoPlist(const std::vector<std::pair<std::string, std::string>>& strings,
                             const std::string& extra = "") {
    std::string body;
    for (const auto& [key, value] : strings)
        body += "<key>" + key + "</key><string>" + value + "</string>";
    return testtree::plistXML(body + extra);
}

class TestHome : public testtree::TempTree {
  public:
    TestHome() : TempTree("ostrilan-apps") {}

    AppInventory::Context context() const {
        AppInventory::Context context;
        context.home = home;
        context.systemRoot = root;
        return context;
    }
    platform::DesktopAppRoots desktopRoots() const { return platform::DesktopAppRoots::forHome(home, root); }

    // A bundle in the home's Applications folder with an executable of `bytes` bytes.
    std::string bundle(const std::string& name, const std::vector<std::pair<std::string, std::string>>& info,
                       size_t bytes = 1000) const {
        std::string path = home + "/Applications/" + name + ".app";
        writeFile(path + "/Contents/Info.plist", infoPlist(info));
        for (const auto& [key, value] : info)
            if (key == "CFBundleExecutable") writeBytes(path + "/Contents/MacOS/" + value, bytes);
        return path;
    }

    // A Flatpak app of the user's installation with its exported desktop entry and metadata.
    std::string flatpak(const std::string& id, const std::string& name, const std::string& command,
                        const std::string& version, size_t bytes) const {
        const std::string app = home + "/.local/share/flatpak/app/" + id;
        const std::string commit = app + "/x86_64/stable/0123abcd";
        writeFile(commit + "/metadata", "[Application]\nname=" + id +
                                            "\nruntime=org.example.Platform/x86_64/1\n"
                                            "command=" +
                                            command + "\n");
        writeBytes(commit + "/files/bin/" + command, bytes);
        writeFile(commit + "/files/share/metainfo/" + id + ".metainfo.xml",
                  "<?xml version=\"1.0\"?>\n<component type=\"desktop-application\"><id>" + id +
                      "</id><releases><release version=\"" + version +
                      "\" date=\"2026-01-01\"/>"
                      "<release version=\"0.1\"/></releases></component>\n");
        writeFile(commit + "/export/share/applications/" + id + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + name +
                      "\nExec=/usr/bin/flatpak run --branch=stable "
                      "--arch=x86_64 --command=" +
                      command + " " + id + "\n");
        std::filesystem::create_directory_symlink("x86_64/stable", app + "/current");
        std::filesystem::create_directory_symlink("0123abcd", app + "/x86_64/stable/active");
        return app;
    }

    // An AppImage (ELF header with the AppImage mark) and, when `entryID` is given, its desktop entry.
    std::string appImage(const std::string& folder, const std::string& file, size_t bytes,
                         const std::string& entryID = "", const std::string& name = "",
                         const std::string& version = "") const {
        std::string path = home + "/" + folder + "/" + file;
        std::string data(bytes < 16 ? 16 : bytes, '\0');
        data.replace(0, 4,
                     "\x7f"
                     "ELF");
        data[8] = 'A';
        data[9] = 'I';
        data[10] = 2;
        writeFile(path, data);
        ::chmod(path.c_str(), 0755);
        if (!entryID.empty())
            writeFile(launcher(entryID), "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" +
                                             path + "\" %U\n" +
                                             (version.empty() ? "" : "X-AppImage-Version=" + version + "\n"));
        return path;
    }

    std::string launcher(const std::string& entryID) const {
        return home + "/.local/share/applications/" + entryID + ".desktop";
    }
};

} // namespace ostrilan::apptest

#pragma once
// What the desktop program's end-to-end runs share: a temporary home (HOME, the XDG folders and the
// runtime folder) that can hold a saved scan, and a run of the real program under a virtual X
// server (xvfb-run) driven by a test-drive script (the verbs are listed in ostrilan/TestDrive.h).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../app/AppTestSupport.h"
#include "platform/Shell.h"
#include "scan/ScanCache.h"

namespace ostrilan::testing {

struct DesktopHome {
    std::string root;
    DesktopHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrilan-desktop-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        for (const char* folder : {"data/Ostrilan", "config", "cache", "state", "run"})
            std::filesystem::create_directories(root + "/" + folder);
        ::chmod((root + "/run").c_str(), 0700);
    }
    ~DesktopHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    DesktopHome(const DesktopHome&) = delete;
    DesktopHome& operator=(const DesktopHome&) = delete;
    Shell::Environment environment(const std::string& script) const {
        return {{"HOME", root},
                {"XDG_DATA_HOME", root + "/data"},
                {"XDG_CONFIG_HOME", root + "/config"},
                {"XDG_CACHE_HOME", root + "/cache"},
                {"XDG_STATE_HOME", root + "/state"},
                {"XDG_RUNTIME_DIR", root + "/run"},
                {"OSTRILAN_TEST_DRIVE", script}};
    }
    // A saved scan of three cache files that exist, as the last scan left it.
    void saveScan() const {
        std::vector<std::string> paths;
        for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
            paths.push_back(root + "/.cache/thumbnails/" + name);
            writeFile(paths.back(), std::string(4096, 'x'));
        }
        auto outcome = outcomeWith(paths, 4096, std::chrono::system_clock::now() - std::chrono::hours(2));
        ScanCache::save(ScanCache::summary(*outcome), *outcome->root, root + "/data/Ostrilan/last-scan.bin");
    }
};

inline Shell::Result runProgram(const DesktopHome& home, const std::string& steps) {
    const std::string script = home.root + "/drive";
    std::ofstream(script) << steps;
    return Shell::run("xvfb-run", {"-a", "-s", "-screen 0 1600x1000x24", OSTRILAN_DESKTOP_PATH}, 300,
                      home.environment(script));
}

} // namespace ostrilan::testing

#pragma once
// The desktop program's end-to-end bench: a test home (HOME, the XDG folders and the runtime
// folder in a temporary folder) and a run of the real program under a virtual X server (xvfb-run),
// driven by a script through the program's test drive (the verbs are listed in ostrilan/TestDrive.h).
// A step waits on a condition, never on a time; buttons are found by their accessible name or text.
#include <sys/stat.h>

#include <cstdlib>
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
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "ostrilan-desktop-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        for (const char* folder : {"data/Ostrilan", "config", "cache", "state", "run"})
            fs::create_directories(root + "/" + folder);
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
    std::string savedScanPath() const { return root + "/data/Ostrilan/last-scan.bin"; }
    // A saved scan of three cache files that exist, as the last scan left it.
    void saveScan() const {
        std::vector<std::string> paths;
        for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
            paths.push_back(root + "/.cache/thumbnails/" + name);
            writeFile(paths.back(), std::string(4096, 'x'));
        }
        auto outcome = outcomeWith(paths, 4096, std::chrono::system_clock::now() - std::chrono::hours(2));
        ScanCache::save(ScanCache::summary(*outcome), *outcome->root, savedScanPath());
    }
};

inline Shell::Result runProgram(const DesktopHome& home, const std::string& steps) {
    const std::string script = home.root + "/drive";
    std::ofstream(script) << steps;
    return Shell::run("xvfb-run", {"-a", "-s", "-screen 0 1600x1000x24", OSTRILAN_DESKTOP_PATH}, 300,
                      home.environment(script));
}

} // namespace ostrilan::testing

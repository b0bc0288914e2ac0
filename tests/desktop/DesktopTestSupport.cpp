#include "DesktopTestSupport.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../app/AppTestSupport.h"
#include "apps/AppsModel.h"
#include "scan/ScanCache.h"

namespace ostrilan::testing {

namespace fs = std::filesystem;

DesktopHome::DesktopHome() {
    std::string pattern = (fs::temp_directory_path() / "ostrilan-desktop-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    for (const char* folder : {"data/Ostrilan", "config", "cache", "state", "run"})
        fs::create_directories(root + "/" + folder);
    ::chmod((root + "/run").c_str(), 0700);
}

DesktopHome::~DesktopHome() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

Shell::Environment DesktopHome::environment(const std::string& script) const {
    return {{"HOME", root},
            {"XDG_DATA_HOME", root + "/data"},
            {"XDG_CONFIG_HOME", root + "/config"},
            {"XDG_CACHE_HOME", root + "/cache"},
            {"XDG_STATE_HOME", root + "/state"},
            {"XDG_RUNTIME_DIR", root + "/run"},
            {"OSTRILAN_TEST_DRIVE", script}};
}

void DesktopHome::saveScan() const {
    std::vector<std::string> paths;
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
        paths.push_back(root + "/.cache/thumbnails/" + name);
        writeFile(paths.back(), std::string(4096, 'x'));
    }
    auto outcome = outcomeWith(paths, 4096, std::chrono::system_clock::now() - std::chrono::hours(2));
    ScanCache::save(ScanCache::summary(*outcome), *outcome->root, savedScanPath());
}

std::string saveKritaApp(const DesktopHome& home,
                         std::optional<std::chrono::system_clock::time_point> lastUsed) {
    const std::string image = home.root + "/Applications/Krita.AppImage";
    writeFile(image, std::string(2'000'000, 'k'));
    writeFile(home.root + "/.config/kritarc", "[General]\n");
    writeFile(home.root + "/.local/share/krita/brushes.bundle", std::string(1'000'000, 'b'));
    writeFile(home.root + "/.cache/krita/tiles", std::string(500'000, 't'));
    InstalledApp app;
    app.path = image;
    app.name = "Krita";
    app.appSize = 2'000'000;
    app.lastUsed = lastUsed;
    app.related = {
        {home.root + "/.local/share/krita", "App data", 1'000'000, RelatedItem::Confidence::high, false},
        {home.root + "/.config/kritarc", "Settings", 4'096, RelatedItem::Confidence::high, false},
        {home.root + "/.cache/krita", "Cache", 500'000, RelatedItem::Confidence::medium, false}};
    AppsModel::Saved saved{std::chrono::system_clock::now(), {app}};
    writeFile(home.root + "/data/Ostrilan/apps.json", AppsModel::encode(saved).dump());
    return image;
}

namespace {

Shell::Result runWith(const DesktopHome& home, const std::string& steps, const std::string& program,
                      const Shell::Environment& extra, const std::vector<std::string>& before) {
    const std::string script = home.root + "/drive";
    std::ofstream(script) << steps;
    // The authority file in the test home: without one, xvfb-run makes a folder in /tmp whose removal
    // at the end can fail on a busy machine and turn the program's status into its own.
    Shell::Environment environment = home.environment(script);
    for (const auto& [name, value] : extra)
        environment[name] = value;
    std::vector<std::string> arguments = before;
    for (const std::string& word :
         {std::string("xvfb-run"), std::string("-a"), std::string("-f"), home.root + "/Xauthority",
          std::string("-s"), std::string("-screen 0 1600x1000x24"), program})
        arguments.push_back(word);
    const std::string tool = arguments.front();
    arguments.erase(arguments.begin());
    return Shell::run(tool, arguments, 300, environment);
}

} // namespace

Shell::Result runProgram(const DesktopHome& home, const std::string& steps, const std::string& program,
                         const Shell::Environment& extra) {
    return runWith(home, steps, program, extra, {});
}

Shell::Result runProgramInPrivateMounts(const DesktopHome& home, const std::string& steps,
                                        const std::string& prelude) {
    return runWith(home, steps, OSTRILAN_DESKTOP_PATH, {},
                   {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-ec",
                    prelude + "\nexec \"$@\"", "sh"});
}

} // namespace ostrilan::testing

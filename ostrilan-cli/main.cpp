// ostrilan-cli: dispatch only; every sub-command lives in the kit.
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "concurrency/BlockingWork.h"
#include "platform/InstallTree.h"
#include "ui/snapshot/Snapshotter.h"
#include "ui/snapshot/UIBenchmark.h"
#include "ui/windows/IconSet.h"

namespace {

// `iconset <folder>`: draws the app icon into the folder (the icon set's files and the hicolor
// theme's sizes). Painting into images needs no display.
int iconSet(const std::vector<std::string>& words) {
    if (words.size() != 2 || words[1].empty() || words[1].starts_with("--")) {
        std::fprintf(stderr, "ostrilan-cli: iconset takes one folder: ostrilan-cli iconset <folder>\n");
        return 64;
    }
    if (auto written = ostrilan::ui::IconSet::write(words[1]); !written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    return 0;
}

int finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // A sub-command may leave the application model's background work running (an update check, a
    // helper status query); it would read statics that a normal exit destroys, so the process
    // ends where that work stands, as these sub-commands intend.
    if (!ostrilan::BlockingWork::waitIdle(std::chrono::milliseconds(0))) std::_Exit(status);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // The snapshot run makes its own application on the off-screen platform; --help is the usage.
    if (!words.empty() && words[0] == "snapshot" && !ostrilan::CommandLine::hasFlag(words, "--help"))
        return ostrilan::ui::Snapshotter::command(argc, argv, words);
    // The UI benchmark makes its own application: its children host the screens.
    if (!words.empty() && words[0] == "bench-ui")
        return finish(ostrilan::ui::UIBenchmark::run(argc, argv, {words.begin() + 1, words.end()}));
    QCoreApplication app(argc, argv);
    // The copy an update replaced was kept until this one started.
    ostrilan::platform::InstallTree::removePreviousCopy();
    return finish(!words.empty() && words[0] == "iconset" ? iconSet(words)
                                                          : ostrilan::CommandLine::dispatch(words));
}

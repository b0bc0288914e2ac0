// ostrilan-cli-ui: the command line's sub-commands that draw with the screens' library (snapshot,
// bench-ui, iconset). `ostrilan-cli` hands them to this program, beside it in the build folder or
// in libexec/ostrilan of an installed tree, so that its other sub-commands start without loading
// the painting libraries. It takes the same words as `ostrilan-cli`.
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "concurrency/BlockingWork.h"
#include "ui/snapshot/Snapshotter.h"
#include "ui/snapshot/UIBenchmark.h"
#include "ui/windows/IconSet.h"

namespace {

// `iconset [<folder>]`: draws the app icon into the folder, "Ostrilan.iconset" in the current one
// without a word (the icon set's files and the hicolor theme's sizes), then says "wrote " and the
// folder as given, or "error: " and why. Painting into images needs no display.
int iconSet(const std::vector<std::string>& words) {
    namespace CommandLine = ostrilan::CommandLine;
    if (words.size() == 2 && words[1] == "--help") return CommandLine::dispatch(words); // the usage
    if (words.size() > 2) return CommandLine::misused("iconset takes one folder.");
    if (words.size() == 2 && words[1].starts_with("--"))
        return CommandLine::misused("iconset takes no option " + words[1] + ".");
    if (words.size() == 2 && words[1].empty()) return CommandLine::misused("iconset takes a folder's name.");
    const std::string folder = words.size() == 2 ? words[1] : "Ostrilan.iconset";
    if (auto written = ostrilan::ui::IconSet::write(folder); !written) {
        std::printf("error: %s\n", written.error().c_str());
        return 1;
    }
    std::printf("wrote %s\n", folder.c_str());
    return 0;
}

int finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Background work left running would read statics that a normal exit destroys.
    if (!ostrilan::BlockingWork::waitIdle(std::chrono::milliseconds(0))) std::_Exit(status);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // The snapshot run makes its own application on the off-screen platform.
    if (!words.empty() && words[0] == "snapshot")
        return ostrilan::ui::Snapshotter::command(argc, argv, words);
    // The UI benchmark makes its own application: its children host the screens.
    if (!words.empty() && words[0] == "bench-ui")
        return finish(ostrilan::ui::UIBenchmark::run(argc, argv, {words.begin() + 1, words.end()}));
    QCoreApplication app(argc, argv);
    return finish(!words.empty() && words[0] == "iconset" ? iconSet(words)
                                                          : ostrilan::CommandLine::dispatch(words));
}

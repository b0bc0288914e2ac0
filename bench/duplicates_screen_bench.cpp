// The Duplicates screen opened on a saved search of many sets, off screen at the wide window's
// screen size on the real model:
//  open   — the screen made, shown and its first frame painted, in one turn as the sidebar does it:
//           the processor time of the slowest of several openings (against 50 ms for a turn);
//  redraw — a copy ticked (the model's change) and the frame painted again: mean and slowest.
// Usage: duplicates_screen_bench <scratch folder> [sets] [openings]   (default 2000 and 10). Prints
// "duplicates-screen <figure> <value>" lines; fails when an opening passes 50 ms of processor time.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FrameFigures.h"
#include "OffscreenBench.h"
#include "QuietModel.h"
#include "app/AppModel.h"
#include "cleanup/DuplicatesModel.h"
#include "concurrency/BlockingFuture.h"
#include "ui/components/LazyColumn.h"
#include "ui/screens/duplicates/DuplicatesView.h"

using namespace ostrilan;
namespace fs = std::filesystem;
using benchframes::Clock;
using benchframes::cpuMs;
using benchframes::figures;
using benchframes::ms;
using benchscreen::serve;

int main(int argc, char** argv) {
    benchscreen::Offscreen app(argc, argv);
    const std::string scratch = benchscreen::scratch(argc, argv);
    const int sets = argc > 2 ? std::stoi(argv[2]) : 2000;
    const int openings = argc > 3 ? std::stoi(argv[3]) : 10;

    AppModel model(benchmodel::quiet(scratch + "/data/Ostrilan"));
    serve();

    // `sets` sets of two to four copies in a few folders that exist (each folder is looked at for
    // clones as on a real disk), from a saved search.
    DuplicatesModel::Saved saved;
    saved.date = std::chrono::system_clock::now();
    saved.duration = 90;
    saved.roots = {scratch + "/home"};
    const char* folders[] = {"Documents/album", "Downloads", "Pictures/2024", "Desktop/old"};
    for (const char* folder : folders)
        fs::create_directories(scratch + "/home/" + folder);
    for (int i = 0; i < sets; ++i) {
        DuplicateGroup g;
        g.id = "g" + std::to_string(i);
        g.size = 2'000'000 + i * 997;
        for (int c = 0; c < 2 + i % 3; ++c) {
            DuplicateFile f;
            f.path = scratch + "/home/" + folders[c] + "/photo-" + std::to_string(i) + ".jpg";
            f.size = f.allocated = g.size;
            f.modified = saved.date - std::chrono::hours(i % 900);
            g.files.push_back(f);
        }
        g.keeperPath = DuplicateGroup::suggestKeeper(g.files);
        saved.groups.push_back(std::move(g));
    }
    fs::create_directories(fs::path(model.duplicates().savePath()).parent_path());
    std::ofstream(model.duplicates().savePath()) << DuplicatesModel::encode(saved).dump();
    BlockingWork::wait(model.duplicates().restore({}));
    serve();

    const QSize size(1077, 937);
    std::vector<double> open, openWall;
    for (int i = 0; i < openings; ++i) {
        const double cpu = cpuMs();
        const auto wall = Clock::now();
        auto view = std::make_unique<ui::DuplicatesView>(model);
        view->resize(size);
        view->show();
        view->repaint();
        open.push_back(cpuMs() - cpu);
        openWall.push_back(ms(Clock::now() - wall));
        serve();
        view.reset();
        serve();
    }
    ui::DuplicatesView view(model);
    view.resize(size);
    view.show();
    serve();
    std::vector<double> redraw;
    const std::string path = saved.groups.front().files.back().path;
    for (int i = 0; i < 30; ++i) {
        const double cpu = cpuMs();
        model.duplicates().toggle(path);
        serve();
        view.repaint();
        redraw.push_back(cpuMs() - cpu);
    }
    const auto o = figures(open), w = figures(openWall), r = figures(redraw);
    std::printf("duplicates-screen sets %zu\nduplicates-screen built_rows %zu\n",
                model.duplicates().groups().size(), view.column()->built().size());
    std::printf("duplicates-screen open_cpu_mean_ms %.2f\nduplicates-screen open_cpu_max_ms %.2f (goal 50)\n",
                o.mean, o.max);
    std::printf("duplicates-screen open_wall_max_ms %.2f\n", w.max);
    std::printf(
        "duplicates-screen redraw_cpu_mean_ms %.2f\nduplicates-screen redraw_cpu_max_ms %.2f (goal 16)\n",
        r.mean, r.max);
    if (o.max >= 50) {
        std::fprintf(
            stderr, "duplicates_screen_bench: opening takes %.1f ms of processor time (50 ms turn)\n", o.max);
        return 1;
    }
    return 0;
}

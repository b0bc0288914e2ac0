// The History screen over 10,000 entries on 300 days (every item still in the Trash) and the
// Duplicates screen over 20,000 sets, off screen at the wide window's screen size, on the real
// main thread. Settings: <scratch> [entries] [sets].
//  history first    — a redraw after the Trash changed: every record looked at on disk once (on a
//                     worker; the wall time until the new digest is drawn);
//  history redraw   — a redraw with nothing changed on disk (the ledger's change signal): the rows
//                     computed again, the column laid out, one frame painted; median and worst of
//                     60, and the stat calls it made (the Trash folders only, never one per entry);
//  history toggle   — a day opened or closed and painted;
//  duplicates redraw — a copy ticked or unticked (the model's change), painted; median and worst;
//  duplicates scroll — one view further down, the new sets made, painted.
// A frame is 16 ms. Prints "<step> <figure> <value>" lines.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QScrollBar>

#include "FrameFigures.h"
#include "QuietModel.h"
#include "app/AppModel.h"
#include "cleanup/DuplicatesModel.h"
#include "cleanup/LedgerDigest.h"
#include "cleanup/TrashLedger.h"
#include "concurrency/BlockingFuture.h"
#include "platform/Trash.h"
#include "ui/components/LazyColumn.h"
#include "ui/screens/duplicates/DuplicatesView.h"
#include "ui/screens/history/HistoryView.h"
#include "ui/theme/UiFont.h"

// Every path stat of this process is counted (the kit is linked into this program, so its calls
// come here first).
namespace {
std::atomic<long> stats{0};
template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" {
int stat(const char* path, struct stat* buf) noexcept {
    ++stats;
    static auto next = real<int (*)(const char*, struct stat*)>("stat");
    return next(path, buf);
}
int lstat(const char* path, struct stat* buf) noexcept {
    ++stats;
    static auto next = real<int (*)(const char*, struct stat*)>("lstat");
    return next(path, buf);
}
int fstatat(int dir, const char* path, struct stat* buf, int flags) noexcept {
    ++stats;
    static auto next = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return next(dir, path, buf, flags);
}
int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* buf) noexcept {
    ++stats;
    static auto next = real<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    return next(dir, path, flags, mask, buf);
}
}

using namespace ostrilan;
using benchframes::Clock;
using benchframes::ms;
using Figures = benchframes::Samples;
namespace fs = std::filesystem;

namespace {

void serve() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::UiFont::pinForOffscreen();
    const std::string scratch = argc > 1 ? argv[1] : "/tmp";
    const int entries = argc > 2 ? std::stoi(argv[2]) : 10000;
    const int sets = argc > 3 ? std::stoi(argv[3]) : 20000;

    AppModel::Dependencies d = benchmodel::quiet(scratch + "/data/Ostrilan");
    AppModel model(std::move(d));
    serve();

    // The history: one empty file in the Trash per entry, spread over 300 days.
    const fs::path files = fs::path(platform::Trash::homeTrash()) / "files";
    fs::create_directories(files);
    const auto now = std::chrono::system_clock::now();
    const char* sources[] = {"Storage", "Apps", "Duplicates", "Background", "Tool cleanups"};
    for (int i = 0; i < entries; ++i) {
        const std::string name = "item-" + std::to_string(i) + ".cache";
        const fs::path trashed = files / name;
        ::close(::open(trashed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        LedgerEntry e;
        e.id = Uuid::random();
        e.date = now - std::chrono::hours(24) * (i % 300) - std::chrono::minutes(i % 600);
        e.title = name;
        e.originalPath = scratch + "/home/.cache/" + name;
        e.trashedPath = trashed.string();
        e.size = 1'000'000 + i;
        e.source = sources[i % 5];
        model.ledger().add(e);
    }
    model.ledger().flush();

    const QSize size(1077, 937);
    {
        ui::HistoryView view(model);
        view.resize(size);
        view.show();
        // A long history is digested on a worker: the redraw counts until the new digest is in.
        auto digested = [&] {
            auto current = [&] {
                auto digest = model.ledger().digest();
                return digest && model.ledger().isCurrent(*digest);
            };
            if (!current()) {
                QEventLoop loop;
                QObject::connect(&model.ledger(), &TrashLedger::digested, &loop, [&] {
                    if (current()) loop.quit();
                });
                loop.exec();
            }
            serve();
        };
        digested();
        auto paint = [&] { view.repaint(); };
        paint();
        Figures first, redraw, toggle;
        long worstStats = 0;
        for (int i = 0; i < 5; ++i) {
            const auto t = Clock::now();
            model.ledger().raiseRevision(); // redraws through the change, checking every record
            digested();
            paint();
            first.add(ms(Clock::now() - t));
        }
        for (int i = 0; i < 60; ++i) {
            const long before = stats.load();
            const auto t = Clock::now();
            view.refresh();
            serve();
            paint();
            redraw.add(ms(Clock::now() - t));
            worstStats = std::max(worstStats, stats.load() - before);
        }
        const auto& days = model.ledger().groups().days;
        for (int i = 0; i < 20 && days.size() > 1; ++i) {
            const auto t = Clock::now();
            view.toggleDay(days[1].id);
            serve();
            paint();
            toggle.add(ms(Clock::now() - t));
        }
        std::printf("history entries %d\nhistory days %zu\nhistory rows %zu\n", entries, days.size(),
                    view.rows().size());
        std::printf("history first_median_ms %.2f\nhistory first_worst_ms %.2f\n", first.median(),
                    first.worst());
        std::printf("history redraw_median_ms %.2f\nhistory redraw_worst_ms %.2f\n", redraw.median(),
                    redraw.worst());
        std::printf("history redraw_stats_max %ld\n", worstStats);
        std::printf("history toggle_median_ms %.2f\nhistory toggle_worst_ms %.2f\n", toggle.median(),
                    toggle.worst());
        std::printf("history built_rows %zu\n", view.column() ? view.column()->built().size() : 0);
    }

    // The duplicates: `sets` sets of two copies from a saved search.
    DuplicatesModel::Saved saved;
    saved.date = std::chrono::system_clock::now();
    saved.duration = 90;
    saved.roots = {scratch + "/home"};
    for (int i = 0; i < sets; ++i) {
        DuplicateGroup g;
        g.id = "g" + std::to_string(i);
        g.size = 2'000'000 + i;
        for (const char* folder : {"Documents/album", "Downloads"}) {
            DuplicateFile f;
            f.path = scratch + "/home/" + folder + "/photo-" + std::to_string(i) + ".jpg";
            f.size = f.allocated = g.size;
            f.modified = saved.date;
            g.files.push_back(f);
        }
        g.keeperPath = DuplicateGroup::suggestKeeper(g.files);
        saved.groups.push_back(std::move(g));
    }
    fs::create_directories(fs::path(model.duplicates().savePath()).parent_path());
    std::ofstream(model.duplicates().savePath()) << DuplicatesModel::encode(saved).dump();
    BlockingWork::wait(model.duplicates().restore({}));
    serve();
    {
        ui::DuplicatesView view(model);
        view.resize(size);
        view.show();
        serve();
        auto paint = [&] { view.repaint(); };
        paint();
        Figures redraw, scroll;
        const std::string path = saved.groups.front().files.back().path;
        for (int i = 0; i < 60; ++i) {
            const auto t = Clock::now();
            model.duplicates().toggle(path);
            serve();
            paint();
            redraw.add(ms(Clock::now() - t));
        }
        ui::LazyColumn* column = view.column();
        for (int i = 0; i < 60; ++i) {
            const auto t = Clock::now();
            column->verticalScrollBar()->setValue(column->verticalScrollBar()->value() +
                                                  column->viewport()->height());
            serve();
            paint();
            scroll.add(ms(Clock::now() - t));
        }
        std::printf("duplicates sets %zu\nduplicates rows %zu\n", model.duplicates().groups().size(),
                    column->count());
        std::printf("duplicates redraw_median_ms %.2f\nduplicates redraw_worst_ms %.2f\n", redraw.median(),
                    redraw.worst());
        std::printf("duplicates scroll_median_ms %.2f\nduplicates scroll_worst_ms %.2f\n", scroll.median(),
                    scroll.worst());
        std::printf("duplicates built_rows %zu\n", column->built().size());
    }
    return 0;
}

// The History screen on a history of 300,000 records, as the desktop program opens it: the ledger
// read and folded on a worker, the screen's digest made on a worker, only the open day's records
// copied and only the rows in view made. Off screen, on the real main thread.
//   history_scale_bench write <app folder> [records] — writes the history (a process of its own,
//                                                      so that the figures below hold only the reading)
//   history_scale_bench open <app folder>           — opens it and prints:
//  first_rows_ms   — from the model's making to the first rows painted (goal 1000), from the
//                    ledger's first look (its newest days) when it lands before the whole
//  whole_rows_ms   — to the rows painted from the digest of the whole history
//  longest_turn_ms — the longest main-thread turn until then (goal 50): the model's making, the
//                    screen's, every event-loop turn, the paints
//  toggle_worst_ms — a day opened or closed and painted, the slowest of 20 (goal 50)
//  rss_mib         — resident memory once the rows are in, and after the toggles
//  in_place_ms     — for comparison, a ledger that reads the same history in place (one turn)
#include <fcntl.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "FrameFigures.h"
#include "QuietModel.h"
#include "actions/LedgerEntry.h"
#include "app/AppModel.h"
#include "cleanup/LedgerDay.h"
#include "cleanup/TrashLedger.h"
#include "platform/Trash.h"
#include "ui/components/LazyColumn.h"
#include "ui/screens/history/HistoryView.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan;
using benchframes::Clock;
using benchframes::cpuMs;
using benchframes::ms;
namespace fs = std::filesystem;

namespace {

double rssMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Records over 300 days, every tenth item still in the Trash (an empty file there), the others gone.
int write(const std::string& folder, int records) {
    fs::create_directories(folder);
    const fs::path files = fs::path(platform::Trash::homeTrash()) / "files";
    fs::create_directories(files);
    const auto now = std::chrono::system_clock::now();
    const char* sources[] = {"Storage", "Apps", "Duplicates", "Background", "Tool cleanups"};
    std::vector<LedgerEntry> entries;
    entries.reserve(size_t(records));
    Uuid run = Uuid::random();
    for (int i = 0; i < records; ++i) {
        const std::string name = "item-" + std::to_string(i) + ".cache";
        const fs::path trashed = files / name;
        if (i % 10 == 0) ::close(::open(trashed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        if (i % 50 == 0) run = Uuid::random();
        LedgerEntry e;
        e.id = Uuid::random();
        // Newest first, as the ledger keeps them: a thousand a day.
        e.date = now - std::chrono::seconds(int64_t(i) * 86 + 60);
        e.title = name;
        e.originalPath = "/home/someone/.cache/some-program/" + name;
        e.trashedPath = trashed.string();
        e.size = 1'000'000 + i;
        e.source = sources[i % 5];
        e.runID = run;
        entries.push_back(std::move(e));
    }
    std::ofstream(folder + "/history.json", std::ios::binary) << encodeHistory(entries);
    std::printf("history written %d records\n", records);
    return 0;
}

int openHistory(const std::string& folder, int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::UiFont::pinForOffscreen();
    auto dependencies = [&](bool inBackground) {
        AppModel::Dependencies d = benchmodel::quiet(folder);
        d.openHistoryInBackground = inBackground;
        return d;
    };
    const double rssBefore = rssMiB();
    double longest = 0, firstRows = 0, wholeRows = 0, rssShown = 0, worstToggle = 0;
    // The same in this thread's processor time: what the turns cost, without a busy machine's waits.
    double longestCpu = 0, worstToggleCpu = 0;
    size_t records = 0, days = 0, built = 0, held = 0, lookDays = 0;
    bool fromFirstLook = false;
    {
        const auto start = Clock::now();
        double c = cpuMs();
        AppModel model(dependencies(true));
        longest = std::max(longest, ms(Clock::now() - start));
        longestCpu = std::max(longestCpu, cpuMs() - c);
        auto t = Clock::now();
        c = cpuMs();
        ui::HistoryView view(model);
        view.resize(1077, 937);
        view.show();
        longest = std::max(longest, ms(Clock::now() - t));
        longestCpu = std::max(longestCpu, cpuMs() - c);
        // The main thread's turns, as the gaps between the ticks of a 5 ms timer beyond its period.
        {
            QEventLoop loop;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            auto last = Clock::now();
            double lastCpu = cpuMs();
            QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
                auto now = Clock::now();
                longest = std::max(longest, ms(now - last) - 5.0);
                longestCpu = std::max(longestCpu, cpuMs() - lastCpu);
                if (std::getenv("BENCH_TURNS") && (ms(now - last) > 25 || cpuMs() - lastCpu > 20))
                    std::fprintf(stderr, "turn at %.0f ms: %.1f ms, %.1f of processor time\n",
                                 ms(last - start), ms(now - last) - 5.0, cpuMs() - lastCpu);
                const bool rows =
                    view.column() && view.column()->isVisible() && !view.column()->built().empty();
                if (rows && firstRows == 0) {
                    // The first rows, painted at once (a first look's or the whole digest's).
                    fromFirstLook = view.isFirstLook();
                    for (const auto& row : view.rows())
                        lookDays += row.kind == ui::HistoryText::Row::Kind::day;
                    view.repaint();
                    firstRows = ms(Clock::now() - start);
                    longest = std::max(longest, ms(Clock::now() - now));
                    now = Clock::now();
                }
                last = now;
                lastCpu = cpuMs();
                if (rows && view.isReady()) loop.quit();
            });
            tick.start(5);
            loop.exec();
        }
        t = Clock::now();
        c = cpuMs();
        view.repaint();
        longest = std::max(longest, ms(Clock::now() - t));
        longestCpu = std::max(longestCpu, cpuMs() - c);
        wholeRows = ms(Clock::now() - start);
        rssShown = rssMiB();
        records = model.ledger().entries().size();
        built = view.column()->built().size();
        held = view.heldEntries();
        days = 0;
        for (const auto& row : view.rows())
            days += row.kind == ui::HistoryText::Row::Kind::day;
        const std::string second = localDayText(localDayStart(model.ledger().entries()[1500].date));
        for (int i = 0; i < 20; ++i) {
            t = Clock::now();
            c = cpuMs();
            view.toggleDay(second);
            for (int k = 0; k < 3; ++k)
                QCoreApplication::processEvents();
            view.repaint();
            worstToggle = std::max(worstToggle, ms(Clock::now() - t));
            worstToggleCpu = std::max(worstToggleCpu, cpuMs() - c);
        }
    }
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
    std::printf("history records %zu\nhistory days %zu\nhistory built_rows %zu\nhistory held_records %zu\n",
                records, days, built, held);
    std::printf("history first_rows_ms %.0f (goal 1000), from %s\n", firstRows,
                fromFirstLook ? ("the first look, " + std::to_string(lookDays) + " days").c_str()
                              : "the whole digest");
    std::printf("history whole_rows_ms %.0f (the rows of the whole history painted)\n", wholeRows);
    std::printf("history longest_turn_ms %.1f (goal 50), %.1f of processor time\n", longest, longestCpu);
    std::printf("history toggle_worst_ms %.1f (goal 50), %.1f of processor time\n", worstToggle,
                worstToggleCpu);
    std::printf("history rss_mib %.0f before, %.0f with the rows in\n", rssBefore, rssShown);
    {
        const auto t = Clock::now();
        TrashLedger inPlace(folder + "/history.json");
        std::printf("history in_place_ms %.0f (the same history read on the calling thread, %zu records)\n",
                    ms(Clock::now() - t), inPlace.entries().size());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "write")
        return write(argv[2], argc > 3 ? std::stoi(argv[3]) : 300000);
    if (argc > 2 && std::string(argv[1]) == "open") return openHistory(argv[2], argc, argv);
    std::fprintf(stderr, "usage: history_scale_bench write|open <app folder> [records]\n");
    return 2;
}

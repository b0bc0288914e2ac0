// The telemetry dashboard's cost per sample: the dashboard brought up to date from the monitor and
// painted, with 64 cores and the whole kept history (300 readings) on the charts and the per-core
// strip, and 500 programs in the memory monitor's load window, on each tab in turn; then with a
// briefing card open beside its row ("briefing", beside the same frames without it) and the steps of
// its fade ("briefing-fade"). Prints the mean,
// 95th percentile and slowest frame (this thread's processor time, milliseconds) against a 16 ms
// frame, and fails when the slowest one passes it.
// Usage: telemetry_dashboard_bench [frames] [programs]   (default 270 and 500)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include <QApplication>
#include <QImage>

#include "FrameFigures.h"
#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "ui/instruments/StripChartView.h"
#include "ui/screens/telemetry/BriefingPanel.h"
#include "ui/screens/telemetry/DashboardParts.h"
#include "ui/screens/telemetry/TelemetryDashboard.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan;
using namespace ostrilan::ui;

using benchframes::cpuMs;

namespace {

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// 64 processors whose counters move on by a different share at every reading.
std::string procStat(int step) {
    std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int i = 0; i < 64; ++i) {
        const long busy = 100L + long(step) * ((i * 37 + step * 11) % 100);
        const long idle = 1000L + long(step) * 100;
        text += "cpu" + std::to_string(i) + " " + std::to_string(busy) + " 0 0 " + std::to_string(idle) +
                " 0 0 0 0 0 0\n";
    }
    return text + "btime 1765000000\n";
}

void wait(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    const int frames = argc > 1 ? std::atoi(argv[1]) : 270;
    const int programs = argc > 2 ? std::atoi(argv[2]) : 500;

    char pattern[] = "/tmp/ostrilan-telemetry-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    write(root + "/proc/meminfo", "MemTotal: 67108864 kB\nMemFree: 8388608 kB\nMemAvailable: 16777216 kB\n"
                                  "Cached: 4194304 kB\nAnonPages: 33554432 kB\nSwapTotal: 8388608 kB\n"
                                  "SwapFree: 4194304 kB\n");
    write(root + "/proc/uptime", "93784.00 900.00\n");
    write(root + "/proc/loadavg", "12.5 10.0 8.0 3/900 4242\n");
    write(root + "/proc/stat", procStat(0));

    AppModel::Dependencies d;
    d.appFolder = root + "/data";
    d.machine = [] {
        MachineInfo m;
        m.chip = "AMD EPYC 9354";
        m.memory = 64LL << 30;
        m.cores = 64;
        return m;
    };
    TelemetryMonitor::Sources sources;
    auto step = std::make_shared<int>(0);
    sources.makeSampler = [root] {
        return std::make_unique<TelemetrySampler>(Sysctl::Roots{root + "/proc", root + "/sys"});
    };
    sources.processNames = [] { return std::set<std::string>{"dockerd", "postgres", "mysqld"}; };
    sources.period = 0;
    d.telemetry = sources;
    MemoryServices::Dependencies memory;
    auto turn = std::make_shared<int>(0);
    memory.memory.sample = [programs, turn] {
        MemoryMonitor::Sample s;
        s.snapshot.physical = 64LL << 30;
        s.snapshot.appMemory = 32LL << 30;
        for (int i = 0; i < programs; ++i) {
            AppMemoryUsage app;
            app.id = "program-" + std::to_string(i);
            app.name = "Program " + std::to_string(i);
            app.memory = int64_t(1 + (i * 7919) % 500) << 20;
            app.cpu = double((i * 31 + *turn * 17) % 400) / 4;
            app.processCount = 1 + i % 12;
            app.pids = {1000 + i};
            s.apps.push_back(app);
        }
        ++*turn;
        return s;
    };
    memory.memory.interval = 3600;
    d.memory = memory;
    AppModel model(d);

    // 300 readings of 64 cores, the counters moving on between them.
    auto& telemetry = model.telemetry();
    QObject::connect(&telemetry, &TelemetryMonitor::changed, [&] {
        if (telemetry.tick() != uint64_t(*step)) {
            *step = int(telemetry.tick());
            write(root + "/proc/stat", procStat(*step));
        }
    });
    telemetry.attach();
    wait([&] { return telemetry.history().size() >= TelemetryMonitor::historyLimit; });
    telemetry.detach();
    for (int i = 0; i < 30; ++i)
        BlockingWork::wait(model.memory().refresh());
    QCoreApplication::processEvents();

    TelemetryDashboard view(model, true, TelemetryTab::cpu);
    view.resize(1600, 1000);
    view.refresh();
    // The screen's own ratio: 1 unless BENCH_RATIO says otherwise.
    const int ratio = std::getenv("BENCH_RATIO") ? std::max(std::atoi(std::getenv("BENCH_RATIO")), 1) : 1;
    QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::vector<double> costs;
    const auto& tabs = TelemetryTabs::all();
    for (int frame = 0; frame < frames; ++frame) {
        // Every ninth frame the processes column, so its 500-program ranking is measured too.
        if (frame % 30 == 0) view.setTab(tabs[size_t(frame / 30) % tabs.size()]);
        view.setShowProcesses(frame % 9 == 8);
        BlockingWork::wait(model.memory().refresh()); // a new load window: every row changes
        QCoreApplication::processEvents();
        const double start = cpuMs();
        view.refresh();
        const double refreshed = cpuMs();
        view.render(&image);
        costs.push_back(cpuMs() - start);
        if (std::getenv("BENCH_DETAIL"))
            std::printf("frame %d tab %s processes %d refresh %.2f paint %.2f\n", frame,
                        std::string(TelemetryTabs::rawValue(view.tab())).c_str(), int(view.showProcesses()),
                        refreshed - start, cpuMs() - refreshed);
    }
    // With a briefing card open beside its row (the overall list, memory with its chart, the freeze
    // guard), on the overview tab: every sample rebuilds the briefings and the card follows them.
    // Interleaved with the same frames without a card, so that the card's share is measured on the
    // same machine load ("briefing-closed").
    std::vector<double> cardCosts, closedCosts;
    view.setShowProcesses(false);
    view.setTab(TelemetryTab::overview);
    const SystemTopic cards[] = {SystemTopic::overall, SystemTopic::memory, SystemTopic::freezeGuard};
    for (int frame = 0; frame < 180; ++frame) {
        const bool open = frame % 2 == 0;
        view.setBriefing(open ? std::optional(cards[frame / 60]) : std::nullopt);
        BlockingWork::wait(model.memory().refresh());
        QCoreApplication::processEvents();
        const double start = cpuMs();
        view.refresh();
        const double refreshed = cpuMs();
        view.render(&image);
        (open ? cardCosts : closedCosts).push_back(cpuMs() - start);
        if (std::getenv("BENCH_DETAIL"))
            std::printf("card %d topic %s refresh %.2f paint %.2f\n", frame,
                        open ? std::string(SystemTopics::rawValue(cards[frame / 60])).c_str() : "none",
                        refreshed - start, cpuMs() - refreshed);
    }
    view.setBriefing(std::nullopt);

    // The card's fade in and out (0.15 s each): each step repaints only where the card, its
    // shadow and the leader are, through the fade's opacity.
    std::vector<double> fadeCosts;
    BriefingOverlay* overlay = view.briefingOverlay();
    for (int round = 0; round < 10; ++round) {
        for (bool in : {true, false}) {
            view.select(SystemTopic::memory); // a second pick of the open one takes it away
            if (in != overlay->presenting()) view.select(SystemTopic::memory);
            while (overlay->animating()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                const QRect area = QRect(overlay->panel()->geometry().adjusted(-32, -32, 32, 32))
                                       .translated(overlay->mapTo(&view, QPoint(0, 0)));
                const double start = cpuMs();
                view.render(&image, area.topLeft(), QRegion(area));
                fadeCosts.push_back(cpuMs() - start);
            }
        }
    }
    view.setBriefing(std::nullopt);
    if (std::getenv("BENCH_PARTS")) {
        // Where a frame goes: each panel painted alone, on the cpu tab (or BENCH_TAB's).
        view.setTab(TelemetryTabs::fromRawValue(std::getenv("BENCH_TAB") ? std::getenv("BENCH_TAB") : "cpu")
                        .value_or(TelemetryTab::cpu));
        view.setShowProcesses(false);
        view.setBriefing(SystemTopic::memory);
        view.refresh();
        const std::pair<const char*, QWidget*> parts[] = {
            {"header", static_cast<QWidget*>(view.header())},
            {"systems", static_cast<QWidget*>(view.systems())},
            {"centre", static_cast<QWidget*>(view.centre())},
            {"readouts", static_cast<QWidget*>(view.readouts())},
            {"charts", static_cast<QWidget*>(view.charts())},
            {"bottom", static_cast<QWidget*>(view.bottomBar())},
            {"cores", static_cast<QWidget*>(view.charts()->coreStrip())},
            {"chart", static_cast<QWidget*>(view.charts()->charts().front())},
            {"card", static_cast<QWidget*>(view.briefingOverlay()->panel())},
            {"overlay", static_cast<QWidget*>(view.briefingOverlay())}};
        if (std::getenv("BENCH_CENTRE"))
            for (QWidget* child : view.centre()->findChildren<QWidget*>() +
                                      view.briefingOverlay()->panel()->findChildren<QWidget*>()) {
                const double start = cpuMs();
                for (int i = 0; i < 20; ++i)
                    child->render(&image);
                std::printf("centre %s %s %.2f\n", child->metaObject()->className(),
                            child->objectName().toStdString().c_str(), (cpuMs() - start) / 20);
            }
        if (std::getenv("BENCH_CARD")) {
            view.setTab(TelemetryTab::overview);
            for (int open = 0; open < 2; ++open) {
                view.setBriefing(open ? std::optional(SystemTopic::freezeGuard) : std::nullopt);
                view.refresh();
                view.render(&image);
                const double start = cpuMs();
                for (int i = 0; i < 20; ++i)
                    view.render(&image);
                std::printf("whole card %d %.2f\n", open, (cpuMs() - start) / 20);
            }
        }
        for (const auto& [name, part] : parts) {
            const double start = cpuMs();
            for (int i = 0; i < 20; ++i)
                part->render(&image);
            std::printf("part %s %.2f\n", name, (cpuMs() - start) / 20);
        }
    }
    // Mean, 95th percentile and slowest of the costs, printed under `name`.
    auto report = [](const char* name, std::vector<double> costs) {
        std::sort(costs.begin(), costs.end());
        const double mean = std::accumulate(costs.begin(), costs.end(), 0.0) / double(costs.size());
        const double p95 = costs[size_t(double(costs.size() - 1) * 0.95)];
        std::printf("%s mean_ms %.2f\n%s p95_ms %.2f\n%s max_ms %.2f\n%s limit_ms 16\n", name, mean, name,
                    p95, name, costs.back(), name);
        return costs.back();
    };
    std::printf("update cores 64\nupdate programs %d\nupdate history %zu\n", programs,
                telemetry.history().size());
    const double slowest = report("update", costs);
    const double slowestCard = report("briefing", cardCosts);
    report("briefing-closed", closedCosts);
    const double slowestFade = fadeCosts.empty() ? 0 : report("briefing-fade", fadeCosts);
    std::filesystem::remove_all(root);
    return slowest <= 16 && slowestCard <= 16 && slowestFade <= 16 ? 0 : 1;
}

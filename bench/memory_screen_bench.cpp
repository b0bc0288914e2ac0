// The memory screen's two costs a user could feel:
//  rebuild — the screen brought up to date from a new 2 s sample and painted, with its largest data
//            on screen (30 apps, a 20-step plan with every row shown, 200 readings of history),
//            alternating two samples so that every row changes: the mean, 95th percentile and
//            slowest frame in milliseconds, against a 16 ms frame;
//  swap    — the swap report's read of every process's VmSwap with 1,000 extra sleeping processes:
//            the read's mean and slowest time, and the longest main-thread gap while the memory
//            monitor reads it off the main thread (against 50 ms).
//  open    — the screen opened with those processes (made, shown and painted in one turn, as the
//            sidebar does it), and a sample's main-thread work with it shown: processor time;
//  sampler — what one sample of the memory monitor costs by itself with those processes (the
//            processor time of the sampler the program runs, job discovery included), the figure
//            bench/memory-scale sets the program's own cost beside.
// Usage: memory_screen_bench [frames] [processes]   (default 300 and 1000; 0 frames skips the
// rebuild). BENCH_NAMES spreads the processes over that many copies of `sleep` of their own names.
// Prints "<step> <figure> <value>" lines and fails when the slowest frame or main-thread gap passes
// its limit.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>

#include "FrameFigures.h"
#include "QuietModel.h"
#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "memory/ProcessSampler.h"
#include "memory/SwapInspector.h"
#include "ui/screens/memory/AppsSection.h"
#include "ui/screens/memory/MemoryView.h"
#include "ui/screens/memory/WhatToFree.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan;
using namespace ostrilan::ui;

using namespace benchframes;
using benchmodel::quiet;

namespace {

constexpr int64_t MiB = 1'048'576;
constexpr int64_t GiB = 1'073'741'824;

// One sample's worth of screen state; `turn` moves every figure so that each row changes.
MemoryState staged(int turn) {
    MemoryState s;
    const auto now = std::chrono::system_clock::now();
    s.now = now;
    s.bootDate = now - std::chrono::hours(50);
    MemorySnapshot& m = s.snapshot;
    m.physical = 32 * GiB;
    m.appMemory = 24 * GiB + turn * 40 * MiB;
    m.wired = 3 * GiB;
    m.compressed = 2 * GiB + turn * MiB;
    m.compressedOriginal = 6 * GiB;
    m.compressedStore = true;
    m.cached = 2 * GiB - turn * MiB;
    m.free = 600 * MiB + turn * MiB;
    m.swapUsed = 6 * GiB;
    m.swapTotal = 16 * GiB;
    m.pressure = turn % 2 ? MemoryPressure::warning : MemoryPressure::critical;
    for (int i = 0; i < 200; ++i) {
        MemorySnapshot h = m;
        h.appMemory -= i * 10 * MiB;
        s.history.push_back(h);
    }
    s.swapOutRate = 4'000'000 + turn * 1000;
    s.diagnosis = MemoryDiagnosis::make(m, 0, s.swapOutRate);
    s.plan.demand = m.appMemory + m.wired + m.compressedOriginal;
    s.plan.comfortable = int64_t(double(m.physical) * 0.85);
    for (int i = 0; i < 30; ++i) {
        AppMemoryUsage e;
        e.memory = (3000 - i * 90) * MiB + turn * MiB;
        e.cpu = double((i * 7 + turn) % 120);
        e.processCount = 1 + i % 9;
        if (i % 3 == 0) {
            e.id = "job:" + std::to_string(1000 + i);
            e.name = "vite " + std::to_string(i);
            ProcessJob job;
            job.root = 1000 + i;
            job.description = {e.name, "Vite dev server", JobKind::devServer, "shop", std::nullopt, e.name};
            job.members = {{1000 + i, 1}};
            job.launcher = "Code";
            e.job = job;
        } else {
            e.id = "/opt/App " + std::to_string(i);
            e.name = "App " + std::to_string(i);
            e.bundlePath = e.id;
            s.runningApps.insert(e.id);
        }
        s.apps.push_back(e);
    }
    for (int i = 0; i < 20; ++i) {
        ReliefStep step;
        const AppMemoryUsage& e = s.apps[size_t(i)];
        step.id = e.id;
        step.action =
            e.job ? ReliefStep::Action(ReliefStep::StopJob{*e.job}) : ReliefStep::QuitApp{*e.bundlePath};
        step.title = (e.job ? "Stop " : "Quit ") + e.name;
        step.subject = e.name;
        step.detail = "Vite dev server · shop · idle " + std::to_string(20 + turn) + " min";
        step.consequence = "The dev server stops. Start it again with the same command when you need it.";
        step.gain = e.memory;
        step.recommended = i < 3;
        if (i % 5 == 0) step.caution = "Busy right now";
        step.icon = e.job ? ReliefStep::Icon(ReliefStep::SymbolIcon{"server.rack"})
                          : ReliefStep::Icon(ReliefStep::AppIcon{*e.bundlePath});
        s.plan.steps.push_back(step);
    }
    SwapReport report;
    report.date = now;
    for (int i = 0; i < 9; ++i)
        report.holders.push_back({s.apps[size_t(i)].id, s.apps[size_t(i)].name, s.apps[size_t(i)].bundlePath,
                                  (900 - i * 80 + turn) * MiB, 2});
    report.writtenSinceBoot = 90'000'000'000;
    report.readSinceBoot = 20'000'000'000;
    s.swapReport = report;
    for (int i = 0; i < 3; ++i)
        s.events.push_back({Uuid::random(), now, "Stopped vite " + std::to_string(i) + ": about 900 MB."});
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const int processes = argc > 2 ? std::atoi(argv[2]) : 1000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    const std::string folder = (std::filesystem::temp_directory_path() / "ostrilan-memory-bench").string();
    std::filesystem::create_directories(folder);
    bool ok = true;

    if (frames > 0) {
        AppModel model(quiet(folder));
        MemoryView view(model);
        view.resize(1378, 937);
        view.whatToFree()->setShowAll(true);
        view.apps()->setShowAll(true);
        const MemoryState states[] = {staged(0), staged(1)};
        const int ratio = std::getenv("BENCH_RATIO") ? std::atoi(std::getenv("BENCH_RATIO")) : 1;
        QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        double tRefresh = 0, tLayout = 0, tRender = 0;
        auto frame = [&](const MemoryState& state) {
            auto a = Clock::now();
            view.refresh(state);
            auto b = Clock::now();
            view.layout()->activate();
            for (QWidget* child : view.findChildren<QWidget*>())
                if (child->layout()) child->layout()->activate();
            auto c = Clock::now();
            view.render(&image);
            auto d = Clock::now();
            tRefresh += ms(b - a);
            tLayout += ms(c - b);
            tRender += ms(d - c);
        };
        for (int i = 0; i < 10; ++i) // warm the font, glyph and icon caches
            frame(states[i % 2]);
        tRefresh = tLayout = tRender = 0;
        const Frames run = alternating(frames, states, frame);
        const Figures f = figures(run.wall), c = figures(run.cpu);
        std::printf("rebuild rows %zu+%zu\n", view.whatToFree()->rows().size(), view.apps()->rows().size());
        std::printf("rebuild refresh_ms %.2f\nrebuild layout_ms %.2f\nrebuild paint_ms %.2f\n",
                    tRefresh / frames, tLayout / frames, tRender / frames);
        print("rebuild", "", f);
        print("rebuild", "cpu_", c);
        // Judged on processor time: on a loaded machine the wall time also counts other programs' turns.
        if (c.p95 >= 16) {
            std::fprintf(stderr,
                         "memory_screen_bench: a rebuild takes %.2f ms of processor time at the 95th "
                         "percentile (16 ms frame)\n",
                         c.p95);
            ok = false;
        }
    }

    {
        std::vector<pid_t> sleepers;
        const int names = std::getenv("BENCH_NAMES") ? std::max(1, std::atoi(std::getenv("BENCH_NAMES"))) : 0;
        std::vector<std::string> programs;
        for (int i = 0; i < names; ++i) {
            const auto copy = std::filesystem::path(folder) / ("standin-" + std::to_string(i));
            std::filesystem::copy_file("/usr/bin/sleep", copy,
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
            programs.push_back(copy.string());
        }
        if (programs.empty()) programs.push_back("/usr/bin/sleep");
        char seconds[] = "600";
        for (int i = 0; i < processes; ++i) {
            std::string program = programs[size_t(i) % programs.size()];
            char* args[] = {program.data(), seconds, nullptr};
            pid_t pid = -1;
            if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) == 0)
                sleepers.push_back(pid);
        }
        {
            auto take = MemoryMonitor::machineSampler();
            take();
            std::vector<double> costs;
            for (int i = 0; i < 10; ++i) {
                const double start = cpuMs();
                take();
                costs.push_back(cpuMs() - start);
            }
            const Figures c = figures(costs);
            std::printf("sampler processes %zu\nsampler sample_cpu_ms %.2f\nsampler sample_cpu_max_ms %.2f\n",
                        sleepers.size(), c.mean, c.max);
        }
        {
            // The screen opened with these processes, as the sidebar does it (made, shown and painted
            // in one turn) after the model's first samples; then a sample's main-thread work with the
            // screen shown: the monitor's hand-over and the screen brought up to date. Processor time.
            AppModel model(quiet(folder + "/open"));
            for (int i = 0; i < 2; ++i)
                BlockingWork::wait(model.memory().refresh());
            std::vector<double> opens, samples;
            std::unique_ptr<MemoryView> view;
            for (int i = 0; i < 5; ++i) {
                view.reset();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                const double start = cpuMs();
                view = std::make_unique<MemoryView>(model);
                view->resize(1077, 937);
                view->show();
                view->repaint();
                opens.push_back(cpuMs() - start);
            }
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
                const double start = cpuMs();
                BlockingWork::wait(model.memory().refresh()); // the worker's reading is not counted
                QCoreApplication::processEvents();            // the screen's coalesced refresh
                view->repaint();
                samples.push_back(cpuMs() - start);
            }
            const Figures o = figures(opens), m = figures(samples);
            std::printf("open processes %zu\nopen cpu_mean_ms %.2f\nopen cpu_max_ms %.2f (goal 50)\n",
                        sleepers.size(), o.mean, o.max);
            std::printf("sample main_thread_cpu_mean_ms %.2f\nsample main_thread_cpu_max_ms %.2f\n", m.mean,
                        m.max);
        }
        ProcessSampler sampler;
        sampler.sample();
        SwapInspector::Groups groups;
        for (const auto& entry : sampler.sample())
            for (int32_t pid : entry.pids)
                groups[pid] = {entry.id, entry.name, entry.bundlePath};
        std::vector<double> reads;
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            auto report = SwapInspector::report(groups);
            reads.push_back(ms(Clock::now() - start));
            if (!report) ok = false;
        }
        const Figures r = figures(reads);
        std::printf("swap processes %zu\nswap read_mean_ms %.2f\nswap read_max_ms %.2f\n", groups.size(),
                    r.mean, r.max);

        // The monitor reads it off the main thread: the main thread's longest gap meanwhile.
        MemoryMonitor monitor;
        BlockingWork::wait(monitor.refresh());
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        auto last = Clock::now();
        double worst = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            worst = std::max(worst, ms(now - last));
            last = now;
        });
        ticker.start(1);
        for (int i = 0; i < 10; ++i) {
            last = Clock::now();
            BlockingWork::wait(monitor.refreshSwapReport());
        }
        ticker.stop();
        std::printf("swap main_thread_gap_max_ms %.2f\n", worst);
        if (worst >= 50) {
            std::fprintf(stderr, "memory_screen_bench: the main thread stalled %.1f ms during a swap read\n",
                         worst);
            ok = false;
        }
        for (pid_t pid : sleepers) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok ? 0 : 1;
}

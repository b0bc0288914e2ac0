// The status-area console's redraw: a new state (a 300-sample history, a free-up plan of five
// steps, two loaded models, four consumers, the disk) laid out and painted, alternating two
// readings so that every part changes: mean, 95th percentile and slowest frame in milliseconds
// (wall and this thread's processor time), against a 16 ms frame.
// Usage: console_bench [frames]   (default 300). Prints "<step> <figure> <value>" lines and fails
// when the 95th percentile of the processor time passes 16 ms.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLayout>

#include "FrameFigures.h"
#include "ui/screens/console/ConsoleView.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan;
using namespace ostrilan::ui;

using namespace benchframes;

namespace {

constexpr int64_t GiB = 1'073'741'824;

OstrilanMenuBarView::State staged(int turn) {
    OstrilanMenuBarView::State s;
    const auto now = std::chrono::system_clock::now();
    s.snapshot.physical = 32 * GiB;
    s.snapshot.appMemory = 20 * GiB + turn * GiB / 10;
    s.snapshot.swapUsed = 3 * GiB;
    s.snapshot.pressure = turn % 2 ? MemoryPressure::warning : MemoryPressure::normal;
    TelemetrySample latest;
    latest.cpu = 0.3 + 0.1 * turn;
    latest.uptime = 86400 + turn;
    latest.temperatures.soc = 70 + turn;
    latest.systemWatts = 20;
    latest.memory = s.snapshot;
    for (int i = 0; i < 300; ++i) {
        TelemetrySample h = latest;
        h.memory.appMemory = int64_t((0.5 + 0.2 * std::sin((i + turn) / 9.0)) * 32 * GiB);
        h.swapOutRate = (i + turn) % 30 < 4 ? 90e6 : 0;
        s.history.push_back(h);
    }
    s.latest = latest;
    s.showsFreeUp = true;
    ReliefPlan plan;
    for (int i = 0; i < 5; ++i) {
        ReliefStep step;
        step.id = "step" + std::to_string(i);
        step.action = ReliefStep::QuitApp{"/opt/app" + std::to_string(i)};
        step.title = "Quit App " + std::to_string(i);
        step.detail = "idle " + std::to_string(i + turn) + " h";
        step.consequence = "It closes.";
        step.gain = GiB / (i + 1) + turn;
        step.recommended = true;
        step.icon = ReliefStep::SymbolIcon{"server.rack"};
        plan.steps.push_back(step);
    }
    std::map<std::string, bool> choices;
    std::optional<MemoryRelief::Run> run;
    s.freeUp = ConsoleTexts::freeUp(
        {.run = &run, .plan = &plan, .choices = &choices, .snapshot = s.snapshot, .now = now});
    std::vector<OllamaLoadedModel> loaded(2);
    loaded[0].name = "llama3:8b", loaded[0].size = 6 * GiB + turn, loaded[0].sizeVRAM = 4 * GiB;
    loaded[1].name = "qwen2:7b", loaded[1].size = 5 * GiB + turn, loaded[1].sizeVRAM = 5 * GiB + turn;
    s.payload = ConsoleTexts::payload(loaded, "0.5.1", {}, true, now);
    std::vector<AppMemoryUsage> apps(6);
    for (size_t i = 0; i < apps.size(); ++i)
        apps[i].id = apps[i].name = "App " + std::to_string(i),
        apps[i].memory = int64_t(6 - i) * GiB / 2 + turn;
    s.consumers = ConsoleTexts::consumers(apps);
    VolumeInfo v;
    v.containerTotal = 512'000'000'000;
    v.containerFree = 200'000'000'000 + turn * 1'000'000;
    s.disk = ConsoleTexts::disk(v, "debian-root");
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    OstrilanMenuBarView view(nullptr);
    const OstrilanMenuBarView::State states[] = {staged(0), staged(1)};
    view.setState(states[0]);
    view.resize(OstrilanMenuBarView::consoleWidth, view.sizeHint().height());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    auto frame = [&](const OstrilanMenuBarView::State& state) {
        view.setState(state);
        view.layout()->activate();
        view.render(&image);
    };
    for (int i = 0; i < 10; ++i)
        frame(states[i % 2]); // warm the font and glyph caches
    const Frames run = alternating(frames, states, frame);
    const Figures f = figures(run.wall), c = figures(run.cpu);
    print("redraw", "", f);
    print("redraw", "cpu_", c);
    if (c.p95 >= 16) {
        std::fprintf(
            stderr,
            "console_bench: a redraw takes %.2f ms of processor time at the 95th percentile (16 ms frame)\n",
            c.p95);
        return 1;
    }
    return 0;
}

// The local-AI screen's redraw: brought up to date from a new sample and painted with its largest
// data (4 loaded models, 30 installed ones, the guard's log and the six settings), alternating two
// readings so that every model row changes: the mean, 95th percentile and
// slowest frame in milliseconds (wall and this thread's processor time), against a 16 ms frame.
// Usage: localai_screen_bench [frames]   (default 300). Prints "<step> <figure> <value>" lines and
// fails when the 95th percentile of the processor time passes 16 ms.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLayout>

#include "FrameFigures.h"
#include "QuietModel.h"
#include "app/AppModel.h"
#include "ui/screens/localai/LocalAIView.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan;
using namespace ostrilan::ui;

using namespace benchframes;
using benchmodel::quiet;

namespace {

constexpr int64_t MiB = 1'048'576;
constexpr int64_t GiB = 1'073'741'824;

// What a new memory sample and server poll change: the readings, the sizes and so every fit; the
// settings and the guard's log stay as they were.
LocalAIState staged(int turn) {
    static const std::vector<Uuid> ids = [] {
        std::vector<Uuid> made;
        for (int i = 0; i < 30; ++i)
            made.push_back(Uuid::random());
        return made;
    }();
    LocalAIState s;
    static const auto now = std::chrono::system_clock::now();
    s.now = now;
    s.version = "0.12.3";
    s.physicalMemory = 32 * GiB;
    s.gpuWorkingSet = 16 * GiB;
    s.snapshot.physical = 32 * GiB;
    s.snapshot.appMemory = 20 * GiB + turn * 40 * MiB;
    s.snapshot.free = 900 * MiB + turn * MiB;
    s.snapshot.cached = 3 * GiB - turn * MiB;
    s.snapshot.pressure = turn % 2 ? MemoryPressure::warning : MemoryPressure::normal;
    for (int i = 0; i < 30; ++i) {
        OllamaModel m;
        m.name = "model-" + std::to_string(i) + ":" + std::to_string(1 + i % 70) + "b";
        m.size = (40 - i) * GiB / 2 + turn;
        m.details = OllamaDetails{"llama", std::to_string(1 + i % 70) + "B", "Q4_K_M", std::nullopt};
        s.installed.push_back(m);
    }
    for (int i = 0; i < 4; ++i) {
        OllamaLoadedModel m;
        m.name = s.installed[size_t(26 + i)].name;
        m.size = 3 * GiB + i * 100 * MiB + turn * MiB;
        m.sizeVRAM = m.size - i * 300 * MiB;
        m.contextLength = 8192;
        m.details = s.installed[size_t(26 + i)].details;
        m.expiresAt = "2099-01-01T00:00:00Z";
        s.loaded.push_back(m);
    }
    const LLMGuard::ServerFigures figures;
    for (const auto& m : s.installed)
        s.fits.push_back(LLMGuard::makeFit(m, std::nullopt, s.loaded, figures, s.snapshot, s.gpuWorkingSet));
    for (int i = 0; i < 12; ++i)
        s.apps.push_back({"/opt/App" + std::to_string(i), "App " + std::to_string(i),
                          "/opt/App" + std::to_string(i), (2000 - i * 100) * MiB + turn * MiB});
    s.settings = LLMGuard::recommendedSettings(s.physicalMemory);
    s.settings[2].current = s.settings[2].recommended;
    s.message = "Settings applied. Restart Ollama to use them.";
    for (int i = 0; i < 30; ++i)
        s.events.push_back({ids[size_t(i)], s.now, "Unloaded model-" + std::to_string(i) + "."});
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    const std::string folder = (std::filesystem::temp_directory_path() / "ostrilan-localai-bench").string();
    std::filesystem::create_directories(folder);

    AppModel model(quiet(folder));
    LocalAIView view(model);
    view.resize(1378, 937);
    const LocalAIState states[] = {staged(0), staged(1)};
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    double tRefresh = 0, tLayout = 0, tRender = 0;
    auto frame = [&](const LocalAIState& state) {
        const auto a = Clock::now();
        view.refresh(state);
        const auto b = Clock::now();
        view.layout()->activate();
        for (QWidget* child : view.findChildren<QWidget*>())
            if (child->layout()) child->layout()->activate();
        const auto c = Clock::now();
        view.render(&image);
        tRefresh += ms(b - a);
        tLayout += ms(c - b);
        tRender += ms(Clock::now() - c);
    };
    for (int i = 0; i < 10; ++i) // warm the font and glyph caches
        frame(states[i % 2]);
    tRefresh = tLayout = tRender = 0;
    const Frames run = alternating(frames, states, frame);
    const Figures f = figures(run.wall), c = figures(run.cpu);
    std::printf("redraw refresh_ms %.2f\nredraw layout_ms %.2f\nredraw paint_ms %.2f\n", tRefresh / frames,
                tLayout / frames, tRender / frames);
    print("redraw", "", f);
    print("redraw", "cpu_", c);
    std::filesystem::remove_all(folder);
    if (c.p95 >= 16) {
        std::fprintf(stderr,
                     "localai_screen_bench: a redraw takes %.2f ms of processor time at the 95th percentile "
                     "(16 ms frame)\n",
                     c.p95);
        return 1;
    }
    return 0;
}

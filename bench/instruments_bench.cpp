// Painting a 300-point strip chart and parsing a 100 KB answer. The allocation counter reports the
// heap allocations of one painted frame, for 30 and for 300 points: beyond the path they do not
// grow with the points.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "ui/components/MarkdownBlock.h"
#include "ui/components/MarkdownInline.h"
#include "ui/instruments/StripChartView.h"
#include "ui/theme/UiFont.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace ostrilan;
using namespace ostrilan::ui;

namespace {

StripChart chart(size_t points) {
    StripChart c;
    c.title = "CPU";
    c.height = 140;
    std::vector<double> a(points), b(points);
    for (size_t i = 0; i < points; ++i) {
        a[i] = 40 + 30 * std::sin(double(i) / 9);
        b[i] = 20 + 10 * std::cos(double(i) / 5);
    }
    c.series.push_back({"user", InstrumentColor::of(MissionTone::blue), std::move(a), true, nullptr});
    c.series.push_back({"system", InstrumentColor::of(MissionTone::orange), std::move(b), false, nullptr});
    return c;
}

void paintChart(benchmark::State& state) {
    StripChartView view(chart(size_t(state.range(0))));
    view.resize(480, view.heightForWidth(480));
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    view.render(&image); // warm the font and glyph caches
    long frames = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        view.render(&image);
        ++frames;
    }
    state.counters["allocs/frame"] = double(allocations.load() - before) / double(frames);
}
BENCHMARK(paintChart)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

std::string answer() {
    const std::string section = "## Where the space went\n"
                                "Your **home** folder holds *most* of it; `~/.cache` alone is 4 GB.\n\n"
                                "1. Empty the Trash\n2. Clear the caches\n  - browser\n    - thumbnails\n"
                                "> Moved items can be put back.\n"
                                "```sh\ndu -sh ~/.cache\nls -la\n```\n"
                                "| Folder | Size |\n|---|---:|\n| .cache | 4 GB |\n| Downloads | 12 GB |\n"
                                "---\nSee [the guide](https://example.org) and <img src=x>.\n\n";
    std::string text;
    while (text.size() < 100 * 1024)
        text += section;
    return text;
}

void parseAnswer(benchmark::State& state) {
    const std::string text = answer();
    for (auto _ : state) {
        auto blocks = MarkdownBlock::parse(text);
        size_t runs = 0;
        for (const auto& block : blocks)
            runs += parseInline(block.text).size();
        benchmark::DoNotOptimize(runs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(parseAnswer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

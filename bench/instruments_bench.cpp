// Painting a 300-point strip chart and parsing a 100 KB answer. The allocation counter reports the
// heap allocations of one painted frame, for 30 and for 300 points: beyond the path they do not
// grow with the points. Then the Markdown renderer at its largest: 100 KB of emphasis that never
// closes, and a 100 × 100 table, 10,000 list items and a 100 KB answer built, laid out and a
// screenful painted, and a theme change with them on screen.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "ui/components/MarkdownBlock.h"
#include "ui/components/MarkdownInline.h"
#include "ui/components/MarkdownText.h"
#include "ui/instruments/StripChartView.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/theme/UiFont.h"

namespace {
// Benchmarks read this only as a difference between two moments, so what start-up allocates
// doesn't matter. It is atomic because operator new can run on more than one thread.
std::atomic<long> allocations{0};
}

// Replaces the global allocator for the whole program. The default array form of new calls this
// one too, so both are counted, while direct calls to malloc are not. A request for zero bytes
// asks for one, since malloc(0) may return null and would then be thrown as bad_alloc.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Has to release with free, because the replaced operator new takes its memory from malloc.
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may pick this sized form when it knows the object's size; free has no use for the
// size.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace ostrilan;
using namespace ostrilan::ui;

namespace {

// Uses fixed formulas, so every run draws the same curves: the first stays within 10 to 70, the
// second within 10 to 30. At i = 0 they are 40 and 30.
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
    // Twice the view's size at a pixel ratio of 2: 480 points across become 960 pixels. The view
    // must have its final size before this line.
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    view.render(&image); // warm the font and glyph caches
    long frames = 0;
    // Taken after the warming render, so building the view and filling the caches are left out of
    // the count.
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
    // Whole sections are added, so no construct is cut in half and the text ends less than one
    // section past 102,400 bytes.
    while (text.size() < 100 * 1024)
        text += section;
    return text;
}

void parseAnswer(benchmark::State& state) {
    const std::string text = answer();
    for (auto _ : state) {
        auto blocks = MarkdownBlock::parse(text);
        size_t runs = 0;
        // The second stage of parsing: each block's text is split into inline runs. Their sum goes
        // to DoNotOptimize so that the compiler can't drop the work.
        for (const auto& block : blocks)
            runs += parseInline(block.text).size();
        benchmark::DoNotOptimize(runs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(parseAnswer)->Unit(benchmark::kMillisecond);

// 100 KB of emphasis that never closes: each opener once looked for its closer to the end.
std::string repeated(const std::string& piece, size_t bytes) {
    std::string text;
    // The piece must not be empty, or the text would never grow. The five bytes of "**a *" fit
    // exactly 20,480 times; the three of "*a " end at 102,402 bytes.
    while (text.size() < bytes)
        text += piece;
    return text;
}

void parseUnclosedEmphasis(benchmark::State& state, std::string piece) {
    const std::string text = repeated(piece, 100 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(parseInline(text).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// Joined end to end, the pieces read "**a ***a ***a *", so the single star merges with the next
// pair into a run of three.
BENCHMARK_CAPTURE(parseUnclosedEmphasis, strongThenStar, std::string("**a *"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseUnclosedEmphasis, star, std::string("*a "))->Unit(benchmark::kMillisecond);

// Builds a header, a separator and then the rows, so table(2, 1) gives "| h0 |", "|---|", "| 0 |"
// and "| 1 |". Cells hold the row's last digit, which keeps them one character wide.
std::string table(int rows, int columns) {
    std::string text = "|";
    for (int c = 0; c < columns; ++c)
        text += " h" + std::to_string(c) + " |";
    text += "\n|";
    for (int c = 0; c < columns; ++c)
        text += "---|";
    text += "\n";
    for (int r = 0; r < rows; ++r) {
        text += "|";
        for (int c = 0; c < columns; ++c)
            text += " " + std::to_string(r % 10) + " |";
        text += "\n";
    }
    return text;
}

std::string list(int items) {
    std::string text;
    for (int i = 0; i < items; ++i)
        text += "- item " + std::to_string(i) + "\n";
    return text;
}

// Gives the resident memory in kilobytes as the kernel reports it at this moment, or 0 if the file
// can't be read or has no such row.
long long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // Drops the rest of the row, with key as a throwaway buffer, so that the next read starts
        // at a label and not at a value.
        std::getline(status, key);
    }
    return 0;
}

// One answer on screen: the view built from its blocks, laid out at 520 points and its first
// screenful (520 × 800) painted; the memory it holds is the counter.
constexpr int screenWidth = 520, screenHeight = 800;

void paintScreenful(MarkdownText& view, QImage& image) {
    // The region clips painting to the first screenful, however tall the laid-out view is.
    view.render(&image, QPoint(), QRegion(0, 0, screenWidth, screenHeight));
}

void showAnswer(benchmark::State& state, std::string text) {
    // Parsed once, outside the timed loop: a pass covers building, laying out, painting and
    // destroying the view.
    const auto blocks = MarkdownBlock::parse(text);
    QImage image(screenWidth * 2, screenHeight * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    long long held = 0;
    for (auto _ : state) {
        const long long before = residentKilobytes();
        MarkdownText view(blocks, 13, &ThemeColors::ink);
        view.resize(screenWidth, view.heightForWidth(screenWidth));
        paintScreenful(view, image);
        // Keeps the largest growth, as a later pass can reuse memory freed by an earlier one and
        // seem to hold less.
        held = std::max(held, residentKilobytes() - before);
    }
    state.counters["held-MB"] = double(held) / 1024;
    state.counters["blocks"] = double(blocks.size());
}
BENCHMARK_CAPTURE(showAnswer, table100x100, table(100, 100))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(showAnswer, list10000, list(10'000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(showAnswer, answer100KB, answer())->Unit(benchmark::kMillisecond);

// A theme change once the answer is shown, with the screenful painted again.
void changeTheme(benchmark::State& state, std::string text) {
    MarkdownText view(MarkdownBlock::parse(text), 13, &ThemeColors::ink);
    view.resize(screenWidth, view.heightForWidth(screenWidth));
    QImage image(screenWidth * 2, screenHeight * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // The first painting happens before timing, so the loop measures only the theme change and the
    // repaint.
    paintScreenful(view, image);
    const AppTheme themes[] = {ThemeLibrary::theme("ostrilan"), ThemeLibrary::theme("vossel-classic")};
    size_t next = 0;
    for (auto _ : state) {
        // Alternates the two themes: passes 0, 1 and 2 take entries 0, 1 and 0, so each pass after
        // the first really changes the theme.
        ThemeRuntime::apply(themes[next++ % 2]);
        paintScreenful(view, image);
    }
}
BENCHMARK_CAPTURE(changeTheme, table100x100, table(100, 100))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(changeTheme, list10000, list(10'000))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which picks its platform then; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    benchmark::Initialize(&argc, argv);
    // Runs while app is alive, since the benchmarks create widgets and those need a QApplication.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

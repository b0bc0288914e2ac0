// The Storage screen with a folder of 10,000 and of 100,000 children, both within one 16 ms frame:
//  present: what the screen works out when a folder comes on screen: the children by size, the
//           composition bar's segments, the legend, the list's title, and the texts of the rows
//           that fit in the window;
//  frame:   the same through the real screen: opening the folder on the application model, the
//           screen's refresh and one painted frame of it at 1040 by 680 (two folders alternate,
//           so every frame presents a folder afresh). Counters: the rows whose texts were worked
//           out in that frame and the widgets inside the list (rows are painted, never widgets).
// Runs under the temporary home that bench/storage makes, on the off-screen platform.
#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "ui/screens/storage/FolderList.h"
#include "ui/screens/storage/StorageText.h"
#include "ui/screens/storage/StorageView.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan;
using namespace ostrilan::ui;

namespace {

constexpr int visibleRows = 14; // a 680-point window's list

ScanNode::Ptr bigFolder(const std::string& path, int64_t children) {
    auto folder = ScanNode::make(path, path.substr(path.rfind('/') + 1), true);
    std::vector<ScanNode::Ptr> nodes;
    nodes.reserve(size_t(children));
    for (int64_t i = 0; i < children; ++i) {
        auto child = ScanNode::make(path + "/item-" + std::to_string(i) + ".bin",
                                    "item-" + std::to_string(i) + ".bin", false);
        // Sizes in no order, so the sort has work to do.
        child->size = 1000 + (i * 7919) % 1'000'003;
        child->fileCount = 1;
        child->newestModified = 1'750'000'000 + double(i % 5000);
        child->category = StorageCategories::allCases[size_t(i) % StorageCategories::allCases.size()];
        folder->size += child->size;
        folder->fileCount += 1;
        nodes.push_back(std::move(child));
    }
    folder->setChildren(std::move(nodes));
    return folder;
}

void present(benchmark::State& state) {
    const auto folder = bigFolder("/bench/big", state.range(0));
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        const auto presented = StorageText::Folder::of(folder);
        for (int r = 0; r < visibleRows; ++r)
            benchmark::DoNotOptimize(
                StorageText::row(*presented.sorted[size_t(r)], folder->size, presented.largest, now));
        benchmark::DoNotOptimize(presented.segments.data());
    }
}
BENCHMARK(present)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void frame(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto root = ScanNode::make("/bench", "bench", true);
    auto a = bigFolder("/bench/a", n), b = bigFolder("/bench/b", n);
    root->addChild(a);
    root->addChild(b);
    root->size = a->size + b->size;
    auto outcome =
        std::make_shared<ScanOutcome>(root, std::vector<Finding>{}, ScanOutcome::Totals{}, VolumeInfo{},
                                      std::chrono::system_clock::now(), 1.0, std::vector<ScanNode::Ptr>{}, 0);
    AppModel::Dependencies d;
    d.scanEngine = [outcome](ScanProgress&, const AppIndex&, const std::function<void(ScanEngine::Stage)>&) {
        return outcome;
    };
    d.buildAppIndex = [] { return std::make_shared<AppIndex>(std::vector<AppIndex::Entry>{}); };
    d.readVolume = [] { return VolumeInfo{}; };
    AppModel model(d);
    BlockingWork::wait(model.scan());
    QCoreApplication::processEvents();
    model.flush(); // the saved scan is written before the frames are timed
    StorageView view(model);
    view.resize(1040 - 214 - 300, 680 - 46);
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    view.show();
    bool flip = false;
    size_t built = 0, frames = 0;
    for (auto _ : state) {
        const size_t before = view.list()->rows().rowsBuilt();
        model.drill(flip ? a : b);
        flip = !flip;
        view.refresh();
        view.render(&image);
        built += view.list()->rows().rowsBuilt() - before;
        ++frames;
    }
    state.counters["rows built/frame"] = double(built) / double(frames);
    state.counters["row widgets"] = double(view.list()->viewport()->findChildren<QWidget*>().size());
}
BENCHMARK(frame)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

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

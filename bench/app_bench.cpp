// The application model's two costs a user could feel, measured on the real main-thread loop:
//  poll   — a fake scan that runs <seconds> (10) while the model polls its progress: how many
//           snapshots reached the model and the longest main-thread stall seen by a 10 ms ticker;
//  restore — a saved scan of <items> (50,000) item paths, every one checked on disk and half of them
//           gone: how long the restore took and the longest main-thread stall meanwhile.
// Usage: app_bench <scratch> [seconds] [items] — with HOME and the XDG folders inside <scratch>.
// Prints "<step> <figure> <value>" lines.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "QuietModel.h"
#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "scan/ScanCache.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ostrilan;
using benchmodel::quiet;

namespace {

// The longest gap between two ticks of a 10 ms timer on the main thread, less the 10 ms.
struct StallWatch {
    QTimer timer;
    Clock::time_point last = Clock::now();
    double worst = 0;
    StallWatch() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto now = Clock::now();
            worst = std::max(worst, std::chrono::duration<double>(now - last).count() - 0.010);
            last = now;
        });
        timer.start(10);
    }
};

std::shared_ptr<ScanOutcome> outcomeOf(const std::string& top, int items) {
    auto root = ScanNode::make(top, "top", true);
    Finding finding;
    finding.id = "bench";
    finding.title = "Bench";
    finding.safety = SafetyLevel::safe;
    finding.category = StorageCategory::caches;
    for (int i = 0; i < items; ++i) {
        std::string path = top + "/item-" + std::to_string(i);
        auto node = ScanNode::make(path, "item-" + std::to_string(i), false);
        node->size = 4096;
        root->addChild(node);
        root->size += 4096;
        FindingItem item;
        item.id = path;
        item.title = node->name;
        item.path = path;
        item.size = 4096;
        item.safety = SafetyLevel::safe;
        finding.items.push_back(item);
    }
    return std::make_shared<ScanOutcome>(root, std::vector<Finding>{finding}, ScanOutcome::Totals{},
                                         VolumeInfo{}, std::chrono::system_clock::now(), 1.0,
                                         std::vector<ScanNode::Ptr>{}, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_bench <scratch> [seconds] [items]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::string scratch = argv[1];
    double seconds = argc > 2 ? std::stod(argv[2]) : 10;
    int items = argc > 3 ? std::stoi(argv[3]) : 50'000;

    { // poll
        std::string folder = scratch + "/poll";
        fs::create_directories(folder);
        auto d = quiet(folder);
        auto answer = outcomeOf(folder + "/tree", 10);
        d.scanEngine = [seconds, answer](ScanProgress& progress, const AppIndex&,
                                         const std::function<void(ScanEngine::Stage)>& stage) {
            auto end = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < end) {
                progress.add(4096, 1); // an engine that writes far more often than anyone reads
                progress.setCurrent("/some/folder");
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            stage(ScanEngine::Stage::done);
            return answer;
        };
        AppModel model(d);
        int snapshots = 0;
        QObject::connect(&model, &AppModel::scanProgressChanged, [&] { ++snapshots; });
        StallWatch watch;
        auto start = Clock::now();
        BlockingWork::wait(model.scan());
        std::printf("poll seconds %.2f\npoll snapshots %d\npoll worst-stall-ms %.1f\n",
                    std::chrono::duration<double>(Clock::now() - start).count(), snapshots,
                    watch.worst * 1000);
    }

    { // restore
        std::string folder = scratch + "/restore";
        std::string tree = folder + "/tree";
        fs::create_directories(tree);
        auto saved = outcomeOf(tree, items);
        for (int i = 0; i < items; i += 2)
            std::ofstream(tree + "/item-" + std::to_string(i)) << "x"; // the odd ones are gone
        ScanCache::save(ScanCache::summary(*saved), *saved->root, folder + "/last-scan.bin");
        saved.reset();
        AppModel model(quiet(folder));
        StallWatch watch;
        auto start = Clock::now();
        BlockingWork::wait(model.restoreSavedResults());
        size_t left = model.outcome()
                          ? model.outcome()->findings.empty() ? 0 : model.outcome()->findings[0].items.size()
                          : 0;
        std::printf("restore seconds %.3f\nrestore items-left %zu\nrestore worst-stall-ms %.1f\n",
                    std::chrono::duration<double>(Clock::now() - start).count(), left, watch.worst * 1000);
    }
    return 0;
}

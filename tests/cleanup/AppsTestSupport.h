#pragma once
// Records and a fake outside world for the apps model tests.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "apps/AppsModel.h"

namespace ostrilan::testing {

inline RelatedItem related(std::string path, std::string kind, int64_t size,
                           RelatedItem::Confidence confidence, bool needsAdmin = false) {
    return RelatedItem{std::move(path), std::move(kind), size, confidence, needsAdmin};
}

inline InstalledApp installedApp(std::string path, std::string name, int64_t size = 1000,
                                 std::vector<RelatedItem> items = {}) {
    InstalledApp app;
    app.path = std::move(path);
    app.name = std::move(name);
    app.appSize = size;
    app.related = std::move(items);
    return app;
}

inline std::shared_ptr<AppIndex> emptyIndex() {
    return std::make_shared<AppIndex>(std::vector<AppIndex::Entry>{});
}

// The inventory answers `apps` (after `gate` opens, when one is set), the clock stands at `now`, and
// the running applications are `workspace`.
struct AppsWorld {
    Date now = std::chrono::system_clock::from_time_t(1'800'000'000);
    std::vector<std::string> workspace;
    std::atomic<int> workspaceReads{0};
    std::vector<InstalledApp> apps;
    std::vector<std::pair<int, int>> reports; // sent by the inventory before it answers
    std::shared_future<void> gate;
    std::atomic<bool> inventoryDone{false};

    AppsModel::Dependencies dependencies() {
        AppsModel::Dependencies d;
        d.inventory = [this](const AppIndex&, const AppsModel::ProgressCallback& progress) {
            if (gate.valid()) gate.wait();
            for (auto [done, total] : reports)
                progress(done, total);
            auto answer = apps;
            inventoryDone = true;
            return answer;
        };
        d.workspace = [this] {
            ++workspaceReads;
            return workspace;
        };
        d.now = [this] { return now; };
        return d;
    }
};

} // namespace ostrilan::testing

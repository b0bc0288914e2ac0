#pragma once
// The application model's test bench: a temporary home (HOME and the XDG folders, set before any
// test), a virtual clock whose timers fire only when a test advances it, and fakes for the scan,
// the volume, the notifier, the helper and the model server, all handed to AppModel as its seams.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFuture>

#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"

namespace ostrilan::testing {

QCoreApplication& application();

template <typename T> T await(QFuture<T> future) {
    application();
    return BlockingWork::wait(std::move(future));
}

// Serves the main thread's queued events until none is left (the models' hand-overs).
void settle();

// Serves the main thread's events until `condition` holds, giving up after a minute; true when it held.
bool waitUntil(const std::function<bool()>& condition);

// Timers that fire only when the test moves the clock on.
class VirtualClock {
  public:
    using Date = std::chrono::system_clock::time_point;

    Date now;
    explicit VirtualClock(Date start) : now(start) {}

    std::shared_ptr<MainClock::Timer> after(double seconds, bool continuous, std::function<void()> action);
    // Fires, in order, every timer due within `seconds`, serving queued events after each.
    void advance(double seconds);
    // Timers not yet fired nor invalidated, with their delays.
    std::vector<double> pending() const;
    int continuousCount() const { return continuous_; }

  private:
    struct Entry;
    std::vector<std::shared_ptr<Entry>> timers_;
    int continuous_ = 0;
};

// One scan function's recorded calls and its prepared answer.
struct FakeScan {
    std::shared_ptr<ScanOutcome> answer;
    bool cancel = false; // the user stops the scan while it runs
    int calls = 0;
    AppModel::ScanFunction function();
};

struct Posted {
    std::string title, body;
};

// Everything the model reaches, faked; `dependencies()` hands them to a model.
struct Bench {
    std::string folder; // the app's folder, fresh per bench
    VirtualClock clock{std::chrono::system_clock::from_time_t(1'760'000'000)};
    std::shared_ptr<FakeScan> scan = std::make_shared<FakeScan>();
    std::shared_ptr<VolumeInfo> volume = std::make_shared<VolumeInfo>();
    std::shared_ptr<std::vector<Posted>> posted = std::make_shared<std::vector<Posted>>();
    std::shared_ptr<int> indexBuilds = std::make_shared<int>(0);
    std::shared_ptr<int> statusAsks = std::make_shared<int>(0);
    std::shared_ptr<std::optional<PrivilegedHelper::ServiceStatus>> helperStatus =
        std::make_shared<std::optional<PrivilegedHelper::ServiceStatus>>(
            PrivilegedHelper::ServiceStatus::notRegistered);
    std::shared_ptr<BackgroundReport> report = std::make_shared<BackgroundReport>();
    bool notifications = true;

    Bench();
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    AppModel::Dependencies dependencies();
};

// Forgets every setting the model keeps.
void clearDefaults();

// A scan tree and outcome: a root folder holding `paths` as files, one safe finding over them.
std::shared_ptr<ScanOutcome> outcomeWith(const std::vector<std::string>& paths, int64_t size,
                                         std::chrono::system_clock::time_point date);

void writeFile(const std::string& path, const std::string& contents);

} // namespace ostrilan::testing

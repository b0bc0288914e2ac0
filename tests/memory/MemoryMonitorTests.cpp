#include "memory/MemoryMonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <mutex>

#include "../foundation/TestApplication.h"
#include "concurrency/MainClock.h"

using namespace ostrilan;
using namespace std::chrono_literals;

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new testapp::ApplicationEnvironment);

struct NoApps : platform::RunningApps {
    std::vector<App> list() const override { return {}; }
    bool quit(const App&) override { return false; }
    bool launch(const std::string&) override { return false; }
};

using testapp::await;

// Readings handed out in order: each call takes the next one.
struct FakeSampler {
    std::mutex lock;
    std::vector<MemoryMonitor::Sample> samples;
    size_t next = 0;
    MemoryMonitor::Sample take() {
        std::lock_guard guard(lock);
        return samples.at(std::min(next++, samples.size() - 1));
    }
};

const auto t0 = std::chrono::system_clock::time_point(1'700'000'000s);

MemorySnapshot reading(double at, uint64_t ins, uint64_t outs) {
    MemorySnapshot s;
    s.date = t0 + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::duration<double>(at));
    s.swapIns = ins;
    s.swapOuts = outs;
    s.pageSize = 4096;
    return s;
}

struct Fixture {
    std::shared_ptr<FakeSampler> fake = std::make_shared<FakeSampler>();
    NoApps apps;
    std::unique_ptr<MemoryMonitor> monitor;
    Fixture() {
        MemoryMonitor::Dependencies d;
        d.sample = [fake = fake] { return fake->take(); };
        d.runningApps = &apps;
        d.now = [] { return t0; };
        monitor = std::make_unique<MemoryMonitor>(std::move(d));
    }
    void sample() { await(monitor->refresh()); }
};

TEST(MemoryMonitor, RatesStartAtZeroThenUseTheReadingFifteenSecondsBack) {
    Fixture f;
    for (int i = 0; i <= 8; ++i)
        f.fake->samples.push_back({reading(2.0 * i, 100u * i, 10u * i), {}});
    f.sample();
    EXPECT_TRUE(f.monitor->hasSample());
    EXPECT_EQ(f.monitor->history().size(), 1u);
    EXPECT_EQ(f.monitor->swapInRate(), 0);
    f.sample(); // 2 s later: over those 2 s
    EXPECT_DOUBLE_EQ(f.monitor->swapInRate(), 100.0 * 4096 / 2);
    EXPECT_DOUBLE_EQ(f.monitor->swapOutRate(), 10.0 * 4096 / 2);
    for (int i = 2; i <= 8; ++i)
        f.sample(); // at 16 s the base is the reading at 0 s (the newest at least 15 s older)
    EXPECT_DOUBLE_EQ(f.monitor->swapInRate(), 800.0 * 4096 / 16);
}

TEST(MemoryMonitor, CountersThatWentBackLeaveTheRatesAsTheyWere) {
    Fixture f;
    f.fake->samples = {{reading(0, 1000, 1000), {}},
                       {reading(2, 1200, 1100), {}},
                       {reading(4, 0, 0), {}},
                       {reading(6, 1300, 1150), {}}};
    f.sample();
    f.sample();
    const double in = f.monitor->swapInRate();
    f.sample(); // a failed reading: counters 0
    EXPECT_EQ(f.monitor->swapInRate(), in);
    f.sample();
    EXPECT_DOUBLE_EQ(f.monitor->swapInRate(), 300.0 * 4096 / 6);
}

TEST(MemoryMonitor, HistoryKeepsTheNewest200) {
    Fixture f;
    for (int i = 0; i < 201; ++i)
        f.fake->samples.push_back({reading(2.0 * i, 0, 0), {}});
    for (int i = 0; i < 201; ++i)
        f.sample();
    ASSERT_EQ(f.monitor->history().size(), 200u);
    EXPECT_EQ(f.monitor->history().front().date, reading(2, 0, 0).date);
}

TEST(MemoryMonitor, IdleTimeTracksJobsAndTheModelServerOnly) {
    Fixture f;
    AppMemoryUsage job{"job:1", "vite", {}, 100, 2.9, 1, {1}, ProcessJob{}};
    AppMemoryUsage app{"/opt/Big.app", "Big", "/opt/Big.app", 100, 50, 1, {2}};
    auto busy = job;
    busy.cpu = 3.0;
    f.fake->samples = {
        {reading(0, 0, 0), {job, app}}, {reading(10, 0, 0), {job, app}}, {reading(20, 0, 0), {busy, app}}};
    std::vector<MemorySnapshot> seen;
    f.monitor->onSample = [&](const MemorySnapshot& s) { seen.push_back(s); };
    f.sample();
    f.sample();
    EXPECT_DOUBLE_EQ(f.monitor->idleTime("job:1", reading(10, 0, 0).date), 10);
    EXPECT_EQ(f.monitor->idleTime("/opt/Big.app", reading(10, 0, 0).date), 0);
    f.sample();
    EXPECT_EQ(f.monitor->idleTime("job:1", reading(20, 0, 0).date), 0);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(f.monitor->processGroups().at(2).name, "Big");
}

} // namespace

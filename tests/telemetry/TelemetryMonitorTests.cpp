#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>

#include "../foundation/TestApplication.h"
#include "FixtureTree.h"
#include "concurrency/MainClock.h"
#include "readings/RunningProcesses.h"
#include "telemetry/TelemetryMonitor.h"

using namespace ostrilan;

namespace {

const auto* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new testapp::ApplicationEnvironment);

using testapp::serveUntil;

// Serves the event loop until nothing more arrives for a while (a cancelled loop's last reading).
void settle() {
    for (int i = 0; i < 20; ++i)
        MainClock::sleep(0.01);
}

// A monitor reading the laptop fixture, with counted sampler builds and name refreshes.
struct Harness {
    FixtureTree laptop{"laptop"};
    std::shared_ptr<std::atomic<int>> builds = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> nameCalls = std::make_shared<std::atomic<int>>(0);
    TelemetryMonitor monitor;

    explicit Harness(double period = 0) : monitor(sources(period)) {}

    TelemetryMonitor::Sources sources(double period) {
        TelemetryMonitor::Sources s;
        s.makeSampler = [roots = laptop.roots(), builds = builds] {
            ++*builds;
            return std::make_unique<TelemetrySampler>(roots);
        };
        s.processNames = [calls = nameCalls] {
            return std::set<std::string>{"refresh " + std::to_string(++*calls)};
        };
        s.period = period;
        return s;
    }
    ~Harness() {
        while (monitor.viewers() > 0)
            monitor.detach();
        settle(); // no job may outlive the fixture tree it reads
    }
};

} // namespace

TEST(TelemetryMonitor, ViewersShareOneLoop) {
    Harness h(0.01);
    h.monitor.detach(); // without an attach
    EXPECT_EQ(h.monitor.viewers(), 0);
    EXPECT_FALSE(h.monitor.isSampling());
    EXPECT_FALSE(h.monitor.latest());

    h.monitor.attach();
    h.monitor.attach();
    EXPECT_EQ(h.monitor.viewers(), 2);
    ASSERT_TRUE(serveUntil([&] { return h.monitor.tick() >= 3; }, 10, 0.005));
    EXPECT_EQ(*h.builds, 1);
    h.monitor.detach();
    EXPECT_TRUE(h.monitor.isSampling());
    const uint64_t before = h.monitor.tick();
    ASSERT_TRUE(serveUntil([&] { return h.monitor.tick() > before; }, 10, 0.005));
    h.monitor.detach();
    EXPECT_FALSE(h.monitor.isSampling());
    settle();
    const uint64_t stopped = h.monitor.tick();
    settle();
    EXPECT_EQ(h.monitor.tick(), stopped);
    EXPECT_EQ(h.monitor.history().size(), stopped);

    // Watching again keeps the history and the sampler; the first new reading has rates again.
    const auto* sampler = h.monitor.sampler();
    ASSERT_NE(sampler, nullptr);
    h.monitor.attach();
    ASSERT_TRUE(serveUntil([&] { return h.monitor.tick() > stopped; }, 10, 0.005));
    EXPECT_EQ(h.monitor.sampler(), sampler);
    EXPECT_EQ(*h.builds, 1);
    EXPECT_FALSE(h.monitor.latest()->cores.empty());
    EXPECT_GT(h.monitor.history().size(), stopped);
}

TEST(TelemetryMonitor, KeepsTheLast300Readings) {
    Harness h;
    std::vector<std::chrono::system_clock::time_point> recorded; // the date of every reading
    QObject::connect(&h.monitor, &TelemetryMonitor::changed, [&] {
        if (recorded.size() < h.monitor.tick()) recorded.push_back(h.monitor.latest()->date);
        if (h.monitor.tick() == 301) h.monitor.detach();
    });
    h.monitor.attach();
    ASSERT_TRUE(serveUntil([&] { return !h.monitor.isSampling(); }, 10, 0.005));
    settle();
    EXPECT_EQ(h.monitor.tick(), 301u);
    ASSERT_EQ(h.monitor.history().size(), 300u);
    ASSERT_EQ(recorded.size(), 301u);
    EXPECT_EQ(h.monitor.history().front().date, recorded[1]); // the first reading is gone
    EXPECT_EQ(h.monitor.history().back().date, h.monitor.latest()->date);
}

TEST(TelemetryMonitor, RefreshesNamesAtTicks1_6And11) {
    Harness h(0.005);
    QObject::connect(&h.monitor, &TelemetryMonitor::changed, [&] {
        if (h.monitor.tick() == 11 && h.monitor.isSampling()) h.monitor.detach();
    });
    h.monitor.attach();
    ASSERT_TRUE(serveUntil([&] { return h.monitor.tick() >= 1; }, 10, 0.005));
    ASSERT_TRUE(serveUntil([&] { return !h.monitor.processNames().empty(); }, 10, 0.005));
    EXPECT_EQ(h.monitor.processNames(), (std::set<std::string>{"refresh 1"}));
    ASSERT_TRUE(serveUntil([&] { return !h.monitor.isSampling(); }, 10, 0.005));
    settle();
    EXPECT_EQ(h.monitor.tick(), 11u);
    EXPECT_EQ(*h.nameCalls, 3);
    EXPECT_EQ(h.monitor.processNames(), (std::set<std::string>{"refresh 3"}));
}

TEST(TelemetryMonitor, FillsInTheModelMemoryAtRecording) {
    Harness h(0.01);
    h.monitor.attach();
    ASSERT_TRUE(serveUntil([&] { return h.monitor.tick() >= 1; }, 10, 0.005));
    EXPECT_EQ(h.monitor.latest()->modelMemory, 0);
    h.monitor.setModelMemory([] { return int64_t(4) << 30; });
    const uint64_t now = h.monitor.tick();
    ASSERT_TRUE(serveUntil([&] { return h.monitor.tick() > now; }, 10, 0.005));
    EXPECT_EQ(h.monitor.latest()->modelMemory, int64_t(4) << 30);
    EXPECT_EQ(h.monitor.history().back().modelMemory, int64_t(4) << 30);
}

TEST(RunningProcesses, NamesOfThisMachinesProcesses) {
    auto names = RunningProcesses::processNames();
    EXPECT_TRUE(names.contains("test_telemetry"));
    FixtureTree empty;
    EXPECT_TRUE(RunningProcesses::processNames(empty.root + "/missing").empty());
}

// What the dashboard's links look for: the programs running, without the kernel's threads, which
// have no program file and are passed over without reading their arguments or status.
TEST(RunningProcesses, ProgramNamesAreTheProgramsRunningWithoutKernelThreads) {
    // Read between two lists of every process: one that starts or ends meanwhile is in either.
    const auto before = RunningProcesses::processNames();
    const auto programs = RunningProcesses::programNames();
    const auto after = RunningProcesses::processNames();
    EXPECT_TRUE(programs.contains("test_telemetry"));
    for (const auto& name : programs)
        EXPECT_TRUE(before.contains(name) || after.contains(name)) << name;
    // The kernel's thread starter, where this machine's processes show it.
    if (before.contains("kthreadd")) {
        EXPECT_FALSE(programs.contains("kthreadd"));
    }

    FixtureTree tree;
    tree.write("proc/10/cmdline", std::string("/usr/sbin/mysqld\0--user=mysql\0", 30));
    std::filesystem::create_symlink("/usr/sbin/mysqld", tree.root + "/proc/10/exe");
    tree.write("proc/11/cmdline", "");
    tree.write("proc/11/stat", "11 (kworker/0:1) I 2 0 0 0 -1 69238880 0 0 0 0 0 0 0 0 20 0 1 0 5 0 0");
    EXPECT_EQ(RunningProcesses::programNames(tree.root + "/proc"), (std::set<std::string>{"mysqld"}));
    EXPECT_TRUE(RunningProcesses::programNames(tree.root + "/missing").empty());
}

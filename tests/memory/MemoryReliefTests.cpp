#include "memory/MemoryRelief.h"

#include <gtest/gtest.h>

#include "../assistant/FakeOllama.h"
#include "foundation/MainClock.h"

using namespace ostrilan;
using Kind = MemoryRelief::Run::Status::Kind;

namespace {

template <typename T> void awaitFuture(const QFuture<T>& future) {
    for (int i = 0; i < 2000 && !future.isFinished(); ++i)
        MainClock::sleep(0.01);
    ASSERT_TRUE(future.isFinished());
}

struct NoApps : platform::RunningApps {
    std::vector<App> list() const override { return {}; }
    bool quit(const App&) override { return false; }
    bool launch(const std::string&) override { return false; }
};

// Timers the test fires by hand.
struct ManualTimers {
    struct Pending : MainClock::Timer {
        double seconds;
        std::function<void()> action;
        bool valid = true;
        void invalidate() override { valid = false; }
        bool isValid() const override { return valid; }
    };
    std::vector<std::shared_ptr<Pending>> pending;
    MemoryRelief::After after() {
        return [this](double seconds, std::function<void()> action) {
            auto timer = std::make_shared<Pending>();
            timer->seconds = seconds;
            timer->action = std::move(action);
            pending.push_back(timer);
            return timer;
        };
    }
    // Fires every valid timer of `seconds`, once.
    void fire(double seconds) {
        auto due = pending;
        for (auto& timer : due)
            if (timer->valid && timer->seconds == seconds) {
                timer->valid = false;
                timer->action();
            }
    }
};

ReliefStep step(std::string id, ReliefStep::Action action, int64_t gain = 0) {
    ReliefStep s;
    s.id = id;
    s.title = id;
    s.subject = id;
    s.action = std::move(action);
    s.gain = gain;
    return s;
}

struct Fixture {
    NoApps apps;
    ManualTimers timers;
    MemoryMonitor memory;
    OllamaMonitor ollama;
    MemoryRelief relief;
    Fixture()
        : memory(monitorDeps()), ollama(serverDeps()),
          relief(memory, ollama,
                 MemoryRelief::Dependencies{.after = timers.after(), .now = {}, .notify = {}}) {}
    MemoryMonitor::Dependencies monitorDeps() {
        MemoryMonitor::Dependencies d;
        d.sample = [] { return MemoryMonitor::Sample{}; };
        d.runningApps = &apps;
        return d;
    }
    static OllamaMonitor::Dependencies serverDeps() {
        OllamaMonitor::Dependencies d;
        d.client = OllamaClient(fakeollama::closedPort());
        d.physicalMemory = int64_t(16) << 30;
        return d;
    }
    // Runs `perform` to its end, firing the 2 s pause.
    void perform(std::vector<ReliefStep> steps) {
        auto future = relief.perform(std::move(steps));
        for (int i = 0; i < 2000 && !future.isFinished(); ++i) {
            timers.fire(2.0);
            MainClock::sleep(0.01);
        }
        ASSERT_TRUE(future.isFinished());
    }
};

ProcessJob goneJob() {
    ProcessJob job;
    job.root = 999999;
    job.members = {{999999, 1}};
    return job;
}

TEST(MemoryRelief, RunsModelsThenJobsThenAppsAndAnUnloadWithoutAServerFails) {
    Fixture f;
    f.perform({step("A", ReliefStep::QuitApp{"/opt/A.app"}), step("M", ReliefStep::UnloadModel{"llama3"}),
               step("J", ReliefStep::StopJob{goneJob()}), step("B", ReliefStep::RelaunchApp{"/opt/B.app"})});
    ASSERT_TRUE(f.relief.run());
    std::vector<std::string> order;
    for (const auto& item : f.relief.run()->items)
        order.push_back(item.step.id);
    EXPECT_EQ(order, (std::vector<std::string>{"M", "J", "A", "B"}));
    const auto& items = f.relief.run()->items;
    // The server did not answer, so its emptied list proves nothing: the unload failed.
    EXPECT_EQ(items[0].status.kind, Kind::failed);
    EXPECT_EQ(items[1].status, (MemoryRelief::Run::Status{Kind::skipped, "Had already stopped."}));
    EXPECT_EQ(items[2].status, (MemoryRelief::Run::Status{Kind::skipped, "Wasn't running any more."}));
    EXPECT_FALSE(f.relief.run()->isRunning());
    EXPECT_TRUE(f.relief.events().empty()); // nothing done, nothing logged
    EXPECT_EQ(f.relief.run()->freed(), 0);
}

TEST(MemoryRelief, AReliefGoneDuringThePauseAfterARunIsLeftAlone) {
    Fixture f;
    auto relief = std::make_unique<MemoryRelief>(
        f.memory, f.ollama, MemoryRelief::Dependencies{.after = f.timers.after(), .now = {}, .notify = {}});
    auto done = relief->perform({step("J", ReliefStep::StopJob{goneJob()})});
    auto paused = [&] {
        return std::any_of(f.timers.pending.begin(), f.timers.pending.end(),
                           [](const auto& timer) { return timer->valid && timer->seconds == 2.0; });
    };
    for (int i = 0; i < 2000 && !paused(); ++i)
        MainClock::sleep(0.01);
    ASSERT_TRUE(paused());
    relief.reset();
    f.timers.fire(2.0); // must not reach the relief that is gone
    MainClock::sleep(0.05);
    EXPECT_FALSE(done.isFinished());
}

TEST(MemoryRelief, JoinsNames) {
    struct Case {
        std::vector<std::string> names;
        std::string text;
    } cases[] = {{{}, ""}, {{"a"}, "a"}, {{"a", "b"}, "a and b"}, {{"a", "b", "c"}, "a, b and c"}};
    for (const auto& c : cases)
        EXPECT_EQ(MemoryRelief::list(c.names), c.text);
    EXPECT_EQ(MemoryRelief::memoryText(0), "0 MB");
}

TEST(MemoryRelief, FinishedRunIsClearedAfterAMinuteUnlessAnItemNeedsForce) {
    Fixture f;
    f.perform({step("J", ReliefStep::StopJob{goneJob()})});
    ASSERT_TRUE(f.relief.run());
    f.timers.fire(60.0);
    EXPECT_FALSE(f.relief.run());

    f.relief.showSampleRun(
        {step("J1", ReliefStep::StopJob{goneJob()}), step("J2", ReliefStep::StopJob{goneJob()})}, {});
    EXPECT_EQ(f.relief.run()->items[1].status.kind, Kind::needsForce);
    EXPECT_TRUE(f.relief.run()->needsAttention());
}

} // namespace

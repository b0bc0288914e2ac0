/*
 * Drives the memory monitor with prepared readings and checks what it derives from them: swap
 * rates, history, idle times, handing freed memory back and marking running apps. A reading is
 * taken away from the test's thread, so tests wait for the future of refresh() before they look at
 * results, and two of them hold a reading back to test overlap and teardown. Dates come from the
 * readings and not from real time, so seconds pass by writing the next reading.
 */
#include "memory/MemoryMonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "../foundation/TestApplication.h"
#include "MemoryTestHelpers.h"
#include "concurrency/BlockingWork.h"
#include "concurrency/MainClock.h"
#include "memory/HeapHandBack.h"
#include "memory/JobFilter.h"

using namespace ostrilan;
using namespace std::chrono_literals;

namespace {

// Registered while globals are set up, before the tests run. GoogleTest takes ownership of the
// pointer, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new testapp::ApplicationEnvironment);

using memorytest::NoApps;

using testapp::await;

// Readings handed out in order: each call takes the next one.
struct FakeSampler {
    // The monitor calls take() from a worker, so the position in the list needs a lock.
    std::mutex lock;
    std::vector<MemoryMonitor::Sample> samples;
    size_t next = 0;
    MemoryMonitor::Sample take() {
        std::lock_guard guard(lock);
        // Once the list is used up, the last reading is repeated. An empty list makes at() throw.
        return samples.at(std::min(next++, samples.size() - 1));
    }
};

const auto monitorT0 = std::chrono::system_clock::time_point(1'700'000'000s);

// Makes a reading dated the given number of seconds after monitorT0. The counters are running
// totals in pages, so a rate is the difference in pages times 4096, divided by the seconds
// between.
MemorySnapshot swapReading(double at, uint64_t ins, uint64_t outs) {
    MemorySnapshot s;
    s.date = monitorT0 + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             std::chrono::duration<double>(at));
    s.swapIns = ins;
    s.swapOuts = outs;
    s.pageSize = 4096;
    return s;
}

struct Fixture {
    std::shared_ptr<FakeSampler> fake = std::make_shared<FakeSampler>();
    // The monitor gets a plain pointer to this member. It is declared before the monitor so that
    // it is destroyed after it.
    NoApps apps;
    std::unique_ptr<MemoryMonitor> monitor;
    Fixture() {
        MemoryMonitor::Dependencies d;
        d.sample = [fake = fake] { return fake->take(); };
        d.runningApps = &apps;
        d.now = [] { return monitorT0; };
        monitor = std::make_unique<MemoryMonitor>(std::move(d));
    }
    // Waits for the reading to end, which keeps successive readings in order.
    void sample() { await(monitor->refresh()); }
};

TEST(MemoryMonitor, RatesStartAtZeroThenUseTheReadingFifteenSecondsBack) {
    Fixture f;
    // Nine readings two seconds apart, with 100 pages more in and 10 more out each time.
    for (int i = 0; i <= 8; ++i)
        f.fake->samples.push_back({swapReading(2.0 * i, 100u * i, 10u * i), {}});
    f.sample();
    EXPECT_TRUE(f.monitor->hasSample());
    EXPECT_EQ(f.monitor->history().size(), 1u);
    EXPECT_EQ(f.monitor->swapInRate(), 0);
    f.sample(); // 2 s later: over those 2 s
    EXPECT_DOUBLE_EQ(f.monitor->swapInRate(), 100.0 * 4096 / 2);
    EXPECT_DOUBLE_EQ(f.monitor->swapOutRate(), 10.0 * 4096 / 2);
    for (int i = 2; i <= 8; ++i)
        f.sample(); // at 16 s the base is the reading at 0 s (the newest at least 15 s older)
    // 800 pages over 16 s. The reading at 2 s is only 14 s older, so it can't be the base yet.
    EXPECT_DOUBLE_EQ(f.monitor->swapInRate(), 800.0 * 4096 / 16);
}

TEST(MemoryMonitor, CountersThatWentBackLeaveTheRatesAsTheyWere) {
    Fixture f;
    // The third reading stands for a failed one, where both counters fall to zero. Taken at face
    // value it would give a negative difference.
    f.fake->samples = {{swapReading(0, 1000, 1000), {}},
                       {swapReading(2, 1200, 1100), {}},
                       {swapReading(4, 0, 0), {}},
                       {swapReading(6, 1300, 1150), {}}};
    f.sample();
    f.sample();
    const double in = f.monitor->swapInRate();
    f.sample(); // a failed reading: counters 0
    EXPECT_EQ(f.monitor->swapInRate(), in);
    f.sample();
    // The base is the reading at 0 s: 1300 - 1000 = 300 pages over 6 s. The zeros of the failed
    // reading must not serve as a base.
    EXPECT_DOUBLE_EQ(f.monitor->swapInRate(), 300.0 * 4096 / 6);
}

TEST(MemoryMonitor, HistoryKeepsTheNewest200) {
    Fixture f;
    for (int i = 0; i < 201; ++i)
        f.fake->samples.push_back({swapReading(2.0 * i, 0, 0), {}});
    for (int i = 0; i < 201; ++i)
        f.sample();
    ASSERT_EQ(f.monitor->history().size(), 200u);
    // Of the 201 readings the one at 0 s is gone, so the oldest left is the one at 2 s.
    EXPECT_EQ(f.monitor->history().front().date, swapReading(2, 0, 0).date);
}

// A reading that started first but ends last (the loop's, beside a stop's re-read) is older than
// what is on show and is dropped; both futures still finish.
TEST(MemoryMonitor, AReadingThatEndsAfterANewerOneIsDropped) {
    auto gate = std::make_shared<std::promise<void>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    NoApps apps;
    MemoryMonitor::Dependencies d;
    // The first call blocks until the gate opens and then returns the older date. Later calls
    // return the newer date at once.
    d.sample = [gate, opened = gate->get_future().share(), calls]() {
        if ((*calls)++ == 0) {
            opened.wait();
            return MemoryMonitor::Sample{swapReading(0, 1, 1), {}};
        }
        return MemoryMonitor::Sample{swapReading(2, 2, 2), {}};
    };
    d.runningApps = &apps;
    d.now = [] { return monitorT0; };
    MemoryMonitor monitor(std::move(d));
    QFuture<void> older = monitor.refresh();
    // Without this wait the second refresh could become the first caller and block on the gate,
    // and the test would wait forever.
    while (calls->load() == 0)
        std::this_thread::yield();
    await(monitor.refresh());
    ASSERT_EQ(monitor.history().size(), 1u);
    gate->set_value();
    await(older);
    // Runs whatever is still queued for this thread, so that an older reading added late would be
    // seen by the next check.
    QCoreApplication::processEvents();
    ASSERT_EQ(monitor.history().size(), 1u);
    EXPECT_EQ(monitor.snapshot().date, swapReading(2, 2, 2).date);
}

// A reading on a worker uses the running apps the monitor was given: the monitor waits for it as
// it goes, so that what it was given may go with it.
TEST(MemoryMonitor, GoesOnlyOnceItsReadingsEnded) {
    struct HeldApps : NoApps {
        std::promise<void> entered, released;
        std::shared_future<void> open = released.get_future().share();
        std::atomic<bool>* monitorGone = nullptr;
        mutable std::atomic<int> calls{0};
        mutable bool goneAtReturn = false;
        std::vector<App> list() const override {
            if (calls++ == 0) {
                // The method is const but setting a promise is not, hence the cast. The test waits
                // for this signal to know that the reading is inside the call.
                const_cast<HeldApps*>(this)->entered.set_value();
                open.wait();
                // Records whether the monitor was already gone when the reading woke up, while it
                // was still using the apps.
                goneAtReturn = monitorGone->load();
            }
            return {};
        }
    };
    // Outlives the reading whatever the monitor does, so that the old fault shows as a failure.
    static HeldApps apps;
    std::atomic<bool> gone{false};
    apps.monitorGone = &gone;
    MemoryMonitor::Dependencies d;
    d.sample = [] { return MemoryMonitor::Sample{swapReading(0, 1, 1), {}}; };
    d.runningApps = &apps;
    d.now = [] { return monitorT0; };
    auto monitor = std::make_unique<MemoryMonitor>(std::move(d));
    (void)monitor->refresh();
    apps.entered.get_future().wait();
    // Let the reading go on a while later: a monitor that doesn't wait has long gone by then.
    std::thread release([] {
        std::this_thread::sleep_for(200ms);
        apps.released.set_value();
    });
    // The order matters: the flag below may be set only after reset() has returned. If the monitor
    // waits for its reading, the reading sees the flag still unset.
    monitor.reset();
    gone = true;
    release.join();
    // goneAtReturn is a plain bool written by the worker, so it may be read only after the work
    // has ended.
    ASSERT_TRUE(BlockingWork::waitIdle(10s));
    EXPECT_FALSE(apps.goneAtReturn) << "the monitor went while its reading still ran";
}

// After thousands of processes end, the memory they took is handed back once; growing or a small
// drop hands nothing back.
TEST(MemoryMonitor, HandsFreedMemoryBackAfterThousandsOfProcessesEnd) {
    int trims = 0;
    HeapHandBack alone(nullptr, [&trims] { ++trims; });
    // Pairs of a process count and the hand-backs expected so far. The fall from 3040 to 2740 is
    // too small and the one to 40 counts. After that the peak starts again: from 900, a fall of
    // 499 to 401 does nothing, but one of 600 to 300 counts.
    const std::vector<std::pair<size_t, int>> steps{{40, 0}, {3040, 0}, {2740, 0}, {40, 1},
                                                    {40, 1}, {900, 1},  {401, 1},  {300, 2}};
    for (const auto& [processes, expected] : steps) {
        alone.note(processes);
        EXPECT_EQ(trims, expected) << processes << " processes";
    }
    EXPECT_EQ(alone.handBacks(), 2);

    Fixture f;
    auto entry = [](const std::string& id, int processes) {
        AppMemoryUsage e{id, id, {}, 100, 0, processes, {}};
        for (int i = 0; i < processes; ++i)
            e.pids.push_back(10'000 + i);
        return e;
    };
    f.fake->samples = {{swapReading(0, 0, 0), {entry("a", 40), entry("sleep", 3000)}},
                       {swapReading(2, 0, 0), {entry("a", 40)}}};
    // The monitor keeps its hand-back as a Qt child object, which is how the test reaches it.
    auto* handBack = f.monitor->findChild<HeapHandBack*>();
    ASSERT_NE(handBack, nullptr);
    f.sample();
    // The processes of all entries are added up: 40 + 3000.
    EXPECT_EQ(handBack->peak(), 3040u);
    f.sample();
    EXPECT_EQ(handBack->handBacks(), 1);
    EXPECT_EQ(handBack->peak(), 40u);
}

TEST(MemoryMonitor, IdleTimeTracksJobsAndTheModelServerOnly) {
    Fixture f;
    // At 2.9 the job still counts as idle, while the 3.0 of its busy copy does not.
    AppMemoryUsage job{"job:1", "vite", {}, 100, 2.9, 1, {1}, ProcessJob{}};
    AppMemoryUsage app{"/opt/Big.app", "Big", "/opt/Big.app", 100, 50, 1, {2}};
    auto busy = job;
    busy.cpu = 3.0;
    f.fake->samples = {{swapReading(0, 0, 0), {job, app}},
                       {swapReading(10, 0, 0), {job, app}},
                       {swapReading(20, 0, 0), {busy, app}}};
    std::vector<MemorySnapshot> seen;
    f.monitor->onSample = [&](const MemorySnapshot& s) { seen.push_back(s); };
    f.sample();
    f.sample();
    // Idle time runs from the first reading that found the job idle, at 0 s.
    EXPECT_DOUBLE_EQ(f.monitor->idleTime("job:1", swapReading(10, 0, 0).date), 10);
    // Apps are not tracked, so the answer is zero whatever their load.
    EXPECT_EQ(f.monitor->idleTime("/opt/Big.app", swapReading(10, 0, 0).date), 0);
    f.sample();
    EXPECT_EQ(f.monitor->idleTime("job:1", swapReading(20, 0, 0).date), 0);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(f.monitor->processGroups().at(2).name, "Big");
}

} // namespace

// A running app found among the programs becomes quittable by its path and shown by its name; the
// system's own programs, Ostrilan's own process, jobs and other users' apps do not.
TEST(MemoryMonitor, RunningAppsMarkTheirEntriesUnlessTheSystemOrAnotherUserOwnsThem) {
    // Makes an entry as the sampler would for a plain program: id and name are the same, and no
    // bundle path is set.
    auto program = [](std::string key, std::vector<int32_t> pids) {
        AppMemoryUsage e;
        e.id = key;
        e.name = key;
        e.pids = std::move(pids);
        e.processCount = int(e.pids.size());
        return e;
    };
    std::vector<AppMemoryUsage> apps = {program("firefox-esr", {10, 11}),
                                        program("gnome-shell", {20}),
                                        program("kgx", {30}),
                                        program("code", {40}),
                                        program("ostrilan", {int32_t(::getpid())}),
                                        program("vite", {50})};
    // Turns the last entry, vite, into a job, so it has to stay last in the list.
    apps.back().job = ProcessJob{};
    using App = platform::RunningApps::App;
    // Entries are matched to running apps by pid. For Firefox that is 11, the second pid of its
    // entry, so the first pid alone is not enough.
    const std::vector<App> running = {
        {11, std::nullopt, "Firefox ESR", "/usr/lib/firefox-esr/firefox-esr"},
        {20, std::nullopt, "GNOME Shell", "/usr/bin/gnome-shell"},
        {30, std::nullopt, "Console", "/usr/bin/kgx"},
        {40, "com.visualstudio.code", "Visual Studio Code", "/var/lib/flatpak/app/com.visualstudio.code"},
        {int32_t(::getpid()), std::nullopt, "Ostrilan", "/opt/ostrilan/bin/ostrilan"},
        {50, std::nullopt, "Vite", "/opt/vite"}};
    // Only pid 40 belongs to someone else, so that entry is the one turned down for its owner.
    auto owner = [](int32_t pid) -> std::optional<uint32_t> { return pid == 40 ? 1001u : 1000u; };
    MemoryMonitor::markRunningApps(apps, running, owner, {1000, 1000});
    EXPECT_EQ(apps[0].bundlePath, "/usr/lib/firefox-esr/firefox-esr");
    EXPECT_EQ(apps[0].name, "Firefox ESR");
    EXPECT_EQ(apps[1].bundlePath, std::nullopt) << "the desktop shell";
    EXPECT_EQ(apps[2].bundlePath, std::nullopt) << "a terminal";
    EXPECT_EQ(apps[3].bundlePath, std::nullopt) << "another user's app";
    EXPECT_EQ(apps[4].bundlePath, std::nullopt) << "Ostrilan itself";
    EXPECT_EQ(apps[5].bundlePath, std::nullopt) << "a developer job";

    // An owner that cannot be read is no owner this user can signal.
    std::vector<AppMemoryUsage> gone = {program("firefox-esr", {11})};
    // The same app was marked above, so the missing owner is the only thing that can keep it from
    // being marked here.
    MemoryMonitor::markRunningApps(gone, {running[0]}, [](int32_t) { return std::nullopt; }, {1000, 1000});
    EXPECT_EQ(gone[0].bundlePath, std::nullopt);
}

// The desktop's plumbing is never offered a Quit, wherever its program lies, nor taken for a job.
TEST(MemoryMonitor, TheDesktopsPlumbingIsNeverAQuittableApp) {
    using App = platform::RunningApps::App;
    struct Case {
        const char* program;
        const char* title; // the desktop entry's name it runs under
        const char* path;
    };
    for (const Case& c :
         {Case{"xdg-desktop-portal-gtk", "Portal", "/usr/lib/x86_64-linux-gnu/xdg-desktop-portal-gtk"},
          Case{"xdg-desktop-portal", "Portal", "/usr/bin/xdg-desktop-portal"},
          Case{"xdg-document-portal", "Documents", "/usr/bin/xdg-document-portal"},
          Case{"gvfsd-trash", "Trash", "/usr/lib/gvfs/gvfsd-trash"},
          Case{"at-spi-bus-launcher", "AT-SPI", "/usr/lib/at-spi2-core/at-spi-bus-launcher"},
          Case{"dconf-service", "dconf", "/usr/lib/dconf/dconf-service"},
          Case{"gnome-keyring-daemon", "Keyring", "/usr/bin/gnome-keyring-daemon"},
          Case{"dunst", "Dunst", "/usr/bin/dunst"}, Case{"snixembed", "Tray", "/usr/bin/snixembed"}}) {
        SCOPED_TRACE(c.program);
        AppMemoryUsage entry;
        entry.id = c.program;
        entry.name = c.program;
        entry.pids = {70};
        entry.processCount = 1;
        std::vector<AppMemoryUsage> apps{entry};
        // Pid and owner both match the viewer's, so a refusal can only come from the program
        // itself.
        MemoryMonitor::markRunningApps(apps, {App{70, std::nullopt, c.title, c.path}},
                                       [](int32_t) { return std::optional<uint32_t>(1000u); }, {1000, 1000});
        EXPECT_EQ(apps[0].bundlePath, std::nullopt);
        // Job detection goes by the path and has to turn these programs away as well.
        EXPECT_FALSE(JobFilter::isCandidate(c.path));
    }
}

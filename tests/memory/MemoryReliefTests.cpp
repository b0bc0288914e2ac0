/*
 * Checks how memory relief runs its steps, how its autopilot reacts to a series of memory samples,
 * and how the owning services join the two. Simple cases use a fixture with a closed model server
 * port; the rest use a harness with a fake model server, real child processes and a clock the test
 * sets. The harness queues a sample, moves the clock, refreshes the monitor and hands the snapshot
 * to the relief, in that order. Delays inside the relief become hand-fired timers, so a run ends
 * only if the test keeps firing its pause while serving the main thread.
 */
#include "memory/MemoryRelief.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <QTcpServer>

#include "../assistant/FakeOllama.h"
#include "../assistant/TestRoot.h"
#include "../foundation/TestApplication.h"
#include "../tools/ModelStoreTestSupport.h"
#include "MemoryTestHelpers.h"
#include "SessionBus.h"
#include "concurrency/MainClock.h"
#include "foundation/Json.h"
#include "memory/MemoryServices.h"
#include "platform/DesktopNotifications.h"
#include "platform/ProcFs.h"

// POSIX leaves it to the program to declare this variable; ReliefChild passes it to posix_spawn so
// that the child gets the test's own environment.
extern char** environ;

using namespace ostrilan;
using Kind = MemoryRelief::Run::Status::Kind;

namespace {

using testapp::await;
using testapp::serveUntil;

using memorytest::NoApps;

// Timers the test fires by hand.
struct ManualTimers {
    // Invalidating only clears the flag. The entry and its action stay in `pending`, so firing has
    // to check the flag first.
    struct Pending : MainClock::Timer {
        double seconds;
        std::function<void()> action;
        bool valid = true;
        void invalidate() override { valid = false; }
        bool isValid() const override { return valid; }
    };
    std::vector<std::shared_ptr<Pending>> pending;
    // The returned function keeps a pointer to this object, so the timers must outlive the relief
    // that was given it.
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
        // Works on a copy because an action may ask for another timer, and growing `pending`
        // during the loop would break the iteration. A timer added that way waits for the next
        // call, even if it has the same length.
        auto due = pending;
        for (auto& timer : due)
            if (timer->valid && timer->seconds == seconds) {
                // Cleared before the action runs, so an action that leads back into `fire` can't
                // run the same timer twice.
                timer->valid = false;
                timer->action();
            }
    }
};

// Id, title and subject are all the same text, so a test can find the id it chose in event and
// notice texts, as in "Unloaded m30.".
ReliefStep step(std::string id, ReliefStep::Action action, int64_t gain = 0) {
    ReliefStep s;
    s.id = id;
    s.title = id;
    s.subject = id;
    s.action = std::move(action);
    s.gain = gain;
    return s;
}

// Member order matters: the relief is built from the monitors, the app list and the timers, so it
// is declared last and destroyed first.
struct ReliefFixture {
    NoApps apps;
    ManualTimers timers;
    MemoryMonitor memory;
    OllamaMonitor ollama;
    MemoryRelief relief;
    ReliefFixture()
        : memory(monitorDeps()), ollama(serverDeps()),
          relief(memory, ollama,
                 MemoryRelief::Dependencies{.after = timers.after(), .now = {}, .notify = {}}) {}
    MemoryMonitor::Dependencies monitorDeps() {
        MemoryMonitor::Dependencies d;
        d.sample = [] { return MemoryMonitor::Sample{}; };
        d.runningApps = &apps;
        return d;
    }
    // Static so that a test building its own OllamaMonitor can use the same settings. The client
    // points at a closed port, so no refresh or unload gets an answer.
    static OllamaMonitor::Dependencies serverDeps() {
        OllamaMonitor::Dependencies d;
        d.client = OllamaClient(fakeollama::closedPort());
        d.physicalMemory = int64_t(16) << 30;
        return d;
    }
    // Runs `perform` to its end, firing the 2 s pause.
    void perform(std::vector<ReliefStep> steps) {
        // The pause timer appears at some point after the run starts, so the loop fires again on
        // each pass instead of once. It gives up after 2000 passes of 10 ms, about 20 s, and a
        // fatal failure there leaves this helper but not the calling test.
        auto future = relief.perform(std::move(steps));
        for (int i = 0; i < 2000 && !future.isFinished(); ++i) {
            timers.fire(2.0);
            MainClock::sleep(0.01);
        }
        ASSERT_TRUE(future.isFinished());
    }
};

// A member is a process id paired with its start time, as in ReliefChild::job. This pair is meant
// to match no live process, so stopping the job ends as "Had already stopped.".
ProcessJob goneJob() {
    ProcessJob job;
    job.root = 999999;
    job.members = {{999999, 1}};
    return job;
}

TEST(MemoryRelief, RunsModelsThenJobsThenAppsAndAnUnloadWithoutAServerFails) {
    ReliefFixture f;
    // The steps go in as A, M, J, B and are expected back as M, J, A, B. They are grouped by kind,
    // and the two app steps keep the order they were given in.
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
    ReliefFixture f;
    // Held by pointer so that the test can destroy it in the middle of a run, while the monitors
    // and timers it used live on.
    auto relief = std::make_unique<MemoryRelief>(
        f.memory, f.ollama, MemoryRelief::Dependencies{.after = f.timers.after(), .now = {}, .notify = {}});
    auto done = relief->perform({step("J", ReliefStep::StopJob{goneJob()})});
    auto paused = [&] {
        return std::any_of(f.timers.pending.begin(), f.timers.pending.end(),
                           [](const auto& timer) { return timer->valid && timer->seconds == 2.0; });
    };
    // Waiting for a valid 2 s timer puts the run exactly in its pause, so the reset below happens
    // while a callback is still outstanding.
    ASSERT_TRUE(serveUntil(paused, 20));
    relief.reset();
    f.timers.fire(2.0); // must not reach the relief that is gone
    MainClock::sleep(0.05);
    // Callers can't count on the future to finish once its relief is gone: here it is still open
    // 50 ms later.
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
    ReliefFixture f;
    f.perform({step("J", ReliefStep::StopJob{goneJob()})});
    ASSERT_TRUE(f.relief.run());
    // The minute is a timer of 60 s from the injected `after`, so firing it by hand clears the run
    // without waiting.
    f.timers.fire(60.0);
    EXPECT_FALSE(f.relief.run());

    // The run cleared above is replaced by a sample run, whose second item is expected to stand at
    // needsForce although no process was involved.
    f.relief.showSampleRun(
        {step("J1", ReliefStep::StopJob{goneJob()}), step("J2", ReliefStep::StopJob{goneJob()})}, {});
    EXPECT_EQ(f.relief.run()->items[1].status.kind, Kind::needsForce);
    EXPECT_TRUE(f.relief.run()->needsAttention());
}

} // namespace

// Before the first sample nothing can be quit: the plan does not list the running apps (a read of
// every process, on the main thread).
TEST(MemoryRelief, PlanBeforeTheFirstSampleListsNoRunningApps) {
    // Counts calls to `list`. The counter is mutable because the overridden method is const.
    struct CountedApps : NoApps {
        mutable int lists = 0;
        std::vector<App> list() const override {
            ++lists;
            return {};
        }
    } apps;
    ManualTimers timers;
    MemoryMonitor::Dependencies d;
    d.sample = [] { return MemoryMonitor::Sample{}; };
    d.runningApps = &apps;
    // No refresh is made in this test, so the monitor still has no sample when the plan is asked
    // for.
    MemoryMonitor memory(d);
    OllamaMonitor ollama(ReliefFixture::serverDeps());
    MemoryRelief relief(memory, ollama,
                        MemoryRelief::Dependencies{.after = timers.after(), .now = {}, .notify = {}});
    EXPECT_TRUE(relief.plan().steps.empty());
    EXPECT_EQ(apps.lists, 0);
}

// The relief engine and its autopilot over the memory models as their owner makes them, with a
// fake model server, a fake sampler and an injected clock.
namespace {

using Date = std::chrono::system_clock::time_point;
using memorytest::GiB;
// A fixed start lets tests compare times for exact equality, such as highSince with dateAt(0). It
// falls in January 2027, which puts the year 2000 expiry below in the past and the 2100 one in the
// future.
const Date t0 = Date(std::chrono::seconds(1'800'000'000));

// Takes negative seconds as well, for samples before the start. The cast is needed because a
// duration counted in doubles doesn't convert by itself to the clock's whole ticks.
Date dateAt(double seconds) {
    return t0 + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

// A model server whose loaded models the test sets; an unload takes a model out of memory unless
// the server refuses it.
class ModelServer {
  public:
    // Replaces the whole list; models loaded earlier are not kept.
    void load(std::vector<std::pair<std::string, int64_t>> models) {
        std::lock_guard guard(lock_);
        loaded_ = std::move(models);
    }
    void refuse(std::string name) {
        std::lock_guard guard(lock_);
        refused_.insert(std::move(name));
    }
    // The "expires_at" the server reports for a model.
    void expire(std::string name, std::string dateAt) {
        // `dateAt` here is the text to report, sent as it stands, and not the function above. That
        // lets a test give dates the clock can't hold.
        std::lock_guard guard(lock_);
        expiries_[std::move(name)] = std::move(dateAt);
    }
    void delay(int milliseconds) {
        // Slows only the answers to /api/generate; version and list requests are still answered at
        // once.
        std::lock_guard guard(lock_);
        delay_ = milliseconds;
    }
    // Counts the requests made, so a refused unload counts too. The autopilot test relies on this
    // to see its second try.
    size_t unloads() const { return server_.count("/api/generate"); }
    QUrl url() const { return server_.url(); }

  private:
    fakeollama::Response answer(const fakeollama::Request& request) {
        // One lock covers the whole answer, so a test can change the models or refusals while
        // requests come in, and each answer sees one consistent state.
        std::lock_guard guard(lock_);
        if (request.path == "/api/version") return fakeollama::json(R"({"version":"0.6.0"})");
        // Both paths give the same list, so a model is installed exactly while it is loaded, and
        // an unloaded one disappears from both.
        if (request.path == "/api/tags" || request.path == "/api/ps") {
            Json models = Json::array();
            for (const auto& [name, size] : loaded_) {
                Json model = {{"name", name}, {"size", size}};
                if (auto expiry = expiries_.find(name); expiry != expiries_.end())
                    model["expires_at"] = expiry->second;
                models.push_back(std::move(model));
            }
            return fakeollama::json(Json{{"models", models}}.dump());
        }
        if (request.path == "/api/generate") {
            std::string name = Json::parse(request.body).value("model", "");
            fakeollama::Response response = fakeollama::json(R"({"done":true})");
            // A refused model gets a 500 and stays loaded. Any other name gets a success, even one
            // that was never loaded, which lets the log test unload 31 made-up models.
            if (refused_.contains(name))
                response = fakeollama::json(R"({"error":"busy"})", 500);
            else
                std::erase_if(loaded_, [&](const auto& model) { return model.first == name; });
            response.delayMilliseconds = delay_;
            return response;
        }
        return fakeollama::json("{}", 404);
    }

    mutable std::mutex lock_;
    std::vector<std::pair<std::string, int64_t>> loaded_;
    std::set<std::string> refused_;
    std::map<std::string, std::string> expiries_;
    int delay_ = 0;
    // Declared last so that the state its handler reads exists before the server starts and is
    // still there while the server shuts down.
    fakeollama::Server server_{[this](const fakeollama::Request& request) { return answer(request); }};
};

// Readings the test hands to the monitor; the last one is given again when none is queued.
struct Samples {
    std::mutex lock;
    std::vector<MemoryMonitor::Sample> queued;
    MemoryMonitor::Sample last;
    // Hands out queued readings oldest first. With nothing ever queued it returns a default
    // sample.
    MemoryMonitor::Sample take() {
        std::lock_guard guard(lock);
        if (!queued.empty()) {
            last = queued.front();
            queued.erase(queued.begin());
        }
        return last;
    }
};

// A child process the test stops; it is killed and reaped when the test ends.
class ReliefChild {
  public:
    explicit ReliefChild(bool ignoresTerm) {
        const char* plain[] = {"/bin/sleep", "60", nullptr};
        // An ignored signal stays ignored across exec, so the sleep that replaces the shell
        // ignores SIGTERM too, under the same process id.
        const char* stubborn[] = {"/bin/sh", "-c", "trap '' TERM; exec /bin/sleep 60", nullptr};
        const char** argv = ignoresTerm ? stubborn : plain;
        ::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
        // Once it runs sleep, the ignored signal is in place.
        for (int i = 0; i < 500; ++i) {
            // Right after the spawn the process may still be the shell, or not have started its
            // program at all. The wait ends once the executable is sleep, or after 500 tries of 2
            // ms, about 1 s.
            auto exe = ProcFs().executable(pid_);
            if (exe && exe->ends_with("/sleep")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // SIGKILL because a stubborn child ignores SIGTERM. A child that already died keeps its
    // process id until it is waited for, so the wait is needed in both cases.
    ~ReliefChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ProcessJob job() const {
        ProcessJob job;
        job.root = pid_;
        // The start time is read from the live process, so call this while the child still exists.
        // If the read fails, a default start time is used.
        job.members = {{pid_, ProcFs().stat(pid_).value_or(ProcFs::Stat{}).started}};
        return job;
    }

  private:
    pid_t pid_ = 0;
};

// The services hold callbacks into this object: the clock, the timers, the app list and the
// notices. The destructor therefore drops them before the other members go.
struct ReliefHarness {
    modelservertest::TestRoot root;
    // Comes after `root`, whose path it uses. Settings are then looked up in the test's own
    // directory instead of the user's.
    modelstoretest::ScopedVariable config{"XDG_CONFIG_HOME", root / "config"};
    ModelServer models;
    NoApps apps;
    ManualTimers timers;
    std::shared_ptr<Samples> samples = std::make_shared<Samples>();
    // Matches the earliest time that tests feed, so the clock doesn't run backwards when the first
    // sample arrives.
    Date clock = dateAt(-200);
    std::vector<std::pair<std::string, std::string>> notices;
    std::unique_ptr<MemoryServices> services;
    double swapIn = 0, swapOut = 0; // bytes a second since the last sample
    // Running totals in bytes since the harness was made. Samples carry totals, not rates, so the
    // monitor has to work the rate out from two of them.
    double swappedIn = 0, swappedOut = 0;
    std::optional<double> lastFed;

    // `onTheBus`: notifications go to the session's notification service instead of `notices`.
    explicit ReliefHarness(bool onTheBus = false) {
        MemoryServices::Dependencies d;
        // The sampler shares ownership of the queue, so it doesn't depend on the harness being
        // alive while a reading is taken.
        d.memory.sample = [samples = samples] { return samples->take(); };
        d.memory.runningApps = &apps;
        d.memory.now = [this] { return clock; };
        // Stops poll every 10 ms: a program that ignores the request has had its chance in a quarter second.
        d.memory.stopper = std::make_shared<ProcessStopper>(
            ProcFs(), [](double) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); },
            ProcessStopper::appsOf(apps));
        d.ollama.client = OllamaClient(models.url());
        d.ollama.setup.configHome = root / "config";
        d.ollama.setup.systemctl = root / "bin/no-systemctl";
        d.ollama.physicalMemory = 16 * GiB;
        d.ollama.now = [this] { return clock; };
        // Notices from the model monitor are dropped, so `notices` holds just what the relief
        // sends.
        d.ollama.notify = [](const std::string&, const std::string&) {};
        d.relief.after = timers.after();
        d.relief.now = [this] { return clock; };
        d.relief.notify = [this, onTheBus](const std::string& title, const std::string& body) {
            if (onTheBus)
                platform::DesktopNotifications::post(title, body);
            else
                notices.emplace_back(title, body);
        };
        services = std::make_unique<MemoryServices>(std::move(d));
    }
    ~ReliefHarness() { services.reset(); }
    MemoryRelief& relief() { return services->relief(); }
    OllamaMonitor& ollama() { return services->ollama(); }

    void loadModels(std::vector<std::pair<std::string, int64_t>> loaded) {
        models.load(std::move(loaded));
        awaitListed();
    }
    // Until the monitor lists the server's loaded models: a refresh whose request a loaded machine
    // doesn't answer in its 1.5 s reads the server as gone, with nothing loaded.
    void awaitListed() {
        // A refresh that finds no models is tried again, up to 20 times. The server must therefore
        // have at least one model loaded, or this ends in a failure.
        for (int attempt = 0; attempt < 20; ++attempt) {
            await(ollama().refresh(), 20);
            if (!ollama().loaded().empty()) return;
        }
        ADD_FAILURE() << "the model server's loaded models were never listed";
    }
    // One sample at `seconds`, handed to the autopilot as the owner's per-sample callback does.
    // The model server's process is in every sample, idle since the first.
    void feed(double seconds, MemoryPressure pressure) {
        MemoryMonitor::Sample sample;
        sample.snapshot.date = dateAt(seconds);
        sample.snapshot.physical = 16 * GiB;
        sample.snapshot.pressure = pressure;
        sample.snapshot.pageSize = 1000;
        // Turns the rate into totals. At 25,000,000 bytes a second, going from -2 to 0 adds
        // 50,000,000 bytes, which is 50,000 pages of 1000 bytes. The first sample adds nothing, as
        // there is no earlier time to measure from.
        if (lastFed) {
            swappedIn += swapIn * (seconds - *lastFed);
            swappedOut += swapOut * (seconds - *lastFed);
        }
        lastFed = seconds;
        sample.snapshot.swapIns = uint64_t(swappedIn / 1000);
        sample.snapshot.swapOuts = uint64_t(swappedOut / 1000);
        sample.apps = {AppMemoryUsage{"ollama", "Ollama", {}, GiB, 0, 1, {4242}, {}}};
        {
            std::lock_guard guard(samples->lock);
            samples->queued.push_back(sample);
        }
        // The clock moves before the refresh, so the monitor and the relief both see the sample's
        // own time as now. The snapshot is handed over by hand because the harness never starts
        // the services.
        clock = dateAt(seconds);
        await(services->memory().refresh(), 20);
        relief().handle(services->memory().snapshot());
    }
    std::vector<std::string> eventTexts() {
        std::vector<std::string> texts;
        for (const auto& event : relief().events())
            texts.push_back(event.text);
        return texts;
    }
    // Runs `perform` to its end, firing the 2 s pause.
    void perform(std::vector<ReliefStep> steps) { finish(relief().perform(std::move(steps))); }
    // Serves the main thread until a run ends, firing its 2 s pause.
    void finish(const QFuture<void>& run) {
        // The timers are fired inside the condition, so each check gives a pause that has just
        // begun its chance to end.
        ASSERT_TRUE(serveUntil([&] {
            timers.fire(2.0);
            return run.isFinished();
        }));
    }
    // A finished run of one step "J" that stops `child`, which ignores the request: it needs force.
    void performStubbornStop(const ReliefChild& child) {
        feed(0, MemoryPressure::normal);
        perform({step("J", ReliefStep::StopJob{child.job()})});
        ASSERT_TRUE(relief().run());
        // The child survives the stop request, so the item ends at needsForce and the run is there
        // for a test to force or dismiss.
        EXPECT_EQ(relief().run()->items[0].status.kind, Kind::needsForce);
    }
};

std::string unloadedBody(const std::string& amount) {
    return "Memory was high and it sat idle, so Ostrilan gave its " + amount +
           " back to your apps. It loads again the next time something uses it.";
}

} // namespace

TEST(MemoryRelief, AModelExpiringPastWhatTheClockHoldsIsKeptLoaded) {
    ReliefHarness h;
    // A system clock that counts nanoseconds in 64 bits covers roughly 1677 to 2262. This date
    // lies beyond the end, and the January 1677 one lies just before the beginning; both are
    // expected to read as pinned.
    h.models.expire("kept", "2318-03-02T10:15:00.123456789+01:00");
    h.models.expire("odd", "1677-01-01T00:00:00Z");
    h.models.expire("done", "2000-01-01T00:00:00Z");
    h.models.expire("soon", "2100-01-01T00:00:00Z");
    h.loadModels({{"kept", GiB}, {"odd", GiB}, {"done", GiB}, {"soon", GiB}});
    h.feed(0, MemoryPressure::normal);
    auto in = h.relief().input(h.clock);
    ASSERT_EQ(in.models.size(), 4u);
    // Columns are name, in use, pinned. An expiry in the past reads as in use and not pinned.
    // "soon" fits the clock's range and is pinned all the same, so pinning isn't limited to dates
    // that overflow.
    const std::tuple<const char*, bool, bool> expected[] = {
        {"kept", false, true}, {"odd", false, true}, {"done", true, false}, {"soon", false, true}};
    for (size_t i = 0; i < 4; ++i) {
        auto [name, inUse, pinned] = expected[i];
        EXPECT_EQ(in.models[i].name, name);
        EXPECT_EQ(in.models[i].inUse, inUse) << name;
        EXPECT_EQ(in.models[i].pinned, pinned) << name;
    }
}

TEST(ReliefAutopilot, AtWarningItUnloadsAt30SecondsNotAt28NorAgainWithinAMinute) {
    ReliefHarness h;
    h.loadModels({{"llama3", 4 * GiB}});
    h.models.refuse("llama3"); // so the model stays loaded and the next tries can be seen
    h.relief().setAutoUnloadIdleModels(true);
    h.feed(-200, MemoryPressure::normal);
    // The first warning at 0 starts the stretch, so 28 is still 2 s short of the 30 s needed.
    for (int t = 0; t <= 28; t += 2) {
        h.feed(t, MemoryPressure::warning);
        EXPECT_TRUE(h.ollama().busy().empty()) << t;
    }
    EXPECT_EQ(h.relief().highSince(), dateAt(0));
    h.feed(30, MemoryPressure::warning);
    // Checked straight after the feed: the unload is marked busy within the call that handles the
    // sample, before the server has answered.
    EXPECT_TRUE(h.ollama().busy().contains("llama3"));
    ASSERT_TRUE(serveUntil([&] { return !h.relief().events().empty(); }));
    // The unload failed: that is said, and nothing claims memory was given back.
    EXPECT_EQ(h.eventTexts(),
              std::vector<std::string>{"Memory was high, but Autopilot couldn't unload llama3."});
    EXPECT_TRUE(h.notices.empty());

    h.feed(32, MemoryPressure::warning);
    // This is 58 s after the try at 30, still inside the minute, so the request count below stays
    // at 1.
    h.feed(88, MemoryPressure::warning);
    EXPECT_TRUE(h.ollama().busy().empty());
    EXPECT_EQ(h.models.unloads(), 1u);
    h.awaitListed(); // the failed unload's own refresh may have read no server
    h.feed(90, MemoryPressure::warning); // a minute after the last try
    EXPECT_TRUE(h.ollama().busy().contains("llama3"));
    ASSERT_TRUE(serveUntil([&] { return h.relief().events().size() == 2; }));
    EXPECT_EQ(h.models.unloads(), 2u);

    // A normal sample ends the stretch; the next one starts it again.
    h.feed(92, MemoryPressure::normal);
    EXPECT_EQ(h.relief().highSince(), std::nullopt);
    h.feed(94, MemoryPressure::critical);
    EXPECT_EQ(h.relief().highSince(), dateAt(94));
}

TEST(ReliefAutopilot, ReportsOnlyWhatWasUnloadedAndSaysWhatFailed) {
    struct Case {
        std::set<std::string> refused;
        std::vector<std::string> events; // newest first
        std::vector<std::pair<std::string, std::string>> notices;
    } cases[] = {
        {{},
         {"Memory was high, so Autopilot unloaded a and b, which sat idle (6 GB)."},
         {{"Unloaded a and b", unloadedBody("6 GB")}}},
        {{"b"},
         {"Memory was high, but Autopilot couldn't unload b.",
          "Memory was high, so Autopilot unloaded a, which sat idle (4 GB)."},
         {{"Unloaded a", unloadedBody("4 GB")}}},
        {{"a", "b"}, {"Memory was high, but Autopilot couldn't unload a and b."}, {}},
    };
    for (const auto& c : cases) {
        ReliefHarness h;
        // The amounts in the texts come from these sizes: 4 and 2 GB make 6 GB when both go, and
        // only a's 4 GB counts when b is refused.
        h.loadModels({{"a", 4 * GiB}, {"b", 2 * GiB}});
        for (const auto& name : c.refused)
            h.models.refuse(name);
        h.relief().setAutoUnloadIdleModels(true);
        h.feed(-200, MemoryPressure::normal);
        h.feed(0, MemoryPressure::warning);
        h.feed(30, MemoryPressure::warning);
        ASSERT_TRUE(serveUntil([&] { return h.relief().events().size() == c.events.size(); }));
        // Leaves time for an event or notice too many to show up, which the wait for the right
        // number would miss.
        MainClock::sleep(0.05);
        EXPECT_EQ(h.eventTexts(), c.events);
        EXPECT_EQ(h.notices, c.notices);
    }
}

TEST(ReliefAutopilot, SlowNoticeAfter20SecondsAtMostEveryHalfHour) {
    struct Case {
        bool model;
        std::string body;
    } cases[] = {
        {true,
         "The system is moving 25.0 MB/s between memory and disk. Unload llama3 would give back about 4 GB. "
         "Open Ostrilan \u25b8 Memory to free some."},
        {false,
         "The system is moving 25.0 MB/s between memory and disk. Open Ostrilan \u25b8 Memory to free some."},
    };
    for (const auto& c : cases) {
        ReliefHarness h;
        if (c.model) h.loadModels({{"llama3", 4 * GiB}});
        h.relief().setNotifyWhenSlow(true);
        h.swapIn = 25'000'000; // the larger of the two is the rate shown
        h.swapOut = 3'000'000;
        // The stretch starts at 0, the first reading with a rate: 50,000 pages of 1000 bytes in 2
        // s is 25 MB/s. At 18 it is too short, and at 20 the notice goes out.
        h.feed(-2, MemoryPressure::normal); // the first reading has no rate yet
        h.feed(0, MemoryPressure::normal);
        EXPECT_EQ(h.relief().slowSince(), dateAt(0));
        h.feed(18, MemoryPressure::normal);
        EXPECT_TRUE(h.notices.empty());
        h.feed(20, MemoryPressure::normal);
        ASSERT_EQ(h.notices.size(), 1u);
        EXPECT_EQ(h.notices[0].first, "Memory is slowing your computer down");
        EXPECT_EQ(h.notices[0].second, c.body);
        EXPECT_EQ(h.eventTexts(), std::vector<std::string>{
                                      "Memory was slowing the computer down (25.0 MB/s to and from disk)."});
        // The half hour counts from the notice at 20, so 1819 is one second early and 1820 is due,
        // although the slowing never stopped in between.
        for (double t : {22.0, 600.0, 1819.0})
            h.feed(t, MemoryPressure::normal);
        EXPECT_EQ(h.notices.size(), 1u);
        h.feed(1820, MemoryPressure::normal);
        EXPECT_EQ(h.notices.size(), 2u);
        EXPECT_TRUE(h.ollama().busy().empty()); // unloading is a switch of its own
    }
}

TEST(ReliefAutopilot, TheSlowNoticeReachesTheSessionsNotificationService) {
    sessionbus::SessionBus bus;
    ASSERT_TRUE(bus.running());
    // Made after the bus and before the harness, so the service is there before anything is posted
    // and outlives whatever posts to it.
    sessionbus::StandInNotifications service(bus);
    ASSERT_TRUE(service.registered());
    ReliefHarness h(true);
    h.relief().setNotifyWhenSlow(true);
    h.swapOut = 120'000'000;
    h.feed(0, MemoryPressure::normal);
    h.feed(2, MemoryPressure::normal);
    // The first rate comes with the reading at 2, so 22 is the 20 s mark. 120 MB/s is written
    // without the decimal that 25.0 MB/s has.
    h.feed(22, MemoryPressure::normal);
    ASSERT_TRUE(serveUntil([&] { return !service.notices().empty(); }));
    // Gives a second notice time to arrive, so that the count of one means something.
    MainClock::sleep(0.1);
    auto notices = service.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Memory is slowing your computer down");
    EXPECT_EQ(
        notices[0].body,
        "The system is moving 120 MB/s between memory and disk. Open Ostrilan \u25b8 Memory to free some.");
}

TEST(ReliefAutopilot, WithBothSwitchesOffOnlyTheStretchesAreTracked) {
    ReliefHarness h;
    h.loadModels({{"llama3", 4 * GiB}});
    h.swapIn = 30'000'000;
    // This reading gives the one at 0 something to compare with: 30 MB/s over 200 s. Both
    // stretches then start at 0, one from pressure and one from swapping.
    h.feed(-200, MemoryPressure::normal);
    for (int t = 0; t <= 60; t += 10)
        h.feed(t, MemoryPressure::critical);
    EXPECT_EQ(h.relief().highSince(), dateAt(0));
    EXPECT_EQ(h.relief().slowSince(), dateAt(0)); // slowing from the first reading with a rate
    EXPECT_TRUE(h.ollama().busy().empty());
    EXPECT_TRUE(h.relief().events().empty());
    EXPECT_TRUE(h.notices.empty());
    // The totals stop growing, so the next reading shows a rate of zero. That ends the slow
    // stretch, while normal pressure ends the high one.
    h.swapIn = 0;
    h.feed(200, MemoryPressure::normal);
    h.feed(202, MemoryPressure::normal);
    EXPECT_EQ(h.relief().highSince(), std::nullopt);
    EXPECT_EQ(h.relief().slowSince(), std::nullopt);
}

TEST(MemoryRelief, TheLogKeepsTheNewest30) {
    ReliefHarness h;
    std::string toast;
    // Runs from 0 to 30, which is 31 unloads, one more than the log holds. Events are newest
    // first, so m30 is in front, m0 has dropped out and m1 is last.
    for (int i = 0; i <= 30; ++i) {
        std::string name = "m" + std::to_string(i);
        await(h.relief().performSingle(step(name, ReliefStep::UnloadModel{name}), false,
                                       [&](const std::string& text) { toast = text; }),
              20);
    }
    EXPECT_EQ(toast, "Unloaded m30.");
    auto texts = h.eventTexts();
    ASSERT_EQ(texts.size(), 30u);
    EXPECT_EQ(texts.front(), "Unloaded m30: about 0 MB.");
    EXPECT_EQ(texts.back(), "Unloaded m1: about 0 MB.");
}

TEST(MemoryRelief, AFinishedRunGoesAfterAMinuteUnlessAnItemNeedsForce) {
    ReliefHarness h;
    ReliefChild stubborn(true);
    h.performStubbornStop(stubborn);
    h.timers.fire(60.0);
    ASSERT_TRUE(h.relief().run()); // stays until it is forced or put away
    // Forcing names both the run and the step, and the item changes from needsForce to done within
    // the same run.
    auto forced = h.relief().forceStop(h.relief().run()->id, "J");
    await(forced, 20);
    EXPECT_EQ(h.relief().run()->items[0].status, (MemoryRelief::Run::Status{Kind::done, "Stopped"}));
    EXPECT_EQ(h.eventTexts(), std::vector<std::string>{"Forced J to stop."});

    // Done and failed items: the run goes after a minute.
    ReliefChild plain(false);
    h.models.refuse("m");
    h.loadModels({{"m", GiB}});
    // K is given first, but model steps run before job steps, so M is items[0] and K is items[1].
    h.perform({step("K", ReliefStep::StopJob{plain.job()}), step("M", ReliefStep::UnloadModel{"m"}, GiB)});
    ASSERT_TRUE(h.relief().run());
    const auto& items = h.relief().run()->items;
    EXPECT_EQ(items[0].step.id, "M");
    EXPECT_EQ(items[0].status.kind, Kind::failed);
    EXPECT_EQ(items[1].status, (MemoryRelief::Run::Status{Kind::done, "Stopped"}));
    // A failed item asks for attention too, yet it doesn't keep the run: the 60 s timer below
    // clears it. Needing force is what makes a run stay.
    EXPECT_TRUE(h.relief().run()->needsAttention());
    EXPECT_EQ(h.eventTexts(), (std::vector<std::string>{"K: gave back about 0 MB.", "Forced J to stop."}));
    h.timers.fire(60.0);
    EXPECT_FALSE(h.relief().run());
}

TEST(MemoryRelief, AForcedStopLandsOnlyInItsOwnRun) {
    ReliefHarness h;
    ReliefChild stubborn(true);
    h.performStubbornStop(stubborn);
    const Uuid first = h.relief().run()->id;
    auto forced = h.relief().forceStop(first, "J");
    // Before the forced stop answers, the run is put away and another takes its place.
    h.relief().dismissRun();
    // The answer is held back 1.5 s so that the second run is still working when the forced stop
    // ends. Without the delay, its item could have finished and the check for `working` would
    // prove nothing.
    h.models.delay(1500);
    auto second = h.relief().perform({step("M", ReliefStep::UnloadModel{"m"})});
    await(forced, 20);
    ASSERT_TRUE(h.relief().run());
    EXPECT_NE(h.relief().run()->id, first);
    EXPECT_EQ(h.relief().run()->items[0].status.kind, Kind::working);
    // The forced stop is still logged although its run was put away.
    EXPECT_EQ(h.eventTexts(), std::vector<std::string>{"Forced J to stop."});
    h.finish(second);
    // A stale run id finds nothing to force.
    auto stale = h.relief().forceStop(first, "M");
    EXPECT_TRUE(stale.isFinished());
}

TEST(MemoryServices, StartHandsEverySampleToTheAutopilot) {
    modelservertest::TestRoot root;
    modelstoretest::ScopedVariable config("XDG_CONFIG_HOME", root / "config");
    NoApps apps;
    MemoryServices::Dependencies d;
    // No clock is injected here, so samples carry the real time. Constant warning pressure makes
    // highSince a sign that a sample reached the autopilot.
    d.memory.sample = [] {
        MemoryMonitor::Sample sample;
        sample.snapshot.date = std::chrono::system_clock::now();
        sample.snapshot.pressure = MemoryPressure::warning;
        return sample;
    };
    d.memory.runningApps = &apps;
    d.memory.interval = 0.05;
    d.ollama.client = OllamaClient(fakeollama::closedPort());
    d.ollama.physicalMemory = 16 * GiB;
    d.ollama.pollInterval = 0.05;
    d.ollama.setup.configHome = root / "config";
    d.ollama.setup.systemctl = root / "bin/no-systemctl";
    d.ollama.notify = [](const std::string&, const std::string&) {};
    d.relief.notify = [](const std::string&, const std::string&) {};
    MemoryServices services(std::move(d));
    // Four intervals of 0.05 s, enough for a sample to show up if the services ran without being
    // started.
    MainClock::sleep(0.2);
    EXPECT_FALSE(services.relief().highSince()); // nothing runs before start
    services.start();
    // A second start is part of the test: it must do no harm to the sampling and polling already
    // under way.
    services.start();
    EXPECT_TRUE(serveUntil([&] { return services.relief().highSince().has_value(); }));
    // The port is closed, so a refresh that gets no answer still sets lastRefresh. This shows that
    // polling runs, not that a server was found.
    EXPECT_TRUE(serveUntil([&] { return services.ollama().lastRefresh().has_value(); }));
}

/*
 * Drives OllamaMonitor against a fake HTTP server, a fake systemctl and a clock that moves only
 * when a test moves it. A test changes FakeServerState, awaits a refresh or another action, then
 * reads the monitor's lists, message, events and the notices it sent. The server's request counts
 * and the systemctl call log show what the monitor asked for, and so also what it did not ask for.
 * Guard tests feed snapshots to handle directly, so no real memory pressure is needed.
 */
#include "memory/OllamaMonitor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "../assistant/FakeOllama.h"
#include "../assistant/TestRoot.h"
#include "../foundation/TestApplication.h"
#include "../tools/ModelStoreTestSupport.h"
#include "concurrency/MainClock.h"

using namespace ostrilan;
using fakeollama::Response;
using modelservertest::TestRoot;
using Setting = LLMGuard::Setting;

namespace {

// The initializer registers the environment before the tests start, which is the only reason for
// this variable. GoogleTest takes ownership of the object and deletes it.
const auto* const application = ::testing::AddGlobalTestEnvironment(new fakeollama::ApplicationEnvironment);

using testapp::await;
using testapp::serveUntil;

// A model server whose models the test changes; unloading takes a model out of memory.
struct FakeServerState {
    // Held by answer for a whole request, so one reply never mixes old and new state.
    std::mutex lock;
    bool running = true;
    std::vector<std::pair<std::string, int64_t>> installed;
    std::vector<std::pair<std::string, int64_t>> loaded;
    std::set<std::string> shapeless; // show answers 404 for these
    int unloadStatus = 200;
    // Milliseconds, handed to the response as its delay.
    int unloadDelay = 0;
};

// Plays the part of the server for the paths below and answers 404 for any other. Unloading is the
// one request that changes the state, so a later /api/ps no longer lists that model.
Response answer(FakeServerState& state, const fakeollama::Request& request) {
    std::lock_guard guard(state.lock);
    // A stopped server is played by an empty raw response, not an HTTP error status, so the client
    // gets no valid reply and the monitor drops the version.
    if (!state.running) {
        Response closed;
        closed.mode = Response::Mode::raw;
        return closed;
    }
    auto list = [](const std::vector<std::pair<std::string, int64_t>>& models) {
        Json array = Json::array();
        for (const auto& [name, size] : models)
            array.push_back({{"name", name}, {"size", size}});
        return fakeollama::json(Json{{"models", array}}.dump());
    };
    if (request.path == "/api/version") return fakeollama::json(R"({"version":"0.6.0"})");
    if (request.path == "/api/tags") return list(state.installed);
    if (request.path == "/api/ps") return list(state.loaded);
    if (request.path == "/api/show") {
        std::string name = Json::parse(request.body).value("model", "");
        if (state.shapeless.contains(name)) return fakeollama::json("{}", 404);
        return fakeollama::json(R"({"model_info":{"general.architecture":"llama","llama.block_count":32,
            "llama.attention.head_count":32,"llama.attention.head_count_kv":8}})");
    }
    if (request.path == "/api/generate") {
        Response response = fakeollama::json(R"({"done":true})", state.unloadStatus);
        // The body matters on failure: the monitor puts it in its message after the status, as
        // "Ollama returned 500: boom". The model also stays loaded then, because it is erased only
        // for status 200.
        if (state.unloadStatus != 200) response.body = "boom";
        std::string name = Json::parse(request.body).value("model", "");
        if (state.unloadStatus == 200)
            std::erase_if(state.loaded, [&](const auto& model) { return model.first == name; });
        // The delay is left to the server instead of sleeping here, where the state would stay
        // locked for its whole length.
        response.delayMilliseconds = state.unloadDelay;
        return response;
    }
    return fakeollama::json("{}", 404);
}

// A monitor wired to a fake server, a fake clock, a fake systemctl and a notification log.
struct Harness {
    TestRoot root;
    modelstoretest::ScopedVariable config{"XDG_CONFIG_HOME", root / "config"};
    FakeServerState state;
    fakeollama::Server server{[this](const fakeollama::Request& request) { return answer(state, request); }};
    std::vector<std::pair<std::string, std::string>> notices;
    // A fixed start, 50 years of 365 days after the clock's epoch. Time limits can then be tested
    // to the millisecond without waiting.
    OllamaMonitor::Date clock = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
    std::unique_ptr<OllamaMonitor> monitor;

    // The environment is the text the fake systemctl gives for show-environment. A url replaces
    // the fake server's address, which the tests use with a closed port to have no server at all.
    explicit Harness(const std::string& environment = "", std::optional<QUrl> url = std::nullopt) {
        OllamaMonitor::Dependencies dependencies;
        dependencies.client = OllamaClient(url.value_or(server.url()));
        dependencies.setup.configHome = root / "config";
        dependencies.setup.systemctl = root.systemctl(environment);
        dependencies.physicalMemory = 16LL << 30;
        dependencies.notify = [this](const std::string& title, const std::string& body) {
            notices.emplace_back(title, body);
        };
        dependencies.now = [this] { return clock; };
        // Much shorter than the default of 5.0, so a test can see several polls quickly.
        dependencies.pollInterval = 0.2;
        monitor = std::make_unique<OllamaMonitor>(std::move(dependencies));
    }
    // The monitor goes first, while the clock, the notice list and the server its callbacks and
    // client use are still alive.
    ~Harness() { monitor.reset(); }

    // Makes the models both installed and loaded, then refreshes so the monitor knows them. The
    // inner scope frees the lock before the wait: answer needs the same lock, so holding it here
    // would leave the refresh waiting for a reply that can't be made.
    void load(std::vector<std::pair<std::string, int64_t>> models) {
        {
            std::lock_guard guard(state.lock);
            state.installed = models;
            state.loaded = models;
        }
        await(monitor->refresh());
    }
    // Texts in the monitor's own order, newest first, so expected lists read from the last thing
    // that happened back to the first.
    std::vector<std::string> eventTexts() const {
        std::vector<std::string> texts;
        for (const auto& event : monitor->events())
            texts.push_back(event.text);
        return texts;
    }
};

// Sets only the pressure and leaves every figure at its default, so what handle does in these
// tests depends on the level alone.
MemorySnapshot at(MemoryPressure pressure) {
    MemorySnapshot snapshot;
    snapshot.pressure = pressure;
    return snapshot;
}

} // namespace

// No server is a normal state: the refresh finishes, its date still advances and no message is
// set.
TEST(OllamaMonitor, ServerNotRunningAtStart) {
    Harness harness("", fakeollama::closedPort());
    auto& monitor = *harness.monitor;
    await(monitor.refresh());
    EXPECT_EQ(monitor.version(), std::nullopt);
    ASSERT_TRUE(monitor.lastRefresh().has_value());
    EXPECT_EQ(*monitor.lastRefresh(), harness.clock);
    EXPECT_TRUE(monitor.installed().empty());
    EXPECT_TRUE(monitor.loaded().empty());
    EXPECT_TRUE(monitor.shapes().empty());
    harness.clock += std::chrono::seconds(5);
    await(monitor.refresh());
    EXPECT_EQ(*monitor.lastRefresh(), harness.clock);
    EXPECT_FALSE(monitor.message().has_value());
    EXPECT_TRUE(monitor.events().empty());
}

TEST(OllamaMonitor, APollThatFindsNothingNewNotifiesNoOne) {
    // Each world polled twice: the first answer notifies, the same answer again only moves the date.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "server running" : "no server");
        Harness harness("", running ? std::nullopt : std::optional(fakeollama::closedPort()));
        if (running) harness.state.installed = harness.state.loaded = {{"a", 1 << 20}};
        auto& monitor = *harness.monitor;
        int changes = 0;
        QObject::connect(&monitor, &OllamaMonitor::changed, [&changes] { ++changes; });
        await(monitor.refresh());
        EXPECT_GT(changes, 0);
        // Counting starts afresh after the first answer. The second poll must move lastRefresh
        // without emitting changed, so a listener can't rely on that signal to follow the date.
        changes = 0;
        harness.clock += std::chrono::seconds(5);
        await(monitor.refresh());
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(*monitor.lastRefresh(), harness.clock);
        // The rest changes the fake server's state, which a monitor pointed at a closed port would
        // never see.
        if (!running) continue;
        // A change the poll finds is still told.
        {
            std::lock_guard guard(harness.state.lock);
            harness.state.loaded.clear();
        }
        await(monitor.refresh());
        EXPECT_GT(changes, 0);
        EXPECT_TRUE(monitor.loaded().empty());
    }
}

TEST(OllamaMonitor, RefreshSortsModelsAndAsksEachShapeUntilItIsKnown) {
    Harness harness;
    auto& monitor = *harness.monitor;
    harness.state.shapeless = {"b"};
    // The largest come first: "a" and "c" with 5 GB each, then "b" with 2 GB, although "b" was
    // sent second. The total is 5 + 2 + 5 = 12 GB.
    harness.load({{"a", 5'000'000'000}, {"b", 2'000'000'000}, {"c", 5'000'000'000}});
    ASSERT_EQ(monitor.version(), "0.6.0");
    ASSERT_EQ(monitor.installed().size(), 3u);
    EXPECT_EQ(monitor.installed()[0].name, "a");
    EXPECT_EQ(monitor.installed()[1].name, "c");
    EXPECT_EQ(monitor.installed()[2].name, "b");
    EXPECT_EQ(monitor.loadedBytes(), 12'000'000'000);
    EXPECT_EQ(monitor.shapes().size(), 2u);
    // One question for each model. "b" was answered with 404, so only two shapes are stored and
    // "b" remains to be asked again.
    EXPECT_EQ(harness.server.count("/api/show"), 3u);

    {
        std::lock_guard guard(harness.state.lock);
        harness.state.shapeless.clear();
    }
    await(monitor.refresh());
    EXPECT_EQ(harness.server.count("/api/show"), 4u); // only "b" again
    await(monitor.refresh());
    // All three shapes are known now, so a further refresh asks for none.
    EXPECT_EQ(harness.server.count("/api/show"), 4u);
    EXPECT_EQ(monitor.shapes().size(), 3u);

    // The server stops: nothing is loaded any more, the installed list stays.
    {
        std::lock_guard guard(harness.state.lock);
        harness.state.running = false;
    }
    await(monitor.refresh());
    EXPECT_EQ(monitor.version(), std::nullopt);
    EXPECT_TRUE(monitor.loaded().empty());
    EXPECT_EQ(monitor.installed().size(), 3u);
}

// A listener never sees the server running with its models not yet read: the assistant would
// take it as ready and then find no model.
TEST(OllamaMonitor, TheVersionComesWithTheModelList) {
    Harness harness;
    auto& monitor = *harness.monitor;
    {
        std::lock_guard guard(harness.state.lock);
        harness.state.installed = {{"qwen3:4b", 2'000'000'000}};
    }
    std::vector<std::pair<bool, size_t>> seen; // (version known, installed models) at each change
    QObject::connect(&monitor, &OllamaMonitor::changed, &monitor,
                     [&] { seen.emplace_back(monitor.version().has_value(), monitor.installed().size()); });
    await(monitor.refresh());
    ASSERT_EQ(monitor.version(), "0.6.0");
    ASSERT_FALSE(seen.empty());
    // Signals before the version is known may carry any list. Once it is known, the installed
    // model must already be there.
    for (const auto& [known, models] : seen)
        if (known) {
            EXPECT_EQ(models, 1u);
        }
}

TEST(OllamaMonitor, UnloadAllLogsEachModelThenTheReason) {
    Harness harness;
    auto& monitor = *harness.monitor;
    // Nothing loaded: the reason alone, or nothing at all.
    await(monitor.unloadAll());
    EXPECT_TRUE(monitor.events().empty());
    await(monitor.unloadAll("Because."));
    EXPECT_EQ(harness.eventTexts(), std::vector<std::string>{"Because."});

    harness.load({{"a", 1}, {"b", 2}});
    await(monitor.unloadAll("Freed memory."));
    // Read from the end: "Because." is left from the call above, then "a" and "b" are unloaded,
    // and the new reason is logged last.
    EXPECT_EQ(harness.eventTexts(),
              (std::vector<std::string>{"Freed memory.", "Unloaded b.", "Unloaded a.", "Because."}));
    EXPECT_TRUE(monitor.loaded().empty());
    EXPECT_TRUE(monitor.busy().empty());
    // One request for each model; the two calls with nothing loaded sent none.
    EXPECT_EQ(harness.server.count("/api/generate"), 2u);
}

TEST(OllamaMonitor, AFailedUnloadSetsTheMessageAndLogsNothing) {
    Harness harness;
    auto& monitor = *harness.monitor;
    harness.load({{"a", 1}});
    harness.state.unloadStatus = 500;
    auto done = monitor.unload("a");
    // Checked before waiting: unload marks the model busy before it returns, so a screen can show
    // it at once. The mark is gone when the work ends, after a failure too.
    EXPECT_TRUE(monitor.busy().contains("a"));
    await(done);
    EXPECT_FALSE(done.result());
    EXPECT_EQ(monitor.message(), "Ollama returned 500: boom");
    EXPECT_TRUE(monitor.events().empty());
    EXPECT_TRUE(monitor.busy().empty());
}

TEST(OllamaMonitor, TheLogKeepsTheThirtyNewest) {
    Harness harness;
    auto& monitor = *harness.monitor;
    // Nothing is loaded, so each call logs just its reason. That makes 31 entries, from "event 0"
    // to "event 30", and the oldest one is dropped.
    for (int i = 0; i < 31; ++i) {
        harness.clock += std::chrono::seconds(1);
        await(monitor.unloadAll("event " + std::to_string(i)));
    }
    ASSERT_EQ(monitor.events().size(), 30u);
    EXPECT_EQ(monitor.events().front().text, "event 30");
    EXPECT_EQ(monitor.events().back().text, "event 1");
    EXPECT_NE(monitor.events()[0].id, monitor.events()[1].id);
}

TEST(OllamaMonitor, PollsAfterReadingTheSettingsOnce) {
    EXPECT_EQ(OllamaMonitor::Dependencies{}.pollInterval, 5.0);
    Harness harness("OLLAMA_CONTEXT_LENGTH=8192\n");
    auto& monitor = *harness.monitor;
    monitor.start();
    // The second start must not begin the work again. The call log shows a single show-environment
    // after at least three polls, so polling does not read the settings each time either.
    monitor.start();
    ASSERT_TRUE(serveUntil([&] { return harness.server.count("/api/version") >= 3; }));
    EXPECT_EQ(harness.root.calls(), "--user show-environment\n");
    EXPECT_TRUE(monitor.settingsRead());
    EXPECT_EQ(monitor.effectiveContext(), 8192);
}

// Works on plain setting lists, with no server or harness. An empty list gives the defaults:
// context 4096, cache type f16 and one parallel request.
TEST(OllamaMonitor, EffectiveServerValues) {
    auto with = [](std::vector<std::pair<std::string, std::optional<std::string>>> values) {
        std::vector<Setting> settings;
        for (auto& [key, current] : values)
            settings.push_back({key, "", "", current});
        return OllamaMonitor::serverFigures(settings);
    };
    EXPECT_EQ(with({}).context, 4096);
    EXPECT_EQ(with({}).cacheType, "f16");
    EXPECT_EQ(with({}).parallel, 1);
    struct Context {
        std::optional<std::string> text;
        int64_t context;
    } contexts[] = {{"8192", 8192}, {"+2048", 2048},      {"-5", -5},
                    {"8k", 4096},   {" 8192", 4096},      {"8192.0", 4096},
                    {"", 4096},     {std::nullopt, 4096}, {"99999999999999999999", 4096}};
    for (const auto& c : contexts)
        EXPECT_EQ(with({{"OLLAMA_CONTEXT_LENGTH", c.text}}).context, c.context) << c.text.value_or("(none)");
    // Zero is a readable number and is kept, not replaced by the default of 1.
    EXPECT_EQ(with({{"OLLAMA_NUM_PARALLEL", "0"}}).parallel, 0);
    // The first of a repeated key counts.
    EXPECT_EQ(with({{"OLLAMA_NUM_PARALLEL", "3"}, {"OLLAMA_NUM_PARALLEL", "5"}}).parallel, 3);
    struct Cache {
        std::optional<std::string> flash;
        std::optional<std::string> type;
        const char* cacheType;
    } caches[] = {{"1", "q4_0", "q4_0"},         {"TRUE", "q8_0", "f16"},  {"0", "q8_0", "f16"},
                  {"true", std::nullopt, "f16"}, {"true", "q8_0", "q8_0"}, {std::nullopt, "q8_0", "f16"}};
    for (const auto& c : caches)
        EXPECT_EQ(with({{"OLLAMA_FLASH_ATTENTION", c.flash}, {"OLLAMA_KV_CACHE_TYPE", c.type}}).cacheType,
                  c.cacheType)
            << c.flash.value_or("(none)");

    auto applied = LLMGuard::recommendedSettings(8LL << 30);
    // An empty list must not count as applied, though a plain check that every setting matches
    // would accept it. With settings present, each current value has to equal the recommended one.
    EXPECT_FALSE(OllamaMonitor::settingsApplied({}));
    EXPECT_FALSE(OllamaMonitor::settingsApplied(applied));
    for (auto& setting : applied)
        setting.current = setting.recommended;
    EXPECT_TRUE(OllamaMonitor::settingsApplied(applied));
}

TEST(OllamaMonitor, FitUsesTheCachedStateOnly) {
    Harness harness("OLLAMA_FLASH_ATTENTION=1\nOLLAMA_KV_CACHE_TYPE=q8_0\nOLLAMA_NUM_PARALLEL=4\n");
    auto& monitor = *harness.monitor;
    harness.state.shapeless = {"b"};
    harness.load({{"a", 1'000}});
    {
        std::lock_guard guard(harness.state.lock);
        harness.state.installed.push_back({"b", 4'000'000'000});
        // "b" and "c" have no shape and the same size, far larger than "a". The sorted list is
        // therefore "b", "c", "a", which is why index 2 is "a" and index 1 is "c" below.
        harness.state.shapeless.insert("c");
        harness.state.installed.push_back({"c", 4'000'000'000});
    }
    await(monitor.refresh());
    await(monitor.refreshSettings());
    // Counted after both refreshes. An equal count at the end shows that fit sent nothing to the
    // server.
    const size_t requests = harness.server.requests().size();
    MemorySnapshot memory = at(MemoryPressure::critical);
    auto loaded = monitor.fit(monitor.installed()[2], memory);
    EXPECT_EQ(loaded.model, "a");
    // A model already in memory is reported as loaded even under critical pressure.
    EXPECT_EQ(loaded.verdict, LLMGuard::Fit::Verdict::loaded);
    // "c" has no shape: the size-based estimate, four parallel requests.
    auto estimated = monitor.fit(monitor.installed()[1], memory);
    // The cache for one request, 491,520,000 bytes, times the four from OLLAMA_NUM_PARALLEL:
    // 1,966,080,000 bytes.
    EXPECT_EQ(estimated.kvCache, 4 * 491'520'000);
    EXPECT_EQ(estimated.verdict, LLMGuard::Fit::Verdict::tooBig);
    EXPECT_EQ(harness.server.requests().size(), requests);
}

TEST(OllamaMonitor, ApplyingSettingsBeforeTheyAreReadIsRefused) {
    Harness harness;
    auto& monitor = *harness.monitor;
    // Asked to keep the settings, but nothing has been read yet. The refusal must come before any
    // effect: no systemctl call and no file.
    await(monitor.applySettings(true));
    EXPECT_EQ(monitor.message(), "Ostrilan hasn't read the Ollama settings yet. Try again in a moment.");
    EXPECT_EQ(harness.root.calls(), "");
    LLMGuard::Setup setup;
    setup.configHome = harness.root / "config";
    EXPECT_FALSE(LLMGuard::isPersisted(setup));
}

TEST(OllamaMonitor, ApplyAndRemoveSettings) {
    {
        Harness harness;
        auto& monitor = *harness.monitor;
        await(monitor.refreshSettings());
        await(monitor.applySettings(false));
        // The server answers nothing yet (no refresh happened): it takes them when it starts.
        EXPECT_EQ(monitor.message(), "Settings applied. They take effect next time Ollama starts.");
        // The refresh makes the version known, so the same call now says to restart Ollama instead
        // of waiting for its next start.
        await(monitor.refresh());
        await(monitor.applySettings(false));
        EXPECT_EQ(monitor.message(), "Settings applied. Restart Ollama to use them.");
        // True also writes the file for the next login, which removeSettings must delete again.
        await(monitor.applySettings(true));
        EXPECT_TRUE(harness.root.exists("config/environment.d/org.ostrilan.ollama-environment.conf"));
        await(monitor.removeSettings());
        EXPECT_EQ(monitor.message(),
                  "Removed Ostrilan's Ollama settings. Restart Ollama to go back to its defaults.");
        EXPECT_FALSE(harness.root.exists("config/environment.d/org.ostrilan.ollama-environment.conf"));
    }
    {
        // No user service manager here: the failure sentence, and the settings read again.
        Harness harness;
        auto& monitor = *harness.monitor;
        harness.root.systemctlWithoutManager();
        await(monitor.refreshSettings());
        await(monitor.applySettings(false));
        EXPECT_EQ(monitor.message(),
                  "Ostrilan couldn't set OLLAMA_MAX_LOADED_MODELS for this session: the user service manager "
                  "didn't take it. Nothing was written for the next login; choose Apply and keep to write "
                  "them there.");
        // Just one set-environment, so applying stops at the first setting that is refused. The
        // second show-environment is the reading done again after the failure.
        EXPECT_EQ(harness.root.calls(),
                  "--user show-environment\n--user set-environment OLLAMA_MAX_LOADED_MODELS=2\n"
                  "--user show-environment\n");
        // Apply and keep: the file for the next login is written, and the sentence says so.
        await(monitor.applySettings(true));
        EXPECT_TRUE(harness.root.exists("config/environment.d/org.ostrilan.ollama-environment.conf"));
        ASSERT_TRUE(monitor.message());
        // Only the beginning and the end are compared, because the path between them depends on
        // the temporary root.
        EXPECT_TRUE(monitor.message()->starts_with(
            "Ostrilan couldn't set OLLAMA_MAX_LOADED_MODELS for this session: the user service manager "
            "didn't take it. The settings are written to "))
            << *monitor.message();
        EXPECT_TRUE(monitor.message()->ends_with(
            "/environment.d/org.ostrilan.ollama-environment.conf and apply from the next login."))
            << *monitor.message();
    }
    {
        // A persist that fails shows its own description.
        Harness harness;
        auto& monitor = *harness.monitor;
        // A plain file where the folder should be, so the settings file can't be created. The
        // exact error text is not fixed here, only that it is not the success sentence and that it
        // names Ostrilan.
        harness.root.write("config/environment.d", "not a folder");
        await(monitor.refreshSettings());
        await(monitor.applySettings(true));
        ASSERT_TRUE(monitor.message().has_value());
        EXPECT_NE(*monitor.message(), "Settings applied. Restart Ollama to use them.");
        EXPECT_NE(monitor.message()->find("Ostrilan"), std::string::npos);
    }
}

// Also shows the starting state: automatic unloading is off until it is switched on. Both models
// have size 0, hence the "0 KB" in the texts.
TEST(OllamaMonitor, GuardWarnsAtMostOnceEveryFiveMinutes) {
    Harness harness;
    auto& monitor = *harness.monitor;
    // Nothing loaded: nothing happens.
    monitor.handle(at(MemoryPressure::critical));
    EXPECT_TRUE(harness.notices.empty());

    harness.load({{"llama3:8b", 0}, {"qwen:1b", 0}});
    monitor.setGuardEnabled(false);
    // With the guard off a critical sample is ignored and does not start the five minutes, as the
    // warning below is sent with the clock unmoved.
    monitor.handle(at(MemoryPressure::critical));
    EXPECT_TRUE(harness.notices.empty());
    monitor.setGuardEnabled(true);

    monitor.handle(at(MemoryPressure::normal));
    EXPECT_TRUE(harness.notices.empty());
    monitor.handle(at(MemoryPressure::warning));
    ASSERT_EQ(harness.notices.size(), 1u);
    EXPECT_EQ(harness.notices[0].first, "Memory is running low");
    EXPECT_EQ(harness.notices[0].second, "llama3:8b, qwen:1b is using 0 KB. Unload it from Ostrilan's icon "
                                         "in the status area (panel) to free memory.");
    EXPECT_EQ(harness.eventTexts(),
              std::vector<std::string>{"Memory high while llama3:8b, qwen:1b was loaded (0 KB)."});

    // Exactly 300 seconds after the first notice is still too early; one millisecond more is
    // enough.
    harness.clock += std::chrono::seconds(300);
    monitor.handle(at(MemoryPressure::warning));
    EXPECT_EQ(harness.notices.size(), 1u);
    harness.clock += std::chrono::milliseconds(1);
    // Automatic unloading is off: critical takes the warning path too.
    monitor.handle(at(MemoryPressure::critical));
    ASSERT_EQ(harness.notices.size(), 2u);
    EXPECT_EQ(harness.eventTexts().front(), "Memory critical while llama3:8b, qwen:1b was loaded (0 KB).");
    EXPECT_EQ(harness.server.count("/api/generate"), 0u);
}

TEST(OllamaMonitor, CriticalPressureUnloadsOnceAndSaysWhatWasFreed) {
    Harness harness;
    auto& monitor = *harness.monitor;
    monitor.setAutoUnload(true);
    harness.load({{"llama3:8b", 4'700'000'000}, {"qwen:1b", 1'000'000'000}});
    // Keeps each unload open for 150 ms, so the samples sent about every 50 ms below arrive while
    // it is still running.
    harness.state.unloadDelay = 150;
    size_t unloadsAtNotice = 0;
    // Samples keep coming while the unloads run.
    for (int i = 0; i < 20 && (i == 0 || monitor.unloadingAll()); ++i) {
        monitor.handle(at(MemoryPressure::critical));
        if (i == 0) {
            EXPECT_TRUE(monitor.unloadingAll());
            // Asked from a screen meanwhile: it joins the run under way.
            monitor.unloadAll("Asked by the user.");
        }
        // The notice says what was freed, so it must not come before all the unloads are done.
        EXPECT_TRUE(harness.notices.empty());
        MainClock::sleep(0.05);
    }
    ASSERT_TRUE(serveUntil([&] { return !monitor.unloadingAll(); }));
    unloadsAtNotice = harness.server.count("/api/generate");
    // Two models and two requests, despite the repeated samples and the extra call.
    EXPECT_EQ(unloadsAtNotice, 2u);
    ASSERT_EQ(harness.notices.size(), 1u);
    EXPECT_EQ(harness.notices[0].first, "Unloaded llama3:8b, qwen:1b");
    EXPECT_EQ(harness.notices[0].second,
              "Memory was critical. The model loads again the next time you use it.");
    EXPECT_EQ(
        harness.eventTexts(),
        (std::vector<std::string>{
            "Memory was critical, so Ostrilan unloaded llama3:8b, qwen:1b to keep the computer responsive.",
            "Unloaded qwen:1b.", "Unloaded llama3:8b."}));
    EXPECT_TRUE(monitor.loaded().empty());
    // Nothing loaded any more: later samples do nothing.
    monitor.handle(at(MemoryPressure::critical));
    EXPECT_EQ(harness.notices.size(), 1u);
    // A warning right after waits its five minutes.
    harness.load({{"llama3:8b", 1}});
    monitor.handle(at(MemoryPressure::warning));
    EXPECT_EQ(harness.notices.size(), 1u);
}

TEST(OllamaMonitor, AnUnloadThatFailsIsReportedAsSuch) {
    Harness harness;
    auto& monitor = *harness.monitor;
    monitor.setAutoUnload(true);
    harness.load({{"llama3:8b", 1}});
    // The server refuses the unload and keeps the model. The notice and the log must then say that
    // it failed, with no "Unloaded" line and no claim that memory was freed.
    harness.state.unloadStatus = 500;
    monitor.handle(at(MemoryPressure::critical));
    ASSERT_TRUE(serveUntil([&] { return !monitor.unloadingAll(); }));
    ASSERT_EQ(harness.notices.size(), 1u);
    EXPECT_EQ(harness.notices[0].first, "Couldn't unload llama3:8b");
    EXPECT_EQ(harness.eventTexts(),
              std::vector<std::string>{"Memory was critical, but Ostrilan couldn't unload llama3:8b."});
}

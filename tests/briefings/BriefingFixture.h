/*
 * Feeds the briefing functions from state that a test sets, with real memory and server monitors
 * in between. The setters for applications, server and events store their input, then wait until
 * the monitor has taken it in, so a briefing built on the next line sees it. Requests from the
 * server monitor end in answer(), which builds its replies from the shared ServerState. That state
 * and the application list are also read from callbacks, so each has a mutex.
 */
#pragma once
// An application model for the briefings: fixed machine facts, an optional volume record and scan
// outcome, a memory monitor fed a fixed app list, and a local model server monitor talking to a
// stand-in server on the loopback whose models the test sets. HOME and the XDG folders point at a
// temporary folder, so the guard's settings land there.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../assistant/FakeOllama.h"
#include "../assistant/TestRoot.h"
#include "briefings/BriefingSource.h"
#include "foundation/Json.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"
#include "scan/ScanOutcome.h"

namespace briefingtest {

using namespace ostrilan;

// A model server whose state the test sets; it answers every model's "show" with 404 (no shape).
struct ServerState {
    // Held by answer() for a whole reply and by setServer while it replaces the fields. It must be
    // free again before a refresh is awaited, because the refresh needs answer() to get its data.
    std::mutex lock;
    bool running = true;
    std::vector<std::pair<std::string, int64_t>> installed;
    struct Loaded {
        std::string name;
        int64_t size = 0;
        // Empty leaves "size_vram" out of the reply altogether, which is different from reporting
        // 0 bytes.
        std::optional<int64_t> sizeVRAM;
    };
    std::vector<Loaded> loaded;
};

inline fakeollama::Response answer(ServerState& state, const fakeollama::Request& request) {
    std::lock_guard guard(state.lock);
    if (!state.running) {
        fakeollama::Response closed;
        // Nothing but the mode is filled in, so the client gets no JSON. The offline briefing
        // relies on the monitor reading this as a server that isn't running.
        closed.mode = fakeollama::Response::Mode::raw;
        return closed;
    }
    if (request.path == "/api/version") return fakeollama::json(R"({"version":"0.6.0"})");
    if (request.path == "/api/tags") {
        // Begun as an array so that the reply still carries a list when nothing is installed.
        Json models = Json::array();
        for (const auto& [name, size] : state.installed)
            models.push_back({{"name", name}, {"size", size}});
        return fakeollama::json(Json{{"models", models}}.dump());
    }
    if (request.path == "/api/ps") {
        Json models = Json::array();
        for (const auto& model : state.loaded) {
            Json entry{{"name", model.name}, {"size", model.size}};
            if (model.sizeVRAM) entry["size_vram"] = *model.sizeVRAM;
            models.push_back(entry);
        }
        return fakeollama::json(Json{{"models", models}}.dump());
    }
    // Leaves state.loaded alone, so a model stays listed under /api/ps until the test sets another
    // state.
    if (request.path == "/api/generate") return fakeollama::json(R"({"done":true})");
    return fakeollama::json("{}", 404);
}

class Model final : public BriefingSource {
  public:
    // root_ and server_ are already built here, so their path and address can be used. The
    // environment is set before the monitors exist, so that they find the temporary folder from
    // the start.
    Model() {
        ::setenv("HOME", root_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        // Matches the physical memory in sampleAt(), and must be set before physicalMemory is
        // copied from it below.
        machine_.memory = 16LL << 30;

        MemoryMonitor::Dependencies memory;
        // Copies the list under the lock. The snapshot stays blank because the tests hand their
        // memory figures to the briefing in a TelemetrySample.
        memory.sample = [this] {
            std::lock_guard guard(appsLock_);
            return MemoryMonitor::Sample{MemorySnapshot{}, apps_};
        };
        memory.swapReport = [](const SwapInspector::Groups&) { return std::optional<SwapReport>(); };
        memoryMonitor_ = std::make_unique<MemoryMonitor>(std::move(memory));

        OllamaMonitor::Dependencies ollama;
        ollama.client = OllamaClient(server_.url());
        ollama.setup.configHome = root_ / "config";
        ollama.setup.systemctl = "/nonexistent/systemctl";
        ollama.physicalMemory = machine_.memory;
        ollama.notify = [](const std::string&, const std::string&) {};
        // Reads the member at each call, so a changed clock dates whatever the monitor records
        // next.
        ollama.now = [this] { return clock; };
        ollamaMonitor_ = std::make_unique<OllamaMonitor>(std::move(ollama));
    }
    // The monitors go first, while the server, list, lock and clock used by their callbacks still
    // exist.
    ~Model() override {
        ollamaMonitor_.reset();
        memoryMonitor_.reset();
    }

    // ---- What the test sets ----
    void setApps(std::vector<AppMemoryUsage> apps) {
        {
            // The inner block ends the lock before the refresh, whose sample callback takes the
            // same non-recursive mutex; holding it while waiting would deadlock.
            std::lock_guard guard(appsLock_);
            apps_ = std::move(apps);
        }
        testapp::await(memoryMonitor_->refresh());
    }
    // The server's models as the monitor sees them after one refresh.
    void setServer(bool running, std::vector<std::pair<std::string, int64_t>> installed,
                   std::vector<ServerState::Loaded> loaded = {}) {
        {
            std::lock_guard guard(serverState_.lock);
            serverState_.running = running;
            serverState_.installed = std::move(installed);
            serverState_.loaded = std::move(loaded);
        }
        testapp::await(ollamaMonitor_->refresh());
    }
    // A guard event logged at `date`.
    void logEvent(const std::string& text, OllamaMonitor::Date date) {
        // Has to come before unloadAll, which takes the event's date from this clock. The clock
        // then stays at that date.
        clock = date;
        testapp::await(ollamaMonitor_->unloadAll(text));
    }
    void setOutcome(ScanOutcome::Totals totals, std::vector<Finding> findings = {},
                    OllamaMonitor::Date date = std::chrono::system_clock::now()) {
        auto root = ScanNode::make("/", "Disk", true);
        outcome_ = std::make_shared<ScanOutcome>(root, std::move(findings), std::move(totals), VolumeInfo{},
                                                 date, 1.0, std::vector<ScanNode::Ptr>{}, 0);
    }

    MachineInfo machine_;
    std::optional<VolumeInfo> volume_;
    std::shared_ptr<ScanOutcome> outcome_;
    OllamaMonitor::Date clock = std::chrono::system_clock::now();

    // ---- BriefingSource ----
    const MachineInfo& machine() const override { return machine_; }
    const std::optional<VolumeInfo>& volume() const override { return volume_; }
    // Null until setOutcome is called; the pointer is good until the next call replaces the
    // outcome.
    const ScanOutcome* outcome() const override { return outcome_.get(); }
    MemoryMonitor& memory() const override { return *memoryMonitor_; }
    OllamaMonitor& ollama() const override { return *ollamaMonitor_; }
    TelemetryMonitor& telemetry() const override { unread("telemetry"); }
    DuplicatesModel& duplicates() const override { unread("duplicates"); }
    AppsModel& apps() const override { unread("apps"); }
    TrashLedger& ledger() const override { unread("ledger"); }
    std::optional<std::string> preferredAIModel() const override { return std::nullopt; }

  private:
    // The briefings read none of these.
    [[noreturn]] static void unread(const char* member) {
        // Records which accessor was called before the abort ends the whole test process; there is
        // no object a reference could be bound to.
        ADD_FAILURE() << "the briefings read the model's " << member;
        std::abort();
    }

    modelservertest::TestRoot root_;
    ServerState serverState_;
    // Declared after serverState_, so the handler's state is built before the server and outlives
    // it.
    fakeollama::Server server_{
        [this](const fakeollama::Request& request) { return answer(serverState_, request); }};
    std::mutex appsLock_;
    std::vector<AppMemoryUsage> apps_;
    std::unique_ptr<MemoryMonitor> memoryMonitor_;
    std::unique_ptr<OllamaMonitor> ollamaMonitor_;
};

inline AppMemoryUsage app(std::string name, int64_t memory, double cpu, int processes = 1) {
    AppMemoryUsage entry;
    // Must precede the next line, which moves the name away. "Browser" gets the id "id.Browser".
    entry.id = "id." + name;
    entry.name = std::move(name);
    entry.memory = memory;
    entry.cpu = cpu;
    entry.processCount = processes;
    return entry;
}

} // namespace briefingtest

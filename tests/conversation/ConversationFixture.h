#pragma once
// An application model on the test bench for the assistant: fixed machine facts, a memory monitor
// fed the test's app list and snapshot, and a model server stand-in on the loopback that also
// answers chat requests with the test's text.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../app/AppTestSupport.h"
#include "../briefings/BriefingFixture.h"
#include "conversation/AssistantModel.h"
#include "platform/UserDefaults.h"

namespace conversationtest {

using namespace ostrilan;

struct Chat {
    std::mutex lock;
    std::vector<std::string> pieces; // the answer's pieces, one stream line each
    bool compact = false;            // each line only its text, as small as the server may send it
    std::vector<std::string> bodies; // the chat requests received
};

inline fakeollama::Response chatAnswer(Chat& chat, briefingtest::ServerState& state,
                                       const fakeollama::Request& request) {
    if (request.path != "/api/chat") return briefingtest::answer(state, request);
    std::lock_guard guard(chat.lock);
    chat.bodies.push_back(request.body);
    std::string body;
    for (const auto& piece : chat.pieces)
        body += (chat.compact ? Json{{"message", {{"content", piece}}}}
                              : Json{{"message", {{"role", "assistant"}, {"content", piece}}}, {"done", false}})
                    .dump() +
                "\n";
    body += R"({"done":true})"
            "\n";
    return fakeollama::json(body);
}

struct Fixture {
    ostrilan::testing::Bench bench;
    briefingtest::ServerState server;
    Chat chat;
    fakeollama::Server fake{[this](const fakeollama::Request& r) { return chatAnswer(chat, server, r); }};
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<MemoryMonitor::Sample> sample = std::make_shared<MemoryMonitor::Sample>();
    MachineInfo machine;

    Fixture() {
        ostrilan::testing::clearDefaults();
        platform::UserDefaults::remove(AssistantModel::providerKey);
        machine.marketingName = "ThinkPad X1 Carbon";
        machine.chip = "Intel Core i7-1365U";
        machine.memory = 17'179'869'184;
        machine.cores = 12;
        machine.osVersion = "Debian GNU/Linux 12";
        machine.modelIdentifier = "21HM";
        machine.computerName = "desk";
    }

    AppModel::Dependencies dependencies() {
        auto d = bench.dependencies();
        d.machine = [m = machine] { return m; };
        d.memory->memory.sample = [lock = lock, sample = sample] {
            std::lock_guard guard(*lock);
            return *sample;
        };
        d.memory->memory.swapReport = [](const SwapInspector::Groups&) {
            return std::optional<SwapReport>();
        };
        d.memory->ollama.client = OllamaClient(fake.url());
        return d;
    }

    void setApps(std::vector<AppMemoryUsage> apps, MemorySnapshot snapshot = {}) {
        std::lock_guard guard(*lock);
        sample->apps = std::move(apps);
        sample->snapshot = snapshot;
    }
};

inline AppMemoryUsage app(std::string name, int64_t memory, double cpu = 0, int processes = 1) {
    AppMemoryUsage e;
    e.id = "/opt/" + name;
    e.name = std::move(name);
    e.bundlePath = e.id;
    e.memory = memory;
    e.cpu = cpu;
    e.processCount = processes;
    return e;
}

} // namespace conversationtest

/*
 * Answers the model server's HTTP paths from a small in-memory state, so a test can start with
 * chosen models, let the code under test unload one, and look at what is left. The constructor
 * fills the state and then starts the server, whose handler passes requests to answer(). That
 * handler and loadedNames() share the state and take the same lock. unloadRequests() works from
 * the server's recorded requests instead, so it tells what was asked and not what changed.
 */
#pragma once
// A stand-in model server that keeps a little state: its version, the installed models and the
// models in memory. "api/generate" with keep_alive 0 drops that model from memory, as the real
// server does; "api/show" describes no layers. Every request is recorded (FakeOllama's server).
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeOllama.h"
#include "foundation/Json.h"

namespace fakeollama {

class StandIn {
  public:
    struct Loaded {
        std::string name;
        long long size = 0, vram = 0;
        std::string expiresAt; // ISO 8601
    };
    struct Installed {
        std::string name;
        long long size = 0;
        std::string parameters, quantization;
    };

    StandIn(std::vector<Installed> installed, std::vector<Loaded> loaded, quint16 port = 0)
        : state_(std::make_shared<State>()) {
        state_->installed = std::move(installed);
        state_->loaded = std::move(loaded);
        // The handler holds its own shared pointer to the state and does not capture `this`, so
        // the state lives as long as the handler does. The state is filled before this line
        // because requests can arrive once the server exists.
        server_ = std::make_unique<Server>([state = state_](const Request& r) { return answer(*state, r); },
                                           QSslCertificate(), QSslKey(), port);
    }

    Server& server() { return *server_; }
    QUrl url() const { return server_->url(); }
    std::vector<std::string> loadedNames() const {
        std::lock_guard guard(state_->lock);
        std::vector<std::string> names;
        for (const auto& model : state_->loaded)
            names.push_back(model.name);
        return names;
    }
    // The models the server was asked to unload, in order.
    std::vector<std::string> unloadRequests() const {
        std::vector<std::string> names;
        for (const auto& request : server_->requests()) {
            if (request.path != "/api/generate") continue;
            // With exceptions off, a body that is not JSON gives a discarded value, which
            // is_object() turns away.
            auto body = ostrilan::Json::parse(request.body, nullptr, false);
            // The default of -1 keeps a request without keep_alive from counting as an unload. A
            // model that was never loaded is listed too, and a repeated request is listed again.
            if (body.is_object() && body.value("keep_alive", -1) == 0)
                names.push_back(body.value("model", ""));
        }
        return names;
    }

  private:
    struct State {
        std::mutex lock;
        std::vector<Installed> installed;
        std::vector<Loaded> loaded;
    };

    static Response answer(State& state, const Request& request) {
        std::lock_guard guard(state.lock);
        using ostrilan::Json;
        if (request.path == "/api/version") return json(R"({"version":"0.12.3"})");
        if (request.path == "/api/tags") {
            Json models = Json::array();
            for (const auto& m : state.installed)
                models.push_back(
                    {{"name", m.name},
                     {"size", m.size},
                     {"details",
                      {{"parameter_size", m.parameters}, {"quantization_level", m.quantization}}}});
            return json(Json{{"models", models}}.dump());
        }
        if (request.path == "/api/ps") {
            Json models = Json::array();
            for (const auto& m : state.loaded)
                models.push_back(
                    {{"name", m.name}, {"size", m.size}, {"size_vram", m.vram}, {"expires_at", m.expiresAt}});
            return json(Json{{"models", models}}.dump());
        }
        if (request.path == "/api/generate") {
            auto body = Json::parse(request.body, nullptr, false);
            if (body.is_object() && body.value("keep_alive", -1) == 0) {
                const std::string name = body.value("model", "");
                // Drops all entries of that name. An unknown name changes nothing, and the reply
                // is the same either way.
                std::erase_if(state.loaded, [&](const Loaded& m) { return m.name == name; });
            }
            return json(R"({"done":true})");
        }
        if (request.path == "/api/show") return json(R"({"details":{}})");
        return json(R"({"error":"not found"})", 404);
    }

    std::shared_ptr<State> state_;
    std::unique_ptr<Server> server_;
};

} // namespace fakeollama

#pragma once
// What the local-AI screen's sections ask for; the screen carries each out on the models. Kept as
// plain callbacks so that a section can be built and pressed in a test without a model server.
#include <functional>
#include <string>

#include "assistant/OllamaModel.h"

namespace ostrilan::ui {

struct LocalAIActions {
    std::function<void()> start;     // start the server, then say how it went
    std::function<void()> unloadAll; // every loaded model, one after the other
    std::function<void()> tune;      // apply the settings and keep them
    std::function<void(const std::string& name)> unload;
    std::function<void(const OllamaModel& model)> remove; // queue "ollama rm" into Review
    std::function<void(bool)> setGuardEnabled, setAutoUnload, setUnloadIdle;
    std::function<void(bool persist)> apply;
    std::function<void()> undo, restart;
};

} // namespace ostrilan::ui

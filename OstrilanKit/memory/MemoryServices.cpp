/*
 * Wires the memory models together: the relief engine gets references to both monitors, so they
 * are built before it and must outlive it. Once started, a sample from the memory monitor passes
 * through the two handlers within one callback.
 */
#include "memory/MemoryServices.h"

#include "memory/Notifier.h"

namespace ostrilan {

MemoryServices::MemoryServices() : MemoryServices(Dependencies{}) {}

MemoryServices::MemoryServices(Dependencies dependencies) {
    // Fills in just an empty function, so a caller's own notify stays in use.
    if (!dependencies.ollama.notify) dependencies.ollama.notify = Notifier::post;
    memory_ = std::make_unique<MemoryMonitor>(std::move(dependencies.memory));
    ollama_ = std::make_unique<OllamaMonitor>(std::move(dependencies.ollama));
    relief_ = std::make_unique<MemoryRelief>(*memory_, *ollama_, std::move(dependencies.relief));
}

MemoryServices::~MemoryServices() {
    // The engine holds the two monitors, so it goes first; the sample callback goes before them.
    memory_->onSample = nullptr;
    relief_.reset();
    ollama_.reset();
    memory_.reset();
}

void MemoryServices::start() {
    if (started_) return;
    started_ = true;
    memory_->onSample = [this](const MemorySnapshot& snapshot) {
        ollama_->handle(snapshot);
        relief_->handle(snapshot);
    };
    memory_->start();
    ollama_->start();
}

} // namespace ostrilan

#pragma once
// The long-lived memory models of one process, made together and in order: the memory monitor, the
// local model server monitor, and the relief engine over those two. Whoever needs the memory
// models (the desktop program's root model, the command line's memory report) creates one and
// keeps it as long as it uses them; constructing starts nothing, `start()` does.
// Lives on the main thread, like the models it owns; they go with it.
#include <memory>

#include "memory/MemoryMonitor.h"
#include "memory/MemoryRelief.h"
#include "memory/OllamaMonitor.h"

namespace ostrilan {

class MemoryServices {
  public:
    // What the models read and act through; empty members take the machine's own.
    struct Dependencies {
        MemoryMonitor::Dependencies memory{};
        OllamaMonitor::Dependencies ollama{};
        MemoryRelief::Dependencies relief{};
    };

    MemoryServices();
    explicit MemoryServices(Dependencies dependencies);
    ~MemoryServices();
    MemoryServices(const MemoryServices&) = delete;
    MemoryServices& operator=(const MemoryServices&) = delete;

    MemoryMonitor& memory() { return *memory_; }
    OllamaMonitor& ollama() { return *ollama_; }
    MemoryRelief& relief() { return *relief_; }

    // Hands every memory sample first to the model server's memory guard, then to the relief
    // autopilot, and starts both monitors. Only the first call acts.
    void start();

  private:
    std::unique_ptr<MemoryMonitor> memory_;
    std::unique_ptr<OllamaMonitor> ollama_;
    std::unique_ptr<MemoryRelief> relief_;
    bool started_ = false;
};

} // namespace ostrilan

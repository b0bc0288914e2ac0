#pragma once
// What the local-AI screen reads of the model server's monitor, the memory monitor, the relief
// engine and the machine, copied at one moment, so that every text, row and button of the screen
// is a plain function of it and tests can stage any state without a server.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/LLMGuard.h"
#include "assistant/OllamaModel.h"
#include "memory/OllamaMonitor.h"
#include "readings/AppMemoryUsage.h"
#include "readings/MemorySnapshot.h"
#include "tools/OllamaStore.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

struct LocalAIState {
    using Date = std::chrono::system_clock::time_point;
    using InstallKind = LLMGuard::OllamaInstall::Kind;

    std::optional<std::string> version;    // absent: the server does not answer
    std::vector<OllamaLoadedModel> loaded; // in the server's order
    std::vector<OllamaModel> installed;    // largest first
    std::vector<LLMGuard::Fit> fits;       // one per installed model, in the same order
    std::set<std::string> busy;            // names being unloaded
    std::optional<std::string> message;    // the last settings, restart or unload outcome
    std::vector<LLMGuard::Setting> settings;
    bool settingsApplied = false;
    int64_t effectiveContext = 4096;
    std::string effectiveCacheType = "f16";
    bool guardEnabled = true, autoUnload = false, autoUnloadIdleModels = false;
    std::vector<OllamaMonitor::GuardEvent> events; // newest first
    MemorySnapshot snapshot;
    std::vector<AppMemoryUsage> apps; // largest first
    int64_t physicalMemory = 0;       // the memory reading's physical memory
    std::optional<int64_t> gpuWorkingSet;
    InstallKind install = InstallKind::none;
    bool persisted = false;                          // the file that keeps the settings exists
    std::vector<Providers::LocalOllamaModel> onDisk; // read only while the server does not answer
    Date now{};

    // Reads the models; the models on disk come from `modelsFolder` (the server's own folder when
    // empty), read only while the server does not answer or lists nothing.
    static LocalAIState of(AppModel& model, const std::string& modelsFolder = {});

    // The folder of the installed server's models: "OLLAMA_MODELS" when set, else `home` +
    // "/.ollama/models" when it exists, else the system service's own (its user's home) when that
    // exists, else `home` + "/.ollama/models".
    static constexpr const char* serviceModelsFolder = "/usr/share/ollama/.ollama/models";
    static std::string serverModelsFolder(const std::string& home,
                                          const std::string& serviceFolder = serviceModelsFolder);

    bool running() const { return version.has_value(); }
    int64_t loadedBytes() const;
};

} // namespace ostrilan::ui

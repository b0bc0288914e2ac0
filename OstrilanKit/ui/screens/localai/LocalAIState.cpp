/*
 * Copies what the monitors and the machine report into one value, which the screen's text
 * functions then read without going back to the sources. The copy runs in a fixed order: the fits
 * need the installed list, the snapshot and the GPU figure, and the disk lookup needs the server's
 * answer.
 */
#include "ui/screens/localai/LocalAIState.h"

#include <cstdlib>
#include <filesystem>

#include "app/AppModel.h"
#include "platform/Paths.h"

namespace ostrilan::ui {

std::string LocalAIState::serverModelsFolder(const std::string& home, const std::string& serviceFolder) {
    // Being set is enough, even to an empty value; working out the path is left to
    // ollamaModelsDirectory.
    if (std::getenv("OLLAMA_MODELS")) return Providers::ollamaModelsDirectory(home);
    // With an error code, a folder that can't be examined counts as absent instead of throwing.
    std::error_code error;
    const std::string own = home + "/.ollama/models";
    if (std::filesystem::is_directory(own, error)) return own;
    if (std::filesystem::is_directory(serviceFolder, error)) return serviceFolder;
    return own;
}

int64_t LocalAIState::loadedBytes() const {
    int64_t total = 0;
    // A sum past the 64-bit range stops at INT64_MAX, so no total turns negative.
    for (const auto& model : loaded)
        if (__builtin_add_overflow(total, model.size, &total)) return INT64_MAX;
    return total;
}

LocalAIState LocalAIState::of(AppModel& model, const std::string& modelsFolder) {
    const OllamaMonitor& ollama = model.ollama();
    LocalAIState state;
    state.version = ollama.version();
    state.loaded = ollama.loaded();
    state.installed = ollama.installed();
    state.busy = ollama.busy();
    state.message = ollama.message();
    state.settings = ollama.settings();
    state.settingsApplied = ollama.settingsApplied();
    state.effectiveContext = ollama.effectiveContext();
    state.effectiveCacheType = ollama.effectiveCacheType();
    state.guardEnabled = ollama.guardEnabled();
    state.autoUnload = ollama.autoUnload();
    state.autoUnloadIdleModels = model.relief().autoUnloadIdleModels();
    state.events = ollama.events();
    state.snapshot = model.memory().snapshot();
    state.apps = model.memory().apps();
    // The kernel's figure, as the memory screen shows it, so both screens give one number.
    state.physicalMemory = state.snapshot.physical > 0 ? state.snapshot.physical : model.machine().memory;
    state.gpuWorkingSet = model.machine().gpuWorkingSet;
    // Appending in the installed list's order keeps fits[i] the verdict on installed[i], which
    // installedModels relies on.
    for (const auto& installed : state.installed)
        state.fits.push_back(ollama.fit(installed, state.snapshot, state.gpuWorkingSet));
    state.install = LLMGuard::ollamaInstall().kind;
    state.persisted = LLMGuard::isPersisted();
    if (!state.version || state.installed.empty())
        state.onDisk = Providers::installedOllamaModels(
            modelsFolder.empty() ? serverModelsFolder(Paths::home()) : modelsFolder);
    state.now = std::chrono::system_clock::now();
    return state;
}

} // namespace ostrilan::ui

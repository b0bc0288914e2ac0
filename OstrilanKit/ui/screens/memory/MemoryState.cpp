#include "ui/screens/memory/MemoryState.h"

#include <algorithm>

#include "app/AppModel.h"
#include "telemetry/SystemCounters.h"

namespace ostrilan::ui {

MemoryState MemoryState::of(AppModel& model) {
    const MemoryMonitor& memory = model.memory();
    MemoryRelief& relief = model.relief();
    MemoryState state;
    state.snapshot = memory.snapshot();
    state.history = memory.history();
    state.swapInRate = memory.swapInRate();
    state.swapOutRate = memory.swapOutRate();
    state.diagnosis = memory.diagnosis();
    state.plan = relief.plan();
    state.run = relief.run();
    state.events = relief.events();
    state.autoUnloadIdleModels = relief.autoUnloadIdleModels();
    state.notifyWhenSlow = relief.notifyWhenSlow();
    state.apps = memory.apps();
    for (const auto& [path, app] : memory.runningApps())
        state.runningApps.insert(path);
    state.swapReport = memory.swapReport();
    state.readingSwap = memory.readingSwap();
    state.swapReportFailed = memory.swapReportFailed();
    for (const auto& loaded : model.ollama().loaded())
        state.loadedModels.push_back({loaded.name, loaded.size});
    state.now = std::chrono::system_clock::now();
    // Read once per process: the kernel's boot time does not move.
    static const Date booted = SystemCounters::bootDate();
    state.bootDate = booted;
    return state;
}

} // namespace ostrilan::ui

/*
 * Copies what the memory screen needs out of the live models into one value. of() gathers the
 * fields, trimming the swap report first and then using its holders to choose which app entries to
 * keep. The two trimming functions depend on their arguments and the sections' row limits alone.
 */
#include "ui/screens/memory/MemoryState.h"

#include <algorithm>

#include "app/AppModel.h"
#include "telemetry/SystemCounters.h"
#include "ui/screens/memory/AppsSection.h"
#include "ui/screens/memory/SwapSection.h"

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
    // The report is trimmed before the entries, as shownEntries() looks up the holders that remain
    // in it.
    state.swapReport = shownReport(memory.swapReport());
    state.apps = shownEntries(memory.apps(), state.swapReport);
    // The paths are enough here; the app objects are not kept.
    for (const auto& [path, app] : memory.runningApps())
        state.runningApps.insert(path);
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

// Takes the first rows, then adds the entries of shown swap holders further down. With a cap of 3
// and a holder that is fifth in the list, the result is entries 1, 2, 3 and 5.
std::vector<AppMemoryUsage> MemoryState::shownEntries(const std::vector<AppMemoryUsage>& all,
                                                      const std::optional<SwapReport>& report) {
    const size_t rows = std::min(all.size(), AppsSection::cap);
    std::vector<AppMemoryUsage> shown(all.begin(), all.begin() + long(rows));
    if (!report) return shown;
    const size_t holders = std::min(report->holders.size(), SwapSection::shownHolders);
    for (size_t h = 0; h < holders; ++h) {
        const std::string& id = report->holders[h].id;
        auto listed = [&id](const AppMemoryUsage& entry) { return entry.id == id; };
        // Keeps an entry from appearing twice, whether it is among the first rows or was added for
        // an earlier holder.
        if (std::any_of(shown.begin(), shown.end(), listed)) continue;
        // The search starts after the first rows, which were just checked. A holder with no entry
        // in the list is skipped.
        if (auto it = std::find_if(all.begin() + long(rows), all.end(), listed); it != all.end())
            shown.push_back(*it);
    }
    return shown;
}

std::optional<SwapReport> MemoryState::shownReport(const std::optional<SwapReport>& report) {
    if (!report) return std::nullopt;
    // Everything but the holders is copied whole, so the totals still describe the full report and
    // not just the holders kept.
    SwapReport shown{report->date,         {}, report->swapUsed, report->swapTotal, report->writtenSinceBoot,
                     report->readSinceBoot};
    const size_t holders = std::min(report->holders.size(), SwapSection::shownHolders);
    shown.holders.assign(report->holders.begin(), report->holders.begin() + long(holders));
    return shown;
}

} // namespace ostrilan::ui

#pragma once
// What the memory screen reads of the memory models, copied at one moment, so that every text,
// row and button of the screen is a plain function of it and tests can stage any state without a
// running monitor.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "memory/MemoryDiagnosis.h"
#include "memory/MemoryRelief.h"
#include "memory/ReliefPlan.h"
#include "memory/SwapReport.h"
#include "readings/AppMemoryUsage.h"
#include "readings/MemorySnapshot.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

struct MemoryState {
    using Date = std::chrono::system_clock::time_point;
    struct LoadedModel {
        std::string name;
        int64_t size = 0;
        bool operator==(const LoadedModel&) const = default;
    };

    MemorySnapshot snapshot;
    std::vector<MemorySnapshot> history; // oldest first
    double swapInRate = 0, swapOutRate = 0;
    MemoryDiagnosis diagnosis;
    ReliefPlan plan;
    std::optional<MemoryRelief::Run> run;
    std::vector<MemoryRelief::Event> events; // newest first
    bool autoUnloadIdleModels = false, notifyWhenSlow = false;
    std::vector<AppMemoryUsage> apps;  // largest first
    std::set<std::string> runningApps; // bundle paths of the apps running now
    std::optional<SwapReport> swapReport;
    bool readingSwap = false, swapReportFailed = false;
    std::vector<LoadedModel> loadedModels; // in the model server's order
    Date now{};
    Date bootDate{};

    static MemoryState of(AppModel& model);
    // What of the model's lists the screen can show, so that a sample's copy grows with the rows
    // shown and not with the processes: the first rows of the list (largest first, in order) and
    // the entries of the swap holders shown, after them; the report with only its holders shown.
    static std::vector<AppMemoryUsage> shownEntries(const std::vector<AppMemoryUsage>& all,
                                                    const std::optional<SwapReport>& report);
    static std::optional<SwapReport> shownReport(const std::optional<SwapReport>& report);

    // The larger of the two swap rates, bytes per second.
    double swapRate() const { return std::max(swapInRate, swapOutRate); }
};

} // namespace ostrilan::ui

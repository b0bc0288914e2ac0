#pragma once
// What the status-area console shows, worked out from plain readings without any widget: the
// status-area label, the header's clock, the three dials, the status lights, the trace's points,
// the free-up panel (plan or run), the loaded models, the top consumers, the disk line and the
// labels of a briefing's action buttons.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/OllamaModel.h"
#include "briefings/SystemBriefing.h"
#include "foundation/Instruments.h"
#include "memory/MemoryDiagnosis.h"
#include "memory/MemoryRelief.h"
#include "readings/AppMemoryUsage.h"
#include "readings/MemorySnapshot.h"
#include "readings/VolumeInfo.h"
#include "telemetry/TelemetrySample.h"
#include "ui/instruments/ArcGauge.h"
#include "ui/screens/telemetry/BriefingCard.h"

namespace ostrilan::ui::ConsoleTexts {

using Date = std::chrono::system_clock::time_point;

int64_t usedMemory(const MemorySnapshot& snapshot); // app memory + wired + compressed
std::string memoryText(int64_t bytes);              // "0 MB" below 1
std::string diskText(int64_t bytes);                // "0 KB" below 1

// The status-area label: a gauge symbol by use and pressure, and the tooltip that says it in words.
std::string symbol(const MemorySnapshot& snapshot);
std::string tooltip(const MemorySnapshot& snapshot, size_t loadedModels);

// "T+ dd:hh:mm:ss" of the uptime; empty without one.
std::string uptimeText(std::optional<double> uptime);

// CPU, Memory and Swap or GPU.
std::vector<ArcGaugeModel> gauges(const std::optional<TelemetrySample>& latest,
                                  const MemorySnapshot& snapshot);
// The help label of each dial, in the same order.
std::vector<std::string> gaugeHelpLabels(const std::optional<TelemetrySample>& latest);

struct Light {
    std::string label; // "Pressure", "Swap", "Thermal", "Power"
    std::string value;
    MissionTone tone;
    bool operator==(const Light&) const = default;
};
std::vector<Light> lights(const std::optional<TelemetrySample>& sample, const MemorySnapshot& snap);

// The trace's points in a w × h canvas: y of the RAM line, then the used-memory and swap-out series
// of the newest 120 samples (empty with fewer than 2).
struct Trace {
    double ramY = 0;
    std::vector<std::pair<double, double>> used, swapOut;
};
Trace trace(const std::vector<TelemetrySample>& history, int64_t physical, double w, double h);

// The thin meter's bar width in a track `width` wide.
double meterWidth(double fraction, double width);

// The free-up panel.
struct StepRow {
    std::string id;
    std::string icon{};                     // a symbol name; empty for the working spinner
    std::optional<std::string> appBundle{}; // a plan row's app icon instead of the symbol
    MissionTone iconTone = MissionTone::cyan;
    std::string title{}, line{};
    std::string gain{};
    bool working = false;
    bool operator==(const StepRow&) const = default;
};
struct FreeUp {
    enum class Kind { none, plan, run } kind = Kind::none;
    std::string title, status;
    MissionTone tone = MissionTone::cyan;
    std::vector<StepRow> rows;
    std::string note; // "Nothing is sitting idle…" or "+ 2 more"
    std::string more; // "+ n more"
    bool showsFree = false;
    std::string freeLabel; // "FREE 1.2 GB" or "CLICK AGAIN TO FREE 1.2 GB"
    std::string freeHelp;  // title: consequence, one line per chosen step
    std::string link;      // "ALL OPTIONS ›", "OPEN MEMORY ›", "OPEN MEMORY TO FINISH ›" or empty
    std::vector<ReliefStep> chosen; // what the second click frees
    int64_t gain = 0;
    bool operator==(const FreeUp&) const = default;
};
struct FreeUpInput {
    const std::optional<MemoryRelief::Run>* run = nullptr;
    const ReliefPlan* plan = nullptr;
    const std::map<std::string, bool>* choices = nullptr;
    MemorySnapshot snapshot;
    MemoryDiagnosis::Level diagnosis = MemoryDiagnosis::Level::fits;
    double swapInRate = 0, swapOutRate = 0;
    Date now;
    bool armed = false;
};
std::vector<ReliefStep> chosenSteps(const ReliefPlan& plan, const std::map<std::string, bool>& choices);
FreeUp freeUp(const FreeUpInput& input);
// How long after it finished a run stays on show, and how long the first click stays armed.
inline constexpr double runShownFor = 20.0;
inline constexpr double armedFor = 4.0;

// The payload bay.
struct ModelRow {
    std::string name{}, detail{};
    MissionTone detailTone = MissionTone::faint;
    std::string button{}; // "UNLOAD" or "…"
    bool enabled = true;
    bool operator==(const ModelRow&) const = default;
};
struct Payload {
    std::string guardText; // "FREEZE GUARD ARMED" / "FREEZE GUARD OFF"
    MissionTone guardTone = MissionTone::red;
    std::string empty; // "No model loaded · standing by" / "Ollama offline"; empty with rows
    std::vector<ModelRow> rows;
    bool operator==(const Payload&) const = default;
};
std::string splitText(const OllamaLoadedModel& model);
Payload payload(const std::vector<OllamaLoadedModel>& loaded, const std::optional<std::string>& version,
                const std::set<std::string>& busy, bool guardEnabled, Date now);

// The top consumers.
struct Consumer {
    std::string id, name, memory;
    double fraction = 0;
    bool operator==(const Consumer&) const = default;
};
std::vector<Consumer> consumers(const std::vector<AppMemoryUsage>& apps);

// The disk line; none without a volume reading.
struct Disk {
    std::string label, free; // the startup volume's name; "12.3 GB free"
    double fraction = 0;
    MissionTone tint = MissionTone::violet;
    bool operator==(const Disk&) const = default;
};
std::optional<Disk> disk(const std::optional<VolumeInfo>& volume, const std::string& label);

// A briefing's action button: its label, border colour and whether it takes clicks (the card's own).
using BriefingCard::ActionLook;
using BriefingCard::actionLook;

} // namespace ostrilan::ui::ConsoleTexts

#pragma once
// The telemetry dashboard's strip charts for a tab and its per-core strip, as plain values built
// from the monitor's history (one linear pass per series, at most 300 samples) and the machine's
// facts. A reading a sample lacks is drawn as 0; nothing is kept between two builds.
#include <string>
#include <vector>

#include "foundation/Instruments.h"
#include "readings/MachineInfo.h"
#include "telemetry/TelemetrySample.h"
#include "ui/screens/telemetry/TelemetryTab.h"

namespace ostrilan::ui::TelemetryCharts {

// The charts of `tab`, left to right; every chart is 108 points high with room for 300 samples.
std::vector<StripChart> charts(TelemetryTab tab, const std::vector<TelemetrySample>& history,
                               const MachineInfo& machine);
// Stacked when a chart has more than two series, or when each chart gets less than 540 points.
bool stackedHeaders(const std::vector<StripChart>& charts, double rowWidth);

// The value formats of the charts.
std::string percent(double value);
std::string gigabytes(double value);
std::string rate(double megabytesPerSecond); // of MB/s
std::string throughputAxis(double value);
std::string load(double value);
std::string watts(double value);
std::string degrees(double value);

inline constexpr const char* aiExplanation =
    "Load a model and watch these: GPU near 100% with free memory above the red line means it fits and runs "
    "well. If free memory hits the line and swap spikes, the model doesn't fit, which is exactly what makes "
    "this computer freeze.";

// One tile of the per-core strip.
struct CoreTile {
    std::string name; // "E0", "P3"
    bool efficiency = false;
    std::string figure;         // the newest load, "42%"
    std::vector<double> series; // one value per sample, percent; the flat pair 0, 0 under two values
    bool operator==(const CoreTile&) const = default;
};
// One tile per core of the last sample, efficiency cores first.
std::vector<CoreTile> coreTiles(const std::vector<TelemetrySample>& history, int efficiencyCores);
// min(n, 10).
int coreColumns(size_t tiles);

} // namespace ostrilan::ui::TelemetryCharts

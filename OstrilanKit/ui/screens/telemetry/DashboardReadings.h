#pragma once
// What the telemetry dashboard's panels show for one sample, as plain values: the header's texts,
// the centre column's dials, links and chip, the readouts, the cooling block and the busiest
// programs. Each is computed afresh from the readings at every redraw; nothing is cached. A
// reading the machine does not give stays absent and is drawn as "—" (or no dial value): nothing
// here invents a figure or a verdict for a sensor that is not there.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Instruments.h"
#include "readings/MachineInfo.h"
#include "telemetry/ProgramLoadWindow.h"
#include "telemetry/TelemetrySample.h"
#include "ui/instruments/ArcGauge.h"
#include "ui/instruments/ChipMap.h"
#include "ui/instruments/InstrumentRows.h"
#include "ui/screens/telemetry/TelemetryTab.h"

namespace ostrilan::ui::DashboardReadings {

// Header.
// "%02d:%02d:%02d:%02d" of days, hours, minutes and seconds of the whole seconds.
std::string missionClock(double seconds);
// The chip without "Apple ", " · ", whole gibibytes and " GB", then (not compact) " · " and the cores.
std::string machineLine(const MachineInfo& machine, bool compact);
inline constexpr const char* title = "SYSTEM TELEMETRY";
inline constexpr const char* liveCaption = "Live · 1 Hz";
inline constexpr const char* elapsedCaption = "Mission elapsed";
inline constexpr const char* elapsedTooltip =
    "Mission elapsed time: how long this computer has been running since its last restart.";
// The live dot's tick: the sample's whole seconds of uptime, 0 without one.
int liveTick(const std::optional<TelemetrySample>& sample);

// Centre column.
struct CentreSizes {
    double mainDial = 0, smallDial = 0, sideColumn = 0, chipSide = 0;
    bool chipStage = true;
};
// The narrow arrangement's dials: ⌊(width − 30) × 0.25 − 16⌋ kept within 88…124; small ones 86.
CentreSizes centreSizes(DashboardFit fit, double width);
std::vector<ArcGaugeModel> mainGauges(const std::optional<TelemetrySample>& sample,
                                      const std::vector<TelemetrySample>& history, const MachineInfo& machine,
                                      double size);
// A processor with efficiency cores (the sample's, else the machine's count) shows its two kinds of
// cores; any other the spread of its cores: the busiest and the quietest.
bool hybrid(const std::optional<TelemetrySample>& sample, const MachineInfo& machine);
std::vector<ArcGaugeModel> clusterGauges(const std::optional<TelemetrySample>& sample,
                                         const MachineInfo& machine, double size);
// The chip temperature's name after the sensors it was read from: "CPU", "SoC" or "Mean"; "Chip"
// without any.
std::string chipSensorName(Temperatures::Source source);
std::vector<ArcGaugeModel> thermalGauges(const std::optional<TelemetrySample>& sample, double size);
// Ollama, Docker, MySQL, PostgreSQL, then Power when the sample has a power reading. Docker runs as
// "dockerd" here, beside the desktop app's own names.
std::vector<LinkState> links(const std::optional<TelemetrySample>& sample,
                             const std::set<std::string>& processNames, bool serverKnown);
// The chip drawing's loads; without a sample the machine's cores at zero.
ChipMapModel chipModel(const std::optional<TelemetrySample>& sample, const MachineInfo& machine,
                       std::optional<int> gpuCores, double side);

// Readouts: the nine rows, in order.
struct Readout {
    std::string label;
    std::string value;
    double fraction = 0;
    InstrumentColor color;
    bool operator==(const Readout&) const = default;
};
std::vector<Readout> readouts(const std::optional<TelemetrySample>& sample, const MachineInfo& machine);

// Cooling block.
struct CoolingLine {
    std::string name;
    std::string value;
    bool operator==(const CoolingLine&) const = default;
};
struct Cooling {
    std::vector<CoolingLine> fans;         // "Fan 1": "Off" below 100 rpm, else "%.0f rpm"
    std::optional<std::string> noFans;     // "No fans reported" without a sample or fans
    std::vector<CoolingLine> temperatures; // only with a sample: "Hottest sensor", "Battery"
    bool operator==(const Cooling&) const = default;
};
Cooling cooling(const std::optional<TelemetrySample>& sample);
// "%.0f °C", or "—" for a sensor that is not there.
std::string temperature(std::optional<double> celsius);

// Busiest programs.
struct ProgramRow {
    std::string id;
    std::string average; // "37%"
    bool hot = false;    // average above 80: yellow
    std::string name;
    std::string details;   // "peak 71% · now 12% · 1.2 GB"
    double peakBar = 0;    // of the 140-point track
    double averageBar = 1; // at least 1
    std::string help;      // "Mail: 12 processes"
    bool operator==(const ProgramRow&) const = default;
};
struct Programs {
    std::string caption; // "Average % of one core, last 5 min"
    std::vector<ProgramRow> rows;
};
inline constexpr double programTrack = 140;
// Seconds as "1 s" … "89 s", then whole minutes (halves up) and " min".
std::string window(double seconds);
Programs programs(const std::vector<ProgramLoadWindow::Program>& busiest, double spanSeconds);

} // namespace ostrilan::ui::DashboardReadings

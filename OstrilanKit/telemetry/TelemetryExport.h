#pragma once
// Writes what the telemetry monitor holds into a folder: "telemetry.csv" (one row per reading),
// "programs.csv" (the busiest programs of the same period) and "machine.json" (the machine's facts
// and the state at the end of the period). Stateless; works on the copies it is given.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readings/MachineInfo.h"
#include "telemetry/ProgramLoadWindow.h"
#include "telemetry/TelemetrySample.h"

namespace ostrilan::TelemetryExport {

// Creates the folder (with its parents) and writes the three files atomically, in that order, from
// the last five minutes of `history`. The first failure is returned with the system's description;
// files written before it stay.
std::expected<void, std::string> write(const std::string& folder, const MachineInfo& machine,
                                       const std::vector<TelemetrySample>& history,
                                       const std::vector<ProgramLoadWindow::Program>& programs);

// "Ostrilan telemetry 2026-03-01 14.05", in the local time zone.
std::string folderName(std::chrono::system_clock::time_point time);

// The readings of the last five minutes: those at most 300 s before the newest. The monitor keeps
// its last 300 readings, which span more than that when sampling fell behind.
std::vector<TelemetrySample> lastFiveMinutes(const std::vector<TelemetrySample>& history);

// The columns follow what this computer has: "p_cores_pct" and "e_cores_pct" only with efficiency
// cores (the machine's facts or the readings say so), the chip temperature named after the sensor
// the readings had ("soc_temp_c", "cpu_temp_c", "mean_temp_c") and left out without one. A
// reading without an earlier one to measure against leaves the processors' load empty.
std::string telemetryCSV(const std::vector<TelemetrySample>& history, const MachineInfo& machine);
// Whether the processor has efficiency cores beside its performance cores.
bool hybrid(const MachineInfo& machine, const std::vector<TelemetrySample>& history);
std::string programsCSV(const std::vector<ProgramLoadWindow::Program>& programs);
// "memory_bytes" is the memory the kernel manages (MemTotal, as the last reading has it), else the
// machine's installed memory.
std::string machineJSON(const MachineInfo& machine, const std::optional<TelemetrySample>& latest,
                        const std::vector<TelemetrySample>& history);

// Fixed-point with `decimals` digits and a point; empty for absent, infinite or not-a-number.
std::string number(std::optional<double> value, int decimals);
// The text quoted for a CSV field when it holds a comma, a double quote or a line break.
std::string field(std::string_view text);
// UTC to whole seconds: 2026-03-01T14:05:09Z.
std::string isoTime(std::chrono::system_clock::time_point time);

} // namespace ostrilan::TelemetryExport

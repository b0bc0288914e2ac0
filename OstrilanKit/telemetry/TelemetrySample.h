#pragma once
// One second of readings of the whole machine, and the average and peak of a series. Plain values,
// copied freely between threads.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "readings/MemorySnapshot.h"
#include "telemetry/IOKitStats.h"
#include "telemetry/SMCReader.h"
#include "telemetry/SystemCounters.h"
#include "telemetry/TemperatureReader.h"

namespace ostrilan {

// A reading before the first real one: now, every size and counter 0, normal pressure, 16 KiB pages.
MemorySnapshot emptyMemorySnapshot();

struct TelemetrySample {
    std::chrono::system_clock::time_point date = std::chrono::system_clock::now(); // when the reading began
    double cpu = 0;            // overall load 0…1: the mean of `cores`
    std::vector<double> cores; // per logical processor 0…1, efficiency processors first
    int efficiencyCores = 0;   // how many of the first `cores` are efficiency processors
    std::optional<double> gpu; // graphics load 0…1
    std::optional<int64_t> gpuMemory;
    MemorySnapshot memory = emptyMemorySnapshot();
    double swapInRate = 0; // bytes per second
    double swapOutRate = 0;
    double diskReadRate = 0;
    double diskWriteRate = 0;
    double networkInRate = 0;
    double networkOutRate = 0;
    std::optional<PowerReading> power;
    std::optional<double> systemWatts;
    Temperatures temperatures;
    std::vector<FanReading> fans;
    ThermalState thermalState = ThermalState::nominal;
    std::vector<double> loadAverage;
    int processes = 0;
    double uptime = 0;       // seconds since boot
    int64_t modelMemory = 0; // bytes of the local model server's loaded models; filled by the monitor

    // A chip temperature was read, or a thermal zone passed a trip point. Without either,
    // `thermalState` is only its default and says nothing of the machine.
    bool hasThermalReading() const;
    // The fastest fan; absent without fans.
    std::optional<double> fanRPM() const;
    // The highest top speed; 6000 without fans.
    double fanMax() const;
    // Mean of the first `efficiencyCores` entries (of all when there are fewer); 0 for none.
    double efficiencyLoad() const;
    // Mean of the entries after the first `efficiencyCores`; `cpu` when there are none.
    double performanceLoad() const;
};

struct TelemetryRange {
    double average = 0;
    double peak = 0;

    // No range for an empty series.
    static std::optional<TelemetryRange> of(const std::vector<double>& values);
};

} // namespace ostrilan

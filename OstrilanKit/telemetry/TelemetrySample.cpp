#include "telemetry/TelemetrySample.h"

#include <algorithm>

namespace ostrilan {

MemorySnapshot emptyMemorySnapshot() {
    MemorySnapshot snapshot;
    snapshot.date = std::chrono::system_clock::now();
    snapshot.pageSize = 16384;
    return snapshot;
}

namespace {

// An empty range gives 0, which avoids dividing 0 by 0.
double mean(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last) {
    if (first == last) return 0;
    double sum = 0;
    for (auto it = first; it != last; ++it)
        sum += *it;
    return sum / double(last - first);
}

} // namespace

std::optional<double> TelemetrySample::fanRPM() const {
    if (fans.empty()) return std::nullopt;
    double fastest = fans.front().rpm;
    for (const auto& fan : fans)
        fastest = std::max(fastest, fan.rpm);
    return fastest;
}

bool TelemetrySample::hasThermalReading() const {
    return temperatures.soc || temperatures.hottest || thermalState != ThermalState::nominal;
}

double TelemetrySample::fanMax() const {
    if (fans.empty()) return 6000;
    double top = fans.front().max;
    for (const auto& fan : fans)
        top = std::max(top, fan.max);
    return top;
}

double TelemetrySample::efficiencyLoad() const {
    // Keeps the split inside the vector: 4 efficiency cores with no loads yet gives 0, and a
    // negative count also gives 0.
    const size_t split = std::min(cores.size(), size_t(std::max(efficiencyCores, 0)));
    return mean(cores.begin(), cores.begin() + ptrdiff_t(split));
}

double TelemetrySample::performanceLoad() const {
    const size_t split = std::min(cores.size(), size_t(std::max(efficiencyCores, 0)));
    // Reached without any loads, or when the efficiency processors fill the whole list.
    if (split == cores.size()) return cpu;
    return mean(cores.begin() + ptrdiff_t(split), cores.end());
}

std::optional<TelemetryRange> TelemetryRange::of(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    TelemetryRange range;
    // Starting from the first value, not from 0, gives a series of negative numbers its true peak.
    range.peak = values.front();
    double sum = 0;
    for (double v : values) {
        if (v > range.peak) range.peak = v;
        sum += v;
    }
    range.average = sum / double(values.size());
    return range;
}

} // namespace ostrilan

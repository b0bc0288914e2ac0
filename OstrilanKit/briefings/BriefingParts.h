#pragma once
// Pieces the briefing builders share: the size, rate and age texts, and the chart axes.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/Instruments.h"
#include "readings/PressureWord.h"
#include "telemetry/TelemetrySample.h"

namespace ostrilan::SystemBriefings::parts {

// "0 MB" below 1 byte, else the memory formatter's text.
std::string memoryText(int64_t bytes);
// "0 KB" below 1 byte, else the byte formatter's text.
std::string byteText(int64_t bytes);
// The instrument rate text.
std::string rateText(double bytesPerSecond);
// "just now" within 60 s either way, "—" further ahead, else the relative words.
std::string ageText(std::chrono::system_clock::time_point date);
// The newest `chartCapacity` samples of a history, oldest first.
std::span<const TelemetrySample> chartWindow(const std::vector<TelemetrySample>& history);
// A chart of the briefings' shape: 108 points high, the chart capacity wide.
StripChart chartOf(std::string title);
// A chart of two byte rates of the history in MB/s: the first series filled, the second not, each
// point labelled with its rate text; axis labels "%.0f" from 10 on, "%.1f" below.
struct RateSeries {
    std::string id;
    MissionTone tone;
    double TelemetrySample::*rate;
};
StripChart rateChart(std::string title, const std::vector<TelemetrySample>& history, const RateSeries& filled,
                     const RateSeries& line);
// Bytes as GiB.
double gib(int64_t bytes);

inline InstrumentColor tone(MissionTone value) {
    return InstrumentColor::of(value);
}

} // namespace ostrilan::SystemBriefings::parts

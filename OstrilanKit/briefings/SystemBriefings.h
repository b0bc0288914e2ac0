#pragma once
// The system briefings: the set of verdicts on memory, swap, heat, fans, storage, power and local AI,
// built afresh from the application model, the newest telemetry sample and the kept history. Every
// builder is a pure read of values already held in memory (no file, process or network access), so
// the set can be rebuilt at every redraw. Call on the main thread: it reads the observable models.
#include <optional>
#include <string>
#include <vector>

#include "briefings/BriefingSource.h"
#include "briefings/SystemBriefing.h"
#include "memory/SwapReport.h"
#include "telemetry/TelemetrySample.h"

namespace ostrilan::SystemBriefings {

// What the thermal briefing and the assistant say where no temperature sensor can be read.
inline constexpr const char* noSensorSentence =
    "No temperature sensor is readable on this computer, so Ostrilan can't tell how hot the chip runs.";

// The most samples a chart shows; a longer history is read from its newest this many.
inline constexpr size_t chartCapacity = 300;

// Overall first, then memory, swap, thermals, fans (with a fan reading), storage (with a volume
// record), power (with a power reading), local AI and freeze guard; each with its question to the
// assistant as its first action.
std::vector<SystemBriefing> all(const BriefingSource& model, const TelemetrySample& sample,
                                const std::vector<TelemetrySample>& history,
                                const std::optional<SwapReport>& swapReport);

SystemBriefing memory(const BriefingSource& model, const TelemetrySample& sample,
                      const std::vector<TelemetrySample>& history);
SystemBriefing swap(const BriefingSource& model, const TelemetrySample& sample,
                    const std::vector<TelemetrySample>& history, const std::optional<SwapReport>& swapReport);
SystemBriefing thermals(const BriefingSource& model, const TelemetrySample& sample,
                        const std::vector<TelemetrySample>& history);
SystemBriefing fans(const BriefingSource& model, const TelemetrySample& sample,
                    const std::vector<TelemetrySample>& history);
SystemBriefing storage(const BriefingSource& model, const VolumeInfo& volume, const TelemetrySample& sample,
                       const std::vector<TelemetrySample>& history);
SystemBriefing power(const BriefingSource& model, const PowerReading& reading, const TelemetrySample& sample,
                     const std::vector<TelemetrySample>& history);
SystemBriefing localAI(const BriefingSource& model, const TelemetrySample& sample);
SystemBriefing freezeGuard(const BriefingSource& model, const TelemetrySample& sample);
// The summary of `briefings` (the topic briefings, without their questions).
SystemBriefing overall(const std::vector<SystemBriefing>& briefings);

// The question a briefing puts to the assistant; the memory one names the sample's pressure.
std::string question(SystemTopic topic, const TelemetrySample& sample);

// An English list: "a", "a and b", "a, b and c"; empty for none.
std::string list(const std::vector<std::string>& items);

// Fills the contributor caption and rows with the apps that use the most processor time (at most
// five, each at 1 % of a core or more); with none, the note "Nothing is working the chip right now.".
void addBusiestApps(SystemBriefing& briefing, const BriefingSource& model, const std::string& title);

// A number of gigabytes as "%.1f GB".
std::string gb(double gigabytes);

} // namespace ostrilan::SystemBriefings

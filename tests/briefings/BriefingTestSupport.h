/*
 * Builds a memory sample whose parts add up to round figures, and flattens finished briefings into
 * text. describe() walks a set in order and turns levels and actions into words through
 * levelWord() and actionText().
 */
#pragma once
// Samples for the briefings, and a plain-text form of a briefing set for a reviewer to read.
#include <sstream>
#include <string>
#include <vector>

#include "briefings/SystemBriefing.h"
#include "telemetry/TelemetrySample.h"

namespace briefingtest {

using namespace ostrilan;

// In use is 6 + 2 + 1 = 9 GB and available is 4 + 3 = 7 GB, together the 16 GB of physical memory.
// The expected strings in the tests rest on these sums, so a changed part changes them too. Swap
// fields keep their defaults, and tests that need swap set them on the returned copy.
inline TelemetrySample sampleAt(MemoryPressure pressure = MemoryPressure::normal) {
    TelemetrySample sample;
    sample.memory.physical = 16LL << 30;
    sample.memory.appMemory = 6LL << 30;
    sample.memory.wired = 2LL << 30;
    sample.memory.compressed = 1LL << 30;
    sample.memory.cached = 4LL << 30;
    sample.memory.free = 3LL << 30;
    sample.memory.pressure = pressure;
    sample.cpu = 0.25;
    return sample;
}

inline const char* levelWord(StatusLevel level) {
    switch (level) {
    case StatusLevel::nominal:
        return "nominal";
    case StatusLevel::good:
        return "good";
    case StatusLevel::attention:
        return "attention";
    case StatusLevel::critical:
        return "critical";
    case StatusLevel::off:
        return "off";
    }
    // Reached just for a value outside the listed levels. Without a default case, compilers can
    // warn when a new level is not handled.
    return "?";
}

// Section, topic and question are each dereferenced only under the kind that carries them; an
// action of that kind without its value would break the precondition.
inline std::string actionText(const SystemBriefing::Action& action) {
    using Kind = SystemBriefing::Action::Kind;
    switch (action.kind) {
    case Kind::open:
        return "open " + std::string(AppSections::rawValue(*action.section()));
    case Kind::unloadModels:
        return "unloadModels";
    case Kind::toggleGuard:
        return "toggleGuard";
    case Kind::toggleAutoUnload:
        return "toggleAutoUnload";
    case Kind::show:
        return "show " + std::string(SystemTopics::rawValue(*action.topic()));
    case Kind::ask:
        return "ask \"" + *action.question() + "\"";
    }
    return "?";
}

// Empty optional parts print no line, so a missing chart, note or title shows as a gap in the
// text. Fractions use the stream's default precision of six significant digits.
inline std::string describe(const std::vector<SystemBriefing>& set) {
    std::ostringstream out;
    for (const auto& b : set) {
        out << "[" << SystemTopics::rawValue(b.topic) << "] " << b.title << " — " << b.summary << " ("
            << levelWord(b.level) << ")\n  " << b.explanation << "\n";
        for (const auto& m : b.metrics)
            out << "  · " << m.label << ": " << m.value << "\n";
        if (b.chart) {
            out << "  chart \"" << b.chart->title << "\":";
            for (const auto& s : b.chart->series)
                out << " " << s.id << "(" << s.values.size() << ")";
            out << "\n";
        }
        if (!b.contributorsTitle.empty()) out << "  " << b.contributorsTitle << "\n";
        if (b.contributorsNote) out << "    (" << *b.contributorsNote << ")\n";
        for (const auto& c : b.contributors)
            out << "    " << c.name << " " << c.value << " " << c.fraction
                << (c.detail ? " — " + *c.detail : "") << "\n";
        for (const auto& a : b.advice)
            out << "  advice: " << a << "\n";
        for (const auto& a : b.actions)
            out << "  action: " << actionText(a) << "\n";
        for (const auto& s : b.systems)
            out << "  system: " << SystemTopics::rawValue(s.topic) << " (" << levelWord(s.level) << ")\n";
    }
    return out.str();
}

} // namespace briefingtest

#pragma once
// One system briefing: a plain-language verdict on one part of this computer, with its figures, an
// optional chart, what contributes, advice and the actions a host carries out. Plain values, built
// afresh for every redraw and dropped by their users.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/AppSection.h"
#include "foundation/Instruments.h"

namespace ostrilan {

// The nine topics, in display order; the raw value is the case name.
enum class SystemTopic { overall, memory, swap, thermals, fans, storage, power, localAI, freezeGuard };

namespace SystemTopics {
inline constexpr SystemTopic allCases[] = {
    SystemTopic::overall,  SystemTopic::memory,  SystemTopic::swap,
    SystemTopic::thermals, SystemTopic::fans,    SystemTopic::storage,
    SystemTopic::power,    SystemTopic::localAI, SystemTopic::freezeGuard};
std::string_view rawValue(SystemTopic topic);
// Exact match of a raw value; none for any other text.
std::optional<SystemTopic> fromRawValue(std::string_view raw);
} // namespace SystemTopics

struct SystemBriefing {
    // A figure: its caption (also its identity), the value as shown, and an optional tint.
    struct Metric {
        std::string label;
        std::string value;
        std::optional<InstrumentColor> tint; // absent: the ordinary text colour
        bool operator==(const Metric&) const = default;
    };

    // A ranked row of what contributes; `fraction` is the bar's length against the list's scale.
    struct Contributor {
        std::string id;
        std::string name;
        std::string value;
        double fraction = 0;
        std::optional<std::string> detail;
        InstrumentColor tint;
        bool operator==(const Contributor&) const = default;
    };

    // A button; equal by kind and payload.
    struct Action {
        enum class Kind { open, unloadModels, toggleGuard, toggleAutoUnload, show, ask };
        Kind kind = Kind::open;
        std::variant<std::monostate, AppSection, SystemTopic, std::string> payload;

        static Action open(AppSection section) { return {Kind::open, section}; }
        static Action unloadModels() { return {Kind::unloadModels, std::monostate{}}; }
        static Action toggleGuard() { return {Kind::toggleGuard, std::monostate{}}; }
        static Action toggleAutoUnload() { return {Kind::toggleAutoUnload, std::monostate{}}; }
        static Action show(SystemTopic topic) { return {Kind::show, topic}; }
        static Action ask(std::string question) { return {Kind::ask, std::move(question)}; }

        // The payload of `open`, `show` and `ask`; none for the other kinds.
        std::optional<AppSection> section() const;
        std::optional<SystemTopic> topic() const;
        std::optional<std::string> question() const;
        bool operator==(const Action&) const = default;
    };

    SystemTopic topic = SystemTopic::overall;
    std::string title;
    std::string summary;
    StatusLevel level = StatusLevel::nominal;
    std::string tooltip;
    std::string explanation;
    std::vector<Metric> metrics;
    std::optional<StripChart> chart;
    std::string contributorsTitle; // empty when there is no list
    std::vector<Contributor> contributors;
    std::optional<std::string> contributorsNote;
    std::vector<std::string> advice;
    std::vector<Action> actions;
    std::vector<SystemBriefing> systems; // only in the overall briefing: the others, worst first
};

} // namespace ostrilan

template <> struct std::hash<ostrilan::SystemBriefing::Action> {
    size_t operator()(const ostrilan::SystemBriefing::Action& action) const noexcept;
};

#pragma once
// What the floating briefing card shows for one system briefing, worked out without a display: the
// level's colour and badge, the header's texts, which sections are on show, the figures, the systems
// list of the overall briefing, the contributors with their bar widths, the advice and the action
// buttons with their labels, borders and whether they take clicks. The leader line's path from a
// system row to the card is here too. The widgets (BriefingPanel.h) only lay these out and paint.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>

#include "briefings/SystemBriefing.h"
#include "foundation/Instruments.h"

namespace ostrilan::ui::BriefingCard {

// The three facts of the local model server that label and enable the buttons.
struct ModelFacts {
    size_t loadedModels = 0;
    bool guardEnabled = false;
    bool autoUnload = false;
    bool operator==(const ModelFacts&) const = default;
};

// The level's colour (badge, top accent, systems dots, leader): green, orange, red, faint when off.
MissionTone levelTone(StatusLevel level);
// "checkmark", "exclamationmark", "xmark" or "minus".
std::string badgeSymbol(StatusLevel level);
// The header summary's colour: orange, red, else dull.
MissionTone summaryTone(StatusLevel level);

// A briefing's action button: its label, border colour and whether it takes clicks (drawn at 0.45
// when it does not).
struct ActionLook {
    std::string title;
    MissionTone border = MissionTone::dull;
    bool enabled = true;
    bool operator==(const ActionLook&) const = default;
};
ActionLook actionLook(const SystemBriefing::Action& action, size_t loadedModels, bool guardEnabled,
                      bool autoUnload);
inline ActionLook actionLook(const SystemBriefing::Action& action, const ModelFacts& facts) {
    return actionLook(action, facts.loadedModels, facts.guardEnabled, facts.autoUnload);
}

// A contributor's bar in a block `available` points wide: none at a fraction of 0 or less, else the
// width times the fraction capped at 1, at least 3 points.
std::optional<double> barWidth(double fraction, double available);

struct Metric {
    std::string label, value;
    InstrumentColor tint; // the metric's own, else ink
    bool operator==(const Metric&) const = default;
};
struct SystemLine {
    SystemTopic topic = SystemTopic::overall;
    std::string title; // upper-cased
    std::string summary;
    MissionTone dot = MissionTone::green;
    MissionTone summaryTone = MissionTone::faint;
    bool operator==(const SystemLine&) const = default;
};
struct Contributor {
    std::string id, name, value;
    std::optional<std::string> detail;
    double fraction = 0; // no bar at 0 or less
    InstrumentColor tint;
    bool operator==(const Contributor&) const = default;
};
struct Button {
    SystemBriefing::Action action;
    ActionLook look;
    bool operator==(const Button&) const = default;
};

// The whole card. An empty list hides its section; so does an empty contributors title, even with
// contributors; the note shows only when there are none.
struct Card {
    SystemTopic topic = SystemTopic::overall;
    MissionTone level = MissionTone::green;
    std::string badge;
    std::string title; // upper-cased
    std::string summary;
    MissionTone summaryTone = MissionTone::dull;
    std::string explanation;
    std::vector<Metric> metrics;
    bool chart = false;
    std::vector<SystemLine> systems;
    bool contributorsShown = false;
    std::string contributorsTitle;
    std::optional<std::string> note;
    std::vector<Contributor> contributors;
    std::vector<std::string> advice; // under "What you can do"
    std::vector<Button> actions;
    bool operator==(const Card&) const = default;
};
Card card(const SystemBriefing& briefing, const ModelFacts& facts);

inline constexpr const char* adviceTitle = "What you can do";
inline constexpr const char* closeHelp = "Close (Esc)";
inline constexpr double width = 384; // the content is 352 wide inside 16 of padding
inline constexpr double padding = 16;

// The chart as the card shows it: 64 high, its legend stacked under the title, its own header height.
StripChart cardChart(StripChart chart);

// The leader from a row to the card: along from `from` to halfway, down (or up) to `to.y`, then on
// to `to`; the dot of radius 2.5 sits on `from`.
std::vector<QPointF> leaderPoints(QPointF from, QPointF to);
inline constexpr double leaderDotRadius = 2.5;

} // namespace ostrilan::ui::BriefingCard

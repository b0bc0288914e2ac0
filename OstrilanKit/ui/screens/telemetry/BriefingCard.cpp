/*
 * Translates a system briefing into plain values for drawing: texts, tones, symbols and geometry,
 * without making a widget. The card function walks the briefing once and uses the small level and
 * action mappings for each part; the remaining functions answer layout questions on their own.
 */
#include "ui/screens/telemetry/BriefingCard.h"

#include <algorithm>

#include <QString>

#include "foundation/AppSection.h"
#include "ui/instruments/InstrumentRows.h"

namespace ostrilan::ui::BriefingCard {

namespace {
std::string upper(const std::string& text) {
    return QString::fromStdString(text).toUpper().toStdString();
}
} // namespace

MissionTone levelTone(StatusLevel level) {
    return statusDotTone(level);
}

// The off level leaves the switch and shares the minus with any value the cases don't name.
std::string badgeSymbol(StatusLevel level) {
    switch (level) {
    case StatusLevel::nominal:
    case StatusLevel::good:
        return "checkmark";
    case StatusLevel::attention:
        return "exclamationmark";
    case StatusLevel::critical:
        return "xmark";
    case StatusLevel::off:
        break;
    }
    return "minus";
}

// Only attention and critical colour the summary; nominal, good and off stay dull.
MissionTone summaryTone(StatusLevel level) {
    if (level == StatusLevel::attention) return MissionTone::orange;
    if (level == StatusLevel::critical) return MissionTone::red;
    return MissionTone::dull;
}

ActionLook actionLook(const SystemBriefing::Action& action, size_t loadedModels, bool guardEnabled,
                      bool autoUnload) {
    using K = SystemBriefing::Action::Kind;
    // An open action without a section reads as the overview, and a show action without a topic as
    // overall.
    switch (action.kind) {
    case K::open:
        return {"OPEN " +
                upper(std::string(AppSections::title(action.section().value_or(AppSection::overview))))};
    case K::show:
        return {upper(std::string(SystemTopics::rawValue(action.topic().value_or(SystemTopic::overall))))};
    case K::ask:
        return {"ASK OSTRILAN", MissionTone::cyan};
    case K::unloadModels:
        // Only exactly one model gives the singular, so zero reads as plural.
        return {loadedModels == 1 ? "UNLOAD MODEL" : "UNLOAD MODELS", MissionTone::red};
    case K::toggleGuard:
        return {guardEnabled ? "DISARM GUARD" : "ARM GUARD", MissionTone::violet};
    case K::toggleAutoUnload:
        // This look depends on both flags: autoUnload picks the wording, and guardEnabled is
        // passed along as the third value.
        return {autoUnload ? "TURN OFF AUTO-UNLOAD" : "TURN ON AUTO-UNLOAD", MissionTone::violet,
                guardEnabled};
    }
    return {};
}

std::optional<double> barWidth(double fraction, double available) {
    // Written as a negation so that NaN gives no bar either, just like zero and negative
    // fractions.
    if (!(fraction > 0)) return std::nullopt;
    // With 200 available, 0.5 gives 100, 1.4 is capped at 200, and 0.001 would give 0.2 but is
    // raised to 3 so that it stays visible.
    return std::max(available * std::min(fraction, 1.0), 3.0);
}

Card card(const SystemBriefing& briefing, const ModelFacts& facts) {
    Card out;
    out.topic = briefing.topic;
    out.level = levelTone(briefing.level);
    out.badge = badgeSymbol(briefing.level);
    out.title = upper(briefing.title);
    out.summary = briefing.summary;
    out.summaryTone = summaryTone(briefing.level);
    out.explanation = briefing.explanation;
    for (const auto& metric : briefing.metrics)
        out.metrics.push_back(
            {metric.label, metric.value, metric.tint.value_or(InstrumentColor::of(MissionTone::ink))});
    out.chart = briefing.chart.has_value();
    for (const auto& system : briefing.systems)
        out.systems.push_back({system.topic, upper(system.title), system.summary, levelTone(system.level),
                               statusDetailTone(system.level)});
    // The title decides whether the section exists; without one, contributors and note are dropped
    // even if the briefing has them. The note is used only when the list is empty.
    out.contributorsShown = !briefing.contributorsTitle.empty();
    if (out.contributorsShown) {
        out.contributorsTitle = briefing.contributorsTitle;
        if (briefing.contributors.empty()) out.note = briefing.contributorsNote;
        for (const auto& c : briefing.contributors)
            out.contributors.push_back({c.id, c.name, c.value, c.detail, c.fraction, c.tint});
    }
    out.advice = briefing.advice;
    for (const auto& action : briefing.actions)
        out.actions.push_back({action, actionLook(action, facts)});
    return out;
}

// Takes the chart by value, so the caller's own chart keeps its size and header.
StripChart cardChart(StripChart chart) {
    chart.height = 64;
    chart.stackedHeader = true;
    chart.headerHeight = 0;
    return chart;
}

// Steps across at half the horizontal distance. From (0, 10) to (100, 50) the line runs through
// (50, 10) and (50, 50).
std::vector<QPointF> leaderPoints(QPointF from, QPointF to) {
    const double middle = (from.x() + to.x()) / 2;
    return {from, QPointF(middle, from.y()), QPointF(middle, to.y()), to};
}

} // namespace ostrilan::ui::BriefingCard

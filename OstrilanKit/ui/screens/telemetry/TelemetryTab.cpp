/*
 * Holds the fixed facts and the arithmetic behind the dashboard: the tabs' texts, the arrangement
 * for a width, the place of a briefing's card and what a briefing's action leads to. The functions
 * depend on their arguments and constant tables alone. The dashboard turns its width into a fit
 * and passes that fit to the other layout functions. briefingEffect only describes an effect,
 * which TelemetryDashboard::perform then carries out.
 */
#include "ui/screens/telemetry/TelemetryTab.h"

#include <algorithm>

namespace ostrilan::ui {

namespace {

struct TabRow {
    TelemetryTab tab;
    std::string_view raw, title, symbol;
};
// The rows must stand in the order of the enum's values, because rowOf uses the value as the
// index.
constexpr TabRow tabRows[] = {
    {TelemetryTab::overview, "overview", "Overview", "gauge.with.dots.needle.67percent"},
    {TelemetryTab::cpu, "cpu", "CPU", "cpu"},
    {TelemetryTab::memory, "memory", "Memory", "memorychip"},
    {TelemetryTab::gpu, "gpu", "GPU", "cube.transparent"},
    {TelemetryTab::storage, "storage", "Storage", "internaldrive"},
    {TelemetryTab::network, "network", "Network", "antenna.radiowaves.left.and.right"},
    {TelemetryTab::power, "power", "Power", "bolt.fill"},
    {TelemetryTab::thermal, "thermal", "Thermal", "thermometer.medium"},
    {TelemetryTab::ai, "ai", "Local AI", "brain.head.profile"},
};

// Requires one of the listed tabs; the index is not checked.
const TabRow& rowOf(TelemetryTab tab) {
    return tabRows[size_t(tab)];
}

} // namespace

namespace TelemetryTabs {

const std::array<TelemetryTab, 9>& all() {
    static const std::array<TelemetryTab, 9> tabs = {
        TelemetryTab::overview, TelemetryTab::cpu,     TelemetryTab::memory,
        TelemetryTab::gpu,      TelemetryTab::storage, TelemetryTab::network,
        TelemetryTab::power,    TelemetryTab::thermal, TelemetryTab::ai};
    return tabs;
}
std::string_view rawValue(TelemetryTab tab) {
    return rowOf(tab).raw;
}
std::optional<TelemetryTab> fromRawValue(std::string_view raw) {
    // Compares exactly, including case: "cpu" finds its tab, "CPU" finds none.
    for (const auto& row : tabRows)
        if (row.raw == raw) return row.tab;
    return std::nullopt;
}
std::string_view title(TelemetryTab tab) {
    return rowOf(tab).title;
}
std::string_view symbol(TelemetryTab tab) {
    return rowOf(tab).symbol;
}

} // namespace TelemetryTabs

namespace DashboardLayout {

// The limits belong to the larger arrangement: 1330 is wide, 1329 and 980 are regular, 979 is
// narrow.
DashboardFit fit(double width) {
    if (width >= 1330) return DashboardFit::wide;
    if (width >= 980) return DashboardFit::regular;
    return DashboardFit::narrow;
}

double sideWidth(DashboardFit fit) {
    return fit == DashboardFit::wide ? 228 : 212;
}

// Subtracts what the dashboard lays out around the centre: margins of 26 on both sides, the side
// column, a spacing of 20 and, when wide, the readouts' 232 plus 20. Regular at 1280 leaves 996,
// wide at 1400 leaves 848.
double centreWidth(double width, DashboardFit fit) {
    return width - 52 - sideWidth(fit) - 20 - (fit == DashboardFit::wide ? 252 : 0);
}

int readoutColumns(DashboardFit fit) {
    return fit == DashboardFit::wide ? 1 : 3;
}

std::string windowButtonTitle(bool poppedOut) {
    return poppedOut ? "Full screen" : "Pop out";
}

BriefingPlacement placeBriefing(const QRectF& row, double panelHeight, double overlayHeight) {
    BriefingPlacement placement;
    const double h = panelHeight;
    // Centres the card on its row but keeps it 8 from the overlay's edges; if it is too tall for
    // both, the top edge wins. With a height of 300 in an overlay of 800, a row centred at 100
    // gives 8 and one at 700 gives 492.
    placement.top = std::min(std::max(overlayHeight - h - 8, 8.0), std::max(row.center().y() - h / 2, 8.0));
    const double top = placement.top;
    // The leader ends level with the row, but at least 24 inside the card's top and bottom. A card
    // under 48 high gets it 24 below its top.
    const double end = std::min(top + std::max(h - 24, 24.0), std::max(row.center().y(), top + 24));
    placement.leaderFrom = QPointF(row.right() + 1, row.center().y());
    placement.leaderTo = QPointF(row.right() + 20, end);
    placement.panelOrigin = QPointF(row.right() + 20, top);
    // A panel without height is not shown, though its positions are still worked out.
    placement.visible = panelHeight != 0;
    return placement;
}

} // namespace DashboardLayout

BriefingEffect briefingEffect(const SystemBriefing::Action& action, bool poppedOut) {
    BriefingEffect effect;
    using Kind = SystemBriefing::Action::Kind;
    switch (action.kind) {
    case Kind::open:
        effect.section = action.section();
        // From the popped-out dashboard the main window has to be opened, since the section is
        // shown there.
        effect.openMainWindow = poppedOut;
        effect.keepsBriefing = false;
        break;
    case Kind::show:
        effect.keepsBriefing = false;
        // The named topic takes the place of the open briefing.
        effect.briefing = action.topic();
        break;
    case Kind::ask:
        effect.section = AppSection::assistant;
        effect.question = action.question();
        effect.openMainWindow = poppedOut;
        effect.keepsBriefing = false;
        break;
    case Kind::unloadModels:
        effect.unloadModels = true;
        break;
    case Kind::toggleGuard:
        effect.toggleGuard = true;
        break;
    case Kind::toggleAutoUnload:
        effect.toggleAutoUnload = true;
        break;
    }
    return effect;
}

std::optional<SystemTopic> toggledBriefing(std::optional<SystemTopic> open, std::optional<SystemTopic> hit) {
    // With swap open, a hit on swap or beside all rows closes it, and a hit on another topic
    // switches to that one.
    if (!hit || hit == open) return std::nullopt;
    return hit;
}

} // namespace ostrilan::ui

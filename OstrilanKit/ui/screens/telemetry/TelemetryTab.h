#pragma once
// The telemetry dashboard's choices as plain values: its nine chart tabs, how much width it has
// (its fit and the widths that follow from it), the bottom bar's texts, where the briefing panel
// and its leader go beside a system row, and what a briefing action does. No display needed.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <QPointF>
#include <QRectF>

#include "briefings/SystemBriefing.h"
#include "foundation/AppSection.h"

namespace ostrilan::ui {

enum class TelemetryTab { overview, cpu, memory, gpu, storage, network, power, thermal, ai };

namespace TelemetryTabs {
const std::array<TelemetryTab, 9>& all();
std::string_view rawValue(TelemetryTab tab);
// Exact, case-sensitive match of a raw value; none for any other text.
std::optional<TelemetryTab> fromRawValue(std::string_view raw);
std::string_view title(TelemetryTab tab);
std::string_view symbol(TelemetryTab tab);
} // namespace TelemetryTabs

// How much width the dashboard has.
enum class DashboardFit { wide, regular, narrow };

namespace DashboardLayout {
// wide from 1330, regular from 980, narrow below.
DashboardFit fit(double width);
// The side column: 228 when wide, else 212.
double sideWidth(DashboardFit fit);
// What the centre column is given: W − 52 − side − 20, less 252 for the readouts beside it when wide.
double centreWidth(double width, DashboardFit fit);
// The readout grid's columns: 1 beside the centre when wide, 3 below it otherwise.
int readoutColumns(DashboardFit fit);

// The window button's title: "Full screen" in the telemetry window, "Pop out" embedded.
std::string windowButtonTitle(bool poppedOut);
inline constexpr const char* exportTitle = "Export";
inline constexpr const char* exportTooltip = "Save the last five minutes as CSV and JSON files";
inline constexpr const char* systemsTitle = "Systems";
inline constexpr const char* processesTitle = "Processes";

// Where the briefing panel of height `panelHeight` goes beside `row` in an overlay `overlayHeight`
// tall: its top, and the leader from the row's right edge to 20 points beyond it.
struct BriefingPlacement {
    double top = 0;
    QPointF leaderFrom;
    QPointF leaderTo;
    QPointF panelOrigin;
    bool visible = false; // invisible until the panel's height is known
};
BriefingPlacement placeBriefing(const QRectF& row, double panelHeight, double overlayHeight);
} // namespace DashboardLayout

// What a briefing action does to the dashboard and the model.
struct BriefingEffect {
    std::optional<AppSection> section;   // set on the model when it differs
    std::optional<std::string> question; // put to the assistant
    bool openMainWindow = false;         // only from the telemetry window
    bool unloadModels = false;
    bool toggleGuard = false;
    bool toggleAutoUnload = false;
    bool keepsBriefing = true;           // false: `briefing` becomes `briefing` below
    std::optional<SystemTopic> briefing; // the open topic afterwards when not kept
};
BriefingEffect briefingEffect(const SystemBriefing::Action& action, bool poppedOut);

// The open briefing after a row's pick or a click beside the panel (`hit` none: outside every row).
std::optional<SystemTopic> toggledBriefing(std::optional<SystemTopic> open, std::optional<SystemTopic> hit);

} // namespace ostrilan::ui

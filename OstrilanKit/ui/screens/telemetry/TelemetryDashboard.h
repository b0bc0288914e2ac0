#pragma once
// The live instrument board of this computer: the header, the systems (or busiest processes)
// column, the centre dials with the chip, the readouts, the charts of the selected tab and the
// bottom bar. Shown popped out in the telemetry window and embedded in the main window's telemetry
// section. While it is shown it is one viewer of the telemetry monitor (sampling once a second);
// every observed change redraws it once on the next turn of the event loop, in place.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "briefings/SystemBriefing.h"
#include "memory/SwapInspector.h"
#include "memory/SwapReport.h"
#include "ui/components/Coalesced.h"
#include "ui/screens/telemetry/DashboardExport.h"
#include "ui/screens/telemetry/TelemetryTab.h"

class QScrollArea;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class BottomBar;
class BriefingOverlay;
class CentreColumn;
class ChartScrub;
class ChartsPanel;
class DashboardHeader;
class ProcessesColumn;
class ReadoutsGrid;
class SystemsColumn;

class TelemetryDashboard : public QWidget {
    Q_OBJECT
  public:
    TelemetryDashboard(AppModel& model, bool poppedOut, TelemetryTab tab = TelemetryTab::overview,
                       std::optional<SystemTopic> briefing = std::nullopt, QWidget* parent = nullptr);
    ~TelemetryDashboard() override;

    // Opens one of the app's windows by identifier ("main", "telemetry"); set by the window layer.
    void setOpenWindow(std::function<void(const std::string& id)> open) { openWindow_ = std::move(open); }
    // The export's questions; by default a save dialog, a themed alert and the file manager.
    void setExportSeams(DashboardExport::Seams seams) { exportSeams_ = std::move(seams); }
    // How the swap report is read off the main thread (tests hold it back).
    using SwapReporter = std::function<std::optional<SwapReport>(const SwapInspector::Groups&)>;
    void setSwapReporter(SwapReporter reporter) { swapReporter_ = std::move(reporter); }

    bool poppedOut() const { return poppedOut_; }
    TelemetryTab tab() const { return tab_; }
    bool showProcesses() const { return showProcesses_; }
    std::optional<SystemTopic> briefing() const { return briefing_; }
    const std::optional<SwapReport>& swapReport() const { return swapReport_; }
    DashboardFit fit() const { return fit_; }

    void setTab(TelemetryTab tab);
    void setShowProcesses(bool show);
    // A system row's pick: opens its briefing, or closes it when it is the open one.
    void select(SystemTopic topic);
    // Opens the briefing of `topic` beside its row (none: closes it).
    void setBriefing(std::optional<SystemTopic> topic);
    void perform(const SystemBriefing::Action& action);
    DashboardExport::Outcome exportSnapshot();
    // "Pop out" opens the telemetry window; "Full screen" toggles the active window.
    void windowAction();

    // Reads the models again into every panel.
    void refresh();

    DashboardHeader* header() const { return header_; }
    SystemsColumn* systems() const { return systems_; }
    ProcessesColumn* processes() const { return processes_; }
    CentreColumn* centre() const { return centre_; }
    ReadoutsGrid* readouts() const { return readouts_; }
    ChartsPanel* charts() const { return charts_; }
    BottomBar* bottomBar() const { return bottomBar_; }
    BriefingOverlay* briefingOverlay() const { return overlay_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A pick of a row or a click beside the card brings the card in (or takes it away) with its
    // fade; the other changes show at once.
    void changeBriefing(std::optional<SystemTopic> topic, bool animated);
    void readSwapReport();
    // Puts the open briefing's card beside its row, or takes it away.
    void placeBriefing(bool animated = false);
    void arrange(DashboardFit fit);
    DashboardExport::Seams defaultSeams();

    AppModel& model_;
    const bool poppedOut_;
    TelemetryTab tab_;
    bool showProcesses_ = false;
    std::optional<SystemTopic> briefing_;
    std::optional<SwapReport> swapReport_;
    DashboardFit fit_ = DashboardFit::regular;
    bool arranged_ = false;
    bool attached_ = false;
    std::function<void(const std::string&)> openWindow_;
    std::optional<DashboardExport::Seams> exportSeams_;
    SwapReporter swapReporter_;

    ChartScrub* scrub_;
    QScrollArea* scroll_;
    QWidget* content_;
    DashboardHeader* header_;
    QStackedWidget* side_;
    SystemsColumn* systems_;
    ProcessesColumn* processes_;
    CentreColumn* centre_;
    ReadoutsGrid* readouts_;
    QHBoxLayout* columns_;
    QVBoxLayout* stack_;
    ChartsPanel* charts_;
    BottomBar* bottomBar_;
    BriefingOverlay* overlay_;
    std::vector<SystemBriefing> briefings_; // as last shown in the systems column
    // What the charts were last made from.
    struct ChartsKey {
        uint64_t tick = 0;
        size_t samples = 0;
        TelemetryTab tab{};
        int64_t memory = 0;
        int cores = 0;
        std::optional<int64_t> gpuWorkingSet;
        bool operator==(const ChartsKey&) const = default;
    };
    std::optional<ChartsKey> charted_;
    QPixmap backdrop_; // the gradient at the last size, ratio and colours
    std::pair<QColor, QColor> backdropColours_;
    Coalesced refresh_{this, [this] { refresh(); }};
    Coalesced place_{this, [this] { placeBriefing(); }};
};

} // namespace ostrilan::ui

#pragma once
// The telemetry dashboard's panels as widgets: the header, the systems and processes columns, the
// centre column with its dials, links, chip stage and cooling block, the readouts grid, the charts
// panel with its per-core strip, and the bottom bar. Each takes what its presenter computed and
// updates in place (no widget is rebuilt per sample); the dashboard feeds them.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>
#include <QWidget>

#include "briefings/SystemBriefing.h"
#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/telemetry/DashboardReadings.h"
#include "ui/screens/telemetry/TelemetryCharts.h"
#include "ui/screens/telemetry/TelemetryTab.h"

class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ostrilan::ui {

class ArcGauge;
class ChipMap;
class LinksTable;
class ReadoutRow;
class StatusRow;
class StripChartView;

// The band at the top: live marker, title, machine line, mission clock, hairline at the bottom.
class DashboardHeader : public ThemedWidget {
    Q_OBJECT
  public:
    explicit DashboardHeader(QWidget* parent = nullptr);
    void setState(const std::string& machineLine, const std::string& clock, int tick, bool compact);
    QSize sizeHint() const override;
    QString clockText() const { return clock_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

    void resizeEvent(QResizeEvent* event) override;
    void themeChanged() override;

  private:
    QRectF clockArea() const;
    // Where each line of the header lies at its size and texts.
    struct Lines {
        double machineBase = 0, titleBase = 0, liveMid = 0, liveBase = 0, clockBase = 0, captionBase = 0;
        double clockWidth = 0, plusWidth = 0, captionWidth = 0, clockTop = 0, clockBottom = 0;
        QRectF machine, title, live, dot, clockBlock; // the clock with "T+" and its caption
    };
    void placeLines();
    void placeClock();
    QRectF clockBlock() const { return lines_.clockBlock; }
    QString machine_, clock_;
    int tick_ = 0;
    bool compact_ = false;
    Lines lines_;
};

// One system's verdict: its level dot, title and summary, a chevron on hover or selection.
class SystemRow : public PointerButton {
    Q_OBJECT
  public:
    explicit SystemRow(QWidget* parent = nullptr);
    void setBriefing(const SystemBriefing& briefing, bool selected);
    SystemTopic topic() const { return topic_; }
    bool selected() const { return selected_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintContent(QPainter& painter) override;

  private:
    SystemTopic topic_ = SystemTopic::overall;
    QString title_, summary_;
    StatusLevel level_ = StatusLevel::off;
    bool selected_ = false;
    // The last heights measured, at the row's width and at its hint's: a wrapped summary is
    // measured once per text and width.
    struct Measured {
        QString summary;
        int width = -1;
        int height = 0;
    };
    mutable Measured measured_[2];
};

class SystemsColumn : public QWidget {
    Q_OBJECT
  public:
    explicit SystemsColumn(std::function<void(SystemTopic)> select, QWidget* parent = nullptr);
    void setBriefings(const std::vector<SystemBriefing>& briefings, std::optional<SystemTopic> selected);
    // The rows on show by topic, for placing the briefing panel.
    std::map<SystemTopic, SystemRow*> rows() const;

  private:
    std::function<void(SystemTopic)> select_;
    QVBoxLayout* layout_;
    StatusRow* acquiring_;
    std::vector<SystemRow*> rows_;
};

// The nine busiest programs over the load window.
class ProcessesColumn : public ThemedWidget {
    Q_OBJECT
  public:
    explicit ProcessesColumn(QWidget* parent = nullptr);
    void setPrograms(DashboardReadings::Programs programs);
    QSize sizeHint() const override;
    const DashboardReadings::Programs& programs() const { return programs_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    static constexpr double headerHeight = 34, rowHeight = 46, rowSpacing = 12;
    DashboardReadings::Programs programs_;
};

// "COOLING": a line per fan, then the hottest sensor's and the battery's temperature.
class CoolingBlock : public ThemedWidget {
    Q_OBJECT
  public:
    explicit CoolingBlock(QWidget* parent = nullptr);
    void setCooling(DashboardReadings::Cooling cooling);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    DashboardReadings::Cooling cooling_;
};

// The chip drawing, its name and the freeze guard's state.
class ChipStage : public QWidget {
    Q_OBJECT
  public:
    explicit ChipStage(QWidget* parent = nullptr);
    void setState(const ChipMapModel& chip, const std::string& chipName, bool guardArmed);

  private:
    ChipMap* map_;
    class Caption;
    Caption* caption_;
};

class CentreColumn : public QWidget {
    Q_OBJECT
  public:
    explicit CentreColumn(QWidget* parent = nullptr);
    struct State {
        std::vector<ArcGaugeModel> main, cluster, thermal;
        std::vector<LinkState> links;
        ChipMapModel chip;
        std::string chipName;
        bool guardArmed = false;
        DashboardReadings::Cooling cooling;
    };
    void setArrangement(DashboardFit fit, double width);
    void setState(const State& state);
    const std::vector<ArcGauge*>& gauges() const { return gauges_; }

  private:
    void arrange();
    DashboardFit fit_ = DashboardFit::regular;
    DashboardReadings::CentreSizes sizes_;
    std::vector<ArcGauge*> gauges_; // main four, P, E, SoC temp, Power
    std::vector<QWidget*> padded_;  // each gauge inside its 8-point padding
    LinksTable* links_;
    ChipStage* chip_;
    CoolingBlock* cooling_;
    QVBoxLayout* layout_;
};

class ReadoutsGrid : public QWidget {
    Q_OBJECT
  public:
    explicit ReadoutsGrid(QWidget* parent = nullptr);
    void setColumns(int columns);
    void setReadouts(const std::vector<DashboardReadings::Readout>& readouts);
    int columns() const { return columns_; }

  private:
    QGridLayout* grid_;
    std::vector<ReadoutRow*> rows_;
    int columns_ = 0;
};

// One tile per core: name, newest load and a sparkline of the kept history.
class CoreStrip : public ThemedWidget {
    Q_OBJECT
  public:
    explicit CoreStrip(QWidget* parent = nullptr);
    void setTiles(std::vector<TelemetryCharts::CoreTile> tiles);
    const std::vector<TelemetryCharts::CoreTile>& tiles() const { return tiles_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void themeChanged() override {
        frame_ = QPixmap();
        update();
    }

  private:
    static constexpr double tileHeight = 58, gap = 10;
    std::vector<TelemetryCharts::CoreTile> tiles_;
    QPixmap frame_; // every tile's background and name at the last size, ratio and cores
    std::vector<std::pair<std::string, bool>> frameNames_;
};

class ChartsPanel : public QWidget {
    Q_OBJECT
  public:
    explicit ChartsPanel(QWidget* parent = nullptr);
    void setCharts(TelemetryTab tab, std::vector<StripChart> charts,
                   std::vector<TelemetryCharts::CoreTile> tiles);
    const std::vector<StripChartView*>& charts() const { return views_; }
    CoreStrip* coreStrip() const { return cores_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void alignHeaders();
    QHBoxLayout* row_;
    std::vector<StripChartView*> views_;
    CoreStrip* cores_;
    QLabel* explanation_;
    double measuredWidth_ = 0;
};

class BottomBar : public QWidget {
    Q_OBJECT
  public:
    BottomBar(bool poppedOut, QWidget* parent = nullptr);
    void setState(TelemetryTab tab, bool showProcesses, DashboardFit fit);

  signals:
    void tabPicked(TelemetryTab tab);
    void processesPicked(bool showProcesses);
    void exportPressed();
    void windowPressed();

  private:
    void arrange();
    class Segment;
    class TabButton;
    class Outlined;
    class TabRow;
    std::vector<Segment*> segments_;
    std::vector<TabButton*> tabs_;
    QWidget* segmentPair_;
    TabRow* tabRow_;
    QWidget* buttons_;
    DashboardFit fit_ = DashboardFit::regular;
    bool arranged_ = false;
};

} // namespace ostrilan::ui

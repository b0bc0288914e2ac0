#pragma once
// The status-area console: header, dials, status lights, the memory trace, the free-up panel, the
// loaded models, the top consumers, the disk and the row of window buttons, 372 points wide. It
// shows a `ConsoleView::State` (worked out by `ConsoleTexts`); bound to a model it refreshes
// itself from the model's changes and holds a telemetry viewer slot while its window is shown and
// exposed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QTimer>

#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/console/ConsoleTexts.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class ArcGauge;

// A console button: its text in capitals with a border and an optional fill, all in mission roles.
class StatusConsoleButton : public PointerButton {
    Q_OBJECT
  public:
    struct Look {
        MissionTone text = MissionTone::ink;
        std::optional<MissionTone> fill{};
        MissionTone border = MissionTone::dull;
        double borderOpacity = 0.6;
        double fontSize = 9.5, tracking = 0.8, padX = 9, padY = 5;
        bool fillIsTop = false; // the fill is the palette's `top` (an armed button's text)
        bool textIsTop = false;
        double opacity = 1.0; // a disabled button's dimming
    };
    StatusConsoleButton(const QString& text, Look look, QWidget* parent = nullptr);
    void setLabel(const QString& text, Look look);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintContent(QPainter& painter) override;

  private:
    Look look_;
};

// The free-up panel: the plan with its two-click free button, or the run with its outcome.
class FreeUpPanel : public QWidget {
    Q_OBJECT
  public:
    explicit FreeUpPanel(QWidget* parent = nullptr);
    void setState(const ConsoleTexts::FreeUp& state);
    const ConsoleTexts::FreeUp& state() const { return state_; }
    bool armed() const { return armed_; }
    StatusConsoleButton* freeButton() const { return free_; }
    StatusConsoleButton* link() const { return link_; }
    // Frees these steps (the second click).
    std::function<void(std::vector<ReliefStep>)> onFree;
    std::function<void()> onOpenMemory;
    // The disarm timer's seam; the panel owns the timer, so it dies with the panel.
    QTimer* disarmTimer() { return &disarm_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void clicked();
    void apply();
    ConsoleTexts::FreeUp state_;
    bool armed_ = false;
    QTimer disarm_;
    class Header;
    class Rows;
    class Note;
    Header* header_;
    Rows* rows_;
    Note* note_;
    Note* more_;
    QWidget* buttons_;
    StatusConsoleButton* free_;
    StatusConsoleButton* link_;
};

class PayloadBay : public QWidget {
    Q_OBJECT
  public:
    explicit PayloadBay(QWidget* parent = nullptr);
    void setState(const ConsoleTexts::Payload& state);
    const std::vector<StatusConsoleButton*>& unloadButtons() const { return buttons_; }
    std::function<void(std::string)> onUnload;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ConsoleTexts::Payload state_;
    class Lines;
    Lines* lines_;
    QVBoxLayout* layout_;
    std::vector<QWidget*> rows_;
    std::vector<StatusConsoleButton*> buttons_;
};

class OstrilanMenuBarView : public ThemedWidget {
    Q_OBJECT
  public:
    struct State {
        std::optional<TelemetrySample> latest;
        MemorySnapshot snapshot;
        std::vector<TelemetrySample> history;
        bool showsFreeUp = false; // a sample from the last 3 s
        ConsoleTexts::FreeUp freeUp;
        ConsoleTexts::Payload payload;
        std::vector<ConsoleTexts::Consumer> consumers;
        std::optional<ConsoleTexts::Disk> disk;
    };
    static constexpr int consoleWidth = 372;
    static constexpr const char* title = "Ostrilan Console";

    // Without a model the console shows what `setState` gives it (renders); with one it follows it.
    explicit OstrilanMenuBarView(AppModel* model, QWidget* parent = nullptr);
    ~OstrilanMenuBarView() override;
    void setState(const State& state);
    static State stateOf(AppModel& model, bool armed);

    FreeUpPanel* freeUp() const { return freeUp_; }
    PayloadBay* payload() const { return payload_; }
    const std::vector<ArcGauge*>& gauges() const { return gauges_; }
    bool holdsViewer() const { return viewing_; }

    std::function<void()> onOpenMain, onOpenTelemetry, onQuit;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void updateViewer();
    AppModel* model_;
    QPointer<QWindow> watched_;
    bool viewing_ = false;
    bool refreshQueued_ = false;
    bool paintedShown_ = false; // painted since last shown
    class Header;
    class Lights;
    class Trace;
    class Consumers;
    class DiskLine;
    Header* header_;
    std::vector<ArcGauge*> gauges_;
    Lights* lights_;
    Trace* trace_;
    FreeUpPanel* freeUp_;
    PayloadBay* payload_;
    Consumers* consumers_;
    DiskLine* disk_;
};

} // namespace ostrilan::ui

#pragma once
// The right-hand part of the main window: the top bar, a hairline and the current section's
// screen, with the details column on the right in the four sections that have one. The top bar
// holds the sidebar toggle, the group's icon and title, its tabs, the scan status or the age of
// the last scan, the scan button, the details toggle and the review button. What the bar shows
// comes from `TopBar::state`, which needs no display; the bar's controls are built once and follow
// the state in place (the scan button turns into "Stop" and back), so keyboard focus stays put.
#include <chrono>
#include <optional>
#include <string>

#include "foundation/AppSection.h"
#include "ui/components/Buttons.h"
#include "ui/components/Coalesced.h"
#include "ui/components/ThemedWidget.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class ElidedLabel;
class IconButton;
class ReviewButton;
class ScanStatus;
class SectionTabs;
class SymbolView;

class TopBar : public ThemedWidget {
    Q_OBJECT
  public:
    explicit TopBar(AppModel& model, QWidget* parent = nullptr);

    struct State {
        std::string symbol, title; // of the head section
        bool tabs = false;
        enum class Status { none, scanning, scanned } status = Status::none;
        std::string scanned; // "Scanned <age>"
        enum class Control { none, stop, scan } control = Control::none;
        std::string scanTitle; // "Scan again", "Scan this computer"
        HButton::Kind scanKind = HButton::Kind::secondary;
        bool inspectorToggle = false, inspectorActive = false;
        std::string sidebarHelp;
    };
    static State state(const AppModel& model, std::chrono::system_clock::time_point now);
    // Flags the running scan's progress record, if there is one.
    static void stop(AppModel& model);
    static constexpr int height = 46;

    // The scan button, which reads "Stop" while a scan runs.
    HButton* scanButton() const { return scan_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    // The tabs' figures give way when the bar cannot hold them with every other control.
    void fitTabs();
    AppModel& model_;
    QHBoxLayout* row_;
    IconButton* toggle_;
    SymbolView* symbol_;
    ThemedLabel* title_;
    QWidget* tabsGap_;
    SectionTabs* tabs_;
    ScanStatus* status_;
    ElidedLabel* age_;
    HButton* scan_;
    IconButton* details_;
    ReviewButton* review_;
    Coalesced refresh_{this, [this] { rebuild(); }};
};

class MainPanel : public ThemedWidget {
    Q_OBJECT
  public:
    explicit MainPanel(AppModel& model, QWidget* parent = nullptr);

    static bool showsInspector(AppSection section, bool inspectorVisible);
    // The placeholder text of the details column in a section.
    static std::string inspectorPlaceholder(AppSection section);

    QWidget* screen() const { return screen_; }
    QWidget* inspector() const { return inspector_; }
    TopBar* topBar() const { return bar_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showScreen();
    void showInspector();
    AppModel& model_;
    TopBar* bar_;
    QHBoxLayout* body_;
    QWidget* screen_ = nullptr;
    QWidget* inspector_ = nullptr;
    std::optional<AppSection> shown_;
    Coalesced refresh_{this, [this] { showScreen(); }};
};

} // namespace ostrilan::ui

#pragma once
// The right-hand part of the main window: the top bar, a hairline and the current section's
// screen, with the details column on the right in the four sections that have one. The top bar
// holds the sidebar toggle, the group's icon and title, its tabs, the scan status or the age of
// the last scan, the scan button, the details toggle and the review button. What the bar shows
// comes from `TopBar::state`, which needs no display.
#include <chrono>
#include <optional>
#include <string>

#include "foundation/AppSection.h"
#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"
#include "ui/components/Coalesced.h"

class QHBoxLayout;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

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

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void rebuild();
    AppModel& model_;
    QHBoxLayout* row_;
    QWidget* content_ = nullptr;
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

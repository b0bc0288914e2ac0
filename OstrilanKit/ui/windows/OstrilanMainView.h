#pragma once
// The main window's root: the menu bar over the sidebar and the main panel side by side on the
// theme's window colour, the toast over the bottom, the window's minimum size, the colour scheme and theme of the
// model, the application's themed style and the program's icon; starts the model when first
// shown. A theme change rebuilds the sidebar and the panel (their transient state starts over,
// keyboard focus stays on the same control); the toast and the started model stay. Tab walks the
// controls in layout order: the sidebar, the top bar, then the screen from top to bottom.
#include <QWidget>

#include "app/AppModel.h"
#include "ui/components/Coalesced.h"

namespace ostrilan::ui {

class MainPanel;
class SidebarView;
class ToastView;

class OstrilanMainView : public QWidget {
    Q_OBJECT
  public:
    explicit OstrilanMainView(AppModel& model, QWidget* parent = nullptr);

    // Hooks the theme layer into a model's dependencies: applying a theme id and telling whether a
    // theme has a light palette.
    static void useThemes(AppModel::Dependencies& dependencies);

    static constexpr int minimumWidth = 1040;
    static constexpr int minimumHeight = 680;

    AppModel& model() const { return model_; }
    SidebarView* sidebar() const { return sidebar_; }
    MainPanel* panel() const { return panel_; }
    ToastView* toast() const { return toast_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void applyScheme();
    void build();
    void layoutSidebar();
    AppModel& model_;
    QWidget* frame_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    MainPanel* panel_ = nullptr;
    ToastView* toast_ = nullptr;
    Coalesced refresh_{this, [this] { build(); }};
};

} // namespace ostrilan::ui

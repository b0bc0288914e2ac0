#pragma once
// The app's Settings window: a fixed 660 × 620 window with a row of four tab buttons (General,
// Themes, Local AI, Assistant), a hairline under them and the chosen tab below; the window's title
// is the tab's. It keeps three pieces of view state: the tab, and the theme picker's family and
// search text. Choosing another theme rebuilds the content in it, keeping those three. Escape
// closes the window. The Assistant tab shows its place until the assistant's settings exist.
#include <string>

#include "app/AppModel.h"
#include "ui/components/Buttons.h"
#include "ui/components/Coalesced.h"
#include "ui/components/ThemedWidget.h"
#include "ui/windows/GeneralSettings.h"
#include "ui/windows/SettingsTab.h"

class QVBoxLayout;

namespace ostrilan::ui {

// A tab button: the symbol over the title, in `accent` on `selected` when chosen, else `inkDull`
// (on `hover` under the pointer); 78 × 46, radius 7 (2 under square corners).
class SettingsTabButton : public PointerButton {
    Q_OBJECT
  public:
    SettingsTabButton(SettingsTab tab, QWidget* parent = nullptr);
    SettingsTab tab() const { return tab_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    QSize sizeHint() const override { return QSize(78, 46); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    double focusRadius() const override;

  protected:
    void paintContent(QPainter& painter) override;

  private:
    SettingsTab tab_;
    bool selected_ = false;
};

class OstrilanSettingsView : public ThemedWidget {
    Q_OBJECT
  public:
    static constexpr const char* windowName = "settingsWindow";
    static constexpr int windowWidth = 660, windowHeight = 620;

    // A window of its own over `owner` (may be null); opens on `tab`.
    OstrilanSettingsView(AppModel& model, QWidget* owner = nullptr, SettingsTab tab = SettingsTab::general,
                         GeneralSettings::Environment environment = GeneralSettings::Environment::system());

    SettingsTab tab() const { return tab_; }
    void setTab(SettingsTab tab);
    const std::string& family() const { return family_; }
    const std::string& search() const { return search_; }
    QWidget* content() const { return content_; }
    SettingsTabButton* tabButton(SettingsTab tab) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void build();
    AppModel& model_;
    GeneralSettings::Environment environment_;
    SettingsTab tab_;
    std::string family_ = "All";
    std::string search_;
    QVBoxLayout* stack_;
    std::vector<SettingsTabButton*> buttons_;
    QWidget* content_ = nullptr;
    Coalesced rebuild_{this, [this] { build(); }};
};

} // namespace ostrilan::ui

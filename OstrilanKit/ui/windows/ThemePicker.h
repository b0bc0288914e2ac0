#pragma once
// The Settings window's Themes tab: a header naming the current theme, the family chips with their
// counts and the search field, and a grid of miniature windows painted in each theme's own
// palette. Clicking a miniature makes that theme the app's theme. The family and the search text
// belong to the window (they survive a theme change, which rebuilds the tab).
#include <string>
#include <vector>

#include "app/AppModel.h"
#include "ui/components/Buttons.h"
#include "ui/theme/AppTheme.h"

class QLineEdit;
class QScrollArea;

namespace ostrilan::ui {

// One cell of the grid: the miniature (82 high), the name row and the caption.
class ThemeSwatch : public PointerButton {
    Q_OBJECT
  public:
    ThemeSwatch(const AppTheme& theme, bool selected, QWidget* parent = nullptr);
    const AppTheme& theme() const { return theme_; }
    bool selected() const { return selected_; }
    static constexpr int height = 124;
    QSize sizeHint() const override { return QSize(140, height); }

  protected:
    void paintContent(QPainter& painter) override;

  private:
    AppTheme theme_;
    bool selected_;
};

class ThemePicker : public QWidget {
    Q_OBJECT
  public:
    ThemePicker(AppModel& model, std::string& family, std::string& search, QWidget* parent = nullptr);
    const std::vector<ThemeSwatch*>& swatches() const { return swatches_; }
    QLineEdit* searchField() const { return search_; }
    // "No theme matches" in place of an empty grid; null while some theme is shown.
    QWidget* noMatch() const { return noMatch_; }
    static constexpr const char* noMatchText = "No theme matches";

  private:
    void rebuild();
    AppModel& model_;
    std::string& family_;
    std::string& searchText_;
    QLineEdit* search_;
    QWidget* chips_;
    QWidget* grid_;
    QWidget* noMatch_ = nullptr;
    QScrollArea* scroll_;
    std::vector<ThemeSwatch*> swatches_;
};

} // namespace ostrilan::ui

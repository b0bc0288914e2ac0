#pragma once
// The base of the drawn widgets: repaints whenever the theme or the appearance changes. Widgets
// read their colours at paint time, so nothing else is needed to follow a change.
#include <QLabel>
#include <QWidget>

#include "ui/theme/Tint.h"

namespace ostrilan::ui {

class ThemedWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ThemedWidget(QWidget* parent = nullptr);

  protected:
    // Called after a theme or appearance change; repaints by default.
    virtual void themeChanged() { update(); }
};

// A text label in a theme colour and one of the widgets' fonts; follows theme changes.
class ThemedLabel : public QLabel {
    Q_OBJECT
  public:
    ThemedLabel(const QString& text, Tint colour, const QFont& font, QWidget* parent = nullptr);
    void setTint(Tint colour);

  private:
    void applyColour();
    Tint colour_;
};

} // namespace ostrilan::ui

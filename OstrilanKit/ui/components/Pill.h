#pragma once
// The capsule tag: an optional bold symbol and the text in capitals, in the tint, over a capsule
// of the tint at 0.14 with a 0.22 border inside its edge; and the safety badge built on it.
#include <optional>
#include <string>

#include "actions/SafetyLevel.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class Pill : public ThemedWidget {
    Q_OBJECT
  public:
    Pill(const QString& text, Tint tint, std::optional<std::string> symbol = std::nullopt,
         QWidget* parent = nullptr);

    QString shownText() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double paddingH = 7, paddingV = 3, spacing = 4, symbolSize = 8.5;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    Tint tint_;
    std::optional<std::string> symbol_;
};

// What a safety badge shows for a level.
struct SafetyBadgeLook {
    QString text;
    Color ThemeColors::*tint;
    std::string symbol;
    QString help;
};
SafetyBadgeLook safetyBadgeLook(SafetyLevel level);

class SafetyBadge : public Pill {
    Q_OBJECT
  public:
    explicit SafetyBadge(SafetyLevel level, QWidget* parent = nullptr);
};

} // namespace ostrilan::ui

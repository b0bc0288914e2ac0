#pragma once
// The centred placeholder of a screen with nothing to list: an icon tile (56, `secondary`), the
// title (17 semibold, `ink`), the message (13, `inkDull`, centred, at most 440 wide, wrapping) and
// the actions, 14 apart (18 above the actions), with 40 of padding, centred in all it is offered.
#include <string>

#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class IconTile;

class EmptyState : public ThemedWidget {
    Q_OBJECT
  public:
    EmptyState(const std::string& symbol, const QString& title, const QString& message,
               QWidget* actions = nullptr, QWidget* parent = nullptr);
    IconTile* tile() const { return tile_; }
    ThemedLabel* titleLabel() const { return title_; }
    ThemedLabel* messageLabel() const { return message_; }

    static constexpr int messageWidth = 440;

  private:
    IconTile* tile_;
    ThemedLabel* title_;
    ThemedLabel* message_;
};

// A tinted notice strip: the symbol (16 semibold, tint), the title (13.5 semibold, `ink`) over the
// message (12, `inkDull`, as many lines as it needs), a flexible gap of at least 8 and the trailing
// control; 12 of padding; the tint at 0.09 behind, a 1-point border of the tint at 0.25, radius 10
// (3 under square corners). Grows in height with its message.
class Banner : public ThemedWidget {
    Q_OBJECT
  public:
    Banner(const std::string& symbol, Tint tint, const QString& title, const QString& message,
           QWidget* trailing = nullptr, QWidget* parent = nullptr);
    ThemedLabel* messageLabel() const { return message_; }
    static double radius();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Tint tint_;
    ThemedLabel* message_;
};

} // namespace ostrilan::ui

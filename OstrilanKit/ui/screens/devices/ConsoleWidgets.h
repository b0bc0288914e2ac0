#pragma once
// The console's small shared pieces: `ConsoleButton`, its flat text button; `TileHeader`, the
// heading line of a tile; a text label and a dot in an instrument colour. Colours are read from
// the instrument palette when they paint, so a theme change shows at once.
#include <optional>
#include <string>

#include <QLabel>

#include "foundation/Instruments.h"
#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

// The colour of a tone in the current instrument palette.
QColor consoleColor(MissionTone tone, double opacity = 1.0);

// Plain text in an instrument colour (wrapping when asked), following theme changes.
class ConsoleText : public QLabel {
    Q_OBJECT
  public:
    ConsoleText(const QString& text, MissionTone tone, const QFont& font, QWidget* parent = nullptr);
    void setTone(MissionTone tone);
    MissionTone tone() const { return tone_; }

  private:
    void applyColour();
    MissionTone tone_;
};

// A filled circle of `size` points.
class ConsoleDot : public ThemedWidget {
    Q_OBJECT
  public:
    ConsoleDot(MissionTone tone, double size, QWidget* parent = nullptr);
    MissionTone tone() const { return tone_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    MissionTone tone_;
    double size_;
};

// A rectangle filled with the tone: rules, swatches.
class ConsoleFill : public ThemedWidget {
    Q_OBJECT
  public:
    ConsoleFill(MissionTone tone, QWidget* parent = nullptr);
    // A rule 1 point high across the full width.
    static ConsoleFill* rule(MissionTone tone, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    MissionTone tone_;
};

class ConsoleButton : public PointerButton {
    Q_OBJECT
  public:
    ConsoleButton(const std::string& title, std::optional<std::string> symbol, bool primary, bool small,
                  std::function<void()> action, QWidget* parent = nullptr);

    // Primary: filled with `ink`, labelled in `top`, no border; otherwise clear, a 1-point
    // `tileBorder` border and an `ink` label.
    struct Look {
        double symbolSize, titleSize, tracking, padH, padV;
        bool filled, bordered, topText;
        double opacity;
        bool operator==(const Look&) const = default;
    };
    static Look look(bool primary, bool small, bool enabled);
    static constexpr double radius = 3;

    bool primary() const { return primary_; }
    // A new title in place (the focus stays); the accessible and object names follow it.
    void setTitle(const std::string& title);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintContent(QPainter& painter) override;

  private:
    QString title_;
    std::optional<std::string> symbol_;
    bool primary_, small_;
};

// The tile's title in capitals, the detail with equal-width digits, a spacer, the trailing view.
class TileHeader : public QWidget {
    Q_OBJECT
  public:
    TileHeader(const std::string& title, std::optional<std::string> detail, QWidget* trailing,
               QWidget* parent = nullptr);
    ConsoleText* detail() const { return detail_; }

  private:
    ConsoleText* detail_ = nullptr;
};

} // namespace ostrilan::ui

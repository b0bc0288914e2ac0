#pragma once
// The shared button looks. Every one shows the pointing hand while enabled and the arrow while
// disabled, paints the focus ring in the accent while it has keyboard focus, is pressed by Space,
// Return or Enter, and has an accessible name (its text, else its tooltip); a checkable one reads as
// a check box with its state, a tab or segment as a page tab, selected while chosen. Hover and press are
// properties (`setHovered`, `setDown`), so that every state can be rendered off screen; no look is
// animated.
//  - `HButton`: the standard text button in four kinds, small or full size.
//  - `PointerButton`: the base of controls that draw their own look; dims to 0.7 while pressed.
//  - `PointerDefaultButtonStyle`: gives the platform's own buttons inside a window the pointer.
//  - `IconButton`: a 28-point square with one symbol and a tooltip (centred in a smaller one).
#include <functional>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QPointer>

#include "ui/theme/Tint.h"

namespace ostrilan::ui {

// The hover state, the pointer rule, the keys and the focus ring shared by the drawn buttons.
class ButtonBase : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ButtonBase(QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }
    void setHovered(bool hovered);
    // One of the choices of a tab strip or a segmented control, and whether it is the chosen one
    // (assistive technology reads it as a page tab, selected while chosen).
    void setChoice(bool chosen);
    bool isChoice() const { return choice_; }
    bool isChosen() const { return choice_ && chosen_; }
    // Has focus, and the window's focus last moved by the keyboard (as the desktop's own controls
    // show it): the focus ring is on.
    bool showsFocus() const;
    // Where the ring goes and its corner radius; the whole button by default.
    virtual QRectF focusRect() const;
    virtual double focusRadius() const;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyPointer();
    bool hovered_ = false;
    bool choice_ = false, chosen_ = false;
};

class HButton : public ButtonBase {
    Q_OBJECT
  public:
    enum class Kind { primary, secondary, ghost, danger };

    HButton(const QString& text, Kind kind, bool small, QWidget* parent = nullptr);
    void setSymbol(std::optional<std::string> symbol);
    void setKind(Kind kind);
    Kind kind() const { return kind_; }
    double focusRadius() const override;
    bool small() const { return small_; }

    // What the button shows in a state.
    struct Look {
        double fontSize, paddingH, paddingV, radius;
        Color text, fill, border;
        double opacity;
    };
    static Look look(Kind kind, bool small, bool enabled, bool hovered, bool pressed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind kind_;
    bool small_;
    std::optional<std::string> symbol_;
};

class PointerButton : public ButtonBase {
    Q_OBJECT
  public:
    explicit PointerButton(QWidget* parent = nullptr);
    static double opacity(bool pressed) { return pressed ? 0.7 : 1.0; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The control's own look, drawn at the pressed opacity.
    virtual void paintContent(QPainter& painter) = 0;
};

class PointerDefaultButtonStyle {
  public:
    // Every platform button inside `root` (now or added later) that is not one of the drawn ones
    // shows the pointing hand while enabled and the arrow while disabled.
    static void apply(QWidget* root);
};

class IconButton : public PointerButton {
    Q_OBJECT
  public:
    IconButton(std::string symbol, const QString& help, bool active, std::function<void()> action,
               QWidget* parent = nullptr);
    void setActive(bool active);
    bool active() const { return active_; }
    // A new symbol and tooltip (also its accessible name), so a button keeps its focus as it changes.
    void setSymbol(std::string symbol, const QString& help);
    const std::string& symbol() const { return symbol_; }

    // The symbol's colour token and the tile's radius for the current theme.
    static Color ThemeColors::*symbolToken(bool active);
    static double radius();

    QSize sizeHint() const override { return QSize(28, 28); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    QRectF focusRect() const override { return QRectF(rect()); }
    double focusRadius() const override { return radius(); }

  protected:
    void paintContent(QPainter& painter) override;

  private:
    std::string symbol_;
    bool active_;
};

} // namespace ostrilan::ui

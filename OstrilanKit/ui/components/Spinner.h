#pragma once
// The small indeterminate working indicator: eight spokes around the centre of a `size`-point
// square, one brighter each 80 ms tick and the others fading behind it, in the tint. It turns only
// while on screen; the phase is settable, so any moment renders the same off screen.
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class Spinner : public ThemedWidget {
    Q_OBJECT
  public:
    explicit Spinner(double size = 16, Tint tint = &ThemeColors::inkDull, QWidget* parent = nullptr);

    int phase() const { return phase_; }
    void setPhase(int phase);
    bool spinning() const { return timer_ != 0; }

    // The opacity of spoke `spoke` at `phase`: 1 for the bright one, down to 0.25 for the one
    // after it.
    static double spokeOpacity(int spoke, int phase);
    static constexpr int spokes = 8;
    static constexpr int tickMilliseconds = 80;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    double size_;
    Tint tint_;
    int phase_ = 0;
    int timer_ = 0;
};

} // namespace ostrilan::ui

#pragma once
// A thin rounded progress line, 6 high, clipped to a capsule: a `track` capsule with a tint fill at
// least 6 wide, whose width changes ease out over 0.25 s; without a fraction, a stripe 0.3 of the
// width that sweeps across and back every 1.1 s (ease in and out) while the line is on screen.
// The transition and the stripe's phase are settable, so any moment renders the same off screen.
#include <optional>

#include "ui/components/ThemedWidget.h"

class QVariantAnimation;

namespace ostrilan::ui {

class ProgressLine : public ThemedWidget {
    Q_OBJECT
  public:
    ProgressLine(std::optional<double> fraction, Tint tint, QWidget* parent = nullptr);

    // A change between two known fractions animates while the line is on screen.
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return fraction_; }
    double shownFraction() const { return shown_; }
    QVariantAnimation* transition() const { return transition_; }

    // The stripe's offset as a share of the width: −0.3 (just off the left end) … 1.0.
    double stripePhase() const { return phase_; }
    void setStripePhase(double phase);
    QVariantAnimation* sweep() const { return sweep_; }

    static double fillWidth(double fraction, double width);
    // The phase at a point of the 2.2 s back-and-forth cycle (0…1).
    static double phaseAt(double cycle);
    static constexpr double height = 6;

    QSize sizeHint() const override { return QSize(160, 6); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void startSweep();
    std::optional<double> fraction_;
    double shown_ = 0;
    double phase_ = -0.3;
    Tint tint_;
    QVariantAnimation* transition_;
    QVariantAnimation* sweep_;
};

} // namespace ostrilan::ui

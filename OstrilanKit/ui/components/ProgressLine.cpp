/*
 * Paints a thin progress capsule in one of two modes, chosen by whether `fraction_` holds a value:
 * a fill that eases to a new fraction, or a stripe swept to and fro. Two animations write `shown_`
 * and `phase_` and ask for a repaint, and painting only reads them. `setFraction` and the show and
 * hide events start and stop the endless sweep, so that it doesn't run on behind a hidden widget.
 */
#include "ui/components/ProgressLine.h"

#include <algorithm>
#include <cmath>

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include "ui/components/Bars.h"
#include "ui/components/Painting.h"

namespace ostrilan::ui {

namespace {

QEasingCurve bezier(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The spline starts at (0, 0) by itself; ending it at (1, 1) makes full progress give the full
    // value.
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

const QEasingCurve& easeOut() {
    static const QEasingCurve c = bezier({0, 0}, {0.58, 1});
    return c;
}
const QEasingCurve& easeInOut() {
    static const QEasingCurve c = bezier({0.42, 0}, {0.58, 1});
    return c;
}

} // namespace

ProgressLine::ProgressLine(std::optional<double> fraction, Tint tint, QWidget* parent)
    : ThemedWidget(parent), fraction_(fraction), shown_(fraction ? clampFraction(*fraction) : 0), tint_(tint),
      transition_(new QVariantAnimation(this)), sweep_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    transition_->setDuration(250);
    transition_->setEasingCurve(easeOut());
    connect(transition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        update();
    });
    sweep_->setDuration(2200);
    sweep_->setStartValue(0.0);
    sweep_->setEndValue(1.0);
    sweep_->setLoopCount(-1);
    connect(sweep_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setStripePhase(phaseAt(v.toDouble())); });
}

// A small share is raised to the line's height so that the fill keeps its round ends: at width
// 160, a fraction of 0.01 gives 1.6 and is drawn 6 wide.
double ProgressLine::fillWidth(double fraction, double width) {
    return std::max(width * clampFraction(fraction), height);
}

// At `cycle` 0.25, t is 0.5 and the symmetric curve gives 0.5, so the phase is -0.3 + 0.65 = 0.35;
// 0.75 gives the same point on the way back. Both ends of the cycle give -0.3, so the loop
// restarts without a jump.
double ProgressLine::phaseAt(double cycle) {
    const double t = std::clamp(cycle, 0.0, 1.0) * 2;
    // Out from the left to the right in the first half, back in the second.
    return t <= 1 ? -0.3 + 1.3 * easeInOut().valueForProgress(t)
                  : 1.0 - 1.3 * easeInOut().valueForProgress(t - 1);
}

void ProgressLine::setFraction(std::optional<double> fraction) {
    const auto previous = fraction_;
    fraction_ = fraction;
    // A running transition would go on writing `shown_` towards the old target. Stopping it leaves
    // `shown_` as last drawn, and the next one starts from there.
    transition_->stop();
    if (fraction && previous && isVisible()) {
        transition_->setStartValue(shown_);
        transition_->setEndValue(clampFraction(*fraction));
        transition_->start();
    } else if (fraction) {
        // Nothing to ease from: the line was a stripe or isn't visible.
        shown_ = clampFraction(*fraction);
    }
    if (!fraction) {
        if (previous) phase_ = -0.3; // a stripe comes on screen anew
        // A hidden line gets its sweep from `showEvent` instead.
        if (isVisible()) startSweep();
    } else {
        sweep_->stop();
    }
    update();
}

void ProgressLine::setStripePhase(double phase) {
    phase_ = phase;
    update();
}

void ProgressLine::startSweep() {
    // Setting no fraction twice lands here with the sweep under way; going on would throw the
    // stripe back to the left end.
    if (sweep_->state() == QAbstractAnimation::Running) return;
    phase_ = -0.3;
    sweep_->start();
}

void ProgressLine::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    if (!fraction_) startSweep();
}

void ProgressLine::hideEvent(QHideEvent* event) {
    ThemedWidget::hideEvent(event);
    sweep_->stop();
    phase_ = -0.3;
}

void ProgressLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const QRectF line(0, 0, w, height);
    // The clip cuts the stripe at the ends: at width 200 and phase 0.9 it starts at 180 and is 60
    // wide, of which 20 show.
    p.setClipPath(Painting::capsule(line));
    p.fillPath(Painting::capsule(line), ThemeRuntime::resolve(ThemeRuntime::colors().track));
    if (fraction_) {
        p.fillPath(Painting::capsule(QRectF(0, 0, fillWidth(shown_, w), height)), tint_.resolve());
    } else {
        p.fillPath(Painting::capsule(QRectF(w * phase_, 0, 0.3 * w, height)), tint_.resolve());
    }
}

} // namespace ostrilan::ui

/*
 * Draws a ring of spokes whose brightness steps round as a timer advances the phase. The timer
 * runs from a show event to the next hide event, with `timer_` at 0 in between. A tick goes
 * through `setPhase`, which wraps the phase and asks for a repaint.
 */
#include "ui/components/Spinner.h"

#include <cmath>

#include <QPainter>
#include <QTimerEvent>

namespace ostrilan::ui {

Spinner::Spinner(double size, Tint tint, QWidget* parent) : ThemedWidget(parent), size_(size), tint_(tint) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName("Working");
}

void Spinner::setPhase(int phase) {
    // C++ remainders keep the sign of the dividend, so -1 stays -1 until `spokes` is added, giving
    // 7.
    phase_ = ((phase % spokes) + spokes) % spokes;
    update();
}

double Spinner::spokeOpacity(int spoke, int phase) {
    const int behind = ((phase - spoke) % spokes + spokes) % spokes; // 0: the bright one
    // At phase 2, spoke 1 is one behind and gets about 0.89; spoke 3 is seven behind and gets
    // 0.25.
    return 1.0 - 0.75 * behind / (spokes - 1);
}

QSize Spinner::sizeHint() const {
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void Spinner::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    // A second timer would overwrite the first one's id, which could then no longer be stopped.
    if (!timer_) timer_ = startTimer(tickMilliseconds);
}

void Spinner::hideEvent(QHideEvent* event) {
    ThemedWidget::hideEvent(event);
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) return ThemedWidget::timerEvent(event);
    setPhase(phase_ + 1);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The point left free holds the round caps: at size 16 the spokes end at 7 and the 1.6 stroke
    // reaches 7.8 of the 8 available.
    const double outer = size_ / 2 - 1, inner = outer / 2;
    const double stroke = std::max(1.2, size_ / 10);
    for (int i = 0; i < spokes; ++i) {
        QPen pen(tint_.resolve(spokeOpacity(i, phase_)), stroke, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const double a = i * 2 * M_PI / spokes - M_PI / 2; // spoke 0 at the top, turning clockwise
        painter.drawLine(centre + QPointF(std::cos(a) * inner, std::sin(a) * inner),
                         centre + QPointF(std::cos(a) * outer, std::sin(a) * outer));
    }
}

} // namespace ostrilan::ui

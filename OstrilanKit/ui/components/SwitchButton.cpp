#include "ui/components/SwitchButton.h"

#include <cmath>

#include <QPainter>

#include "ui/components/Painting.h"

namespace ostrilan::ui {

SwitchButton::SwitchButton(const QString& accessibleName, QWidget* parent) : PointerButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const {
    return QSize(int(std::ceil(trackWidth + 2 * ring)), int(std::ceil(trackHeight + 2 * ring)));
}

void SwitchButton::paintContent(QPainter& p) {
    const auto& c = ThemeRuntime::colors();
    const QRectF track(ring, ring, trackWidth, trackHeight);
    const double dim = isEnabled() ? 1.0 : 0.45;
    p.setOpacity(p.opacity() * dim);
    p.fillPath(Painting::capsule(track), ThemeRuntime::resolve(isChecked() ? c.accentFill : c.track));
    Painting::strokeInside(p, track, trackHeight / 2, ThemeRuntime::resolve(c.line), 1);
    const double knob = trackHeight - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(x, track.top() + 2.5, knob, knob));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

QRectF SwitchButton::focusRect() const {
    return QRectF(0, 0, trackWidth + 2 * ring, trackHeight + 2 * ring);
}

} // namespace ostrilan::ui

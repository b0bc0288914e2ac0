/*
 * Draws a checkable button as a sliding switch, with a round knob at one end of a capsule track.
 * The checked state comes from the base button, while this code supplies the size, the drawing and
 * the focus area. These share the `ring` margin, which keeps room around the track for the focus
 * ring.
 */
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
    const bool enabled = isEnabled();
    // Disabled, the fill pales but the outlines stay whole: a white knob on a pale track would
    // vanish into a light card.
    const Color fill = isChecked() ? c.accentFill : c.track;
    p.fillPath(Painting::capsule(track),
               ThemeRuntime::resolve(enabled ? fill : fill.opacity(fill.alpha() * 0.45)));
    Painting::strokeInside(p, track, trackHeight / 2, ThemeRuntime::resolve(enabled ? c.line : c.lineStrong),
                           1);
    // The knob is 11 across, 2 clear of the track's edge. The track runs from 2 to 28, so the knob
    // starts at 4 when off and at 15 when on.
    const double knob = trackHeight - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    const QRectF disc(x, track.top() + 2, knob, knob);
    p.setPen(Qt::NoPen);
    if (enabled) {
        // The shadow comes before the disc, which covers it but for a sliver at the lower edge.
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(disc.translated(0, 0.5));
    }
    p.setBrush(Qt::white);
    p.drawEllipse(disc);
    if (!enabled) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ThemeRuntime::resolve(c.lineStrong), 1));
        // Inset by half the pen's width, so the outline stays within the disc.
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

QRectF SwitchButton::focusRect() const {
    return QRectF(0, 0, trackWidth + 2 * ring, trackHeight + 2 * ring);
}

} // namespace ostrilan::ui

#pragma once
// What the instruments share when they paint: an instrument colour resolved against the palette,
// the load ramp, the conversion of screen angles to Qt's, and the palette's tile and label.
#include <QColor>
#include <QPainterPath>
#include <QPointF>

#include "foundation/Instruments.h"
#include "ui/theme/MissionColors.h"

namespace ostrilan::ui {

// A palette tone, the load ramp at its load, or the fixed sRGB value; then its opacity.
Color resolve(const InstrumentColor& colour, const MissionColors& palette);
// The palette entry of a tone.
Color toneColor(MissionTone tone, const MissionColors& palette);
// A palette colour, or a tone of the current palette, resolved for painting now at `opacity` times
// its own alpha.
QColor missionColour(const Color& colour, double opacity = 1.0);
QColor missionTone(MissionTone tone, double opacity = 1.0);

// A load fraction's colour on the ramp blue → cyan → yellow → red (not a number gives yellow).
Color loadColor(double load, const MissionColors& palette);

// Angles on screen are degrees from the positive x axis with y pointing down, so they grow
// clockwise; Qt's grow counter-clockwise. The only place that converts between the two.
struct QtArc {
    double start; // Qt degrees
    double sweep; // Qt degrees, negative: clockwise on screen
    int start16() const;
    int sweep16() const;
};
QtArc qtArc(double fromScreenDegrees, double toScreenDegrees);

// The point at `screenDegrees` on the circle of `radius` about `centre`.
QPointF pointAt(QPointF centre, double radius, double screenDegrees);
// The arc of the circle from `from` to `to` screen degrees (clockwise on screen when `to` is larger).
QPainterPath arcPath(QPointF centre, double radius, double fromScreenDegrees, double toScreenDegrees);

} // namespace ostrilan::ui

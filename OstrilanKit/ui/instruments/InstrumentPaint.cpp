/*
 * Turns the instruments' colour descriptions into paintable colours, and screen angles into Qt
 * arcs. A colour takes two steps: a tone or load is looked up in a palette, giving a Color, and
 * ThemeRuntime::resolve then makes the QColor. missionTone does both against the current palette.
 * arcPath goes through qtArc, so the change of sign between the two angle systems stays in one
 * place.
 */
#include "ui/instruments/InstrumentPaint.h"

#include <cmath>
#include <numbers>

#include "foundation/Mission.h"
#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui {

namespace {

// Gives a pointer to member, so loadColor can name the two ends of a band without reading the
// palette itself.
uint32_t MissionPalette::*stop(Mission::LoadStop s) {
    switch (s) {
    case Mission::LoadStop::blue:
        return &MissionPalette::blue;
    case Mission::LoadStop::cyan:
        return &MissionPalette::cyan;
    case Mission::LoadStop::yellow:
        return &MissionPalette::yellow;
    case Mission::LoadStop::red:
        return &MissionPalette::red;
    }
    return &MissionPalette::blue;
}

} // namespace

QColor missionColour(const Color& colour, double opacity) {
    // Opacity multiplies the colour's own alpha instead of replacing it: alpha 0.5 at opacity 0.5
    // paints at 0.25.
    return ThemeRuntime::resolve(colour.opacity(colour.alpha() * opacity));
}

QColor missionTone(MissionTone tone, double opacity) {
    return missionColour(toneColor(tone, ThemeRuntime::mission()), opacity);
}

Color toneColor(MissionTone tone, const MissionColors& p) {
    switch (tone) {
    case MissionTone::blue:
        return p.blue;
    case MissionTone::cyan:
        return p.cyan;
    case MissionTone::green:
        return p.green;
    case MissionTone::yellow:
        return p.yellow;
    case MissionTone::orange:
        return p.orange;
    case MissionTone::red:
        return p.red;
    case MissionTone::violet:
        return p.violet;
    case MissionTone::pink:
        return p.pink;
    case MissionTone::ink:
        return p.ink;
    case MissionTone::dull:
        return p.dull;
    case MissionTone::faint:
        return p.faint;
    case MissionTone::grid:
        return p.grid;
    }
    return p.ink;
}

Color loadColor(double load, const MissionColors& palette) {
    const Mission::LoadBand band = Mission::loadBand(load);
    return palette.mix(stop(band.from), stop(band.to), band.t);
}

Color resolve(const InstrumentColor& colour, const MissionColors& palette) {
    Color c;
    switch (colour.kind) {
    case InstrumentColor::Kind::tone:
        c = toneColor(colour.tone, palette);
        break;
    case InstrumentColor::Kind::load:
        c = loadColor(colour.load, palette);
        break;
    case InstrumentColor::Kind::fixed:
        c = Color::rgb(colour.rgb & 0xFFFFFF);
        break;
    }
    // Clamping would let a not-a-number through, so it is caught first and leaves the colour's own
    // alpha unchanged.
    const double opacity = std::isnan(colour.opacity) ? 1.0 : std::clamp(colour.opacity, 0.0, 1.0);
    return c.opacity(c.alpha() * opacity);
}

// QPainter's integer arc calls take sixteenths of a degree: 22.5 becomes 360.
int QtArc::start16() const {
    return int(std::lround(start * 16));
}

int QtArc::sweep16() const {
    return int(std::lround(sweep * 16));
}

QtArc qtArc(double from, double to) {
    // Both signs flip: screen -90 to 0, from the top to the right, gives start 90 and sweep -90.
    return QtArc{-from, -(to - from)};
}

QPointF pointAt(QPointF centre, double radius, double screenDegrees) {
    const double a = screenDegrees * std::numbers::pi / 180;
    return centre + QPointF(radius * std::cos(a), radius * std::sin(a));
}

QPainterPath arcPath(QPointF centre, double radius, double from, double to) {
    const QtArc arc = qtArc(from, to);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Without this move, arcTo would first draw a line from the path's origin to the arc.
    path.arcMoveTo(box, arc.start);
    path.arcTo(box, arc.start, arc.sweep);
    return path;
}

} // namespace ostrilan::ui

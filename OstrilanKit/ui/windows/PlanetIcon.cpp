/*
 * Paints the icon in layers, every length being a fraction of the side, apart from a lower limit
 * on the rim. paint() lays down the tile and calls draw(), which moves the origin to the planet's
 * centre; drawRing() and drawPlanet() take that origin for granted. The ring is painted twice,
 * clipped to opposite halves, with the planet in between, so the planet hides the far half and the
 * near half crosses the planet. Each painting method restores the painter it was given.
 */
#include "ui/windows/PlanetIcon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "ui/components/Painting.h"

namespace ostrilan::ui {

namespace {

// The cosine that goes with `squash`, the sine of the same 16°. For a circle seen at that tilt,
// the sine flattens its outline and the cosine scales the height of its centre.
constexpr double cos16 = 0.9612616959383189;

QColor rgb(int r, int g, int b, double alpha = 1) {
    QColor c(r, g, b);
    c.setAlphaF(float(alpha));
    return c;
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

// The latitude is in degrees, positive to the north. The width is in units of 1/208 of the
// planet's radius, so 16 is a line about 0.077 of the radius thick.
struct Band {
    double latitude, width;
    bool light;
};
constexpr Band bands[] = {{50, 16, true},  {32, 30, false}, {14, 12, true},
                          {-4, 36, false}, {-22, 16, true}, {-40, 30, false}};

void fillCircle(QPainter& p, QPointF centre, double radius, const QBrush& brush) {
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawEllipse(centre, radius, radius);
}

QPainterPath polyline(const std::vector<QPointF>& points, bool closed) {
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (closed) path.closeSubpath();
    return path;
}

} // namespace

// The lower limit of 1 holds up to a side of 200: 128 would give 0.64 and gets 1, while 512 gives
// 2.56.
double PlanetIcon::rimWidth() const {
    return std::max(0.005 * s_, 1.0);
}

void PlanetIcon::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, s_, s_);
    const double radius = 0.225 * s_;
    QLinearGradient fill(0, 0, 0, s_);
    fill.setColorAt(0, rgb(35, 35, 46));
    fill.setColorAt(1, rgb(11, 11, 15));
    p.fillPath(Painting::roundedRect(tile, radius), fill);
    // The edge, stroked inside the tile.
    const double edge = 0.008 * s_;
    QLinearGradient shine(0, 0, 0, s_);
    shine.setColorAt(0, rgb(255, 255, 255, 0.22));
    shine.setColorAt(1, rgb(255, 255, 255, 0.03));
    // A pen is centred on its path, so the path below moves in by half the pen's width and its
    // corner radius shrinks by as much. At a side of 512 the pen is 4.096 wide and the path lies
    // 2.048 inside the tile.
    QPen pen(QBrush(shine), edge);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(
        Painting::roundedRect(tile.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2), radius - edge / 2));
    draw(p);
    p.restore();
}

void PlanetIcon::draw(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0.5 * s_, 0.512 * s_);
    // Glow.
    const double g = 0.437 * s_;
    QRadialGradient glow(QPointF(0, 0), g);
    glow.setColorAt(0, rgb(108, 104, 245, 0.55));
    glow.setColorAt(1, rgb(108, 104, 245, 0));
    fillCircle(p, {0, 0}, g, glow);
    // Halo: a thin light ring just outside the planet's edge.
    const double h = 1.24 * planetRadius();
    QRadialGradient halo(QPointF(0, 0), h);
    // The stops are fractions of 1.24 planet radii: 0.78 falls at 0.967 of the radius and 0.82 at
    // 1.017. The halo is therefore brightest just past the edge, and the planet covers what lies
    // inside.
    halo.setColorAt(0.78, rgb(143, 140, 255, 0));
    halo.setColorAt(0.82, rgb(143, 140, 255, 0.45));
    halo.setColorAt(1.0, rgb(143, 140, 255, 0));
    fillCircle(p, {0, 0}, h, halo);
    drawRing(p, Half::back);
    drawPlanet(p);
    drawRing(p, Half::front);
    p.restore();
}

// Half-degree steps, with the last point repeating the first. Since y points down, the start at
// 150° is at the lower left, at (-0.866 R, 0.138 R), and the points run clockwise over the far
// side first.
std::vector<QPointF> PlanetIcon::ringPoints() const {
    const double R = ringRadius();
    std::vector<QPointF> points;
    points.reserve(721);
    for (int i = 0; i <= 720; ++i) {
        const double a = radians(i * 360.0 / 720 + 150);
        points.emplace_back(R * std::cos(a), R * squash * std::sin(a));
    }
    return points;
}

// Sums the length up to each point and cuts at the first point that reaches the target, without
// interpolating. For points at 0, 1, 2 and 3 on a line and a fraction of 0.5 the target is 1.5, so
// the first three are kept. A fraction of 0 keeps one point, 1 or more keeps them all, and an
// empty list stays empty.
std::vector<QPointF> PlanetIcon::prefix(const std::vector<QPointF>& points, double fraction) {
    if (points.empty()) return points;
    std::vector<double> running = {0};
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        const QPointF d = points[k + 1] - points[k];
        running.push_back(running.back() + std::hypot(d.x(), d.y()));
    }
    const double target = fraction * running.back();
    for (size_t k = 0; k < running.size(); ++k)
        if (running[k] >= target) {
            if (k + 1 == running.size()) break;
            return std::vector<QPointF>(points.begin(), points.begin() + long(k) + 1);
        }
    return points;
}

void PlanetIcon::drawRing(QPainter& p, Half half) const {
    p.save();
    p.rotate(-17);
    // Set after the rotation, so the dividing line runs along the ring's own long axis and not
    // across the tile horizontally.
    p.setClipRect(half == Half::back ? QRectF(-s_, -s_, 2 * s_, s_) : QRectF(-s_, 0, 2 * s_, s_));
    const double R = ringRadius();
    const double w = simple_ ? 0.078 * s_ : 0.036 * s_;
    const auto points = ringPoints();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgb(176, 174, 240, 0.3), w));
    p.drawPath(polyline(points, true));
    // Measured by length, because equal angles give shorter steps near the ends of the ellipse.
    // The 64% are made up of about 5% at the lower left, the far half, and about 9% on the near
    // side.
    const auto arc = prefix(points, 0.64);
    QLinearGradient bright(QPointF(-R, 0), QPointF(R, 0));
    bright.setColorAt(0, rgb(139, 135, 247));
    bright.setColorAt(1, rgb(36, 153, 255));
    QPen pen(QBrush(bright), w, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawPath(polyline(arc, false));
    // The arc ends on the near side, so its head belongs to the front pass, over the planet.
    if (half == Half::front && !arc.empty()) {
        const QPointF head = arc.back();
        fillCircle(p, head, simple_ ? 0.063 * s_ : 0.041 * s_, rgb(36, 153, 255, 0.3));
        fillCircle(p, head, simple_ ? 0.036 * s_ : 0.021 * s_, rgb(238, 246, 255));
    }
    p.restore();
}

void PlanetIcon::drawPlanet(QPainter& p) const {
    const double r = planetRadius();
    p.save();
    QPainterPath disc;
    disc.addEllipse(QPointF(0, 0), r, r);
    // Intersecting keeps a clip the caller may have set. The body, bands, shade and highlight are
    // all cut at the disc until the restore below.
    p.setClipPath(disc, Qt::IntersectClip);
    // Body.
    QRadialGradient body(QPointF(-0.24 * r, -0.38 * r), 1.6 * r);
    body.setColorAt(0, rgb(215, 213, 255));
    body.setColorAt(0.17, rgb(163, 160, 250));
    body.setColorAt(0.42, rgb(109, 105, 226));
    body.setColorAt(0.70, rgb(58, 54, 166));
    body.setColorAt(1.0, rgb(21, 18, 79));
    fillCircle(p, {0, 0}, r, body);
    // Bands.
    if (!simple_) {
        p.save();
        p.rotate(-17);
        p.setBrush(Qt::NoBrush);
        for (const Band& band : bands) {
            const double phi = radians(band.latitude);
            // The outline of a circle of latitude under the tilt. At 50° rx is 0.643 r, ry is
            // 0.177 r, and the centre lies 0.736 r above the planet's.
            const double rx = r * std::cos(phi), ry = squash * rx, dy = -r * std::sin(phi) * cos16;
            std::vector<QPointF> points;
            points.reserve(721);
            // Only 0° to 180°, the lower half of the ellipse, which is the side facing the viewer.
            for (int k = 0; k <= 720; ++k) {
                const double theta = radians(k * 180.0 / 720);
                points.emplace_back(rx * std::cos(theta), ry * std::sin(theta) + dy);
            }
            p.setPen(
                QPen(band.light ? rgb(232, 231, 255, 0.14) : rgb(12, 9, 64, 0.22), r * band.width / 208));
            p.drawPath(polyline(points, false));
        }
        p.restore();
    }
    // Shade: the night side, away from the light at the upper left.
    QRadialGradient shade(QPointF(-0.34 * r, -0.46 * r), 1.92 * r);
    // Clear up to 0.42 * 1.92 = 0.81 r from the shade's centre. The disc's farthest point is 1.57
    // r away, at 0.82 of the gradient, so the darkest shade painted has an alpha of about 0.73.
    shade.setColorAt(0.42, rgb(5, 4, 26, 0));
    shade.setColorAt(0.76, rgb(5, 4, 26, 0.66));
    shade.setColorAt(1.0, rgb(5, 4, 26, 0.95));
    fillCircle(p, {0, 0}, r, shade);
    // Highlight.
    const QPointF spot(-0.43 * r, -0.53 * r);
    QRadialGradient highlight(spot, 0.16 * r);
    highlight.setColorAt(0, rgb(255, 255, 255, 0.85));
    highlight.setColorAt(1, rgb(255, 255, 255, 0));
    fillCircle(p, spot, 0.16 * r, highlight);
    p.restore();
    // Rim, unclipped.
    const double t = rimWidth();
    QLinearGradient rim(QPointF(-0.76 * r, -0.84 * r), QPointF(0.56 * r, 0.80 * r));
    rim.setColorAt(0, rgb(228, 227, 255, 0.95));
    rim.setColorAt(0.45, rgb(155, 152, 255, 0.18));
    rim.setColorAt(1.0, rgb(155, 152, 255, 0));
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(rim), t));
    // Drawn in by half the pen's width, so the outer edge of the rim falls exactly on the planet's
    // radius.
    p.drawEllipse(QPointF(0, 0), r - t / 2, r - t / 2);
    p.restore();
}

} // namespace ostrilan::ui

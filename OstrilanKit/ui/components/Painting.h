#pragma once
// Drawing shared by the widgets: rounded shapes with a hairline stroked inside their edge, the
// hatching, soft shadows painted without graphics effects, and the corner radius of the theme.
#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace ostrilan::ui::Painting {

// `rounded` when the current theme's corners are rounded, else `square`.
double cornerRadius(double rounded, double square = 3);

// A rounded rectangle (radius clamped to half the shorter side).
QPainterPath roundedRect(const QRectF& rect, double radius);
// A capsule: radius half the shorter side.
QPainterPath capsule(const QRectF& rect);

// A stroke of `width` lying inside the edge of the rounded rectangle.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& colour,
                  double width = 1);

// A rounded surface: filled with `fill`, with a 1-point `border` inside its edge.
void surface(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border);

// Diagonal lines rising at 45° from lower left to upper right, every `spacing` points, width 1.6,
// over `rect`; one stroked path. A spacing below 1 is drawn as 1.
void hatch(QPainter& painter, const QRectF& rect, const QColor& colour, double spacing);

// The keyboard focus ring: 2 points of `accent` inside the edge of the rounded rectangle and a
// 1-point line of `panel` inside that, which keeps the ring apart from a fill in the accent.
void focusRing(QPainter& painter, const QRectF& rect, double radius);

// A blurred shadow of the rounded rectangle, `radius` its blur, offset by (dx, dy).
void shadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& colour, double blur,
            double dx, double dy);

} // namespace ostrilan::ui::Painting

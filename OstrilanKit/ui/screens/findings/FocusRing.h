#pragma once
// The keyboard-focus ring of the rows and tabs these screens draw themselves: 2 points of `accent`
// inside the edge of the shape.
class QPainter;
class QRectF;

namespace ostrilan::ui {

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius);

} // namespace ostrilan::ui

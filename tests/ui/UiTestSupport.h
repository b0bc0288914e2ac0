#pragma once
// Off-screen rendering for the widget tests: one QApplication on the "offscreen" platform with the
// pinned font family, renders at device pixel ratio 2, and pixel probes in design points.
#include <string>

#include <QColor>
#include <QImage>
#include <QSize>

class QWidget;

namespace uitest {

// Renders `widget` at `size` design points, at device pixel ratio 2, over `background`, and writes
// the image to the renders folder as `<name>.png`.
QImage render(QWidget& widget, QSize size, const std::string& name, QColor background = Qt::transparent);

// The colour of the device pixel under the design point (x, y) of an image rendered at ratio 2.
QColor probe(const QImage& image, double x, double y);

// The channels of `a` and `b` differ by at most `tolerance` each (alpha too).
bool near(QColor a, QColor b, int tolerance = 2);

// `colour` at `alpha` (0…1) over `under`, as the renderer composes it.
QColor over(QColor colour, double alpha, QColor under);

} // namespace uitest

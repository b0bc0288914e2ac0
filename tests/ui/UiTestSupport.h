#pragma once
// Off-screen rendering for the widget tests: one QApplication on the "offscreen" platform with the
// pinned font family, renders at device pixel ratio 2, and pixel probes in design points.
#include <optional>
#include <string>

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>

#include "ui/theme/Color.h"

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

// `colour`, at its own alpha, over the opaque `under`.
QColor over(QColor colour, QColor under);

// Some device pixel inside `area` (design points; the whole image when empty) is within
// `tolerance` of `colour`.
bool contains(const QImage& image, QColor colour, int tolerance = 3, QRectF area = {});

// Shows the top-level `window` and waits until it is the active window (so that its controls can
// hold keyboard focus); false when it never became active.
bool activate(QWidget& window);

// Presses and releases `key` on `window` as the keyboard does: through the shortcuts, then to the
// focused control. A key that opens a modal dialog returns when the dialog closes.
void pressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A theme and colour scheme for one test; the own theme and no scheme again afterwards.
class ThemeScope {
  public:
    ThemeScope(const std::string& themeId, std::optional<ostrilan::ui::Appearance> scheme);
    ~ThemeScope();
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;
};

} // namespace uitest

#pragma once
// Off-screen rendering for the widget tests: one QApplication on the "offscreen" platform with the
// pinned font family, renders at device pixel ratio 2, and pixel probes in design points.
#include <optional>
#include <string>
#include <vector>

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

// The texts under `root` that are cut, each with the width it was given: a one-line label's text
// wider than the label without an ellipsis, a word of a wrapping one wider than it, a wrapping one
// given less height than its text needs at its width, a label reaching past the right edge of the
// scroll area it is shown in, and a breadcrumb (a button named "crumb") whose text as drawn is
// wider than it without an ellipsis. A wrapping text may break at its spaces and after a path's
// slashes; a breaking label inside a word too.
std::vector<std::string> cutTexts(QWidget* root);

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

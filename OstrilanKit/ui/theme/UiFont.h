#pragma once
// The fonts the widgets draw with: the platform's UI font at a size given in points of the design
// (one point is one device-independent pixel at the usual 96 dpi), in the current theme's type
// style. Off-screen renders pin one installed family (DejaVu Sans, whose digits are all one width)
// so that they are the same on every machine. The "rounded" style has no counterpart here and
// draws in the standard family; "serif" takes the serif family; "monospaced" keeps the standard
// family, as the window's type style does.
#include <QFont>
#include <QString>

namespace ostrilan::ui::UiFont {

// Pins the families (empty: back to the platform's); for tests and screenshots.
void pinFamilies(const QString& sans, const QString& serif);
// "DejaVu Sans" and "DejaVu Serif", as the off-screen renders use them.
void pinForOffscreen();

// The system font at `size` design points and `weight`, in the current theme's type style.
QFont font(double size, QFont::Weight weight = QFont::Normal);
// The fixed-pitch family at `size` design points (DejaVu Sans Mono when pinned).
QFont monospaced(double size, QFont::Weight weight = QFont::Normal);
// The same with letter tracking of `tracking` design points.
QFont tracked(double size, QFont::Weight weight, double tracking);

} // namespace ostrilan::ui::UiFont

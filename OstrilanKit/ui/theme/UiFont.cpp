/*
 * Builds QFont values from the application's font, the current theme's type style and two
 * process-wide pinned family names. The pins are read on each call, so they affect fonts made
 * afterwards and not those already handed out.
 */
#include "ui/theme/UiFont.h"

#include <QGuiApplication>

#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui::UiFont {

namespace {

QString& pinnedSans() {
    static QString s;
    return s;
}
QString& pinnedSerif() {
    static QString s;
    return s;
}

} // namespace

void pinFamilies(const QString& sans, const QString& serif) {
    pinnedSans() = sans;
    pinnedSerif() = serif;
}

void pinForOffscreen() {
    pinFamilies(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"));
}

QFont font(double size, QFont::Weight weight) {
    QFont f = qGuiApp ? QGuiApplication::font() : QFont();
    // Serif is the one style that always replaces the family; the others keep the application's
    // unless a sans family is pinned.
    const bool serif = ThemeRuntime::theme().font == FontStyleKind::serif;
    if (serif) {
        if (!pinnedSerif().isEmpty()) {
            f.setFamilies({pinnedSerif()});
        } else {
            f.setStyleHint(QFont::Serif);
            f.setFamilies({QStringLiteral("serif")});
        }
    } else if (!pinnedSans().isEmpty()) {
        f.setFamilies({pinnedSans()});
    }
    // Design points are pixels at 96 dpi; Qt's points are 1/72 inch.
    f.setPointSizeF(size * 72.0 / 96.0);
    f.setWeight(weight);
    f.setKerning(true);
    return f;
}

QFont monospaced(double size, QFont::Weight weight) {
    QFont f = qGuiApp ? QGuiApplication::font() : QFont();
    f.setStyleHint(QFont::TypeWriter);
    // The sans pin serves here as a switch; its name is not used.
    f.setFamilies(
        {pinnedSans().isEmpty() ? QStringLiteral("monospace") : QStringLiteral("DejaVu Sans Mono")});
    f.setFixedPitch(true);
    // As in font(), 16 design points become 12 Qt points.
    f.setPointSizeF(size * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

QFont tracked(double size, QFont::Weight weight, double tracking) {
    QFont f = font(size, weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

} // namespace ostrilan::ui::UiFont

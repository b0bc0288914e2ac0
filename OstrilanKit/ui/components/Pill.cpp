/*
 * Sizes and paints a small capsule tag, and maps a safety level to the wording, tint, symbol and
 * tooltip of its badge. `sizeHint` and `paintEvent` walk the same row (padding, optional symbol
 * and gap, text) with the same constants and font, so a change to one has to be made in the other.
 * The badge is an ordinary pill fed from `safetyBadgeLook`, with the tooltip added.
 */
#include "ui/components/Pill.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {
QFont pillFont() {
    return UiFont::tracked(9.5, QFont::Bold, 0.4);
}
} // namespace

Pill::Pill(const QString& text, Tint tint, std::optional<std::string> symbol, QWidget* parent)
    : ThemedWidget(parent), text_(capitals(text)), tint_(tint), symbol_(std::move(symbol)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Pill::sizeHint() const {
    const QFontMetricsF m(pillFont());
    // Without a symbol its gap goes too, just as `paintEvent` then starts the text at `paddingH`.
    const double lead = symbol_ ? symbolSize + spacing : 0;
    const double w = paddingH * 2 + lead + m.horizontalAdvance(text_);
    const double h = paddingV * 2 + std::max(m.height(), symbolSize);
    // Rounded up so that no part of a point is lost: with a symbol and a text 30.2 wide, 14 + 12.5
    // + 30.2 = 56.7 becomes 57.
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double radius = r.height() / 2;
    p.fillPath(Painting::capsule(r), tint_.resolve(0.14));
    Painting::strokeInside(p, r, radius, tint_.resolve(0.22), 1);
    const QColor ink = tint_.resolve();
    double x = paddingH;
    if (symbol_) {
        Symbols::paint(p, QRectF(x, 0, symbolSize, r.height()), *symbol_, ink, symbolSize);
        x += symbolSize + spacing;
    }
    p.setFont(pillFont());
    p.setPen(ink);
    p.drawText(QRectF(x, 0, r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

SafetyBadgeLook safetyBadgeLook(SafetyLevel level) {
    switch (level) {
    case SafetyLevel::safe:
        return {"Safe", &ThemeColors::success, "checkmark.shield.fill",
                "Rebuilt automatically when needed. Removing it doesn't lose any of your work."};
    case SafetyLevel::review:
        return {"Review", &ThemeColors::warning, "eye.fill",
                "Probably fine to remove, but it may hold something you or an app still wants."};
    case SafetyLevel::keep:
        return {"Keep", &ThemeColors::inkFaint, "lock.fill",
                "Managed by the operating system or holds your own data. Ostrilan explains it but won't "
                "delete it."};
    }
    // Reached only by a value outside the three cases; the call ends at once, since `keep` returns
    // from the switch.
    return safetyBadgeLook(SafetyLevel::keep);
}

SafetyBadge::SafetyBadge(SafetyLevel level, QWidget* parent)
    : Pill(safetyBadgeLook(level).text, safetyBadgeLook(level).tint, safetyBadgeLook(level).symbol, parent) {
    setToolTip(safetyBadgeLook(level).help);
}

} // namespace ostrilan::ui

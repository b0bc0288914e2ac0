/*
 * Shows one line of text, elided to the current width. The full size is measured when the text is
 * set, and the elided form is cached per width, so repaints at an unchanged width shape nothing
 * for eliding. The tooltip is updated whenever the text or the width changes.
 */
#include "ui/components/ElidedLabel.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/components/Accessibility.h"

namespace ostrilan::ui {

ElidedLabel::ElidedLabel(const QString& text, Tint colour, const QFont& font, Qt::TextElideMode mode,
                         QWidget* parent)
    : ThemedWidget(parent), text_(text), colour_(colour), mode_(mode) {
    Accessibility::classRole<ElidedLabel>(QAccessible::StaticText); // before anything asks for it
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const QFontMetricsF m(font);
    // Rounded up, so that a label given its full size hint is never a fraction too narrow and
    // elided.
    natural_ = QSize(int(std::ceil(m.horizontalAdvance(text_))), int(std::ceil(m.height())));
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    const QFontMetricsF m(font());
    const QSize natural(int(std::ceil(m.horizontalAdvance(text_))), int(std::ceil(m.height())));
    // The cache is keyed by width alone, so without this reset the `shownText` call below would
    // return the old text.
    shownWidth_ = -1;
    // A new text of the same size needs only a repaint, not another layout pass.
    if (natural != natural_) {
        natural_ = natural;
        updateGeometry();
    }
    setToolTip(shownText() == text_ ? QString() : text_);
    update();
}

QString ElidedLabel::shownText() const {
    // -1 matches no real width, so it forces a fresh computation.
    if (shownWidth_ != width()) {
        shownWidth_ = width();
        shown_ =
            width() >= natural_.width() ? text_ : QFontMetricsF(font()).elidedText(text_, mode_, width());
    }
    return shown_;
}

QSize ElidedLabel::sizeHint() const {
    return natural_;
}

// Lets a layout squeeze the label down to the ellipsis alone.
QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetricsF m(font());
    return QSize(int(std::ceil(m.horizontalAdvance(QStringLiteral("\u2026")))), int(std::ceil(m.height())));
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    setToolTip(shownText() == text_ ? QString() : text_);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(colour_.resolve());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace ostrilan::ui

#include "ui/components/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace ostrilan::ui {

ElidedLabel::ElidedLabel(const QString& text, Tint colour, const QFont& font, Qt::TextElideMode mode,
                         QWidget* parent)
    : ThemedLabel(text, colour, font, parent), full_(text), mode_(mode) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics m(font());
    return QSize(m.horizontalAdvance(full_) + 1, m.height());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics m(font());
    return QSize(m.horizontalAdvance(QStringLiteral("…")) + 1, m.height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    ThemedLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, mode_, std::max(0, width()));
    if (shown != text()) setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

} // namespace ostrilan::ui

#include "ui/components/Labels.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

QFont sectionFont() {
    return UiFont::tracked(10, QFont::DemiBold, 0.7);
}
constexpr double sectionSymbol = 9.5;
constexpr double sectionSpacing = 5;
QFont capsFont() {
    return UiFont::tracked(10.5, QFont::Medium, 1.6);
}

QSize ceilSize(double w, double h) {
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

} // namespace

QString capitals(const QString& text) {
    return text.toUpper();
}

SectionLabel::SectionLabel(QString text, std::optional<std::string> symbol, QWidget* parent)
    : ThemedWidget(parent), text_(capitals(text)), symbol_(std::move(symbol)) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize SectionLabel::sizeHint() const {
    const QFontMetricsF m(sectionFont());
    const double lead = symbol_ ? sectionSymbol + sectionSpacing : 0;
    return ceilSize(lead + m.horizontalAdvance(text_), std::max(m.height(), sectionSymbol));
}

void SectionLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = ThemeRuntime::resolve(ThemeRuntime::colors().inkFaint);
    double x = 0;
    if (symbol_) {
        Symbols::paint(p, QRectF(0, 0, sectionSymbol, height()), *symbol_, ink, sectionSymbol);
        x = sectionSymbol + sectionSpacing;
    }
    p.setFont(sectionFont());
    p.setPen(ink);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

CapsLabel::CapsLabel(QString text, QWidget* parent) : ThemedWidget(parent), text_(capitals(text)) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize CapsLabel::sizeHint() const {
    const QFontMetricsF m(capsFont());
    return ceilSize(m.horizontalAdvance(text_), m.height());
}

void CapsLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(capsFont());
    p.setPen(ThemeRuntime::resolve(ThemeRuntime::colors().inkFaint));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

KeyValueRow::KeyValueRow(const QString& key, const QString& value, QWidget* parent)
    : ThemedWidget(parent), key_(new ThemedLabel(key, &ThemeColors::inkFaint, UiFont::font(12), this)),
      value_(new ThemedLabel(value, &ThemeColors::ink, UiFont::font(12), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_->setWordWrap(true);
    row->addWidget(key_, 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(value_, 0, Qt::AlignTop);
}

} // namespace ostrilan::ui

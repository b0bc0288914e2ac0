/*
 * Provides text widgets: two capitalised headings, a label that may break inside words, and a key
 * and value row. The headings paint their own text and take the font from one helper for both
 * measuring and painting, so the hint fits what is drawn. BreakingLabel does likewise with
 * layOut(), which serves heightForWidth() and paintEvent(); drawsItself() decides in each of them
 * whether to use it or the base label.
 */
#include "ui/components/Labels.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>

#include "ui/components/Accessibility.h"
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

// Rounded up, because a hint cut to whole units could clip the last letter.
QSize ceilSize(double w, double h) {
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

} // namespace

// The result can be longer than the input, as "ß" becomes "SS", so widths are measured on the
// converted text.
QString capitals(const QString& text) {
    return text.toUpper();
}

SectionLabel::SectionLabel(QString text, std::optional<std::string> symbol, QWidget* parent)
    : ThemedWidget(parent), text_(capitals(text)), symbol_(std::move(symbol)) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    Accessibility::classRole<SectionLabel>(QAccessible::Heading);
    // The accessible name keeps the caller's spelling; only the painted text is in capitals.
    setAccessibleName(text);
}

QSize SectionLabel::sizeHint() const {
    const QFontMetricsF m(sectionFont());
    // With a symbol the text starts at 9.5 + 5 = 14.5, the same offset paintEvent() uses; without
    // one it starts at 0.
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
    // The title of what follows it.
    Accessibility::classRole<CapsLabel>(QAccessible::Heading);
    setAccessibleName(text);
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

BreakingLabel::BreakingLabel(const QString& text, Tint colour, const QFont& font, QWidget* parent)
    : ThemedLabel(text, colour, font, parent) {
    // Word wrap also makes the label report a height that depends on its width, so layouts ask
    // heightForWidth().
    setWordWrap(true);
}

bool BreakingLabel::drawsItself() const {
    // Links alone (a plain label's default) draw as plain text; selection needs the label's own.
    const auto selecting = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    // Rich text, selectable or editable text and pixmaps are left to the base label, because
    // layOut() handles plain text alone and draws no selection.
    return textFormat() != Qt::RichText && !(textInteractionFlags() & selecting) && pixmap().isNull();
}

double BreakingLabel::layOut(QTextLayout& layout, double width) const {
    layout.setFont(font());
    // Only the horizontal part goes to the text option; paintEvent() applies the vertical
    // alignment itself.
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the height is read, since it decides how much text the line
        // takes. The floor of 1 covers margins that use up the whole width.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

int BreakingLabel::heightForWidth(int width) const {
    if (!drawsItself()) return ThemedLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    // margin() applies on both sides. With a margin of 4 and no contents margins, a width of 200
    // lays the text out at 192 and adds 8 to the height, matching the box in paintEvent().
    const int extra = 2 * margin();
    QTextLayout layout(text());
    const double height = layOut(layout, width - m.left() - m.right() - extra);
    return int(std::ceil(height)) + m.top() + m.bottom() + extra;
}

QSize BreakingLabel::minimumSizeHint() const {
    // Any width holds the text, a word broken where it must be; the height is that of one line.
    QSize least = ThemedLabel::minimumSizeHint();
    // A wrapping label would otherwise ask for more room for a long word. The cap is about four
    // average characters, and a label already narrower keeps its own minimum.
    if (drawsItself()) least.setWidth(std::min(least.width(), QFontMetrics(font()).averageCharWidth() * 4));
    return least;
}

void BreakingLabel::paintEvent(QPaintEvent* event) {
    if (!drawsItself()) {
        ThemedLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout(text());
    const double height = layOut(layout, box.width());
    double top = box.top();
    // QRect::bottom() is the last row inside the box, hence the + 1: in a box 40 high from 0, text
    // 30 high starts at 39 + 1 - 30 = 10.
    if (alignment() & Qt::AlignBottom)
        top = box.bottom() + 1 - height;
    else if (alignment() & Qt::AlignVCenter)
        top = box.top() + (box.height() - height) / 2;
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // Text taller than the box starts at its top edge, so the overflow is at the end and the first
    // line stays visible.
    layout.draw(&p, QPointF(box.left(), std::max<double>(box.top(), top)));
}

// Both labels are children of the row, which deletes them with itself.
KeyValueRow::KeyValueRow(const QString& key, const QString& value, QWidget* parent)
    : ThemedWidget(parent), key_(new ThemedLabel(key, &ThemeColors::inkFaint, UiFont::font(12), this)),
      value_(new ThemedLabel(value, &ThemeColors::ink, UiFont::font(12), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The key wraps to as many lines as it needs; the value stands whole on one line.
    key_->setWordWrap(true);
    key_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_->setWordWrap(false);
    // Minimum makes the hint the least width, so in a narrow row the key gives way first.
    value_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // The stretch of 1 against 0 hands spare width to the key and pushes the value to the right
    // edge.
    row->addWidget(key_, 1, Qt::AlignTop);
    row->addWidget(value_, 0, Qt::AlignTop);
}

} // namespace ostrilan::ui

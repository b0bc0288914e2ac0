/*
 * Paints the rounded, bordered panel that holds one content widget, and the capitals label used
 * with it. The tile leaves placing its content to a layout and draws only what lies behind it. The
 * label measures and wraps its own text, with one font function shared by sizing and painting.
 * Both look colours up as they paint.
 */
#include "ui/instruments/MissionTile.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/Accessibility.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

MissionTile::MissionTile(double padding, QWidget* content, QWidget* parent)
    : ThemedWidget(parent), layout_(new QVBoxLayout(this)) {
    const int p = int(std::lround(padding));
    layout_->setContentsMargins(p, p, p, p);
    layout_->setSpacing(0);
    // The hint is also the greatest height, so a layout with room to spare does not stretch the
    // tile.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    if (content) setContent(content);
}

// Takes ownership: the former content is deleted at once, so callers must not keep pointers to it.
// Null leaves the tile empty.
void MissionTile::setContent(QWidget* content) {
    if (content_) {
        layout_->removeWidget(content_);
        delete content_;
    }
    content_ = content;
    if (content) layout_->addWidget(content, 0, Qt::AlignTop);
}

void MissionTile::paintTile(QPainter& painter, const QRectF& rect) {
    const MissionColors& m = ThemeRuntime::mission();
    // Saved and restored so that antialiasing does not stay switched on in a painter the caller
    // goes on using.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Painting::roundedRect(rect, radius), ThemeRuntime::resolve(m.tile));
    painter.restore();
    Painting::strokeInside(painter, rect, radius, ThemeRuntime::resolve(m.tileBorder), 1);
}

void MissionTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintTile(p, rect());
}

MissionLabel::MissionLabel(const QString& text, double size, InstrumentColor colour, QWidget* parent)
    : ThemedWidget(parent), text_(capitals(text)), size_(size), colour_(colour) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    Accessibility::classRole<MissionLabel>(QAccessible::StaticText);
    setAccessibleName(text);
}

QFont MissionLabel::font(double size) {
    // The tracking grows with the size: 10.5 gives 1.68.
    return UiFont::tracked(size, QFont::Medium, 0.16 * size);
}

QSize MissionLabel::sizeHint() const {
    const QFontMetricsF m(font(size_));
    return QSize(int(std::ceil(m.horizontalAdvance(text_))), int(std::ceil(m.height())));
}

QSize MissionLabel::minimumSizeHint() const {
    const QFontMetricsF m(font(size_));
    // Zero width lets a layout squeeze the label below its one-line length; heightForWidth then
    // supplies the height of the wrapped lines.
    return QSize(0, int(std::ceil(m.height())));
}

int MissionLabel::heightForWidth(int width) const {
    const QFontMetricsF m(font(size_));
    const QRectF r = m.boundingRect(QRectF(0, 0, std::max(width, 1), 1e6), Qt::TextWordWrap, text_);
    // An empty text still takes one line.
    return int(std::ceil(std::max(r.height(), m.height())));
}

void MissionLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font(size_));
    // The inner call picks the palette colour, the outer one makes it paintable.
    p.setPen(ThemeRuntime::resolve(resolve(colour_, ThemeRuntime::mission())));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

} // namespace ostrilan::ui

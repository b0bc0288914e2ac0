/*
 * Paints a symbol on a gradient tile, or alone in a tint. The tile's lengths all come from
 * geometry(), which sizing and painting share, so the room reserved by sizeHint() matches the
 * shadow paintEvent() draws. Tints are resolved while painting, not stored as colours.
 */
#include "ui/components/IconTile.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>

#include "ui/components/Painting.h"
#include "ui/theme/Symbols.h"

namespace ostrilan::ui {

IconTile::IconTile(std::string symbol, Tint tint, double size, QWidget* parent)
    : ThemedWidget(parent), symbol_(std::move(symbol)), tint_(tint), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// For a size of 40 this gives a corner radius of 12, a symbol of 18.4, a shadow radius of 7.2 and
// an offset of 2.4.
IconTile::Geometry IconTile::geometry(double size) {
    return {0.3 * size, 0.46 * size, 0.18 * size, 0.06 * size};
}

// The shadow falls downward, but its offset is reserved on all four sides, which keeps the tile
// centred. At size 40 the margin is ceil(9.6) = 10 and the widget is 60 square.
double IconTile::shadowMargin(double size) {
    const Geometry g = geometry(size);
    return std::ceil(g.shadowRadius + g.shadowOffset);
}

QRectF IconTile::tileRect() const {
    const double m = shadowMargin(size_);
    return QRectF(m, m, size_, size_);
}

QSize IconTile::sizeHint() const {
    const int side = int(std::ceil(size_ + 2 * shadowMargin(size_)));
    return QSize(side, side);
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry(size_);
    const QRectF tile = tileRect();
    // Painted from back to front: shadow, fill, rim, symbol. Each covers part of the one before,
    // so the order matters.
    Painting::shadow(p, tile, g.radius, tint_.resolve(0.25), g.shadowRadius, 0, g.shadowOffset);

    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, tint_.resolve(0.95));
    fill.setColorAt(1, tint_.resolve(0.62));
    p.fillPath(Painting::roundedRect(tile, g.radius), fill);

    QLinearGradient rim(tile.topLeft(), tile.bottomLeft());
    rim.setColorAt(0, QColor(255, 255, 255, int(std::lround(0.35 * 255))));
    rim.setColorAt(1, QColor(255, 255, 255, int(std::lround(0.04 * 255))));
    // A pen of width 1 straddles its path; moving the path in by half keeps the whole rim on the
    // tile, and the radius shrinks by the same half so the corners stay concentric.
    const QRectF inner = tile.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QBrush(rim), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Painting::roundedRect(inner, g.radius - 0.5));

    // The symbol's own shadow: black at 0.2, one point down, slightly soft.
    const QRectF symbolBox = tile;
    Symbols::paint(p, symbolBox.translated(0, 1), symbol_, QColor(0, 0, 0, 51), g.symbolSize);
    Symbols::paint(p, symbolBox, symbol_, Qt::white, g.symbolSize);
}

SymbolView::SymbolView(std::string symbol, Tint tint, double size, QWidget* parent)
    : ThemedWidget(parent), symbol_(std::move(symbol)), tint_(tint), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(std::string symbol) {
    symbol_ = std::move(symbol);
    // A repaint is enough, since the size hint does not depend on the symbol.
    update();
}

void SymbolView::setTint(Tint tint) {
    tint_ = tint;
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Symbols::paint(p, rect(), symbol_, tint_.resolve(), size_);
}

} // namespace ostrilan::ui

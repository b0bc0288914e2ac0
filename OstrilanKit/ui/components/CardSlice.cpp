/*
 * Paints a slice of a card by drawing a taller card shape and clipping it to the widget. `place_`
 * decides which ends run out of sight, so stacked slices look like one continuous card.
 */
#include "ui/components/CardSlice.h"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/Card.h"
#include "ui/components/Painting.h"

namespace ostrilan::ui {

CardSlice::CardSlice(QWidget* content, Place place, bool ruleAbove, QWidget* parent)
    : ThemedWidget(parent), content_(content), place_(place), ruleAbove_(ruleAbove) {
    auto* layout = new QVBoxLayout(this);
    // Keeps the content off the side borders, and off the hairline when there is one.
    layout->setContentsMargins(1, ruleAbove ? 1 : 0, 1, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
}

void CardSlice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = ThemeRuntime::colors();
    const double radius = Card::radius();
    // The whole card's shape, cut to this slice: open sides reach past the slice's edges.
    QRectF shape = rect();
    // With a radius of 12, a middle slice 40 high draws its shape from -14 to 54, leaving the
    // rounded corners and the end borders outside the clip.
    if (place_ == Place::middle || place_ == Place::bottom) shape.adjust(0, -radius - 2, 0, 0);
    if (place_ == Place::middle || place_ == Place::top) shape.adjust(0, 0, 0, radius + 2);
    p.setClipRect(rect());
    Painting::surface(p, shape, radius, ThemeRuntime::resolve(c.card), ThemeRuntime::resolve(c.line));
    if (ruleAbove_) p.fillRect(QRectF(1, 0, width() - 2, 1), ThemeRuntime::resolve(c.line));
}

} // namespace ostrilan::ui

/*
 * Frames one replaceable content widget with padding and a themed background. The constructor
 * fixes the padding and height policy, then hands over to `setContent`, which also serves later
 * swaps. Painting reads the theme's colours and radius afresh each time.
 */
#include "ui/components/Card.h"

#include <cmath>

#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/ContentSwap.h"
#include "ui/components/Painting.h"

namespace ostrilan::ui {

Card::Card(QWidget* content, double padding, bool fillHeight, QWidget* parent)
    : ThemedWidget(parent), layout_(new QVBoxLayout(this)), fillHeight_(fillHeight) {
    const int p = int(std::lround(padding));
    layout_->setContentsMargins(p, p, p, p);
    layout_->setSpacing(0);
    // `Maximum` keeps a card that doesn't fill from growing past its content's height.
    setSizePolicy(QSizePolicy::Preferred, fillHeight ? QSizePolicy::Expanding : QSizePolicy::Maximum);
    if (content) setContent(content);
}

// The old content is deleted before this returns, so don't call it from a handler of that content
// or pass the widget already held.
void Card::setContent(QWidget* content) {
    QWidget* old = content_;
    if (old) layout_->removeWidget(old);
    // Removes the stretch left by the previous content, which would otherwise pile up with each
    // swap.
    while (layout_->count() > 0)
        delete layout_->takeAt(0);
    content_ = content;
    if (content) {
        layout_->addWidget(content, 0, Qt::AlignTop);
        if (fillHeight_) layout_->addStretch(1);
        ContentSwap::showNow(content);
    }
    // Keyboard focus on a control of the old content moves to its match in the new one.
    if (old) FocusMemo({old}).restore({content});
    delete old;
}

double Card::radius() {
    return Painting::cornerRadius(12, 3);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = ThemeRuntime::colors();
    const QRectF r = rect();
    p.fillPath(Painting::roundedRect(r, radius()), ThemeRuntime::resolve(c.card));
    Painting::strokeInside(p, r, radius(), ThemeRuntime::resolve(c.line), 1);
}

} // namespace ostrilan::ui

#include "ui/components/EmptyState.h"

#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/components/IconTile.h"
#include "ui/components/Painting.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

EmptyState::EmptyState(const std::string& symbol, const QString& title, const QString& message,
                       QWidget* actions, QWidget* parent)
    : ThemedWidget(parent), tile_(new IconTile(symbol, &ThemeColors::secondary, 56, this)),
      title_(new ThemedLabel(title, &ThemeColors::ink, UiFont::font(17, QFont::DemiBold), this)),
      message_(new ThemedLabel(message, &ThemeColors::inkDull, UiFont::font(13), this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(0);
    outer->addStretch(1);
    // The tile keeps room for its shadow; the stack's spacing counts from the tile itself.
    const int shadow = int(IconTile::shadowMargin(56));
    outer->addWidget(tile_, 0, Qt::AlignHCenter);
    outer->addSpacing(std::max(0, 14 - shadow));
    title_->setAlignment(Qt::AlignHCenter);
    outer->addWidget(title_, 0, Qt::AlignHCenter);
    outer->addSpacing(14);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    message_->setMaximumWidth(messageWidth);
    // Centred by the stretches beside it rather than by an alignment, which would narrow the label
    // to its size hint after its height was measured at the full width, and cut off its last lines.
    auto* messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(0);
    messageRow->addStretch(0);
    messageRow->addWidget(message_, 1);
    messageRow->addStretch(0);
    outer->addLayout(messageRow);
    if (actions) {
        actions->setParent(this);
        outer->addSpacing(18);
        outer->addWidget(actions, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);
    outer->setContentsMargins(40, std::max(0, 40 - shadow), 40, 40);
}

Banner::Banner(const std::string& symbol, Tint tint, const QString& title, const QString& message,
               QWidget* trailing, QWidget* parent)
    : ThemedWidget(parent), tint_(tint),
      message_(new ThemedLabel(message, &ThemeColors::inkDull, UiFont::font(12), this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new SymbolView(symbol, tint, 16, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ThemedLabel(title, &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold), this));
    message_->setWordWrap(true);
    column->addWidget(message_);
    row->addLayout(column, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addSpacing(8); // the flexible gap of at least 8, with the row's spacing on both sides
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

double Banner::radius() {
    return Painting::cornerRadius(10, 3);
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.fillPath(Painting::roundedRect(r, radius()), tint_.resolve(0.09));
    Painting::strokeInside(p, r, radius(), tint_.resolve(0.25), 1);
}

} // namespace ostrilan::ui

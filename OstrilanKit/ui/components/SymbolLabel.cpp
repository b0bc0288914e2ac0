/*
 * Sets a symbol, drawn by a small widget of its own, before a text label in one row. The mark
 * takes its size from the metrics of the text's font, measured once at construction.
 */
#include "ui/components/SymbolLabel.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/theme/Symbols.h"

namespace ostrilan::ui {

namespace {

// A box one text line high, so that top alignment keeps the symbol level with the first line of a
// wrapped text.
class SymbolMark : public ThemedWidget {
  public:
    SymbolMark(std::string symbol, Tint tint, double side, double lineHeight)
        : symbol_(std::move(symbol)), tint_(tint), side_(side) {
        setFixedSize(int(std::ceil(side)), int(std::ceil(lineHeight)));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, rect(), symbol_, tint_.resolve(), side_);
    }

  private:
    std::string symbol_;
    Tint tint_;
    double side_;
};

} // namespace

SymbolLabel::SymbolLabel(std::string symbol, const QString& text, Tint tint, const QFont& font, bool wraps,
                         QWidget* parent)
    : ThemedWidget(parent), symbol_(std::move(symbol)) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    const QFontMetricsF metrics(font);
    h->addWidget(new SymbolMark(symbol_, tint, metrics.capHeight() * 1.3, metrics.height()), 0, Qt::AlignTop);
    text_ = new ThemedLabel(text, tint, font);
    text_->setWordWrap(wraps);
    // A wrapping label takes the spare width to fill its lines; otherwise the stretch below takes
    // it and keeps the text beside its symbol.
    h->addWidget(text_, wraps ? 1 : 0, Qt::AlignTop);
    if (!wraps) h->addStretch(0);
}

} // namespace ostrilan::ui

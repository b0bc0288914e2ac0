/*
 * Wraps items into lines, much as words wrap in a paragraph. Hints gathered by sizes() feed two
 * static functions: measure() gives the heights the layout reports, and place() gives the corners
 * setGeometry() moves the items to. Both apply the same break rule, so a change to one must be
 * made in the other, or the reserved height no longer fits the lines. Items that report themselves
 * empty, such as hidden widgets, take no room.
 */
#include "ui/components/FlowLayout.h"

#include <algorithm>
#include <cmath>

#include <QWidget>

namespace ostrilan::ui {

FlowLayout::FlowLayout(double spacing, std::optional<double> lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items, so those takeAt() has not handed out are deleted here; QLayout
    // leaves this to the subclass.
    while (!items_.isEmpty())
        delete items_.takeFirst();
}

QSizeF FlowLayout::measure(const std::vector<QSizeF>& sizes, std::optional<double> width, double spacing,
                           std::optional<double> lineSpacing) {
    const double w = width.value_or(unknownWidth);
    const double gap = lineSpacing.value_or(spacing);
    double x = 0, y = 0, h = 0;
    for (const QSizeF& s : sizes) {
        // With x > 0, a child too wide for the line leaves no blank line above itself. Three 100 ×
        // 20 children, gaps of 10, width 210: the second ends at exactly 210 and stays, the third
        // would end at 320 and wraps, so the height is 10 + 20 + 20 = 50.
        if (w < x + s.width() && x > 0) {
            y += gap + h;
            x = 0;
            h = 0;
        }
        x += s.width() + spacing;
        h = std::max(h, s.height());
    }
    return QSizeF(w, y + h);
}

std::vector<QPointF> FlowLayout::place(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing,
                                       std::optional<double> lineSpacing) {
    const double gap = lineSpacing.value_or(spacing);
    double x = bounds.left(), y = bounds.top(), h = 0;
    std::vector<QPointF> out;
    out.reserve(sizes.size());
    for (const QSizeF& s : sizes) {
        if (x + s.width() > bounds.right() && x > bounds.left()) {
            x = bounds.left();
            y += gap + h;
            h = 0;
        }
        out.emplace_back(x, y);
        h = std::max(h, s.height());
        x += s.width() + spacing;
    }
    return out;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSizeF> FlowLayout::sizes() const {
    std::vector<QSizeF> out;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) out.emplace_back(item->sizeHint());
    return out;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const double inner = width - m.left() - m.right();
    return int(std::ceil(measure(sizes(), inner, spacing_, lineSpacing_).height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    // With no width given, the hint is 600 plus the margins, however few children there are.
    const QSizeF s = measure(sizes(), std::nullopt, spacing_, lineSpacing_);
    return QSize(int(std::ceil(s.width())) + m.left() + m.right(),
                 int(std::ceil(s.height())) + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRectF bounds = QRectF(contentsRect());
    std::vector<QLayoutItem*> visible;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) visible.push_back(item);
    // sizes() skips the same empty items as the loop above, so points[i] belongs to visible[i].
    const auto points = place(sizes(), bounds, spacing_, lineSpacing_);
    for (size_t i = 0; i < visible.size(); ++i) {
        const QSize hint = visible[i]->sizeHint();
        visible[i]->setGeometry(
            QRect(QPoint(int(std::lround(points[i].x())), int(std::lround(points[i].y()))), hint));
    }
}

} // namespace ostrilan::ui

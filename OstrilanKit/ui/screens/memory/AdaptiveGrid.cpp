/*
 * Lays out items in equal columns whose number follows from the width. Measuring and arranging
 * share place(), so the height promised by heightForWidth matches what setGeometry does.
 */
#include "ui/screens/memory/AdaptiveGrid.h"

#include <algorithm>
#include <cmath>

#include <QWidget>

namespace ostrilan::ui {

AdaptiveGrid::AdaptiveGrid(double minimum, double columnSpacing, double rowSpacing, QWidget* parent)
    : QLayout(parent), minimum_(minimum), columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; deleting an item leaves its widget to the widget's parent.
AdaptiveGrid::~AdaptiveGrid() {
    while (!items_.isEmpty())
        delete items_.takeFirst();
}

// n columns need n * minimum + (n - 1) * spacing. With minimum 200 and spacing 20, width 640 gives
// 660 / 220 = 3 columns and 639 gives 2.
int AdaptiveGrid::columns(double width, double minimum, double spacing) {
    if (minimum <= 0) return 1;
    return std::max(1, int(std::floor((width + spacing) / (minimum + spacing))));
}

void AdaptiveGrid::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* AdaptiveGrid::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// The caller owns the item taken.
QLayoutItem* AdaptiveGrid::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Returns the total height; items move only when `apply` is set. Positions are rounded but widths
// rounded down, so fractions don't add up across a row.
int AdaptiveGrid::place(const QRect& rect, bool apply) const {
    const int n = columns(rect.width(), minimum_, columnSpacing_);
    const double cell = (rect.width() - columnSpacing_ * (n - 1)) / n;
    double y = rect.top();
    for (int start = 0; start < items_.size(); start += n) {
        int height = 0;
        for (int i = start; i < std::min<int>(start + n, int(items_.size())); ++i)
            height = std::max(height, items_[i]->sizeHint().height());
        if (apply)
            for (int i = start; i < std::min<int>(start + n, int(items_.size())); ++i) {
                const double x = rect.left() + (i - start) * (cell + columnSpacing_);
                items_[i]->setGeometry(
                    QRect(int(std::lround(x)), int(std::lround(y)), int(std::floor(cell)), height));
            }
        y += height + rowSpacing_;
    }
    // No gap follows the last row; an empty grid has height 0.
    if (!items_.isEmpty()) y -= rowSpacing_;
    return int(std::ceil(y - rect.top()));
}

int AdaptiveGrid::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGrid::sizeHint() const {
    return QSize(int(minimum_), heightForWidth(int(minimum_)));
}

QSize AdaptiveGrid::minimumSize() const {
    return QSize(int(minimum_), 0);
}

void AdaptiveGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

} // namespace ostrilan::ui

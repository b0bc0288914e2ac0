/*
 * Lays out one row of widgets by role. `add` records them in display order in `items_`, which
 * every later step walks in that order. `setGeometry` measures the crumbs, lets
 * `StorageText::fitCrumbs` decide their widths and whether "…" shows, then places what is left
 * from the leading edge. The size hints use the same step between crumbs, a separator with its two
 * gaps, so they agree with the placement.
 */
#include "ui/screens/storage/CrumbLayout.h"

#include <algorithm>
#include <cmath>

#include <QWidget>

#include "ui/screens/storage/StorageText.h"

namespace ostrilan::ui {

CrumbLayout::CrumbLayout(QWidget* parent) : QLayout(parent) {}

// Deletes the layout items the layout owns. The widgets themselves belong to their parent widget.
CrumbLayout::~CrumbLayout() {
    for (const Item& entry : items_)
        delete entry.item;
}

void CrumbLayout::add(QWidget* widget, Role role) {
    addChildWidget(widget);
    items_.push_back({new QWidgetItem(widget), role});
    invalidate();
}

void CrumbLayout::setEllipsis(bool standsForCrumbs) {
    ellipsis_ = standsForCrumbs;
    invalidate();
}

void CrumbLayout::addItem(QLayoutItem* item) {
    items_.push_back({item, Role::crumb});
    invalidate();
}

QLayoutItem* CrumbLayout::itemAt(int index) const {
    return index >= 0 && size_t(index) < items_.size() ? items_[size_t(index)].item : nullptr;
}

// Hands the item over: once it is out of `items_`, the destructor no longer deletes it and the
// caller has to.
QLayoutItem* CrumbLayout::takeAt(int index) {
    if (index < 0 || size_t(index) >= items_.size()) return nullptr;
    QLayoutItem* item = items_[size_t(index)].item;
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

// Gives 0 when no widget has the role, so a row without that part reserves no width for it.
double CrumbLayout::width(Role role) const {
    double widest = 0;
    for (const Item& entry : items_)
        if (entry.role == role && entry.item->widget())
            widest = std::max(widest, double(entry.item->widget()->sizeHint().width()));
    return widest;
}

QSize CrumbLayout::sizeHint() const {
    // Every crumb whole, with "…" only where it stands for crumbs beyond the five.
    const double gap = spacing(), step = width(Role::separator) + 2 * gap;
    // One step is taken off because the loop adds a step for every crumb while the first has no
    // separator. With gap 4, separator 8, back 28 and crumbs of 50 and 60, the step is 16 and the
    // width 28 + 4 - 16 + 66 + 76 = 158.
    double w = width(Role::back) + gap - step + (ellipsis_ ? step + width(Role::ellipsis) : 0);
    int h = 0;
    for (const Item& entry : items_) {
        QWidget* widget = entry.item->widget();
        if (!widget) continue;
        const QSize hint = widget->sizeHint();
        if (entry.role == Role::crumb) w += hint.width() + step;
        h = std::max(h, hint.height());
    }
    const QMargins m = contentsMargins();
    // An empty row comes out negative, -4 with a gap of 4, hence the floor of 0.
    return QSize(int(std::ceil(std::max(w, 0.0))) + m.left() + m.right(), h + m.top() + m.bottom());
}

QSize CrumbLayout::minimumSize() const {
    // The back button, the root, "…" and the last, the two crumbs cut to their least.
    const double step = width(Role::separator) + 2 * spacing();
    const QMargins m = contentsMargins();
    // With back 28, gap 4, step 16 and "…" 12 this is 28 + 4 + 60 + 32 + 12 = 136.
    const double least = width(Role::back) + spacing() + 2 * leastCrumb + 2 * step + width(Role::ellipsis);
    return QSize(int(std::ceil(least)) + m.left() + m.right(), sizeHint().height());
}

void CrumbLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    const double gap = spacing(), step = width(Role::separator) + 2 * gap;
    // The crumbs' natural widths, and whether "…" stands for crumbs before any is given up.
    std::vector<double> natural;
    for (const Item& entry : items_)
        if (entry.role == Role::crumb && entry.item->widget())
            natural.push_back(entry.item->widget()->sizeHint().width());
    const double back = width(Role::back) + gap;
    const StorageText::CrumbFit fit = StorageText::fitCrumbs(natural, ellipsis_, area.width() - back, step,
                                                             width(Role::ellipsis), leastCrumb);
    // Placed from the leading edge; a separator shows with what follows it.
    double x = area.left();
    // Index into `fit.widths`, which follows the order of `natural`. Both loops must therefore
    // skip the same entries.
    size_t crumb = 0;
    QWidget* pendingSeparator = nullptr;
    // Rounds just the rectangle and keeps `x` exact, so rounding errors do not add up along the
    // row.
    auto place = [&](QWidget* widget, double w) {
        const int h = std::min(widget->sizeHint().height(), area.height());
        widget->setGeometry(
            QRect(int(std::round(x)), area.top() + (area.height() - h) / 2, int(std::round(w)), h));
        x += w + gap;
    };
    // Asks `isHidden` rather than `isVisible`, since a widget in a window that is not on screen
    // yet is not visible although nobody hid it.
    auto show = [](QWidget* widget, bool shown) {
        if (widget->isHidden() == shown) widget->setVisible(shown);
    };
    for (const Item& entry : items_) {
        QWidget* widget = entry.item->widget();
        if (!widget) continue;
        bool shown = true;
        double w = widget->sizeHint().width();
        switch (entry.role) {
        case Role::separator:
            // Held back until the next widget is known, because that one decides whether the
            // separator shows.
            pendingSeparator = widget;
            continue;
        case Role::back:
            break;
        case Role::ellipsis:
            shown = fit.ellipsis;
            break;
        case Role::crumb:
            // A width of 0 means the crumb was given up. The index moves on for hidden crumbs as
            // well, which keeps it in step.
            w = fit.widths[crumb++];
            shown = w > 0;
            break;
        }
        if (pendingSeparator) {
            show(pendingSeparator, shown);
            if (shown) place(pendingSeparator, pendingSeparator->sizeHint().width());
            pendingSeparator = nullptr;
        }
        show(widget, shown);
        if (shown) place(widget, w);
    }
}

} // namespace ostrilan::ui

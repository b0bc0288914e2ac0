/*
 * Works out the Tab order afresh from the widget tree on each call and moves focus along it.
 * walk() flattens the tree depth first, hidden widgets included, and reachable() then picks the
 * stops. Filtering comes last so that next() can still find the place of a control that has just
 * been hidden or disabled. move() joins the steps: find the target, focus it, then scroll it into
 * view.
 */
#include "ui/components/FocusChain.h"

#include <algorithm>

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QSet>
#include <QTextDocumentFragment>
#include <QWidget>

namespace ostrilan::ui::FocusChain {

namespace {

void fromLayout(QLayout* layout, QWidget* parent, std::vector<QWidget*>& out, QSet<QWidget*>& seen) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* child = item->widget()) {
            // A layout may hold a widget that now has another parent, which is then listed under
            // that parent instead. Seen widgets are skipped so that none is walked twice.
            if (child->parentWidget() == parent && !child->isWindow() && !seen.contains(child)) {
                seen.insert(child);
                out.push_back(child);
            }
        } else if (QLayout* inner = item->layout()) {
            fromLayout(inner, parent, out, seen);
        }
    }
}

// The widget's children in layout order, then those outside its layout by their place.
std::vector<QWidget*> children(QWidget* widget) {
    std::vector<QWidget*> list;
    QSet<QWidget*> seen;
    if (QLayout* layout = widget->layout()) fromLayout(layout, widget, list, seen);
    std::vector<QWidget*> loose;
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !seen.contains(child)) loose.push_back(child);
    }
    // Stable, so widgets at the same position keep their child order.
    std::stable_sort(loose.begin(), loose.end(), [](QWidget* a, QWidget* b) {
        const QPoint pa = a->pos(), pb = b->pos();
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    list.insert(list.end(), loose.begin(), loose.end());
    return list;
}

// Every widget under `widget`, hidden ones too, in layout order (the widget first).
void walk(QWidget* widget, std::vector<QWidget*>& out) {
    out.push_back(widget);
    for (QWidget* child : children(widget))
        walk(child, out);
}

} // namespace

bool reachable(const QWidget* widget, const QWidget* root) {
    // A widget with a focus proxy is passed over because the proxy takes the focus and has its own
    // place in the walk. Visibility is judged relative to root, so the answer holds even while
    // root itself is not shown.
    return widget && widget != root && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
           !widget->focusProxy() && widget->isEnabled() && widget->isVisibleTo(root);
}

std::vector<QWidget*> ordered(QWidget* root) {
    std::vector<QWidget*> all;
    walk(root, all);
    std::vector<QWidget*> list;
    for (QWidget* widget : all)
        if (reachable(widget, root)) list.push_back(widget);
    return list;
}

QWidget* next(QWidget* root, QWidget* from, bool forward) {
    std::vector<QWidget*> all;
    walk(root, all);
    const auto n = std::ptrdiff_t(all.size());
    const auto found = std::find(all.begin(), all.end(), from);
    // When `from` is null or not under root, the search starts just outside the list, so its first
    // step lands on the first widget, or on the last when going backward.
    std::ptrdiff_t at = found == all.end() ? (forward ? -1 : n) : found - all.begin();
    for (std::ptrdiff_t step = 1; step <= n + 1; ++step) {
        // The ring has n + 1 slots, and slot n is an empty gap between last and first. With n = 3,
        // forward from index 2 tries slot 3 (skipped), then 0; backward from 0, the added n + 1
        // turns -1 into 3, then comes 2.
        const std::ptrdiff_t i = ((forward ? at + step : at - step) % (n + 1) + (n + 1)) % (n + 1);
        if (i < n && all[size_t(i)] != from && reachable(all[size_t(i)], root)) return all[size_t(i)];
    }
    return reachable(from, root) ? from : nullptr;
}

bool move(QWidget* root, bool forward) {
    QWidget* target = next(root, root->focusWidget(), forward);
    if (!target) return false;
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    reveal(target);
    return true;
}

void reveal(QWidget* widget) {
    // Goes from the innermost scroll area outward and stops at the window, so nothing beyond it is
    // scrolled.
    for (QWidget* up = widget ? widget->parentWidget() : nullptr; up && !up->isWindow();
         up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(widget, 16, 16);
}

QString name(const QWidget* widget) {
    if (!widget) return {};
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty())
        return label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())
                   ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                   : label->text();
    return widget->toolTip();
}

} // namespace ostrilan::ui::FocusChain

/*
 * Swaps widgets while carrying keyboard focus across. `FocusMemo` records the focused control by
 * name and position, and `restore` looks for its match in the new parts. `replace` handles the
 * layout and then calls `retire`, which moves focus before hiding anything. The new widgets must
 * be in place and shown by then, as only reachable controls are considered.
 */
#include "ui/components/ContentSwap.h"

#include <algorithm>

#include <QApplication>
#include <QLayout>
#include <QWidget>

#include "ui/components/FocusChain.h"

namespace ostrilan::ui {

namespace {

// The reachable controls of the parts, in layout order; a part counts itself when reachable.
std::vector<QWidget*> controls(const std::vector<QWidget*>& parts) {
    std::vector<QWidget*> list;
    for (QWidget* part : parts) {
        if (!part) continue;
        QWidget* root = part->window();
        if (FocusChain::reachable(part, root)) list.push_back(part);
        for (QWidget* control : FocusChain::ordered(part))
            if (FocusChain::reachable(control, root)) list.push_back(control);
    }
    return list;
}

} // namespace

FocusMemo::FocusMemo(const std::vector<QWidget*>& parts) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) return;
    const bool inside = std::any_of(parts.begin(), parts.end(), [focused](QWidget* part) {
        return part && (part == focused || part->isAncestorOf(focused));
    });
    if (!inside) return;
    held_ = true;
    name_ = FocusChain::name(focused);
    const auto list = controls(parts);
    for (QWidget* control : list) {
        if (control == focused) break;
        // Both counters cover the controls before the focused one. In Save, Delete, Delete with
        // focus on the last, the position is 2 and the occurrence 1.
        ++position_;
        if (FocusChain::name(control) == name_) ++occurrence_;
    }
}

bool FocusMemo::restore(const std::vector<QWidget*>& parts) const {
    if (!held_) return false;
    const auto list = controls(parts);
    if (list.empty()) return false;
    QWidget* target = nullptr;
    // `seen` goes up only on a name match, so it counts namesakes rather than controls.
    int seen = 0;
    for (QWidget* control : list)
        if (FocusChain::name(control) == name_ && seen++ == occurrence_) {
            target = control;
            break;
        }
    // No namesake at that occurrence: position 4 in a list of three is clamped to index 2, the
    // last control.
    if (!target) target = list[size_t(std::min<int>(position_, int(list.size()) - 1))];
    target->setFocus(Qt::OtherFocusReason);
    FocusChain::reveal(target);
    return true;
}

namespace ContentSwap {

void showNow(QWidget* widget) {
    if (widget && widget->parentWidget() && widget->parentWidget()->isVisible()) widget->show();
}

void replace(QLayout* layout, QWidget* old, QWidget* fresh) {
    // `replaceWidget` hands back the old widget's layout item, which is ours to delete, or null
    // when `old` isn't in the layout. The old widget itself stays alive for `retire`.
    QLayoutItem* taken = old ? layout->replaceWidget(old, fresh) : nullptr;
    if (taken)
        delete taken;
    else
        layout->addWidget(fresh);
    showNow(fresh);
    retire({old}, {fresh});
}

void retire(const std::vector<QWidget*>& old, const std::vector<QWidget*>& fresh) {
    // Focus moves before the old part hides, which would move it on its own.
    FocusMemo(old).restore(fresh);
    for (QWidget* widget : old) {
        if (!widget) continue;
        widget->hide();
        widget->deleteLater();
    }
}

} // namespace ContentSwap

} // namespace ostrilan::ui

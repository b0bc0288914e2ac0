/*
 * Finds or creates the settings view that belongs to a window and brings it to the front, for both
 * `open` overloads.
 */
#include "ui/windows/SettingsLink.h"

#include "ui/windows/OstrilanSettingsView.h"

namespace ostrilan::ui::SettingsLink {

namespace {

// Looks only among the direct children of `from`'s window; with a null `from` there is no owner to
// search, so each such call makes a new, parentless view.
OstrilanSettingsView* shown(AppModel& model, QWidget* from) {
    QWidget* owner = from ? from->window() : nullptr;
    auto* view = owner ? owner->findChild<OstrilanSettingsView*>(OstrilanSettingsView::windowName,
                                                                 Qt::FindDirectChildrenOnly)
                       : nullptr;
    if (!view) view = new OstrilanSettingsView(model, owner);
    return view;
}

void raise(QWidget* view) {
    view->show();
    view->raise();
    view->activateWindow();
}

} // namespace

void open(AppModel& model, QWidget* from) {
    raise(shown(model, from));
}

void open(AppModel& model, QWidget* from, SettingsTab tab) {
    OstrilanSettingsView* view = shown(model, from);
    view->setTab(tab);
    raise(view);
}

} // namespace ostrilan::ui::SettingsLink

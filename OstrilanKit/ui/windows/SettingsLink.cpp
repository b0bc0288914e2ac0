#include "ui/windows/SettingsLink.h"

#include "ui/windows/OstrilanSettingsView.h"

namespace ostrilan::ui::SettingsLink {

void open(AppModel& model, QWidget* from) {
    QWidget* owner = from ? from->window() : nullptr;
    QWidget* shown =
        owner ? owner->findChild<QWidget*>(OstrilanSettingsView::windowName, Qt::FindDirectChildrenOnly)
              : nullptr;
    if (!shown) shown = new OstrilanSettingsView(model, owner);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

} // namespace ostrilan::ui::SettingsLink

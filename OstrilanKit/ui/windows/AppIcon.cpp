#include "ui/windows/AppIcon.h"

#include "ui/windows/IconSet.h"

namespace ostrilan::ui::AppIcon {

QIcon icon() {
    return QIcon::fromTheme(themeName, IconSet::icon());
}

} // namespace ostrilan::ui::AppIcon

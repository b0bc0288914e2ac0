#include "ui/windows/AppIcon.h"

namespace ostrilan::ui::AppIcon {

QIcon icon() {
    return QIcon::fromTheme(themeName, QIcon(bundled));
}

} // namespace ostrilan::ui::AppIcon

#include "ui/windows/AppIcon.h"

#include "ui/windows/IconSet.h"

namespace ostrilan::ui::AppIcon {

QIcon icon() {
    // Looked up once: every window takes the same icon. A window's icon needs no size beyond 128.
    // Never destroyed, as icons must not outlive the application object.
    static const QIcon* made =
        new QIcon(QIcon::hasThemeIcon(themeName) ? QIcon::fromTheme(themeName) : IconSet::icon(128));
    return *made;
}

} // namespace ostrilan::ui::AppIcon

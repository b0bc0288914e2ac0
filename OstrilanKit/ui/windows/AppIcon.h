#pragma once
// The program's icon: the desktop icon theme's "org.ostrilan.Ostrilan" where it is installed,
// else the same planet drawn by the program (run from the build folder, or on a desktop whose
// theme lacks it), so a window never goes without one.
#include <QIcon>

namespace ostrilan::ui::AppIcon {

inline constexpr const char* themeName = "org.ostrilan.Ostrilan";

QIcon icon();

} // namespace ostrilan::ui::AppIcon

#pragma once
// The way to the app's Settings window: the sidebar footer's "Settings" link (and anything else
// that opens Settings) calls `SettingsLink::open`, the one place that knows what the window is.
#include <optional>

#include "ui/windows/SettingsTab.h"

class QWidget;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui::SettingsLink {

inline constexpr const char* title = "Settings";
inline constexpr const char* symbol = "gearshape";

// Opens the Settings window over the window of `from`, or raises it when it is open already.
void open(AppModel& model, QWidget* from);
// The same, showing `tab`.
void open(AppModel& model, QWidget* from, SettingsTab tab);

} // namespace ostrilan::ui::SettingsLink

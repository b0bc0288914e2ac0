#pragma once
// The current theme, its colours and instrument colours, and the appearance they are drawn in.
// Main thread only. Widgets read these at paint time; `ThemeRuntime::notifier()` tells them to
// repaint when any of it changes, so a theme or appearance switch repaints in one pass.
#include <optional>

#include <QObject>

#include "ui/theme/AppTheme.h"
#include "ui/theme/Color.h"
#include "ui/theme/MissionColors.h"
#include "ui/theme/ThemeColors.h"

namespace ostrilan::ui {

class ThemeNotifier : public QObject {
    Q_OBJECT
  signals:
    void changed();
};

class ThemeRuntime {
  public:
    ThemeRuntime() = delete;

    // Initially the own `ostrilan` theme and its colours.
    static const AppTheme& theme();
    static const ThemeColors& colors();
    static const MissionColors& mission();

    // Replaces the theme, then its colours, then its instrument colours; then notifies.
    static void apply(const AppTheme& theme);

    // The app's own colour scheme (the app model's effective one); nothing follows the desktop.
    static void setColorScheme(std::optional<Appearance> scheme);
    static std::optional<Appearance> colorScheme();
    // The colour scheme if set, else the desktop's.
    static Appearance appearance();

    // Resolves a colour against the current appearance.
    static QColor resolve(const Color& color) { return color.resolve(appearance()); }

    static ThemeNotifier& notifier();
};

} // namespace ostrilan::ui

#pragma once
// The main window's menu bar: the app's menu (Check for Updates…, Settings…, Quit), the File menu's
// scan of whatever the current screen scans, the View menu's sidebar toggle and the Go menu that
// switches sections by keyboard. Titles, shortcuts and enabled states come from plain functions
// (tested without a display); the bar follows the model's changes. The Mac's Command key is Ctrl
// here; where Ctrl with the Super key would reach the desktop instead, the sidebar takes F9.
#include <optional>
#include <string>
#include <vector>

#include <QKeySequence>

#include "foundation/AppSection.h"
#include "update/UpdateModel.h"

class QMenuBar;
class QWidget;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui::OstrilanCommands {

inline constexpr const char* checkForUpdates = "Check for Updates\u2026";
inline constexpr const char* settings = "Settings\u2026";

// "Look for Duplicates", "Look at My Apps", "Look at Background Items", else "Scan This Mac" in the
// words of this computer.
std::string scanTitle(AppSection section);
std::string sidebarTitle(bool collapsed);
QKeySequence sidebarShortcut(); // F9: Ctrl with the Super key would reach the desktop
bool checkEnabled(UpdateModel::State::Kind kind);
// The toast after a check, by the state it ended in; none for any other state. `packageManaged`:
// this copy came from the package manager, which brings its updates.
std::optional<std::string> checkToast(const UpdateModel::State& state, const std::string& displayVersion,
                                      bool packageManaged);

struct GoItem {
    AppSection section;
    std::string title;
    QKeySequence shortcut; // empty: none
};
// The fourteen sections in the menu's fixed order.
const std::vector<GoItem>& goItems();

// Builds the bar on `model`; `window` is the window Settings opens over. The bar's parent is `window`.
QMenuBar* build(AppModel& model, QWidget* window);

} // namespace ostrilan::ui::OstrilanCommands

#pragma once
// The details column's content for an installed app, self-contained so that any screen that
// selects an app can show it: what the app is and when it was last used, the space it and its data
// take, the folders and files it keeps (ticked ones go with it), and one button that puts the app
// and the ticked items into Review as an uninstall. Nothing is removed here. `AppInspectorText`
// is what it shows for a model state, without a display; the widget follows the apps model and the
// review queue by itself.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "appindex/InstalledApp.h"
#include "cleanup/CleanupItem.h"
#include "ui/components/Coalesced.h"
#include "ui/components/ThemedWidget.h"
#include "ui/theme/ThemeColors.h"

class QScrollArea;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

namespace AppInspectorText {

using Date = std::chrono::system_clock::time_point;

struct Related {
    std::string path, kind, shownPath, ownership, size;
    bool chosen = false, enabled = true;
    Color ThemeColors::*ownershipTint = &ThemeColors::inkDull;
    bool documentsWarning = false;
};

struct App {
    std::string name, lastUsed;
    std::vector<std::pair<std::string, std::string>> details; // key, value
    std::vector<Related> related;
    bool noData = false;
    std::string uninstallTitle; // "Uninstall: add 1.2 GB to Review"
    bool uninstallEnabled = true;
    std::string footnote;
    Color ThemeColors::*footnoteTint = &ThemeColors::inkFaint;
};
App app(const InstalledApp& app, const std::set<std::string>& chosen, bool running, bool queued, Date now);
// The same from the model: its chosen items, whether it runs and whether its uninstall is queued.
App app(const AppModel& model, const InstalledApp& app);
// The bytes the uninstall frees: the app and its chosen related items.
int64_t uninstallTotal(const InstalledApp& app, const std::set<std::string>& chosen);
// The bytes of every related item, chosen or not: the "Its data" row.
int64_t relatedTotal(const InstalledApp& app);
// "Added <name> and <n> related item(s) to Review.", naming the menu entries that go with it:
// "Added <name> and its menu entry to Review.", "Added <name>, 1 related item and its menu entry…".
std::string uninstallToast(const std::string& name, size_t related, size_t menuEntries);
// The same for the cleanup items of an uninstall: the app's own first, its desktop entries, the rest.
std::string uninstallToast(const InstalledApp& app, const std::vector<CleanupItem>& items);
// Whether the app's own uninstall item is in the review queue.
bool isQueued(const AppModel& model, const InstalledApp& app);

inline constexpr const char* accessConsequence =
    "Some of this app's sandboxed data may be missing from this list.";
inline constexpr const char* documentsWarning = "May hold your documents or databases";
inline constexpr const char* noDataText = "No data found in the usual places.";

} // namespace AppInspectorText

class AppInspector : public ThemedWidget {
    Q_OBJECT
  public:
    AppInspector(AppModel& model, InstalledApp app, QWidget* parent = nullptr);
    const AppInspectorText::App& shown() const { return shown_; }
    const InstalledApp& app() const { return app_; }

    // The uninstall button's press: the app and its ticked items into Review, and the toast.
    static void uninstall(AppModel& model, const InstalledApp& app);

  private:
    void refresh();
    AppModel& model_;
    InstalledApp app_;
    AppInspectorText::App shown_;
    QVBoxLayout* layout_;
    QScrollArea* scroll_ = nullptr;
    Coalesced refresh_{this, [this] { refresh(); }};
};

} // namespace ostrilan::ui

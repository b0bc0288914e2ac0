#pragma once
// What the Settings window's tabs show for a model state, without a display: the General tab's
// captions and status controls, the helper row, the Local AI tab's model options and the theme
// picker's filter. The widgets (GeneralSettings, HelperSettingsRow, AISettings, ThemePicker) only
// lay these out.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "assistant/OllamaModel.h"
#include "helper/HelperClient.h"
#include "memory/Notifier.h"
#include "ui/components/Buttons.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Tint.h"

namespace ostrilan {
enum class AppearancePreference;
}

namespace ostrilan::ui {

// A button of a status control: its title, look and what pressing it does.
template <typename Action> struct StatusButton {
    std::string title;
    HButton::Kind kind;
    Action action;
    bool enabled = true;
    bool operator==(const StatusButton&) const = default;
};

// A status text in its colour, followed by the buttons of that status.
template <typename Action> struct StatusControl {
    std::string text;
    Tint tint;
    std::vector<StatusButton<Action>> buttons;
    bool operator==(const StatusControl&) const = default;
};

namespace GeneralSettingsText {

// The Mode segments in order: Dark, Light, System.
const std::vector<AppearancePreference>& modes();
std::string modeTitle(AppearancePreference mode);
// "<name> is dark-only, so Ostrilan stays dark while it's selected." or the standard caption.
std::string modeCaption(const AppTheme& theme);
bool modeEnabled(const AppTheme& theme);
// "<name> · <family>".
std::string themeCaption(const AppTheme& theme);

// The Open at login row: a login-item failure's text, else the standard caption; a development run
// says it needs the app. The switch is off in a development run.
std::string loginCaption(bool canUseSystemNotifications, const std::optional<std::string>& loginItemError);

enum class NotificationAction { checkAgain };
// The session's notification service answers (allowed) or not; there is no permission to ask for.
StatusControl<NotificationAction> notifications(Notifier::Status status, bool canUseSystemNotifications);

// The status area's switch; this system has no Full Disk Access, so the tab has no row for it.
inline constexpr const char* statusAreaTitle = "Show in status area (panel)";

// The notes under "Scan every week", in order.
std::vector<std::string> scanNotes(bool scheduledScans,
                                   std::optional<std::chrono::system_clock::time_point> lastScheduledScan,
                                   bool canUseSystemNotifications, std::chrono::system_clock::time_point now);

// "~/.local/share/Ostrilan/history.json" for a folder in the home folder.
std::string historyPath(const std::string& appSupport);

} // namespace GeneralSettingsText

namespace HelperRowText {

enum class Action { install, checkAgain, remove };

struct Look {
    StatusControl<Action> control;
    std::string caption;
    bool operator==(const Look&) const = default;
};

// The helper is installed or not through its own install program (run with pkexec); the system
// asks for the administrator's password itself, so there is no settings pane to send the user to.
// "Install helper…" is disabled while `message` says nothing can install it here (no systemd).
Look look(PrivilegedHelper::Availability availability, const std::optional<std::string>& message = {});

} // namespace HelperRowText

namespace AISettingsText {

inline constexpr const char* smallest = "Smallest installed (recommended)";

struct Option {
    std::string tag; // empty: no model chosen
    std::string text;
    bool operator==(const Option&) const = default;
};
// "Smallest installed (recommended)", then each chat model in the monitor's order.
std::vector<Option> options(const std::vector<OllamaModel>& installed);
// The option showing as chosen: the stored name's, the first when none is stored, none when the
// stored name is no longer installed.
std::optional<size_t> selected(const std::vector<Option>& options, const std::optional<std::string>& stored);

} // namespace AISettingsText

namespace ThemePickerText {

inline constexpr const char* all = "All";
// "All", "Ostrilan", "Vossel", "Quenby".
const std::vector<std::string>& families();
// The themes of `family` whose name or note holds `search` (ignoring case), in catalogue order.
std::vector<const AppTheme*> filtered(const std::vector<AppTheme>& themes, const std::string& family,
                                      const std::string& search);
// How many themes a chip counts, whatever the search.
size_t count(const std::vector<AppTheme>& themes, const std::string& family);
// "Search 67 themes".
std::string placeholder(size_t themes);
// "Theme · <name of the current theme, or of the default for an unknown id>".
std::string header(const std::string& themeID);
// "Vossel · Rounded", "Ostrilan".
std::string caption(const AppTheme& theme);
// The palette a swatch paints: its dark one when the theme has no light palette or the window is dark.
bool paintsDark(const AppTheme& theme, bool windowDark);

} // namespace ThemePickerText

} // namespace ostrilan::ui

/*
 * Turns model values into the texts, tints, buttons and filtered lists that the settings tabs
 * display, without creating a widget. State comes in through arguments, down to the current time,
 * so the functions can be called in any order and keep nothing between calls except two constant
 * lists. Buttons carry an action value instead of a callback, which leaves running it to the
 * caller. Some functions depend on each other's conventions: the chosen model is found by the tags
 * of the option list, and a theme count is the size of an unsearched filter.
 */
#include "ui/windows/SettingsPresenters.h"

#include <cctype>

#include <QString>

#include "app/AppModel.h"
#include "app/HelperSentences.h"
#include "assistant/AssistantRecords.h"
#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "ui/theme/ThemeLibrary.h"

namespace ostrilan::ui {

namespace GeneralSettingsText {

const std::vector<AppearancePreference>& modes() {
    static const std::vector<AppearancePreference> order = {
        AppearancePreference::dark, AppearancePreference::light, AppearancePreference::system};
    return order;
}

// Only the first byte changes, so a raw name "dark" becomes "Dark". The cast matters because
// `toupper` is undefined for a negative `char`.
std::string modeTitle(AppearancePreference mode) {
    std::string raw(toString(mode));
    if (!raw.empty()) raw[0] = char(std::toupper(static_cast<unsigned char>(raw[0])));
    return raw;
}

std::string modeCaption(const AppTheme& theme) {
    if (!theme.light) return theme.name + " is dark-only, so Ostrilan stays dark while it's selected.";
    return "Follow the system, or always light or dark.";
}

// Tests the same optional as `modeCaption`, so the control is disabled exactly when that caption
// explains that the theme is dark-only.
bool modeEnabled(const AppTheme& theme) {
    return theme.light.has_value();
}

std::string themeCaption(const AppTheme& theme) {
    return theme.name + " \u00b7 " + std::string(toString(theme.family));
}

// The order decides: outside the running app the error is ignored, even when one is set.
std::string loginCaption(bool canUseSystemNotifications, const std::optional<std::string>& loginItemError) {
    if (!canUseSystemNotifications) return "Only when running as an app.";
    if (loginItemError) return *loginItemError;
    return "Ostrilan starts with this computer, so the freeze guard and the console in the status area "
           "(panel) are there from the start.";
}

StatusControl<NotificationAction> notifications(Notifier::Status status, bool canUseSystemNotifications) {
    using Status = Notifier::Status;
    const StatusButton<NotificationAction> checkAgain{"Check again", HButton::Kind::ghost,
                                                      NotificationAction::checkAgain};
    // There is no default case; `unavailable` leaves the switch, and the flag below then separates
    // a missing service, which can be checked again, from a run that isn't an app and gets no
    // button.
    switch (status) {
    case Status::allowed:
        return {"Allowed", &ThemeColors::success, {}};
    case Status::denied:
        return {"Not allowed", &ThemeColors::warning, {checkAgain}};
    case Status::notAsked:
        return {"Not asked yet", &ThemeColors::inkDull, {}};
    case Status::unavailable:
        break;
    }
    // The built app whose session has no notification service (or no bus): ask it again later.
    if (canUseSystemNotifications) return {"No notification service", &ThemeColors::inkDull, {checkAgain}};
    return {"Only when running as an app", &ThemeColors::inkDull, {}};
}

std::vector<std::string> scanNotes(bool scheduledScans,
                                   std::optional<std::chrono::system_clock::time_point> lastScheduledScan,
                                   bool canUseSystemNotifications,
                                   std::chrono::system_clock::time_point now) {
    std::vector<std::string> notes;
    // With the schedule off the list stays empty, even if a last scan is known. With it on, the
    // two notes below are independent, giving zero, one or two lines.
    if (!scheduledScans) return notes;
    if (lastScheduledScan) notes.push_back("Last scheduled scan " + Fmt::ago(lastScheduledScan, now) + ".");
    if (!canUseSystemNotifications)
        notes.push_back("Notifications only work from the built app, not from a development run.");
    return notes;
}

std::string historyPath(const std::string& appSupport) {
    std::string folder = appSupport;
    // Drops one trailing slash, so "/a/b/" and "/a/b" both lead to "/a/b/history.json".
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return Fmt::path(folder + "/history.json");
}

} // namespace GeneralSettingsText

namespace HelperRowText {

Look look(PrivilegedHelper::Availability availability, const std::optional<std::string>& message) {
    using A = PrivilegedHelper::Availability;
    // An empty optional never equals a string, so without a message the helper counts as
    // installable. The match is on the exact text, so whoever sets the message must use this same
    // constant unaltered.
    const bool installable = message != std::string(helperNeedsSystemd);
    const std::string status(AppModel::label(availability));
    const std::string forRoot =
        "For the cleanups that belong to root: leftover units in /etc/systemd/system and /etc/xdg/autostart, "
        "other root-owned items, local snapshots where the file system has them. Without it, Ostrilan shows "
        "the commands to copy.";
    // When not installable the button is still listed, only disabled.
    const StatusButton<Action> install{"Install helper\u2026", HButton::Kind::secondary, Action::install,
                                       installable};
    const StatusButton<Action> checkAgain{"Check again", HButton::Kind::ghost, Action::checkAgain};
    switch (availability) {
    case A::notBundled:
        return {{status, &ThemeColors::inkDull, {}},
                "A development run has no helper to install. Build the app to try it."};
    case A::notRegistered:
        return {{status, &ThemeColors::inkDull, {install}}, forRoot};
    case A::requiresApproval:
        // Installing asks for the password at once, so this only shows while that question is open.
        return {{status, &ThemeColors::warning, {checkAgain}},
                "This computer asks for an administrator's password to install it; Ostrilan never does."};
    case A::enabled:
        return {
            {status, &ThemeColors::success, {{"Remove helper", HButton::Kind::ghost, Action::remove}}},
            "Does the few cleanups that belong to root: leftover units in /etc/systemd/system and "
            "/etc/xdg/autostart, other root-owned items, local snapshots where the file system has them. It "
            "only ever moves things to your Trash or runs those two commands, and only from Review."};
    // Shares the result after the switch, which is the same as for `notRegistered`: the install
    // button and the reason for having the helper.
    case A::notFound:
        break;
    }
    return {{status, &ThemeColors::inkDull, {install}}, forRoot};
}

} // namespace HelperRowText

namespace AISettingsText {

std::vector<Option> options(const std::vector<OllamaModel>& installed) {
    // The empty tag stands for no stored choice, and `selected` relies on it. The list therefore
    // has at least this entry, even with nothing installed.
    std::vector<Option> list = {{"", smallest}};
    for (const OllamaModel& model : installed)
        if (Assistant::isChatModel(model))
            list.push_back({model.name, model.name + " (" + Fmt::bytes(model.size) + ")"});
    return list;
}

std::optional<size_t> selected(const std::vector<Option>& options, const std::optional<std::string>& stored) {
    // A missing stored name becomes "", which matches the first entry of `options`. A stored name
    // that is not in the list gives nothing instead of falling back to that entry, so the caller
    // must handle an empty result.
    const std::string tag = stored.value_or("");
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].tag == tag) return i;
    return std::nullopt;
}

} // namespace AISettingsText

namespace ThemePickerText {

const std::vector<std::string>& families() {
    // These names are compared as text with `toString(theme.family)` in `filtered`; a spelling
    // that differs would match no theme.
    static const std::vector<std::string> list = {all, "Ostrilan", "Vossel", "Quenby"};
    return list;
}

// The result points into `themes`, so that vector must outlive it and must not be resized or
// reordered meanwhile. Passing a temporary would leave the pointers dangling.
std::vector<const AppTheme*> filtered(const std::vector<AppTheme>& themes, const std::string& family,
                                      const std::string& search) {
    const QString needle = QString::fromStdString(search);
    std::vector<const AppTheme*> kept;
    for (const AppTheme& theme : themes) {
        if (family != all && toString(theme.family) != family) continue;
        // One match in either name or note is enough, and an empty search skips the test. The
        // search is not trimmed, so "ab " with its trailing space does not match a name that is
        // just "Ab".
        if (!needle.isEmpty() && !QString::fromStdString(theme.name).contains(needle, Qt::CaseInsensitive) &&
            !QString::fromStdString(theme.note).contains(needle, Qt::CaseInsensitive))
            continue;
        kept.push_back(&theme);
    }
    return kept;
}

size_t count(const std::vector<AppTheme>& themes, const std::string& family) {
    // The empty search makes the number depend on the family alone, so it stays put while the user
    // types.
    return filtered(themes, family, "").size();
}

std::string placeholder(size_t themes) {
    return "Search " + std::to_string(themes) + " themes";
}

std::string header(const std::string& themeID) {
    return "Theme \u00b7 " + ThemeLibrary::theme(themeID).name;
}

std::string caption(const AppTheme& theme) {
    std::string text(toString(theme.family));
    // The standard font adds nothing, so its caption is the bare family name.
    switch (theme.font) {
    case FontStyleKind::rounded:
        return text + " \u00b7 Rounded";
    case FontStyleKind::serif:
        return text + " \u00b7 Serif";
    case FontStyleKind::monospaced:
        return text + " \u00b7 Mono titles";
    case FontStyleKind::standard:
        break;
    }
    return text;
}

// With a light palette the window decides: a dark window gives true, a light one false. Without
// one the answer is true for both.
bool paintsDark(const AppTheme& theme, bool windowDark) {
    return !theme.light || windowDark;
}

} // namespace ThemePickerText

} // namespace ostrilan::ui

#pragma once
// What the background items screen shows for a model state, without a display: the face, the
// toolbar's scan button, the header's caps line, takeaway and add-all button, the footer, each
// leftover row of the user's list and of the administrator's list (texts, safety, button, the
// commands it copies), the administrator list's introduction and button, and the crash-loop list's
// status and rows. Commands are built only from checked names and single-quoted paths.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actions/SafetyLevel.h"
#include "apps/BackgroundModel.h"
#include "cleanup/CleanupItem.h"

namespace ostrilan::ui::BackgroundText {

using Date = std::chrono::system_clock::time_point;
// Whether the review queue holds an item id.
using Contains = std::function<bool(const std::string& id)>;

enum class Face { results, asking, empty };
Face face(bool hasReport, bool isScanning);

inline constexpr const char* toolbarText =
    "Services and startup entries, read from systemd's folders, the autostart folders and the journal.";
inline constexpr const char* scanTitle = "Look at background items";
inline constexpr const char* askingCaps = "Background";
inline constexpr const char* askingTitle = "Asking systemd\u2026";
inline constexpr const char* askingMessage =
    "Reading the services and startup entries set up on this computer, and whether their programs are "
    "still here.";
inline constexpr const char* emptyTitle = "What starts on its own?";
inline constexpr const char* emptyMessage =
    "Apps leave services and startup entries behind when they're uninstalled, and systemd or the desktop "
    "keeps trying to start them. Ostrilan finds those, and the services that crash and restart all day.";
inline constexpr const char* headerDetail =
    "Services run for you at login or on a schedule; system services run as root for every user. When an "
    "app is uninstalled without them, systemd or the desktop keeps trying to start a program that isn't "
    "there. Moving the file to the Trash ends that, and it can be put back from History.";
inline constexpr const char* leftoverCaps = "Left behind by uninstalled apps";
inline constexpr const char* adminCaps = "Left behind, but belonging to root";
inline constexpr const char* crashCaps = "Starting over and over";
inline constexpr const char* copiedCommands = "Copied the commands. Paste them in a terminal.";

struct Button {
    std::string title, symbol, help;
    bool enabled = true;
    bool operator==(const Button&) const = default;
};

// The toolbar's scan button: disabled while the scan or the log reading runs.
Button scanButton(const BackgroundReport* report, bool isScanning, bool logReading, Date now);

// "Background · 12 services and startup entries".
std::string caps(const BackgroundReport& report);
std::string takeaway(size_t leftovers, size_t adminOnly, size_t crashLoops);
// The user's leftovers that "Add all" queues.
size_t safeCount(const BackgroundReport& report);
// The header's add-all button; none when no leftover of the user's is safe.
std::optional<Button> addAll(const BackgroundReport& report, uint32_t uid, const Contains& contains);
// The same over the report's `removable()` leftovers, worked out once by the caller.
std::optional<Button> addAll(const std::vector<LaunchdLeftover>& removable, const Contains& contains);

struct FooterLine {
    std::string symbol, text;
    bool operator==(const FooterLine&) const = default;
};
std::vector<FooterLine> footer(const BackgroundReport& report);

// One leftover's row, in the user's list or the administrator's.
struct LeftoverRow {
    std::string id, symbol, title, path, note;
    std::string kind;                    // the kind and schedule line; empty when commands show instead
    std::optional<std::string> commands; // shown in place of the kind line (administrator, no helper)
    SafetyLevel safety = SafetyLevel::safe;
    enum class Action { add, inReview, copy } action = Action::add;
    Button button;
    std::string copyText; // what "Copy" and "Copy the commands" put on the clipboard
    bool operator==(const LeftoverRow&) const = default;
};
std::string kindLine(const LaunchdLeftover& leftover);
LeftoverRow userRow(const LaunchdLeftover& leftover, bool queued);
LeftoverRow adminRow(const LaunchdLeftover& leftover, bool helper, bool queued, uint32_t uid);

// The administrator list's introduction and its one button.
struct AdminHead {
    std::string intro;
    Button button;
    bool copies = false; // the button copies every command rather than queueing
    bool operator==(const AdminHead&) const = default;
};
// The items "Add all" queues with the helper: the administrator leftovers' files, no commands.
std::vector<CleanupItem> adminItems(const BackgroundReport& report, uint32_t uid);
AdminHead adminHead(const BackgroundReport& report, bool helper, uint32_t uid, const Contains& contains);
// The same without the introduction, which does not change with the queue.
AdminHead adminButton(const BackgroundReport& report, bool helper, const Contains& contains);
// The same over the report's `adminOnly()` leftovers, worked out once by the caller.
AdminHead adminButton(const std::vector<LaunchdLeftover>& adminOnly, bool helper, const Contains& contains);
std::string copyAllText(const BackgroundReport& report, uint32_t uid);
std::string copyAllToast(size_t leftovers);
// The add-all toast: counts the items newly queued, and says so when none was.
std::string addedToast(size_t added);

// The crash-loop list's status region.
struct LogStatus {
    BackgroundModel::LogState::Kind kind = BackgroundModel::LogState::Kind::idle;
    std::string text;
    std::optional<std::string> warning;
    std::string age; // "Read just now", when done
    bool operator==(const LogStatus&) const = default;
};
LogStatus logStatus(const BackgroundModel::LogState& state, bool hasLoops, Date now);

struct CrashRow {
    std::string id, title, label, started, advice;
    std::optional<std::string> appIcon; // the app's path when the app is still there
    std::optional<std::string> reveal;  // the unit file to show
    std::optional<std::string> commands;
    bool operator==(const CrashRow&) const = default;
};
std::string advice(const CrashLoop& loop);
CrashRow crashRow(const CrashLoop& loop, bool appExists);

} // namespace ostrilan::ui::BackgroundText

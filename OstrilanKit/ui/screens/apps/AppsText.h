#pragma once
// What the apps screen shows for a model state, without a display: the filter's choices and words,
// the caps line and the takeaway sentence, the scan button, which face the content takes, and each
// app row's texts, colour, size bar and button, biggest first.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appindex/InstalledApp.h"
#include "apps/AppsModel.h"
#include "ui/theme/ThemeColors.h"

namespace ostrilan {
class AppModel;
class ScanOutcome;
struct Finding;
} // namespace ostrilan

namespace ostrilan::ui::AppsText {

using Date = std::chrono::system_clock::time_point;

struct Choice {
    const char* title;
    int days;
};
// "1 month" 30 … "Show all" 0, in the picker's order.
const std::vector<Choice>& thresholdChoices();
// The words for a day count in the takeaway: "month", "3 months", "6 months", "year", "45 days".
std::string threshold(int days);

// "Apps · 3 installed".
std::string caps(size_t installed);
// The header's sentence for the filtered apps and their bytes.
std::string takeaway(size_t count, int64_t bytes, const std::string& search, int thresholdDays);

inline constexpr const char* intro =
    "Uninstall\u2026 shows what an app keeps in your home folder, so you choose what goes with it. "
    "Everything goes through Review to the Trash, so it can be put back.";
inline constexpr const char* introHelp =
    "Running apps aren't counted as unused. Usage comes from this computer's own records; a ~ means the "
    "date is estimated from the app's files.";
inline constexpr const char* searchPlaceholder = "Search apps";
inline constexpr const char* pickerLabel = "Not opened in";
inline constexpr const char* scanningTitle = "Looking at your apps\u2026";
inline constexpr const char* scanningMessage =
    "Reading when you last opened each one and what it keeps in your home folder.";
inline constexpr const char* emptyTitle = "Apps you don't use anymore";
inline constexpr const char* emptyMessage =
    "Ostrilan finds apps you haven't opened in months, with everything they keep in your home folder "
    "(caches, settings, logs), so an uninstall really removes them.";
inline constexpr const char* lookTitle = "Look at my apps";
inline constexpr const char* readingIndex = "Reading the app list\u2026";
inline constexpr const char* listCaps = "Biggest first";
inline constexpr const char* nothingShown =
    "Nothing to show with this filter. Try a shorter time, or Show all.";
inline constexpr const char* leftoversCaps = "Left behind by apps you already deleted";

struct ScanButton {
    std::string title, help;
    bool enabled = true;
    bool operator==(const ScanButton&) const = default;
};
ScanButton scanButton(bool hasScanned, bool isScanning, bool hasIndex, std::optional<Date> scannedAt,
                      Date now);

enum class Face { scanning, empty, scanned };
Face face(bool isScanning, bool hasScanned);
// "Apps · 3 of 40", and the progress line's fraction (none while the total is 0).
std::string progressCaps(const AppsModel::Progress& progress);
std::optional<double> progressFraction(const AppsModel::Progress& progress);

// The disk scan's finding of data no installed app claims, when there is one.
const Finding* leftoversFinding(const ScanOutcome* outcome);

// One app row.
struct Row {
    std::string path, name, detail, usage, usageHelp, size, sizeHelp, button, buttonHelp;
    Color ThemeColors::*usageTint = &ThemeColors::inkDull;
    double fraction = 0;
    bool inReview = false, selected = false;
    bool operator==(const Row&) const = default;
};
int64_t total(const InstalledApp& app);
// Biggest total first; equal totals keep their order.
std::vector<InstalledApp> sorted(std::vector<InstalledApp> apps);
std::string detail(const InstalledApp& app);
std::string usage(const InstalledApp& app, Date now);
Color ThemeColors::*usageTint(const InstalledApp& app, Date now);
// One app's row; `largest` is the biggest total of the list (at least 1).
Row row(const InstalledApp& app, double largest, bool selected, bool inReview, Date now);
// The biggest total of sorted apps, raised to 1.
double largest(const std::vector<InstalledApp>& sorted);
// Whether the app's own uninstall item is in the review queue (an AppImage's "trash:" and its path,
// a Flatpak app's removal command).
bool queued(const AppModel& model, const InstalledApp& app);
// The rows of the sorted apps; `queued` tells whether an app's own item is in Review.
std::vector<Row> rows(const std::vector<InstalledApp>& filtered, const std::optional<std::string>& selectedID,
                      const std::function<bool(const InstalledApp&)>& queued, Date now);
std::vector<Row> rows(const AppModel& model, Date now);

} // namespace ostrilan::ui::AppsText

/*
 * Turns the state of the apps model into the strings, flags, colours and fractions that the apps
 * screen draws, without touching a widget. Row building is the main path: rows sorts the filtered
 * apps, largest takes the scale from the first of them, and row fills in one app against that
 * scale. That order matters, because largest looks only at the front of the list. Functions that
 * depend on the time get it as an argument instead of reading the clock.
 */
#include "ui/screens/apps/AppsText.h"

#include <algorithm>

#include "app/AppModel.h"
#include "cleanup/CleanupItem.h"
#include "foundation/Fmt.h"
#include "scan/ScanOutcome.h"
#include "ui/screens/storage/AppInspector.h"

namespace ostrilan::ui::AppsText {

// Built once on the first call, so the reference stays valid for the whole run. ThresholdPicker
// matches its segments to these entries by index, and 0 is the value takeaway reads as no time
// filter.
const std::vector<Choice>& thresholdChoices() {
    static const std::vector<Choice> choices{
        {"1 month", 30}, {"3 months", 90}, {"6 months", 180}, {"1 year", 365}, {"Show all", 0}};
    return choices;
}

// Only the picker's non-zero choices have wording of their own; another count, such as 45, falls
// to the default.
std::string threshold(int days) {
    switch (days) {
    case 30:
        return "month";
    case 90:
        return "3 months";
    case 180:
        return "6 months";
    case 365:
        return "year";
    default:
        return std::to_string(days) + " days";
    }
}

std::string caps(size_t installed) {
    return "Apps \u00b7 " + std::to_string(installed) + " installed";
}

// A search decides the sentence before the time filter does: with a search text and no hits the
// answer is "No app matches", whatever the threshold is.
std::string takeaway(size_t count, int64_t bytes, const std::string& search, int thresholdDays) {
    const std::string c = std::to_string(count), s = Fmt::bytes(bytes);
    if (!search.empty()) {
        if (count == 0) return "No app matches \u201c" + search + "\u201d.";
        return count == 1 ? c + " app matches, taking " + s + "." : c + " apps match, taking " + s + ".";
    }
    // Zero means Show all, which skips this block and ends at the plain sentence about the apps
    // and their data.
    if (thresholdDays != 0) {
        const std::string w = threshold(thresholdDays);
        if (count == 0) return "You've opened every app in the last " + w + ".";
        return count == 1 ? c + " app you haven't opened in " + w + " takes " + s + "."
                          : c + " apps you haven't opened in " + w + " take " + s + ".";
    }
    return count == 1 ? c + " app takes " + s + " with their data."
                      : c + " apps take " + s + " with their data.";
}

// The title follows hasScanned and the help follows the index and scannedAt, so the two are
// decided separately. A missing index comes first in the help because it also disables the button.
ScanButton scanButton(bool hasScanned, bool isScanning, bool hasIndex, std::optional<Date> scannedAt,
                      Date now) {
    ScanButton b;
    b.title = hasScanned ? "Scan again" : lookTitle;
    b.enabled = !isScanning && hasIndex;
    if (!hasIndex)
        b.help = readingIndex;
    else if (!scannedAt)
        b.help = "Read every installed app and when it was last opened";
    else
        b.help = "Scanned " + Fmt::ago(scannedAt, now);
    return b;
}

// A running scan wins over earlier results, so scanning again replaces the list with the progress
// face until it ends.
Face face(bool isScanning, bool hasScanned) {
    if (isScanning) return Face::scanning;
    return hasScanned ? Face::scanned : Face::empty;
}

std::string progressCaps(const AppsModel::Progress& progress) {
    return "Apps \u00b7 " + std::to_string(progress.done) + " of " + std::to_string(progress.total);
}

// No total yet means no fraction, which also avoids dividing by zero. 3 of 40 gives 0.075, and a
// done count above the total stops at 1.
std::optional<double> progressFraction(const AppsModel::Progress& progress) {
    if (progress.total < 1) return std::nullopt;
    return std::clamp(double(progress.done) / double(progress.total), 0.0, 1.0);
}

// The result points into the outcome's own findings, so it must not be kept longer than the
// outcome.
const Finding* leftoversFinding(const ScanOutcome* outcome) {
    if (!outcome) return nullptr;
    for (const auto& finding : outcome->findings)
        if (finding.id == "leftovers") return &finding;
    return nullptr;
}

// The one measure behind the sort order, the size bar and the size text, so they can't disagree.
int64_t total(const InstalledApp& app) {
    return app.appSize + app.dataSize();
}

// Works on its own copy, so the caller's list keeps its order. The comparison has to stay strict:
// with >= equal totals would break the ordering std::stable_sort requires.
std::vector<InstalledApp> sorted(std::vector<InstalledApp> apps) {
    std::stable_sort(apps.begin(), apps.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return total(a) > total(b); });
    return apps;
}

// The fallback appears only when all three parts are missing; a store app with no version and no
// data reads just "App Store".
std::string detail(const InstalledApp& app) {
    std::vector<std::string> parts;
    if (app.version) parts.push_back("Version " + *app.version);
    if (app.isAppStore) parts.push_back("App Store");
    if (app.dataSize() > 0) parts.push_back(Fmt::bytes(app.dataSize()) + " of data");
    if (parts.empty()) return "No data in your home folder";
    std::string line;
    for (const auto& part : parts)
        line += (line.empty() ? "" : " \u00b7 ") + part;
    return line;
}

namespace {

// Whole days since the last use, truncated; negative for a date in the future.
int64_t daysSince(Date lastUsed, Date now) {
    // Both steps cut off the remainder: 47 hours are 169,200 seconds, which gives 1 day.
    return std::chrono::duration_cast<std::chrono::seconds>(now - lastUsed).count() / 86'400;
}

} // namespace

std::string usage(const InstalledApp& app, Date now) {
    if (!app.lastUsed) return "No usage record";
    const std::string estimated = app.lastUsedEstimated ? "~" : "";
    // Counts elapsed time, not calendar days: an app opened 23 hours ago reads "Opened today" even
    // if midnight has passed. A date in the future gives a count below 1 and lands here too.
    if (daysSince(*app.lastUsed, now) < 1) return estimated + "Opened today";
    return estimated + Fmt::ago(app.lastUsed, now);
}

// Returns a pointer to a theme member, not a colour, so the value is looked up in whichever theme
// is drawn. The warning starts at exactly 365 days; 364 is still dull.
Color ThemeColors::*usageTint(const InstalledApp& app, Date now) {
    if (!app.lastUsed) return &ThemeColors::inkFaint;
    return daysSince(*app.lastUsed, now) >= 365 ? &ThemeColors::warning : &ThemeColors::inkDull;
}

// An empty list or one whose totals are all 0 gives 1, so row can divide by the result.
double largest(const std::vector<InstalledApp>& sorted) {
    return double(std::max<int64_t>(sorted.empty() ? 1 : total(sorted.front()), 1));
}

Row row(const InstalledApp& app, double largest, bool selected, bool inReview, Date now) {
    Row row;
    row.path = app.path;
    row.name = app.name;
    row.detail = detail(app);
    row.usage = usage(app, now);
    row.usageHelp = app.lastUsedEstimated
                        ? "Estimated from the app's files: this computer has no record of opening it."
                        : "When you last opened it.";
    row.usageTint = usageTint(app, now);
    // A total of 50 against a largest of 200 fills a quarter of the bar.
    row.fraction = std::clamp(double(total(app)) / largest, 0.0, 1.0);
    row.size = Fmt::bytes(total(app));
    row.sizeHelp =
        "App " + Fmt::bytes(app.appSize) + " \u00b7 data in your home folder " + Fmt::bytes(app.dataSize());
    row.inReview = inReview;
    row.selected = selected;
    row.button = inReview ? "In Review" : "Uninstall\u2026";
    row.buttonHelp =
        inReview ? "Already in Review" : "See what " + app.name + " keeps, then add it to Review";
    return row;
}

// Without an uninstall command the app is looked up by the trash ID of its path; otherwise the
// inspector's own check answers, so both places agree.
bool queued(const AppModel& model, const InstalledApp& app) {
    if (!app.uninstallCommand) return model.cleanup().contains(CleanupItem::trashID(app.path));
    return AppInspectorText::isQueued(model, app);
}

// An empty `queued` function counts every app as not in Review, and an empty selectedID matches no
// path.
std::vector<Row> rows(const std::vector<InstalledApp>& filtered, const std::optional<std::string>& selectedID,
                      const std::function<bool(const InstalledApp&)>& queued, Date now) {
    const auto apps = sorted(filtered);
    const double most = largest(apps);
    std::vector<Row> result;
    result.reserve(apps.size());
    for (const auto& app : apps)
        result.push_back(row(app, most, selectedID == app.path, queued && queued(app), now));
    return result;
}

std::vector<Row> rows(const AppModel& model, Date now) {
    return rows(
        model.apps().filtered(), model.apps().selectedID(),
        [&model](const InstalledApp& app) { return queued(model, app); }, now);
}

} // namespace ostrilan::ui::AppsText

// The apps screen: the filter's words, the takeaway, the scan button, the faces and every app row's
// texts, colour and bar as pure functions (no apps; a Flatpak app, an AppImage and a home-installed
// app with related items); the screen on a real application model; renders of it in the window.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "app/AppModel.h"
#include "appindex/InstalledApp.h"
#include "cleanup/CleanupItem.h"
#include "foundation/Fmt.h"
#include "ui/components/Buttons.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Spinner.h"
#include "ui/screens/apps/AppsText.h"
#include "ui/screens/apps/AppsView.h"
#include "ui/screens/storage/AppInspector.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanMainView.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using ostrilan::testing::await;
using ostrilan::testing::Bench;
using ostrilan::testing::settle;
namespace fs = std::filesystem;
using std::chrono::hours;

namespace {

// The text functions take the time as an argument, so a fixed moment keeps each age below exact
// whenever the tests run. Tests on the real model read the system clock and use `appsNow` instead.
const AppsText::Date now = std::chrono::system_clock::from_time_t(1'760'000'000);
constexpr auto day = hours(24);

RelatedItem related(const std::string& path, const std::string& kind, int64_t size,
                    RelatedItem::Confidence confidence) {
    return {path, kind, size, confidence, false};
}

// The three kinds of app a user installs here, each with what it keeps.
std::vector<InstalledApp> linuxApps(const std::string& home) {
    // GIMP counts 300,000,000 bytes of app and 80,000,000 of data, 380,000,000 in all, which makes
    // it the biggest of the three and the measure for the bars. It is also the only one with an
    // uninstall command and a version.
    InstalledApp flatpak;
    flatpak.path = home + "/.local/share/flatpak/app/org.gimp.GIMP";
    flatpak.name = "GIMP";
    flatpak.bundleID = "org.gimp.GIMP";
    flatpak.version = "2.10.38";
    flatpak.appSize = 300'000'000;
    flatpak.lastUsed = now - 200 * day;
    flatpak.uninstallCommand = CommandSpec{"Uninstall GIMP",
                                           "/usr/bin/flatpak",
                                           {"uninstall", "--user", "--noninteractive", "org.gimp.GIMP"},
                                           {},
                                           false,
                                           std::nullopt};
    flatpak.related = {
        related(home + "/.var/app/org.gimp.GIMP", "App data", 80'000'000, RelatedItem::Confidence::high)};
    // Krita covers the estimated date and the sum of related items. The two high-confidence items
    // give 40,000,000 + 4,096 = 40,004,096 bytes of data, so the app totals 240,004,096; the
    // low-confidence folder's 9,000,000 must stay out of both figures.
    InstalledApp image;
    image.path = home + "/Applications/Krita.AppImage";
    image.name = "Krita";
    image.appSize = 200'000'000;
    image.lastUsed = now - 400 * day;
    image.lastUsedEstimated = true;
    image.related = {
        related(home + "/.local/share/krita", "App data", 40'000'000, RelatedItem::Confidence::high),
        related(home + "/.config/kritarc", "Settings", 4'096, RelatedItem::Confidence::high),
        related(home + "/.krita-hidden", "Hidden folder", 9'000'000, RelatedItem::Confidence::low)};
    // Tiny Tool sets no version, no last use and no related items, so its row has to take the
    // fallback text for each.
    InstalledApp homeApp;
    homeApp.path = home + "/opt/tinytool";
    homeApp.name = "Tiny Tool";
    homeApp.appSize = 1'000'000;
    // Returned smallest first, the reverse of the order the rows must have, so a list that was
    // never sorted fails the tests.
    return {homeApp, image, flatpak};
}

} // namespace

TEST(AppsText, ThresholdWordsAndChoices) {
    // The first four values have words of their own that fit after "in the last"; other numbers
    // fall back to "N days". 0 gets no special word here, because the takeaway has a separate
    // sentence for it.
    for (const auto& [days, words] : std::vector<std::pair<int, std::string>>{{30, "month"},
                                                                              {90, "3 months"},
                                                                              {180, "6 months"},
                                                                              {365, "year"},
                                                                              {45, "45 days"},
                                                                              {0, "0 days"}})
        EXPECT_EQ(AppsText::threshold(days), words) << days;
    std::vector<int> values;
    for (const auto& choice : AppsText::thresholdChoices())
        values.push_back(choice.days);
    // 0 days stands for no filter and must come last: the screen test clicks the picker's last
    // segment to show everything.
    EXPECT_EQ(values, (std::vector<int>{30, 90, 180, 365, 0}));
    EXPECT_STREQ(AppsText::thresholdChoices().back().title, "Show all");
}

TEST(AppsText, TakeawayForEveryFilter) {
    // The first four fields are the arguments of `takeaway` in their order.
    struct Case {
        size_t count;
        int64_t bytes;
        std::string search;
        int days;
        std::string text;
    };
    // Built with the formatter itself, so a change in how it writes sizes doesn't break these
    // sentences. Only "0 KB" is written out below.
    const std::string gb3 = Fmt::bytes(3'000'000'000), gb9 = Fmt::bytes(9'000'000'000);
    // A search decides the sentence before the day filter does: "zz" with 90 days speaks of
    // matches, not of unopened apps, and even a single space counts as a search. Without a search,
    // 0 days gives the plain total, and a count of 0 with a day filter becomes good news. Counts
    // are written without digit grouping, as 12345 shows.
    for (const auto& c : std::vector<Case>{
             {0, 0, "", 90, "You've opened every app in the last 3 months."},
             {0, 0, "", 365, "You've opened every app in the last year."},
             {0, 0, "", 45, "You've opened every app in the last 45 days."},
             {1, 3'000'000'000, "", 30, "1 app you haven't opened in month takes " + gb3 + "."},
             {4, 9'000'000'000, "", 180, "4 apps you haven't opened in 6 months take " + gb9 + "."},
             {0, 0, "zz", 90, "No app matches \u201czz\u201d."},
             {1, 3'000'000'000, " ", 90, "1 app matches, taking " + gb3 + "."},
             {4, 9'000'000'000, "a", 0, "4 apps match, taking " + gb9 + "."},
             {0, 0, "", 0, "0 apps take 0 KB with their data."},
             {1, 3'000'000'000, "", 0, "1 app takes " + gb3 + " with their data."},
             {12345, 0, "", 0, "12345 apps take 0 KB with their data."},
         })
        EXPECT_EQ(AppsText::takeaway(c.count, c.bytes, c.search, c.days), c.text);
    EXPECT_EQ(AppsText::caps(0), "Apps \u00b7 0 installed");
}

TEST(AppsText, ScanButtonFacesAndProgress) {
    using B = AppsText::ScanButton;
    // The flags are, in order: apps already listed, scan running, app index ready. Until the index
    // is ready the button is disabled and its help says why.
    EXPECT_EQ(AppsText::scanButton(false, false, false, std::nullopt, now),
              (B{"Look at my apps", "Reading the app list\u2026", false}));
    EXPECT_EQ(AppsText::scanButton(false, false, true, std::nullopt, now),
              (B{"Look at my apps", "Read every installed app and when it was last opened", true}));
    // 20 seconds reads "just now", while the two hours further down go through `Fmt::ago`.
    EXPECT_EQ(AppsText::scanButton(true, false, true, now - std::chrono::seconds(20), now),
              (B{"Scan again", "Scanned just now", true}));
    // Differs from the enabled case above by the running scan, which alone must block a second
    // start.
    EXPECT_FALSE(AppsText::scanButton(true, true, true, now, now).enabled);
    EXPECT_EQ(AppsText::scanButton(true, false, true, now - hours(2), now).help,
              "Scanned " + Fmt::ago(now - hours(2), now));

    // `face` takes the running scan first and the listed state second, the other way round from
    // `scanButton`. Both are plain booleans, so the compiler won't notice a swap.
    EXPECT_EQ(AppsText::face(false, false), AppsText::Face::empty);
    EXPECT_EQ(AppsText::face(true, true), AppsText::Face::scanning) << "a rescan shows its progress";
    EXPECT_EQ(AppsText::face(false, true), AppsText::Face::scanned);
    EXPECT_EQ(AppsText::progressCaps({0, 0}), "Apps \u00b7 0 of 0");
    // With a total of 0 there is no fraction to compute, so the result is empty instead of a
    // division by zero. 3 of 12 gives 0.25, which a double holds exactly, so plain equality works.
    EXPECT_EQ(AppsText::progressFraction({0, 0}), std::nullopt) << "the moving stripe";
    EXPECT_EQ(AppsText::progressFraction({3, 12}), 0.25);
    // Null in gives null out, so a caller with nothing to search needs no check of its own.
    EXPECT_EQ(AppsText::leftoversFinding(nullptr), nullptr);
}

// Biggest first by the app and its counted data; the text of each kind of app; the colour of the
// last use; the bar against the biggest; the queued app reads "In Review".
TEST(AppsText, RowsOfLinuxApps) {
    const auto apps = linuxApps("/home/u");
    // The arguments after the list are the selected app's id, which is its path, and a test for
    // whether an app is queued. GIMP is queued and Krita selected, so the two states are checked
    // on different rows.
    const auto rows = AppsText::rows(
        apps, std::string("/home/u/Applications/Krita.AppImage"),
        [](const InstalledApp& app) { return app.name == "GIMP"; }, now);
    // Stops the test on a wrong count, before the indexing below could read past the end.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "GIMP");
    EXPECT_EQ(rows[1].name, "Krita");
    EXPECT_EQ(rows[2].name, "Tiny Tool");

    EXPECT_EQ(rows[0].detail, "Version 2.10.38 \u00b7 " + Fmt::bytes(80'000'000) + " of data");
    EXPECT_EQ(rows[0].size, Fmt::bytes(380'000'000));
    // The biggest app is measured against itself: 380,000,000 / 380,000,000 = 1.
    EXPECT_EQ(rows[0].fraction, 1.0);
    // The tint is a pointer to a member of `ThemeColors`, not a colour value, so a row names a
    // role and the same row fits the dark and the light theme. 200 days is under a year and stays
    // dull.
    EXPECT_EQ(rows[0].usageTint, &ThemeColors::inkDull);
    EXPECT_EQ(rows[0].usage, Fmt::ago(now - 200 * day, now));
    EXPECT_TRUE(rows[0].inReview);
    EXPECT_EQ(rows[0].button, "In Review");
    EXPECT_EQ(rows[0].buttonHelp, "Already in Review");

    // The hidden folder (low confidence) is not counted.
    EXPECT_EQ(rows[1].detail, Fmt::bytes(40'004'096) + " of data");
    // The size column shows the sum; its help splits the sum into the app's 200,000,000 bytes and
    // the counted data.
    EXPECT_EQ(rows[1].sizeHelp, "App " + Fmt::bytes(200'000'000) + " \u00b7 data in your home folder " +
                                    Fmt::bytes(40'004'096));
    // About 0.63 of GIMP's total. Had the hidden folder been counted, it would be about 0.66.
    EXPECT_DOUBLE_EQ(rows[1].fraction, 240'004'096.0 / 380'000'000.0);
    // The "~" comes from `lastUsedEstimated`, and so does the help text that explains where the
    // date is from.
    EXPECT_EQ(rows[1].usage, "~" + Fmt::ago(now - 400 * day, now));
    EXPECT_EQ(rows[1].usageHelp,
              "Estimated from the app's files: this computer has no record of opening it.");
    // 400 days is past the one-year limit, so the last use is shown as a warning.
    EXPECT_EQ(rows[1].usageTint, &ThemeColors::warning);
    EXPECT_TRUE(rows[1].selected);
    EXPECT_EQ(rows[1].button, "Uninstall\u2026");
    EXPECT_EQ(rows[1].buttonHelp, "See what Krita keeps, then add it to Review");

    EXPECT_EQ(rows[2].detail, "No data in your home folder");
    EXPECT_EQ(rows[2].usage, "No usage record");
    // Without a date the tint is the faintest one: a missing record must not look like a
    // long-unused app.
    EXPECT_EQ(rows[2].usageTint, &ThemeColors::inkFaint);
    EXPECT_EQ(rows[2].usageHelp, "When you last opened it.");
    EXPECT_FALSE(rows[2].selected);
}

TEST(AppsText, UsageEdgesTotalsAndOrder) {
    InstalledApp app;
    app.path = "/a";
    app.name = "A";
    // The limit is inclusive: 364 days is still dull, exactly 365 already warns.
    for (const auto& [age, tint] : std::vector<std::pair<hours, Color ThemeColors::*>>{
             {364 * day, &ThemeColors::inkDull}, {365 * day, &ThemeColors::warning}}) {
        app.lastUsed = now - age;
        EXPECT_EQ(AppsText::usageTint(app, now), tint);
    }
    app.lastUsed = now - hours(5);
    EXPECT_EQ(AppsText::usage(app, now), "Opened today");
    // A last use 50 hours ahead of the clock, as after a clock change, must not give a negative
    // age; it reads as today.
    app.lastUsed = now + hours(50);
    EXPECT_EQ(AppsText::usage(app, now), "Opened today") << "a date in the future";
    // An estimate is marked as one, today as on other days.
    app.lastUsedEstimated = true;
    app.lastUsed = now - hours(5);
    EXPECT_EQ(AppsText::usage(app, now), "~Opened today");
    app.lastUsed = now - 90 * day;
    // Only the mark is checked, since the words after it depend on `Fmt::ago`.
    EXPECT_EQ(AppsText::usage(app, now).front(), '~');
    // Back to a known date with a version added. With no data to name, the detail must end after
    // the version, without the dot that otherwise joins the two parts.
    app.lastUsedEstimated = false;
    app.version = "3";
    EXPECT_EQ(AppsText::detail(app), "Version 3") << "a version and no data";

    // All of 0 bytes: the largest is taken as 1, every bar empty, "0 KB"; equal totals keep their order.
    std::vector<InstalledApp> zero(3, InstalledApp{});
    for (size_t i = 0; i < zero.size(); ++i) {
        zero[i].path = "/z" + std::to_string(i);
        zero[i].name = "Z" + std::to_string(i);
    }
    // No app is selected and no queue test is given, so `rows` has to work without either.
    // Dividing by the real largest total would be 0 / 0 here; taking it as 1 gives 0 / 1 = 0.
    const auto rows = AppsText::rows(zero, std::nullopt, {}, now);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].path, "/z" + std::to_string(i));
        EXPECT_EQ(rows[i].fraction, 0.0);
        EXPECT_EQ(rows[i].size, "0 KB");
    }
    EXPECT_TRUE(AppsText::rows({}, std::nullopt, {}, now).empty());
}

namespace {

using uitest::showAt;

// The application model on the bench with the own theme, listing `apps` when it scans.
struct Staged {
    // Declared before the model, so it is destroyed after it: the model is built from the bench's
    // dependencies.
    Bench bench;
    std::unique_ptr<AppModel> model;
    // Shared with the inventory callback below, which holds its own reference. Member initialisers
    // run before the constructor's body, so the list exists when the callback captures it.
    std::shared_ptr<std::vector<InstalledApp>> apps = std::make_shared<std::vector<InstalledApp>>();
    Staged() {
        // Cleared before the model is made, so a filter or appearance set by an earlier test
        // doesn't carry over.
        ostrilan::testing::clearDefaults();
        auto d = bench.dependencies();
        OstrilanMainView::useThemes(d);
        AppsModel::Dependencies a;
        // Copies the list at each scan, not when the model is built, so `listApps` can fill it
        // afterwards. The index and the progress callback are ignored.
        a.inventory = [apps = apps](const AppIndex&, const AppsModel::ProgressCallback&) { return *apps; };
        a.workspace = [] { return std::vector<std::string>{}; };
        // The real clock, which is why the listed apps have to be dated by `appsNow`.
        a.now = [] { return std::chrono::system_clock::now(); };
        d.apps = a;
        model = std::make_unique<AppModel>(std::move(d));
    }
    // Swaps the list first, then scans and waits, so the model holds the new apps and the queued
    // screen updates have run on return. The index passed in is empty because the inventory
    // callback doesn't look at it.
    void listApps(std::vector<InstalledApp> list) {
        *apps = std::move(list);
        await(model->apps().scan(std::make_shared<AppIndex>(std::vector<AppIndex::Entry>{})));
        settle();
    }
};

// The apps of `linuxApps` dated from the clock of the tests that show them.
std::vector<InstalledApp> appsNow(const std::string& home) {
    auto apps = linuxApps(home);
    // Moves each date by the same distance, so 200 days ago stays 200 days ago. Unshifted, GIMP
    // would be 400 days old once the clock is 200 days past `now`, and the 365-day filter would no
    // longer drop it.
    const auto shift = std::chrono::system_clock::now() - now;
    for (auto& app : apps)
        if (app.lastUsed) *app.lastUsed += shift;
    return apps;
}

// Returns null when no row has the name. The tests look a row up again after each change rather
// than keep the pointer, as a refresh may replace the row widgets.
AppRowView* rowNamed(AppsView& view, const std::string& name) {
    for (auto* row : view.appRows())
        if (row->shown().name == name) return row;
    return nullptr;
}

} // namespace

// Before the app index exists the empty state shows the spinner and the scan button is disabled;
// once the apps are listed the column shows them biggest first; a click selects the app and shows
// the details column with its inspector; a queued uninstall reads "In Review"; the picker and the
// search refilter at once, and a search without a match shows the list's empty text.
TEST(AppsView, FacesRowsSelectionAndFilters) {
    Staged s;
    AppModel& model = *s.model;
    AppsView view(model);
    showAt(view, QSize(1000, 900));
    EXPECT_EQ(view.shownFace(), AppsText::Face::empty);
    EXPECT_NE(view.faceWidget()->findChild<Spinner*>(), nullptr);
    EXPECT_FALSE(view.scanButton()->isEnabled());
    EXPECT_EQ(view.scanButton()->toolTip().toStdString(), AppsText::readingIndex);

    // Hidden on purpose, so that finding it visible after the click proves the selection opened
    // it.
    model.setInspectorVisible(false);
    s.listApps(appsNow(std::getenv("HOME")));
    EXPECT_EQ(view.shownFace(), AppsText::Face::scanned);
    EXPECT_EQ(view.scanButton()->text().toStdString(), "Scan again");
    // The 90-day filter: GIMP (200 days), Krita (400) and the app without a usage record.
    auto rows = view.appRows();
    // An app without a usage record passes the day filter too, as it can't be shown to be in use.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->shown().name, "GIMP");
    EXPECT_EQ(rows[2]->shown().name, "Tiny Tool");
    // Changes the filter in the model and expects the picker to follow. The click on the last
    // segment then goes the other way, from the picker to the model.
    model.apps().setThresholdDays(365);
    settle();
    ASSERT_EQ(view.appRows().size(), 2u) << "GIMP was opened 200 days ago";
    EXPECT_TRUE(view.picker()->days() == 365);
    view.picker()->segments().back()->click();
    settle();
    EXPECT_EQ(model.apps().thresholdDays(), 0);
    ASSERT_EQ(view.appRows().size(), 3u);

    AppRowView* krita = rowNamed(view, "Krita");
    ASSERT_NE(krita, nullptr);
    // A press without a release is enough to select. `sendEvent` hands it straight to the row and
    // runs its handler before returning, with no search for a child under the pointer, so the
    // row's button can't take it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 10), krita->mapToGlobal(QPointF(40, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(krita, &press);
    settle();
    EXPECT_EQ(model.apps().selectedID(), std::string(std::getenv("HOME")) + "/Applications/Krita.AppImage");
    EXPECT_TRUE(model.inspectorVisible());
    krita = rowNamed(view, "Krita");
    ASSERT_NE(krita, nullptr);
    EXPECT_TRUE(krita->shown().selected);

    // The app is taken from the model's own list, so the one queued is the one the screen shows.
    const auto& listed = model.apps().apps();
    const auto it =
        std::find_if(listed.begin(), listed.end(), [](const auto& a) { return a.name == "Krita"; });
    ASSERT_NE(it, listed.end());
    AppInspector::uninstall(model, *it);
    settle();
    krita = rowNamed(view, "Krita");
    ASSERT_NE(krita, nullptr);
    EXPECT_EQ(krita->button()->text().toStdString(), "In Review");
    EXPECT_FALSE(krita->button()->isEnabled());
    EXPECT_EQ(krita->button()->toolTip().toStdString(), "Already in Review");

    // `setText` emits `textChanged` but not `textEdited`, so the screen has to follow the former
    // for this to reach the model. The filter is at 0 days by now, so the search alone empties the
    // list.
    view.searchField()->setText("zz");
    settle();
    EXPECT_EQ(model.apps().search(), "zz");
    EXPECT_TRUE(view.appRows().empty());
    auto* takeaway = view.findChild<QLabel*>("takeaway");
    ASSERT_NE(takeaway, nullptr);
    EXPECT_EQ(takeaway->text().toStdString(), "No app matches \u201czz\u201d.");
    // A label counts only while visible, since a hidden one could hold the text all along.
    bool nothing = false;
    for (auto* label : view.findChildren<QLabel*>())
        nothing |= label->isVisible() && label->text() == AppsText::nothingShown;
    EXPECT_TRUE(nothing);
}

// Control+F puts the cursor in the search field while the screen is shown.
TEST(AppsView, ControlFFocusesTheSearch) {
    Staged s;
    s.listApps(appsNow(std::getenv("HOME")));
    AppsView view(*s.model);
    view.resize(1000, 700);
    // A widget has the keyboard focus only in the active window, so the test can't go on without
    // activation.
    ASSERT_TRUE(uitest::activate(view));
    // Checked before the key press, otherwise a field focused from the start would pass the test.
    EXPECT_FALSE(view.searchField()->hasFocus());
    uitest::pressKey(view, Qt::Key_F, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(view.searchField()->hasFocus());
}

// The main window on the apps section of a test home: its Flatpak app, AppImage and home-installed
// app, one selected in the details column, and the disk scan's data left behind by deleted apps;
// dark and light, at the minimum and a wide size.
TEST(AppsRender, TestHomeInTheWindow) {
    const std::string home = std::getenv("HOME");
    // The rows come from the inventory callback, so their sizes are those of `linuxApps`, not of
    // these one-byte files. The files and folders make the listed paths exist on disk.
    for (const char* path : {"/Applications/Krita.AppImage", "/.config/kritarc", "/opt/tinytool/tinytool"})
        ostrilan::testing::writeFile(home + path, "x");
    for (const char* folder :
         {"/.local/share/flatpak/app/org.gimp.GIMP", "/.var/app/org.gimp.GIMP", "/.local/share/krita"})
        fs::create_directories(home + folder);
    for (Appearance scheme : {Appearance::dark, Appearance::light})
        for (QSize size : {QSize(1040, 680), QSize(1600, 1000)}) {
            const std::string file = std::string("apps-") + (scheme == Appearance::dark ? "dark" : "light") +
                                     "-" + std::to_string(size.width());
            SCOPED_TRACE(file);
            // Made before the model and the view, so the theme stays in force until both are
            // destroyed.
            uitest::ThemeScope theme("ostrilan", scheme);
            Staged s;
            AppModel& model = *s.model;
            model.setAppearance(scheme == Appearance::dark ? AppearancePreference::dark
                                                           : AppearancePreference::light);
            auto outcome =
                ostrilan::testing::outcomeWith({home + "/.config/OldEditor", home + "/.cache/old-editor"},
                                               30'000'000, std::chrono::system_clock::now());
            // The finding from the helper is recast as the one for deleted apps' data. This has to
            // happen before the scan below, which delivers the outcome to the model.
            auto& leftovers = const_cast<Finding&>(outcome->findings.front());
            leftovers.id = "leftovers";
            leftovers.title = "Data of apps you deleted";
            s.bench.scan->answer = outcome;
            await(model.scan());
            s.listApps(appsNow(home));
            model.apps().setThresholdDays(0);
            model.apps().setSelectedID(home + "/Applications/Krita.AppImage");
            // Set before the window is built, so its panel opens on the apps screen; the cast
            // below gives null for a different one.
            model.setSection(AppSection::apps);
            OstrilanMainView view(model);
            showAt(view, size);
            auto* screen = dynamic_cast<AppsView*>(view.panel()->screen());
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->appRows().size(), 3u);
            // The first result isn't checked: drawing can queue more layout work, which `settle`
            // runs before the second render, the one that counts.
            uitest::render(view, size, file);
            settle();
            EXPECT_FALSE(uitest::render(view, size, file).isNull());
        }
}

// No apps at all: "Apps · 0 installed", the takeaway for none and the list's empty text.
TEST(AppsRender, NoApps) {
    uitest::ThemeScope theme("ostrilan", Appearance::dark);
    Staged s;
    // An empty list still goes through a full scan, so the screen shows a finished scan with no
    // apps, not the state before the first scan.
    s.listApps({});
    // With the filter on, zero apps would read "You've opened every app in the last…"; 0 days
    // gives the plain count instead.
    s.model->apps().setThresholdDays(0);
    AppsView view(*s.model);
    showAt(view, QSize(900, 600));
    auto* takeaway = view.findChild<QLabel*>("takeaway");
    ASSERT_NE(takeaway, nullptr);
    EXPECT_EQ(takeaway->text().toStdString(), "0 apps take 0 KB with their data.");
    EXPECT_TRUE(view.appRows().empty());
    uitest::render(view, QSize(900, 600), "apps-none-dark-900");
}

// What assistive technology reads of the program: the shared widgets one by one (a dial and a
// readout with their figures, a switch with its state, a tab with its choice, a lazy list's rows as
// named items with their actions, the console among the application's windows), then every
// screen's whole tree, from each window down, in light and dark: no focusable control, text field
// or list row without a name, no switch without its state, no tab without its choice, no dial or
// readout without its figure, and every child's parent and place agree with its parent's list.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "UiTestSupport.h"
#include "actions/LedgerEntry.h"
#include "cleanup/TrashLedger.h"
#include "foundation/Uuid.h"
#include "memory/Notifier.h"
#include "scan/ScanNode.h"
#include "ui/components/Accessibility.h"
#include "ui/components/Buttons.h"
#include "ui/components/CaptionTab.h"
#include "ui/components/FocusChain.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/SwitchButton.h"
#include "ui/instruments/ArcGauge.h"
#include "ui/instruments/InstrumentRows.h"
#include "ui/screens/home/HomeDials.h"
#include "ui/windows/GeneralSettings.h"
#include "ui/windows/OstrilanMainView.h"
#include "ui/windows/OstrilanSettingsView.h"
#include "ui/windows/SettingsTab.h"
#include "ui/windows/StatusArea.h"
#include "ui/windows/TelemetryWindow.h"

namespace ostrilan::testing {
namespace {

using S = AppSection;

// Qt keeps the interface and deletes it with its object, so callers neither free it nor use it
// after the widget is gone.
QAccessibleInterface* of(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// A null node reads as an empty name, so callers can report it as unnamed without a check of their
// own.
QString name(QAccessibleInterface* node) {
    return node ? node->text(QAccessible::Name) : QString();
}

// What the node's text interface holds (a label's text, a dial's figure).
QString textOf(QAccessibleInterface* node) {
    // A node with no text interface gives an empty string, which walk then reports as a missing
    // figure.
    QAccessibleTextInterface* text = node ? node->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QString();
}

// The widgets that must offer a figure besides their name. A null object, as a list item may have,
// is none of them, since qobject_cast passes null through.
bool isFigure(const QObject* object) {
    return qobject_cast<const ui::ArcGauge*>(object) || qobject_cast<const ui::ReadoutRow*>(object) ||
           qobject_cast<const ui::HomeDialButton*>(object);
}

// Needs a node that is not null. One without an object of its own is shown as (item), for example
// (item) "file-399.bin, 2 MB".
std::string describe(QAccessibleInterface* node) {
    const QObject* object = node->object();
    return std::string(object ? object->metaObject()->className() : "(item)") + " \"" +
           name(node).toStdString() + "\"";
}

// Every fault of the tree under `root`, one line each; the shown nodes are counted in `shown`.
void walk(QAccessibleInterface* node, std::vector<std::string>& faults, int& shown, int depth = 0) {
    // The depth limit ends the walk if the tree loops back on itself; without it such a tree would
    // recurse until the stack ran out. Reaching the limit is not reported as a fault.
    if (!node || !node->isValid() || depth > 80) return;
    const QAccessible::State state = node->state();
    const QAccessible::Role role = node->role();
    QObject* object = node->object();
    auto fault = [&](const std::string& what) { faults.push_back(describe(node) + ": " + what); };
    // Hidden nodes are neither counted nor held to the checks in this block. The row name and the
    // links between parent and child are still checked for them below.
    if (!state.invisible) {
        ++shown;
        if (state.focusable && name(node).isEmpty()) fault("a control Tab reaches has no name");
        // Asks both the role and the widget class, so a text field that reports some other role is
        // caught too. An unnamed field that takes the focus gives two faults, this one and the one
        // above.
        if ((role == QAccessible::EditableText || qobject_cast<QLineEdit*>(object) ||
             qobject_cast<QTextEdit*>(object) || qobject_cast<QPlainTextEdit*>(object)) &&
            name(node).isEmpty())
            fault("a text field has no name");
        if (auto* button = qobject_cast<QAbstractButton*>(object)) {
            auto* drawn = qobject_cast<ui::ButtonBase*>(button);
            // Choices are sorted out first: a tab must report itself as selected, not as checked,
            // so the checkable rules apply just to the other buttons.
            if (drawn && drawn->isChoice()) {
                if (role != QAccessible::PageTab) fault("a tab or segment is not a page tab");
                // The state is a one-bit field, hence the cast to bool before the comparison.
                if (bool(state.selected) != drawn->isChosen()) fault("its choice is not its selected state");
            } else if (button->isCheckable()) {
                if (!state.checkable || (role != QAccessible::CheckBox && role != QAccessible::RadioButton))
                    fault("a switch is not checkable");
                if (bool(state.checked) != button->isChecked()) fault("its state is not its checked state");
            }
        }
        // Text equal to the name is a fault as well, because a dial that just repeats its caption
        // tells the listener no reading.
        if (isFigure(object) &&
            (name(node).isEmpty() || textOf(node).isEmpty() || textOf(node) == name(node)))
            fault("a dial or readout has no figure");
        // Asked of widgets alone; an item without an object, such as a row that is not built yet,
        // is let through.
        if (node->window() == nullptr && object && object->isWidgetType()) fault("no window");
    }
    // Stands outside the visible block on purpose: a list reports rows scrolled out of view, and
    // these need names too.
    if (role == QAccessible::ListItem && name(node).isEmpty()) fault("a list row has no name");
    const int count = node->childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child) {
            fault("child " + std::to_string(i) + " of " + std::to_string(count) + " is missing");
            continue;
        }
        QAccessibleInterface* parent = child->parent();
        // The parent may be a different interface as long as it stands for the same object.
        if (!parent || (parent != node && parent->object() != node->object()))
            faults.push_back(describe(child) + ": its parent is not the node that lists it");
        // child and indexOfChild must undo each other; if they disagree, a reader announces the
        // wrong place in the list.
        if (node->indexOfChild(child) != i)
            faults.push_back(describe(child) + ": its place is not " + std::to_string(i));
        walk(child, faults, shown, depth + 1);
    }
}

// Sets the count back to zero first, so a caller can use one variable again. The count is ready
// once this returns, which is why the tests compare it after the faults.
std::vector<std::string> faults(QWidget& window, int& shown) {
    std::vector<std::string> out;
    shown = 0;
    walk(of(&window), out, shown);
    return out;
}

// Tests compare this with an empty string, so a failure prints the whole list of faults and not
// just how many there were.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

// The nodes under `root` (the root too) that `wanted` picks.
void collect(QAccessibleInterface* node, const std::function<bool(QAccessibleInterface*)>& wanted,
             std::vector<QAccessibleInterface*>& out) {
    // Hidden nodes are visited as well and there is no depth limit, so a predicate that wants just
    // what is on screen has to test the state itself.
    if (!node || !node->isValid()) return;
    // A node goes in before its children, so the result is in reading order of the tree.
    if (wanted(node)) out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), wanted, out);
}

// The pointers belong to Qt and last no longer than the widgets under the root.
std::vector<QAccessibleInterface*> nodes(QWidget& root,
                                         const std::function<bool(QAccessibleInterface*)>& wanted) {
    std::vector<QAccessibleInterface*> out;
    collect(of(&root), wanted, out);
    return out;
}

// A model on the bench with the own theme, a scan and some history.
struct StagedAccessibility {
    // Declared before the model, so it is destroyed after it; the model works with what the bench
    // supplies.
    Bench bench;
    std::unique_ptr<AppModel> model;
    StagedAccessibility() {
        // Clears settings an earlier test may have left before anything reads them.
        clearDefaults();
        auto d = bench.dependencies();
        // Must come before the dependencies are moved into the model on the next line.
        ui::OstrilanMainView::useThemes(d);
        model = std::make_unique<AppModel>(std::move(d));
        auto outcome =
            outcomeWith({bench.folder + "/cache/a", bench.folder + "/cache/b", bench.folder + "/cache/c"},
                        500'000, bench.clock.now - std::chrono::minutes(5));
        // The scan's answer is made up, so the files it names are written to disk as well.
        for (const char* file : {"/cache/a", "/cache/b", "/cache/c"})
            writeFile(bench.folder + file, "x");
        // And two folders down, a page: crumbs to go back along.
        const std::string top = outcome->root->path;
        auto projects = ScanNode::make(top + "/Projects", "Projects", true);
        auto site = ScanNode::make(top + "/Projects/site", "site", true);
        auto page = ScanNode::make(top + "/Projects/site/index.html", "index.html", false);
        // Sizes are set by hand on all three nodes, and the root is raised by the same 300,000
        // below, so that the new branch is part of its total.
        page->size = site->size = projects->size = 300'000;
        page->fileCount = site->fileCount = projects->fileCount = 1;
        site->addChild(page);
        projects->addChild(site);
        outcome->root->addChild(projects);
        outcome->root->size += projects->size;
        // The answer has to be in place before the scan starts, as the scan returns it.
        bench.scan->answer = outcome;
        await(model->scan());
        settle();
        for (int i = 0; i < 3; ++i) {
            LedgerEntry e;
            e.id = Uuid::random();
            // Entries 0, 1 and 2 are dated now, one hour ago and two hours ago by the real clock,
            // not the bench's.
            e.date = std::chrono::system_clock::now() - std::chrono::hours(i);
            e.title = "photo-" + std::to_string(i) + ".jpg";
            e.kind = LedgerEntry::Kind::trash;
            e.originalPath = bench.folder + "/" + e.title;
            e.size = 2'000'000 + i;
            e.source = "Storage";
            model->ledger().add(e);
        }
        settle();
    }
};

TEST(Accessibility, ADialAndAReadoutAreLabelsNamedByTheirCaptionWithTheirFigureAsText) {
    ui::ArcGaugeModel model;
    model.title = "In use";
    model.value = 11.8;
    model.unit = "GB used";
    // Cuts to one decimal without rounding: 11.8 gives 11, then int(118) % 10 gives 8, so "11.8".
    model.format = [](double v) { return std::to_string(int(v)) + "." + std::to_string(int(v * 10) % 10); };
    model.caption = "peak 12.8 GB";
    ui::ArcGauge gauge(model);
    QAccessibleInterface* dial = of(&gauge);
    EXPECT_EQ(dial->role(), QAccessible::StaticText);
    EXPECT_EQ(name(dial), "In use");
    // Figure, unit and caption are joined into one text: "11.8", "GB used", then a comma and "peak
    // 12.8 GB".
    EXPECT_EQ(textOf(dial), "11.8 GB used, peak 12.8 GB");
    // The same words must come back under Value, for a reader that asks for that and not for the
    // text interface.
    EXPECT_EQ(dial->text(QAccessible::Value), "11.8 GB used, peak 12.8 GB");
    // A new reading is the new text; none at all says so.
    model.value = 12.1;
    // The node fetched before the change is asked again, so the interface must follow the gauge
    // and not keep its first text.
    gauge.setModel(model);
    EXPECT_EQ(textOf(dial), "12.1 GB used, peak 12.8 GB");
    model.value.reset();
    model.caption = "no zswap or zram here";
    gauge.setModel(model);
    // The unit is still set in the model but is left out when there is no value to go with it.
    EXPECT_EQ(textOf(dial), "no reading, no zswap or zram here");

    ui::ReadoutRow readout("Load average", "2.41", 0.4, InstrumentColor::of(MissionTone::cyan));
    QAccessibleInterface* row = of(&readout);
    EXPECT_EQ(row->role(), QAccessible::StaticText);
    EXPECT_EQ(name(row), "Load average");
    EXPECT_EQ(textOf(row), "2.41");
    // The text alone reaches the reader; the fraction and colour passed with it do not show up in
    // the figure.
    readout.setReading("3.07", 0.5, InstrumentColor::of(MissionTone::cyan));
    EXPECT_EQ(textOf(row), "3.07");
}

TEST(Accessibility, ASwitchIsACheckBoxWithItsStateAndATabSaysWhichIsChosen) {
    ui::SwitchButton toggle("Open at login");
    QAccessibleInterface* node = of(&toggle);
    EXPECT_EQ(node->role(), QAccessible::CheckBox);
    EXPECT_EQ(name(node), "Open at login");
    EXPECT_TRUE(node->state().checkable);
    EXPECT_FALSE(node->state().checked);
    // Toggled from the keyboard, or by assistive technology's own action.
    toggle.show();
    // The events are sent straight to the switch, so the result does not hang on which window the
    // desktop has made active.
    toggle.setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // Both halves are needed: a Qt button toggles when Space is released, not when it is pressed.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&toggle, &press);
    QApplication::sendEvent(&toggle, &release);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(node->state().checked);
    ASSERT_TRUE(node->actionInterface());
    // The list must match exactly, so a switch offers toggle and no second action such as press
    // beside it.
    EXPECT_EQ(node->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::toggleAction()});
    // The second toggle, so the switch is back to off.
    node->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_FALSE(node->state().checked);

    // The tabs of a row: page tabs in a tab list, the chosen one selected and none checkable.
    ui::CaptionTabRow row({{"Apps", "3", "", true}, {"Caches", "1", "", false}}, {});
    QAccessibleInterface* list = of(&row);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    ASSERT_EQ(list->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* tab = list->child(i);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_TRUE(tab->state().selectable);
        // The first tab was made as the chosen one, so index 0 alone is selected.
        EXPECT_EQ(bool(tab->state().selected), i == 0);
        EXPECT_FALSE(tab->state().checkable);
    }
    EXPECT_EQ(name(list->child(1)), "Caches");
}

TEST(Accessibility, ALazyColumnIsAListOfEveryRowNamedWithItsFigureAndItsButtonsAsActions) {
    std::vector<std::string> titles;
    for (int i = 0; i < 400; ++i)
        titles.push_back("file-" + std::to_string(i) + ".bin");
    // The titles and this number are declared before the column because its callbacks hold
    // references to them and must not outlive them.
    int pressed = -1;
    ui::LazyColumn column;
    column.setAccessibleName("Files"); // it takes the focus a click gives it
    ui::LazyColumn::Rows rows = ui::LazyColumn::Rows::over<std::string>(
        titles, [&](size_t i) { return titles[i]; },
        [&](size_t i) -> QWidget* {
            auto* row = new QWidget;
            auto* layout = new QVBoxLayout(row);
            auto* button = new ui::HButton("Put back", ui::HButton::Kind::secondary, true);
            // The title is part of the name so that the buttons differ from row to row; this name,
            // not the short caption, becomes the row's action below.
            button->setAccessibleName(QString::fromStdString("Put back " + titles[i]));
            // The index is copied, since the builder's parameter is gone by the time of the click,
            // while the result is written through a reference.
            QObject::connect(button, &QAbstractButton::clicked, [&pressed, i] { pressed = int(i); });
            layout->addWidget(button);
            return row;
        },
        [](const std::string&) { return 40; });
    // Names come by index from here and not from the row widget, which is what lets a row be read
    // before it is made. It has to be set before the rows are moved into the column.
    rows.name = [&](size_t i) { return titles[i] + ", 2 MB"; };
    column.setRows(std::move(rows));
    // At 40 a row, 400 rows need 16,000 and the column shows 300 of it. Row 2 starts near 80 and
    // is made; row 399 starts near 15,960 and is not.
    column.resize(400, 300);
    column.show();
    settle();
    QAccessibleInterface* list = of(&column);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 400); // "3 of 400", whether the row is made or not
    ASSERT_NE(column.rowWidget(2), nullptr);
    ASSERT_EQ(column.rowWidget(399), nullptr);
    // One row that is made and one that is not must answer alike in role, name, place and parent;
    // they differ just in being visible.
    for (int i : {2, 399}) {
        QAccessibleInterface* item = list->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(name(item).toStdString(), titles[size_t(i)] + ", 2 MB");
        EXPECT_EQ(list->indexOfChild(item), i);
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(bool(item->state().invisible), i == 399);
    }
    // A made row's actions are its buttons, and one presses it.
    QAccessibleInterface* made = list->child(2);
    ASSERT_NE(made->actionInterface(), nullptr);
    EXPECT_EQ(made->actionInterface()->actionNames(), QStringList{"Put back file-2.bin"});
    // Actions are called by name, so the text must be the one listed above. The click then runs
    // the row's handler and changes the number from -1 to 2.
    made->actionInterface()->doAction("Put back file-2.bin");
    EXPECT_EQ(pressed, 2);
    // The row's own children still report the row (an item of the list) as their parent.
    QAccessibleInterface* button = made->child(made->childCount() - 1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parent(), made);
    int shown = 0;
    std::vector<std::string> found;
    // Goes over all 400 rows, made or not, for their names, parents and places.
    walk(list, found, shown);
    EXPECT_EQ(joined(found), "");
}

TEST(Accessibility, EveryWindowIsAFrameNamedByItsTitleAndThePoppedUpConsoleIsAmongThem) {
    StagedAccessibility staged;
    ui::OstrilanMainView main(*staged.model);
    main.setWindowTitle("Ostrilan");
    main.resize(1180, 760);
    main.show();
    ui::ConsoleWindow console(*staged.model);
    // Opened with no anchor to place it by.
    console.openNear(std::nullopt);
    settle();
    ASSERT_TRUE(console.isVisible());
    ASSERT_TRUE(console.windowFlags() & Qt::Popup);
    // Qt's own application node leaves popup windows out of its children, so the console turns up
    // here because the program adds it.
    QAccessibleInterface* app = of(qApp);
    std::vector<QString> windows;
    for (int i = 0; i < app->childCount(); ++i) {
        QAccessibleInterface* window = app->child(i);
        ASSERT_NE(window, nullptr);
        // Checked before hidden windows are skipped, so the places must be right for those too.
        EXPECT_EQ(app->indexOfChild(window), i);
        // Other top-level windows may exist without being shown; their role and name are not
        // looked at.
        if (window->state().invisible) continue;
        EXPECT_EQ(window->role(), QAccessible::Window) << name(window).toStdString();
        windows.push_back(name(window));
    }
    EXPECT_NE(std::find(windows.begin(), windows.end(), "Ostrilan"), windows.end());
    EXPECT_NE(std::find(windows.begin(), windows.end(), "Ostrilan Console"), windows.end());
    console.close();
    settle();
}

// A window on the staged model opened on `section`, shown as on screen.
std::unique_ptr<ui::OstrilanMainView> mainWindow(AppModel& model, S section) {
    // Set before the view is built, so the window opens on this section. The view keeps working
    // with the model, which must outlive it.
    model.setSection(section);
    auto view = std::make_unique<ui::OstrilanMainView>(model);
    view->setWindowTitle("Ostrilan");
    view->resize(1180, 760);
    view->show();
    settle();
    // Waits for the cleanup check to end, so the tree does not change while it is read, and then
    // lets its result reach the screen.
    waitUntil([&] { return !model.cleanup().isChecking(); });
    settle();
    return view;
}

TEST(AccessibilityTree, EveryScreenReadsWholeInLightAndDark) {
    StagedAccessibility staged;
    AppModel& model = *staged.model;
    model.checkFullDiskAccess();
    // Puts the first finding in the queue, so the screens are read with something queued. The
    // staged outcome must have at least one finding for this.
    model.queue(model.outcome()->findings.front(), true);
    for (ui::Appearance a : {ui::Appearance::light, ui::Appearance::dark}) {
        // Set before the windows below are built and kept until all sections of this appearance
        // are done.
        uitest::ThemeScope theme("ostrilan", a);
        for (S section : AppSections::all()) {
            SCOPED_TRACE(std::string(AppSections::rawValue(section)) +
                         (a == ui::Appearance::dark ? " dark" : " light"));
            auto view = mainWindow(model, section);
            int shown = 0;
            EXPECT_EQ(joined(faults(*view, shown)), "");
            // Without a lower bound, a window that showed nothing would have no faults and pass.
            EXPECT_GT(shown, 20);
            // The screen's title is a heading, read as its text.
            const auto headings = nodes(*view, [](QAccessibleInterface* n) {
                // The hidden ones are filtered here because nodes returns them as well.
                return n->role() == QAccessible::Heading && !n->state().invisible;
            });
            ASSERT_FALSE(headings.empty());
            for (QAccessibleInterface* heading : headings)
                EXPECT_EQ(textOf(heading), name(heading));
            EXPECT_EQ(of(view.get())->role(), QAccessible::Window);
            EXPECT_EQ(name(of(view.get())), "Ostrilan");
        }
    }
}

TEST(AccessibilityTree, TheSettingsTelemetryAndConsoleWindowsReadWhole) {
    StagedAccessibility staged;
    AppModel& model = *staged.model;
    ui::GeneralSettings::Environment environment;
    // Fixed answers stand in for the system: notifications are available and already allowed, so
    // the page does not depend on the desktop's settings.
    environment.canUseSystemNotifications = [] { return true; };
    // The future is finished when it is handed over, so the status needs no wait beyond settling.
    environment.notificationStatus = [] { return QtFuture::makeReadyFuture(Notifier::Status::allowed); };
    environment.now = [] { return std::chrono::system_clock::now(); };
    environment.appSupport = std::string(std::getenv("HOME")) + "/.local/share/Ostrilan";
    for (ui::Appearance a : {ui::Appearance::light, ui::Appearance::dark}) {
        uitest::ThemeScope theme("ostrilan", a);
        const std::string scheme = a == ui::Appearance::dark ? " dark" : " light";
        for (ui::SettingsTab tab : ui::SettingsTabs::all()) {
            SCOPED_TRACE("settings " + std::string(ui::SettingsTabs::rawValue(tab)) + scheme);
            // A fresh window for each tab, opened on it directly and not by a click.
            ui::OstrilanSettingsView view(model, nullptr, tab, environment);
            view.show();
            settle();
            int shown = 0;
            EXPECT_EQ(joined(faults(view, shown)), "");
            EXPECT_GT(shown, 10);
            // The tabs: the window's tab is the one selected.
            std::set<QString> titles;
            // A page may hold choices of its own that are page tabs too; the titles pick out the
            // window's tabs from among them.
            for (ui::SettingsTab each : ui::SettingsTabs::all())
                titles.insert(QString::fromUtf8(ui::SettingsTabs::title(each)));
            const auto tabs = nodes(view, [&titles](QAccessibleInterface* n) {
                return n->role() == QAccessible::PageTab && titles.contains(name(n));
            });
            // As many tabs as titles, so none is missing and none is listed twice.
            ASSERT_EQ(tabs.size(), titles.size());
            // Checks both ways: the open tab is selected and the others are not.
            for (QAccessibleInterface* t : tabs)
                EXPECT_EQ(bool(t->state().selected),
                          name(t) == QString::fromUtf8(ui::SettingsTabs::title(tab)));
        }
        {
            SCOPED_TRACE("telemetry" + scheme);
            ui::TelemetryWindow window(model);
            window.show();
            settle();
            int shown = 0;
            EXPECT_EQ(joined(faults(window, shown)), "");
            EXPECT_GT(shown, 20);
            EXPECT_EQ(name(of(&window)).toStdString(), ui::TelemetryWindow::title);
        }
        {
            SCOPED_TRACE("console" + scheme);
            ui::ConsoleWindow console(model);
            // The console is opened the way the program does it, not with show.
            console.openNear(std::nullopt);
            settle();
            int shown = 0;
            EXPECT_EQ(joined(faults(console, shown)), "");
            EXPECT_GT(shown, 10);
            // Closed before the next appearance is set, so no popup is left over from this round.
            console.close();
            settle();
        }
    }
}

// The ring a control paints while it holds the keyboard focus: most of a band 2 wide inside its
// focus rectangle's edge changes.
bool paintsRing(QWidget* control) {
    // The focus is taken away first; if the control already had it, both pictures would show the
    // ring and nothing would seem to change.
    control->clearFocus();
    const QImage before = control->grab().toImage();
    // Given with the Tab reason, because a control may draw its ring for the keyboard and not for
    // a click.
    control->setFocus(Qt::TabFocusReason);
    const QImage after = control->grab().toImage();
    // Pictures of different sizes cannot be compared pixel by pixel.
    if (before.size() != after.size()) return false;
    QRectF ring = QRectF(control->rect());
    // The program's buttons say where their ring goes; for other controls the whole widget
    // rectangle is used.
    if (auto* button = qobject_cast<ui::ButtonBase*>(control)) ring = button->focusRect();
    const QRect band = ring.toAlignedRect().intersected(after.rect());
    int changed = 0, edge = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            // Skips the inside and leaves a frame 2 pixels wide. In a band 20 by 10 the inner 16
            // by 6 is skipped, so 104 of the 200 pixels are compared.
            if (x - band.left() >= 2 && band.right() - x >= 2 && y - band.top() >= 2 &&
                band.bottom() - y >= 2)
                continue;
            ++edge;
            changed += before.pixelColor(x, y) != after.pixelColor(x, y) ? 1 : 0;
        }
    // More than a third of the frame has to change: with 104 pixels the bound is 34, so 35 are
    // enough. An empty frame counts as no ring.
    return edge > 0 && changed > edge / 3;
}

TEST(KeyboardOnDisk, TabReachesTheBackButtonAndEveryCrumbEachWithARingAndAName) {
    StagedAccessibility staged;
    AppModel& model = *staged.model;
    // Two folders down, so that there are crumbs to go back to.
    ScanNode::Ptr node = model.outcome()->root;
    for (int depth = 0; depth < 2; ++depth) {
        // Takes the first child that has children of its own, so a plain file is not picked; the
        // check below stops the test if there is none.
        auto folder = std::find_if(node->children.begin(), node->children.end(),
                                   [](const ScanNode::Ptr& c) { return !c->children.empty(); });
        ASSERT_NE(folder, node->children.end());
        node = *folder;
        // One level at a time, as a user would go, so that the trail gets a crumb for each step.
        model.drill(node);
        settle();
    }
    auto view = mainWindow(model, S::storage);
    // Keyboard focus moves properly just in an active window, so the test stops here if it cannot
    // be made active.
    ASSERT_TRUE(uitest::activate(*view));
    settle();
    view->setAttribute(Qt::WA_KeyboardFocusChange); // as after the first Tab
    QWidget* bar = view->findChild<QWidget*>("breadcrumbs");
    ASSERT_NE(bar, nullptr);
    std::vector<QWidget*> wanted;
    for (auto* button : bar->findChildren<QAbstractButton*>())
        if (button->isEnabled()) wanted.push_back(button);
    ASSERT_EQ(wanted.size(), 3u); // back, and the two crumbs above the folder shown
    // Its length is the number of Tab presses for one full round, so the loop ends without looking
    // for the first stop again.
    const auto stops = ui::FocusChain::ordered(view.get());
    std::vector<QWidget*> visited;
    for (size_t i = 0; i < stops.size(); ++i) {
        uitest::pressKey(*view, Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    for (QWidget* control : wanted) {
        SCOPED_TRACE(ui::FocusChain::name(control).toStdString());
        EXPECT_NE(std::find(visited.begin(), visited.end(), control), visited.end())
            << "Tab never reaches it";
        EXPECT_FALSE(name(of(control)).isEmpty());
        // Moves the focus itself, so it runs after the round of Tabs has been recorded.
        EXPECT_TRUE(paintsRing(control));
    }
    // Every stop of the round on this screen is named.
    for (QWidget* stop : visited)
        EXPECT_FALSE(name(of(stop)).isEmpty()) << stop->metaObject()->className();
}

} // namespace
} // namespace ostrilan::testing

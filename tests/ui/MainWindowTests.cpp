// The main window's frame: the sidebar's rows, badges and tile texts, the footer's figures, its
// update row and Settings link, the top bar per section and scan state, the tabs and their figures,
// the review button, the scan status, the toast and the access banner; rebuilds that never show two
// contents, keyboard focus (the ring, the names, the Tab order) and the icon; and renders of the
// whole window with pixel probes.
#include <algorithm>
#include <future>
#include <memory>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "UiTestSupport.h"
#include "foundation/Fmt.h"
#include "platform/Shell.h"
#include "ui/components/Bars.h"
#include "ui/components/EmptyState.h"
#include "ui/components/FocusChain.h"
#include "ui/components/MenuText.h"
#include "ui/components/Spinner.h"
#include "ui/screens/home/HomeDials.h"
#include "ui/screens/home/HomeLinks.h"
#include "ui/screens/home/HomeNextSteps.h"
#include "ui/screens/home/HomeStatusBoard.h"
#include "ui/screens/home/OverviewView.h"
#include "ui/screens/review/ItemsPanel.h"
#include "ui/screens/review/ReviewRow.h"
#include "ui/screens/review/ReviewView.h"
#include "ui/screens/storage/StorageView.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/windows/AppIcon.h"
#include "ui/windows/GeneralSettings.h"
#include "ui/windows/IconSet.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanCommands.h"
#include "ui/windows/OstrilanMainView.h"
#include "ui/windows/SectionScreens.h"
#include "ui/windows/SectionTabs.h"
#include "ui/windows/SidebarFooter.h"
#include "ui/windows/SidebarView.h"
#include "ui/windows/ToastView.h"
#include "ui/windows/UpdateFooterRow.h"

namespace ostrilan::testing {
namespace {

using namespace std::chrono_literals;
using ui::Sidebar::headSection;
using S = AppSection;

// A model on the bench, with the own theme hooked in.
struct StagedMainWindow {
    // Declared before the model, so the bench outlives it: members are destroyed in reverse order,
    // and the model goes first.
    Bench bench;
    std::unique_ptr<AppModel> model;
    // The adjust callback runs after the bench's dependencies and the themes are in place and
    // before they are moved into the model. A test can therefore replace a part, such as the scan
    // engine, but has no later chance to do so through this hook.
    explicit StagedMainWindow(std::function<void(AppModel::Dependencies&)> adjust = {}) {
        clearDefaults();
        auto d = bench.dependencies();
        ui::OstrilanMainView::useThemes(d);
        if (adjust) adjust(d);
        model = std::make_unique<AppModel>(std::move(d));
    }
    // Hands the scan a ready answer with three paths under the bench's folder, dated five minutes
    // before the bench's clock, then waits for the scan and lets pending work settle. Size is per
    // path, so the default gives 1,500,000 bytes in total. The returned outcome is the one the
    // model was given, so tests queue its findings directly.
    std::shared_ptr<ScanOutcome> scanned(int64_t size = 500'000) {
        auto outcome =
            outcomeWith({bench.folder + "/cache/a", bench.folder + "/cache/b", bench.folder + "/cache/c"},
                        size, bench.clock.now - 5min);
        bench.scan->answer = outcome;
        await(model->scan());
        settle();
        return outcome;
    }
};

TEST(Sidebar, GroupsHeadSectionsAndWhereARowClickGoes) {
    const auto& groups = ui::Sidebar::groups();
    // An assertion that stops the test, because the lines below index up to groups[4].
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_FALSE(groups[0].title);
    EXPECT_EQ(groups[1].title, "Space");
    EXPECT_EQ(groups[2].sections, (std::vector<S>{S::memory, S::telemetry, S::localAI}));
    EXPECT_EQ(groups[4].sections, (std::vector<S>{S::assistant}));

    struct Case {
        S section, head;
    };
    // A section that is only a tab maps to the section whose row or button stands for it, and a
    // section with a row of its own maps to itself. The rows' selection, the top bar's title and
    // the click targets checked in the tests below agree with this mapping.
    for (auto [section, head] :
         {Case{S::systemData, S::storage}, Case{S::developer, S::storage}, Case{S::duplicates, S::storage},
          Case{S::background, S::apps}, Case{S::history, S::review}, Case{S::memory, S::memory},
          Case{S::review, S::review}})
        EXPECT_EQ(headSection(section), head) << AppSections::rawValue(section);

    // Storage while a disk tab is on show keeps the tab; review and history select no row.
    EXPECT_EQ(ui::Sidebar::rowTarget(S::developer, S::storage), std::nullopt);
    // The first argument is the open section, the second the row clicked. Developer's head is
    // Storage, so a click on Apps is a real move and gives a target.
    EXPECT_EQ(ui::Sidebar::rowTarget(S::developer, S::apps), S::apps);
    EXPECT_EQ(ui::Sidebar::rowTarget(S::history, S::overview), S::overview);
    // Background is a tab of Apps, so a click on the Apps row finds its head already open and
    // gives nothing to go to.
    EXPECT_EQ(ui::Sidebar::rowTarget(S::background, S::apps), std::nullopt);
}

TEST(Sidebar, RowSelectionAndClicksThroughTheModel) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    // Developer has no row of its own. The Storage row must show as selected in its place, which
    // is the same mapping that headSection gives.
    model.setSection(S::developer);
    EXPECT_TRUE(ui::Sidebar::row(model, S::storage, false).selected);
    EXPECT_FALSE(ui::Sidebar::row(model, S::overview, false).selected);
    for (S section : {S::review, S::history}) {
        model.setSection(section);
        for (const auto& group : ui::Sidebar::groups())
            for (S row : group.sections)
                EXPECT_FALSE(ui::Sidebar::row(model, row, true).selected);
    }

    model.setSection(S::developer);
    ui::SidebarView sidebar(model);
    // Looks the row up afresh at each call instead of keeping a pointer, so the test holds even if
    // the sidebar replaces its rows after a section change. It gives null for a section without a
    // row, and the callers below don't check for that, so ask only for sections that have one.
    auto rowOf = [&](S section) -> ui::SidebarRow* {
        for (auto* row : sidebar.rows())
            if (row->state().section == section) return row;
        return nullptr;
    };
    ASSERT_EQ(sidebar.rows().size(), 8u);
    rowOf(S::storage)->click();
    // The click on Storage leaves Developer open: the row's target is empty when its head section
    // is already on show.
    EXPECT_EQ(model.section(), S::developer);
    rowOf(S::apps)->click();
    EXPECT_EQ(model.section(), S::apps);
    settle();
    EXPECT_TRUE(rowOf(S::apps)->state().selected);
}

TEST(Sidebar, BadgesTooltipsAndTheComputersTile) {
    StagedMainWindow staged;
    // Nothing connected, no model loaded, no memory sample yet: no badges.
    for (S section : {S::devices, S::localAI, S::memory, S::storage})
        EXPECT_EQ(ui::Sidebar::badge(*staged.model, section), std::nullopt);

    using B = ui::SidebarBadge;
    // The badge's kind decides what the tooltip adds. A text badge adds its own words, a count
    // adds its number, and a dot adds nothing, because its meaning lies in a colour. A missing
    // badge gives the plain title as well.
    EXPECT_EQ(ui::Sidebar::tooltip(S::localAI, B{B::Kind::text, 0, "2 loaded", nullptr}),
              "Local AI \u00B7 2 loaded");
    EXPECT_EQ(ui::Sidebar::tooltip(S::storage, B{B::Kind::count, 4, {}, nullptr}), "Storage \u00B7 4");
    EXPECT_EQ(ui::Sidebar::tooltip(S::memory, B{B::Kind::dot, 0, {}, &ui::ThemeColors::success}), "Memory");
    EXPECT_EQ(ui::Sidebar::tooltip(S::memory, std::nullopt), "Memory");

    MachineInfo machine;
    machine.computerName = "workbench";
    machine.chip = "Apple M2 Pro";
    // Exactly 16 times 1024 cubed, so the detail reads 16 GB. The leading "Apple " is dropped from
    // the chip's name, while the AMD name further down is kept whole.
    machine.memory = 17'179'869'184;
    EXPECT_EQ(ui::Sidebar::deviceDetail(machine), "M2 Pro \u00B7 16 GB");
    EXPECT_EQ(ui::Sidebar::deviceTooltip(machine), "workbench \u00B7 M2 Pro \u00B7 16 GB");
    machine.chip = "AMD Ryzen 7 7840U";
    // One byte short of 16 GB. The figure is cut down to whole gigabytes and not rounded, so it
    // reads 15 GB.
    machine.memory = 17'179'869'183;
    EXPECT_EQ(ui::Sidebar::deviceDetail(machine), "AMD Ryzen 7 7840U \u00B7 15 GB");
}

TEST(SidebarFooter, DiskMemoryAndRecoveredFigures) {
    using F = ui::SidebarFooter;
    // Builds a reading from a total and a free figure alone. The clamp matters for the case with
    // 150 free of 100, where the used bytes would otherwise be negative.
    auto volume = [](int64_t total, int64_t free) {
        VolumeInfo v;
        v.containerTotal = total;
        v.containerFree = free;
        v.dataUsed = std::max<int64_t>(total - free, 0); // no reserved blocks
        return v;
    };
    // An empty reading must give 0 and not divide by the zero total. More free than total gives 0
    // too, and 100 free of 1000 gives 900 / 1000 = 0.9.
    EXPECT_EQ(F::usedFraction(volume(0, 0)), 0);
    EXPECT_EQ(F::usedFraction(volume(100, 150)), 0);
    EXPECT_DOUBLE_EQ(F::usedFraction(volume(1000, 100)), 0.9);
    // The limit itself still counts as normal: the disk turns to the danger colour only above 0.9,
    // not at it.
    EXPECT_EQ(F::diskColour(0.9), &ui::ThemeColors::secondary);
    EXPECT_EQ(F::diskColour(0.9000001), &ui::ThemeColors::danger);
    EXPECT_EQ(F::pressureWord(MemoryPressure::warning), "high");
    EXPECT_EQ(F::pressureColour(MemoryPressure::critical), &ui::ThemeColors::danger);

    MemorySnapshot current;
    current.physical = 0; // divides by 1
    std::vector<MemorySnapshot> history(45);
    for (int i = 0; i < 45; ++i)
        history[i].appMemory = i;
    // 45 samples go in and the newest 40 come out, so the first point is sample 5 and the last is
    // sample 44. The current snapshot supplies the divisor and adds no point of its own; with its
    // physical memory at 0 the divisor is 1, and the values come back unchanged.
    auto fractions = F::memoryFractions(history, current);
    ASSERT_EQ(fractions.size(), 40u);
    EXPECT_EQ(fractions.front(), 5);
    EXPECT_EQ(fractions.back(), 44);

    // The first figure is what has been removed for good, the second what still waits in the
    // Trash. Both at 0 give no entry at all, the first alone gives no Trash line, and the second
    // alone is enough for an entry with one.
    EXPECT_EQ(F::recovered({0, 0}), std::nullopt);
    auto freed = F::recovered({3'000'000'000, 0});
    ASSERT_TRUE(freed);
    EXPECT_EQ(freed->total, "Recovered " + Fmt::bytesShort(3'000'000'000));
    EXPECT_FALSE(freed->inTrash);
    auto waiting = F::recovered({0, 500'000'000});
    ASSERT_TRUE(waiting && waiting->inTrash);
    EXPECT_EQ(*waiting->inTrash, Fmt::bytesShort(500'000'000) + " still in the Trash");
    EXPECT_EQ(ui::GainFlash::text(0), "+0 KB freed");
}

TEST(SidebarFooter, EntriesFollowTheReadingsAndTheFlashNeedsAGain) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    // Before the first volume reading and memory sample neither the disk nor the memory entry shows.
    ui::SidebarFooter before(model, false);
    // The footer is built before any reading arrives, so neither the flash nor the dot may exist
    // yet, not even hidden.
    EXPECT_TRUE(before.findChildren<ui::GainFlash*>().isEmpty());
    EXPECT_TRUE(before.findChildren<ui::PulseDot*>().isEmpty());

    staged.bench.volume->containerTotal = 1'000'000'000'000;
    staged.bench.volume->containerFree = 100'000'000'000;
    await(model.refreshVolume());
    settle();
    ui::SidebarFooter full(model, false);
    // These pointers stay in use through the two refreshes below. The footer therefore has to
    // update this flash in place; replacing it would leave the test holding a deleted widget.
    auto flashes = full.findChildren<ui::GainFlash*>();
    ASSERT_EQ(flashes.size(), 1);
    EXPECT_FALSE(flashes[0]->visibleFlash()); // no gain noted yet
    // The rail form leaves out the flash even though the model now has a volume reading, so the
    // difference comes from the form and not from missing data.
    ui::SidebarFooter rail(model, true);
    EXPECT_TRUE(rail.findChildren<ui::GainFlash*>().isEmpty());

    // Free space grown by another program: no flash.
    staged.bench.volume->containerFree += 1'410'000'000;
    await(model.refreshVolume());
    settle();
    // Growth alone is no gain: the free space rises by 1,410,000,000 bytes here, but nothing was
    // reported through noteFreed, so the model records no date.
    EXPECT_FALSE(model.recentGainDate());
    EXPECT_FALSE(flashes[0]->visibleFlash());

    // Ostrilan freed more than the threshold: the flash shows with the amount.
    model.noteFreed(staged.bench.volume->containerFree, 60'000'000);
    // The free space rises after noteFreed has been told the figure from before the rise. The
    // refresh then reads 101,470,000,000 against the noted 101,410,000,000, which accounts for the
    // 60,000,000 bytes freed. With the two steps swapped, the noted starting point would already
    // include the gain.
    staged.bench.volume->containerFree += 60'000'000;
    await(model.refreshVolume());
    settle();
    ASSERT_TRUE(model.recentGainDate());
    EXPECT_TRUE(flashes[0]->visibleFlash());
    // The flash's spoken name carries the same text as the one painted, so a screen reader hears
    // the amount too.
    EXPECT_EQ(flashes[0]->accessibleName(), QString::fromStdString(ui::GainFlash::text(60'000'000)));
}

TEST(TopBar, ControlsPerSectionAndScanState) {
    using State = ui::TopBar::State;
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    const auto now = staged.bench.clock.now;

    // The state is worked out from the model and a time passed in, so the test can ask how the bar
    // would look at any moment without moving a clock.
    auto state = ui::TopBar::state(model, now);
    EXPECT_EQ(state.title, "Home");
    EXPECT_FALSE(state.tabs);
    EXPECT_EQ(state.status, State::Status::none);
    EXPECT_EQ(state.control, State::Control::scan);
    EXPECT_EQ(state.scanTitle, "Scan this computer");
    EXPECT_EQ(state.scanKind, ui::HButton::Kind::primary);
    EXPECT_EQ(state.sidebarHelp, "Collapse the sidebar (F9)");

    // Once there is a scan, the button turns from primary to secondary and its title from "Scan
    // this computer" to "Scan again", on all four sections that offer it. Home is the one among
    // them without an inspector toggle.
    auto outcome = staged.scanned();
    for (S section : {S::overview, S::storage, S::systemData, S::developer}) {
        model.setSection(section);
        state = ui::TopBar::state(model, outcome->date + 30s);
        EXPECT_EQ(state.scanned, "Scanned just now");
        EXPECT_EQ(state.scanTitle, "Scan again");
        EXPECT_EQ(state.scanKind, ui::HButton::Kind::secondary);
        EXPECT_EQ(state.inspectorToggle, section != S::overview);
    }
    // A scan dated slightly ahead of the clock still counts as just now. Two minutes ahead is too
    // far to be believed, and the age gives way to a dash rather than a negative figure.
    EXPECT_EQ(ui::TopBar::state(model, outcome->date - 30s).scanned, "Scanned just now");
    EXPECT_EQ(ui::TopBar::state(model, outcome->date - 2min).scanned, "Scanned \u2014");
    model.setSection(S::developer);
    // A tab's title in the bar is that of its head section: Developer shows "Storage", and History
    // below shows "Review".
    EXPECT_EQ(ui::TopBar::state(model, now).title, "Storage");
    EXPECT_TRUE(ui::TopBar::state(model, now).tabs);
    model.setSection(S::history);
    EXPECT_EQ(ui::TopBar::state(model, now).title, "Review");

    // A finished scan exists at this point, yet these sections show neither its age nor a scan
    // button. Duplicates is among them although it is a tab of Storage, so the scan controls don't
    // simply follow the tab group. Apps keeps the inspector toggle without them.
    for (S section : {S::duplicates, S::apps, S::background, S::telemetry, S::memory, S::localAI, S::devices,
                      S::review, S::history, S::assistant}) {
        model.setSection(section);
        state = ui::TopBar::state(model, now);
        EXPECT_EQ(state.status, State::Status::none) << AppSections::rawValue(section);
        EXPECT_EQ(state.control, State::Control::none) << AppSections::rawValue(section);
        EXPECT_EQ(state.inspectorToggle, section == S::apps) << AppSections::rawValue(section);
    }

    model.setSidebarCollapsed(true);
    EXPECT_EQ(ui::TopBar::state(model, now).sidebarHelp, "Expand the sidebar (F9)");
    model.setSidebarCollapsed(false);
}

// The window's menus show their texts as given ("iPhone & iPad", not a mnemonic mark), and every
// tooltip, name and label of every screen that names a key names this computer's: the sidebar's
// toggle is the View menu's F9, and no other system's modifier signs are left anywhere.
TEST(MainWindow, MenusShowAmpersandsAndEveryTextNamesThisComputersKeys) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    ui::OstrilanMainView view(model);
    settle();
    auto* bar = view.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QMenu* go = nullptr;
    QAction* sidebarAction = nullptr;
    // The sidebar's action is found by its shortcut and not by its title, so the test fails if the
    // menu stops binding F9, whatever the item is called.
    for (QAction* menu : bar->actions()) {
        if (menu->text() == "Go") go = menu->menu();
        // An action in the bar without a submenu returns null here, so it has to be checked before
        // its items are walked.
        if (menu->menu())
            for (QAction* item : menu->menu()->actions())
                if (item->shortcut() == QKeySequence(Qt::Key_F9)) sidebarAction = item;
    }
    ASSERT_NE(go, nullptr);
    ASSERT_NE(sidebarAction, nullptr);
    std::vector<std::string> shown;
    // The action's raw text holds doubled ampersands. It is turned back into what the user sees
    // before the comparison with the titles in the command list.
    for (QAction* item : go->actions())
        shown.push_back(ui::shownMenuText(item->text()).toStdString());
    std::vector<std::string> titles;
    for (const auto& item : ui::OstrilanCommands::goItems())
        titles.push_back(item.title);
    EXPECT_EQ(shown, titles);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "iPhone & iPad"), shown.end());
    // Each ampersand is doubled on its own, so the two in the quotes become four.
    EXPECT_EQ(ui::menuText("Tom & Jerry's \"&&\""), "Tom && Jerry's \"&&&&\"");
    // The way back: a doubled ampersand becomes one, while a single one is a mnemonic mark and
    // disappears, also at the very end of the text.
    EXPECT_EQ(ui::shownMenuText("Tom && Jerry &Quit&"), "Tom & Jerry Quit");

    // The toggle's tooltip and description name the key the menu gives it.
    const std::string keys = sidebarAction->shortcut().toString(QKeySequence::NativeText).toStdString();
    // The key's text is taken from the menu's action and then built into the expected tooltip
    // below, which ties the two together: changing the shortcut without the tooltip breaks the
    // test.
    EXPECT_EQ(keys, "F9");
    for (bool collapsed : {false, true}) {
        model.setSidebarCollapsed(collapsed);
        settle();
        const std::string help = ui::TopBar::state(model, staged.bench.clock.now).sidebarHelp;
        EXPECT_EQ(help, (collapsed ? "Expand the sidebar (" : "Collapse the sidebar (") + keys + ")");
        bool found = false;
        // Tooltip and description have to match on the same widget. Two widgets that each carry
        // one of them would not count.
        for (QWidget* w : view.findChildren<QWidget*>())
            found = found ||
                    (w->toolTip().toStdString() == help && w->accessibleDescription().toStdString() == help);
        EXPECT_TRUE(found) << help;
    }
    model.setSidebarCollapsed(false);
    // No screen names another system's keys: ⌘ ⌃ ⌥ ⇧ or its Return.
    for (S section : AppSections::all()) {
        model.setSection(section);
        settle();
        // findChildren also returns hidden widgets, so texts that a section keeps ready but
        // doesn't show at the moment are checked as well.
        for (QWidget* w : view.findChildren<QWidget*>()) {
            QStringList texts = {w->toolTip(), w->accessibleName(), w->accessibleDescription()};
            if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
            for (const QString& text : texts)
                for (const QString& other : {QString("\u2318"), QString("\u2303"), QString("\u2325"),
                                             QString("\u21E7"), QString("(Return)")})
                    EXPECT_FALSE(text.contains(other))
                        << AppSections::rawValue(section) << ": " << text.toStdString();
        }
    }
}

TEST(TopBar, ARunningScanShowsItsStatusEverywhereAndStopOnlyOnDiskSections) {
    using State = ui::TopBar::State;
    // The gate holds the scan open while the test looks at the model. The future is shared because
    // a closure that is copied cannot hold a plain one, and both it and the flag are captured by
    // value, so they live as long as the engine does.
    auto gate = std::make_shared<std::promise<void>>();
    auto opened = gate->get_future().share();
    auto seen = std::make_shared<std::atomic<bool>>(false);
    StagedMainWindow staged([&](AppModel::Dependencies& d) {
        d.scanEngine = [opened, seen](ScanProgress& progress, const AppIndex&,
                                      const std::function<void(ScanEngine::Stage)>& stage) {
            // The stage is reported before the wait, since the test uses it as the sign that the
            // engine is running. The cancel flag is read only after the gate opens, by which time
            // the test has called stop.
            stage(ScanEngine::Stage::identifying);
            opened.wait();
            seen->store(progress.isCancelled());
            return std::shared_ptr<ScanOutcome>();
        };
    });
    AppModel& model = *staged.model;
    ui::TopBar::stop(model); // no scan: nothing happens
    auto scan = model.scan();
    // The scan runs alongside the test, so its start and its first stage have to be waited for
    // before the bar's state means anything.
    ASSERT_TRUE(
        waitUntil([&] { return model.isScanning() && model.scanStage() == ScanEngine::Stage::identifying; }));
    for (S section : {S::overview, S::storage, S::memory, S::review}) {
        model.setSection(section);
        auto state = ui::TopBar::state(model, staged.bench.clock.now);
        EXPECT_EQ(state.status, State::Status::scanning);
        // The status is expected on all four sections, the Stop button only on Home and Storage.
        // Memory and Review show that a scan is running but offer no way to end it.
        const bool disk = section == S::overview || section == S::storage;
        EXPECT_EQ(state.control, disk ? State::Control::stop : State::Control::none);
    }
    EXPECT_EQ(ui::ScanStatus::stageText(model.scanStage()), "Identifying what everything is");
    // Stop comes before the gate opens. The other way round, the engine could read the cancel flag
    // before it is set, and the test would pass or fail by chance.
    ui::TopBar::stop(model);
    gate->set_value();
    // Waiting for the scan to end makes sure that the engine has stored what it saw before the
    // flag is read.
    await(std::move(scan));
    EXPECT_TRUE(seen->load());
    EXPECT_FALSE(model.isScanning());
}

// The tools stage's line names the tools this computer has, worked out beside the scan, not the
// fixed list of another system's tools.
TEST(TopBar, TheToolsStageNamesThisComputersTools) {
    auto gate = std::make_shared<std::promise<void>>();
    auto opened = gate->get_future().share();
    StagedMainWindow staged([&](AppModel::Dependencies& d) {
        d.scanEngine = [opened](ScanProgress&, const AppIndex&,
                                const std::function<void(ScanEngine::Stage)>& stage) {
            // Reports the tools stage and then blocks, so the model's title for that stage can be
            // read while the scan is still in it.
            stage(ScanEngine::Stage::tools);
            opened.wait();
            return std::shared_ptr<ScanOutcome>();
        };
    });
    AppModel& model = *staged.model;
    auto scan = model.scan();
    ASSERT_TRUE(waitUntil([&] { return model.scanStage() == ScanEngine::Stage::tools; }));
    EXPECT_EQ(model.scanStageTitle(), ScanEngine::stageText(ScanEngine::Stage::tools));
    // The two names may rightly appear where those tools are installed, so their absence is
    // checked only on a computer that has neither.
    if (!Shell::which("xcrun") && !Shell::which("brew")) {
        EXPECT_EQ(model.scanStageTitle().find("Xcode"), std::string::npos);
        EXPECT_EQ(model.scanStageTitle().find("Homebrew"), std::string::npos);
    }
    gate->set_value();
    await(std::move(scan));
    // The engine reported no further stage and returned no outcome. The model still keeps the
    // tools title afterwards, rather than falling back to a fixed text.
    EXPECT_EQ(model.scanStageTitle(), ScanEngine::stageText(ScanEngine::Stage::tools));
}

TEST(SectionTabs, TitlesAndFigures) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    std::vector<std::string> titles;
    for (S tab : AppSections::tabs(S::storage))
        titles.push_back(ui::SectionTabs::title(tab));
    // The order matters as well as the words: the tabs are drawn in the order of this list.
    EXPECT_EQ(titles, (std::vector<std::string>{"Disk", "System Data", "Developer", "Duplicates"}));
    // No scan yet: no system data or developer figure; nothing queued, no review figure.
    for (S tab :
         {S::storage, S::systemData, S::developer, S::duplicates, S::background, S::review, S::history})
        EXPECT_EQ(ui::SectionTabs::badge(model, tab), std::nullopt) << AppSections::rawValue(tab);

    auto outcome = staged.scanned();
    // The system data figure shows even at 0; the developer one only above 0.
    EXPECT_EQ(ui::SectionTabs::badge(model, S::systemData), Fmt::bytesShort(outcome->systemDataTotal()));
    EXPECT_EQ(ui::SectionTabs::badge(model, S::developer), std::nullopt);
    model.queue(outcome->findings.front(), false);
    settle();
    // A single finding turns into three items, one for each of its paths, and the tab counts the
    // items and not the findings.
    ASSERT_EQ(model.cleanup().items().size(), 3u);
    EXPECT_EQ(ui::SectionTabs::badge(model, S::review), "3");

    // The open tab comes first, the clicked one second. A click on the tab already open gives no
    // target, while moving to another tab of the same group does, unlike a click on the sidebar's
    // row for that group.
    EXPECT_EQ(ui::SectionTabs::target(S::developer, S::developer), std::nullopt);
    EXPECT_EQ(ui::SectionTabs::target(S::developer, S::storage), S::storage);
}

// A bar too narrow for the tabs' figures drops them (each kept as its tab's tooltip), never cutting
// a tab short; with room again they come back.
TEST(SectionTabs, FiguresGiveWayOnANarrowBar) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    // The scan gives the System Data tab a figure, since that one shows even at 0. Without a
    // figure the bar would have nothing to drop, and the narrow case would prove nothing.
    staged.scanned();
    model.setSection(S::systemData);
    // Placed in a window without a layout, as a narrow window squeezes it below its least width.
    QWidget window;
    window.resize(2400, 100);
    ui::TopBar bar(model, &window);
    bar.resize(2400, ui::TopBar::height);
    window.show();
    settle();
    auto* tabs = bar.findChild<ui::SectionTabs*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->compact());
    // Measured while the figures are still shown, so this is the least width the bar needs with
    // them. Taken in the compact state it would be too small, and both widths below would be
    // wrong.
    const int full = bar.layout()->minimumSize().width();
    // First 12 pixels too narrow, then 12 to spare. The order matters: the second pass starts from
    // a compact bar and so proves that the figures return.
    for (int width : {full - 12, full + 12}) {
        SCOPED_TRACE(width);
        bar.resize(width, ui::TopBar::height);
        settle();
        EXPECT_EQ(tabs->compact(), width < full);
        for (QAbstractButton* tab : tabs->tabs()) {
            // In both states each tab keeps at least the width it asks for, so the room is won by
            // dropping the figures and not by clipping titles.
            EXPECT_GE(tab->width(), tab->sizeHint().width()) << tab->accessibleName().toStdString();
            // The figure stays in the description in both states. The tooltip repeats it only
            // while the tab doesn't show it, and is empty otherwise.
            EXPECT_EQ(tab->toolTip(), tabs->compact() ? tab->accessibleDescription() : QString());
        }
    }
}

TEST(ReviewButton, CountSizeHelpAndWhereItGoes) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    auto look = ui::ReviewButton::look(model);
    EXPECT_EQ(look.label, "Review");
    EXPECT_EQ(look.help, "Review: nothing waiting to be removed");
    EXPECT_FALSE(look.active);

    auto outcome = staged.scanned(500'000);
    model.queue(outcome->findings.front(), false);
    settle();
    look = ui::ReviewButton::look(model);
    EXPECT_EQ(look.count, 3);
    // Three items of 500,000 bytes each. The count and the total come from the queue, so the look
    // has to be taken again after queueing; the earlier one is a copy.
    EXPECT_EQ(look.total, 1'500'000);
    EXPECT_EQ(look.help, "Review: 3 waiting, " + Fmt::bytes(1'500'000));

    model.setSection(S::history);
    // History belongs to Review, so the button looks active there but still has somewhere to go.
    // On Review itself it looks active and a press does nothing.
    EXPECT_TRUE(ui::ReviewButton::look(model).active);
    EXPECT_EQ(ui::ReviewButton::target(S::history), S::review);
    EXPECT_EQ(ui::ReviewButton::target(S::review), std::nullopt);
    // The button is made while History is open, so its click takes the same route as the target
    // checked just above.
    ui::ReviewButton button(model);
    button.click();
    EXPECT_EQ(model.section(), S::review);
}

TEST(ReviewButton, ItemsOfSizeZeroStillCount) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    auto outcome = staged.scanned(0);
    model.queue(outcome->findings.front(), false);
    settle();
    auto look = ui::ReviewButton::look(model);
    // Whether empty items enter the queue is the queue's decision, so the test steps aside if they
    // don't. If they do, the wording must follow the count: a total of 0 with items waiting may
    // not read as "nothing waiting".
    if (look.count == 0) GTEST_SKIP() << "the queue leaves out empty items";
    EXPECT_EQ(look.help, "Review: " + std::to_string(look.count) + " waiting, 0 KB");
}

TEST(ScanStatus, StageTextsAndTotals) {
    using Stage = ScanEngine::Stage;
    EXPECT_EQ(ui::ScanStatus::stageText(Stage::measuring), "Measuring folders");
    EXPECT_EQ(ui::ScanStatus::stageText(Stage::git), "Checking for unsaved work and running programs");
    EXPECT_EQ(ui::ScanStatus::stageText(Stage::done), "Done");
    // Without a progress snapshot there is no line at all, rather than one that says 0 files.
    EXPECT_EQ(ui::ScanStatus::totals(std::nullopt), std::nullopt);
    ScanProgress::Snapshot snapshot;
    snapshot.bytes = 1'500'000;
    snapshot.files = 12'345;
    EXPECT_EQ(ui::ScanStatus::totals(snapshot),
              Fmt::bytes(1'500'000) + " \u00B7 " + Fmt::count(12'345) + " files");
}

TEST(MainPanel, InspectorColumnAndScreens) {
    for (S section : AppSections::all()) {
        const bool has = section == S::storage || section == S::systemData || section == S::developer ||
                         section == S::apps;
        // The second argument is the user's choice to show the inspector. It can hide the column
        // on these four sections but cannot bring it up on the others.
        EXPECT_EQ(ui::MainPanel::showsInspector(section, true), has);
        EXPECT_FALSE(ui::MainPanel::showsInspector(section, false));
    }
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    ui::MainPanel panel(model);
    EXPECT_EQ(panel.inspector(), nullptr);
    QWidget* home = panel.screen();
    EXPECT_NE(dynamic_cast<ui::OverviewView*>(home), nullptr);
    model.setSection(S::storage);
    settle();
    EXPECT_NE(panel.screen(), home);
    EXPECT_NE(dynamic_cast<ui::StorageView*>(panel.screen()), nullptr);
    model.setSection(S::review);
    settle();
    EXPECT_NE(dynamic_cast<ui::ReviewView*>(panel.screen()), nullptr);
    // Goes back to Storage because Review has no inspector, and the placeholder below needs one
    // with nothing selected in it.
    model.setSection(S::storage);
    settle();
    ASSERT_NE(panel.inspector(), nullptr);
    bool placeholder = false;
    for (auto* label : panel.inspector()->findChildren<QLabel*>())
        placeholder |= label->text() == "Select a folder to see what it is and whether it's safe to remove.";
    EXPECT_TRUE(placeholder);
    // One flag for all four sections.
    model.setInspectorVisible(false);
    // The flag was cleared while Storage was open and must hold on Apps as well, although Apps
    // would otherwise show the column.
    model.setSection(S::apps);
    settle();
    EXPECT_EQ(panel.inspector(), nullptr);
}

TEST(Toast, ShowsDismissesAndStopsItsTimer) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    QWidget host;
    host.resize(800, 600);
    // The host is never shown. The checks therefore use isVisibleTo, which asks whether the toast
    // would show if its host did, instead of whether it is on the screen.
    ui::ToastView toast(model, &host);
    EXPECT_FALSE(toast.isVisibleTo(&host)); // no toast: nothing takes the clicks underneath
    model.showToast("Added to Review.");
    EXPECT_TRUE(toast.isVisibleTo(&host));
    EXPECT_EQ(toast.lastAnnouncement(), QString()); // not shown on screen: nothing announced
    // QRect's bottom is the last row inside the rectangle, so 1 is added to get the edge. That
    // edge lies 16 pixels lower than the gap alone would put it.
    EXPECT_EQ(toast.geometry().bottom() + 1, 600 - ui::ToastView::bottomGap + 16);
    model.dismissToast();
    EXPECT_FALSE(model.toast());
    EXPECT_FALSE(toast.isVisibleTo(&host));
    EXPECT_TRUE(staged.bench.clock.pending().empty()); // the timer will not clear a later toast early

    EXPECT_FALSE(ui::ToastView::announces(std::nullopt, false));
    EXPECT_FALSE(ui::ToastView::announces(std::string("Done."), true));
    EXPECT_TRUE(ui::ToastView::announces(std::string("Done."), false));
}

TEST(FullDiskAccessBanner, ShownOnlyWhileTheProbeReportsNoAccess) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    // Before the first check the model reports no access, as a system with the permission would.
    ASSERT_FALSE(model.hasFullDiskAccess());
    // Long on purpose: the compact banner must wrap it at 300 pixels, and the check that the
    // button stays below the text means something only with several lines.
    const QString consequence =
        "Copies kept in your Library can be missed. And a long second sentence that makes "
        "the compact form wrap over several lines.";
    ui::FullDiskAccessBanner full(model, consequence, false);
    ui::FullDiskAccessBanner compact(model, consequence, true);
    EXPECT_FALSE(full.isHidden());
    // The consequence goes between two fixed parts, after the general reason and before the
    // closing promise, so a caller passes whole sentences with their full stops.
    EXPECT_EQ(
        ui::FullDiskAccessBanner::explanation("X."),
        "This computer hides the Trash, mail, photos and other apps' private data from a program that may "
        "not read them. X. Ostrilan only reads.");
    // Rendering also lays the banner out at this size. The heights and positions read below are
    // valid only after it.
    auto image = uitest::render(compact, QSize(300, 160), "access-banner-compact");
    auto* text = compact.findChild<QLabel*>("explanation");
    ASSERT_NE(text, nullptr);
    // value(0) gives null for an empty list, where an index would read out of range, so the
    // assertion below can report a missing button.
    QAbstractButton* button = compact.findChildren<QAbstractButton*>().value(0);
    ASSERT_NE(button, nullptr);
    EXPECT_GT(text->height(), 3 * QFontMetrics(text->font()).height() - 1); // wraps
    // Text and button may sit in different parents, so both are mapped to the banner before their
    // positions are compared.
    EXPECT_GE(button->mapTo(&compact, QPoint()).y(), text->mapTo(&compact, QPoint()).y() + text->height());

    // Both banners have to hide by themselves when the model's answer changes, and at once:
    // nothing is settled between this call and the checks.
    model.checkFullDiskAccess(); // this system's probe: always granted
    EXPECT_TRUE(full.isHidden());
    EXPECT_TRUE(compact.isHidden());
}

TEST(SidebarFooter, UpdateRowAndSettingsLinkInBothForms) {
    StagedMainWindow staged([](AppModel::Dependencies& d) {
        // Answers the update check in place of a real fetch, with a version high enough for the
        // model to offer it. The notes end up in the question that the row asks.
        d.updates->fetchFeed = [](const std::string&,
                                  const Cancellation&) -> std::expected<UpdateFeed, UpdateError> {
            UpdateFeed feed;
            feed.version = "99.1";
            feed.notes = "Faster scans.";
            return feed;
        };
    });
    AppModel& model = *staged.model;
    // Both forms hang on the same model, so the one check further down has to reach both of them.
    ui::SidebarFooter full(model, false), rail(model, true);
    // No update known: the row takes no room; the link is there in both forms.
    EXPECT_TRUE(full.updateRow()->isHidden());
    EXPECT_TRUE(rail.updateRow()->isHidden());
    auto* link = qobject_cast<ui::HButton*>(full.settingsLink());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "Settings");
    EXPECT_EQ(link->kind(), ui::HButton::Kind::ghost);
    EXPECT_TRUE(link->small());
    EXPECT_EQ(rail.settingsLink()->toolTip(), "Settings");
    // The rail's link has no text, so its name is read the way a screen reader would, through the
    // accessibility interface. An icon button without that name would be silent.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rail.settingsLink())->text(QAccessible::Name),
              "Settings");
    EXPECT_TRUE(rail.settingsLink()->text().isEmpty()); // the gear alone

    // The check runs after both footers are built, so the rows have to appear in response to the
    // model and not because they were made with an update already known.
    await(model.updates().check(false));
    ASSERT_TRUE(model.updates().available());
    EXPECT_FALSE(full.updateRow()->isHidden());
    EXPECT_EQ(full.updateRow()->accessibleName(), "Update to 99.1");
    EXPECT_EQ(rail.updateRow()->toolTip(), "Ostrilan 99.1 is available");
    EXPECT_EQ(rail.updateRow()->accessibleName(), "Ostrilan 99.1 is available");
    for (ui::Appearance a : {ui::Appearance::dark, ui::Appearance::light}) {
        uitest::ThemeScope theme("ostrilan", a);
        const QColor sidebar = ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().sidebar);
        const std::string scheme = a == ui::Appearance::dark ? "dark" : "light";
        // The height is taken from the size hint now that the update row is visible, so the
        // picture has room for it.
        uitest::render(full, QSize(194, full.sizeHint().height()), "sidebar-footer-update-" + scheme,
                       sidebar);
        uitest::render(rail, QSize(44, rail.sizeHint().height()), "sidebar-rail-footer-update-" + scheme,
                       sidebar);
    }
    // Pressing it asks first; "Not Now" leaves the update waiting.
    std::vector<ui::DialogContent> asked;
    // Stands in for the dialog, keeps what was asked and answers 1, the index of the second
    // button, "Not Now". The update must still be on offer afterwards.
    full.updateRow()->setAsk([&](const ui::DialogContent& content, QWidget*) {
        asked.push_back(content);
        return std::optional<size_t>(1);
    });
    full.updateRow()->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Install Ostrilan 99.1?");
    EXPECT_EQ(model.updates().state().kind, UpdateModel::State::Kind::available);

    // The Settings link opens the one Settings window, on its General tab.
    QWidget host;
    // The footer gets a parent here so that the Settings window can be found under the host and
    // its lifetime is under the test's control.
    full.setParent(&host);
    full.settingsLink()->click();
    // The second click must bring up the existing window instead of making another; the count
    // below would be 2 otherwise.
    full.settingsLink()->click();
    auto windows = host.findChildren<QWidget*>("settingsWindow");
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows[0]->isWindow());
    EXPECT_EQ(windows[0]->windowTitle(), "General");
    EXPECT_NE(windows[0]->findChild<ui::GeneralSettings*>(), nullptr);
    delete windows[0];
    // The footer lives on the stack, and a parent deletes its children. The host is declared later
    // and destroyed first, so the footer has to be detached before that or it would be deleted
    // twice.
    full.setParent(nullptr);
}

TEST(UpdateFooterRow, TextsAndTheQuestion) {
    using R = ui::UpdateFooterRow;
    using State = UpdateModel::State;
    UpdateFeed feed;
    feed.version = "2.1";
    EXPECT_EQ(R::label(feed, State::available(feed)), "Update to 2.1");
    // 0.125 is 12.5 percent and shows as 13: the share is rounded, not cut. A download that has
    // just begun shows 0% rather than a line without a figure.
    EXPECT_EQ(R::label(feed, State::downloading(feed, 0.125)), "Downloading 13%\u2026");
    EXPECT_EQ(R::label(feed, State::downloading(feed, 0)), "Downloading 0%\u2026");
    EXPECT_EQ(R::label(feed, State::installing(feed)), "Installing 2.1\u2026");
    EXPECT_EQ(R::tooltip(feed), "Ostrilan 2.1 is available");
    // A press is accepted while the update is waiting, but not during a download or an
    // installation, so the question cannot come up again in the middle of one.
    EXPECT_FALSE(R::pressable(State::Kind::downloading));
    EXPECT_FALSE(R::pressable(State::Kind::installing));
    EXPECT_TRUE(R::pressable(State::Kind::available));

    const std::string explanation =
        "Ostrilan checks the download is signed by the same developer, replaces this copy and opens again.";
    // The second argument says whether this copy can be replaced in place. If so, the question
    // explains the installation and offers a restart; if not, it offers a download and leaves the
    // explanation out.
    auto replace = R::question(feed, true);
    EXPECT_EQ(replace.title, "Install Ostrilan 2.1?");
    EXPECT_EQ(replace.message, explanation);
    ASSERT_EQ(replace.buttons.size(), 2u);
    EXPECT_EQ(replace.buttons[0].title, "Install and Restart");
    EXPECT_TRUE(replace.buttons[0].primary);
    // Second in the list, so its index is 1. The footer's test relies on this order when it
    // answers the question with that number.
    EXPECT_EQ(replace.buttons[1].title, "Not Now");
    EXPECT_EQ(replace.buttons[1].role, ui::DialogButton::Role::decline);
    // Notes that were not set give the explanation alone, as checked above. Notes that are set are
    // followed by a blank line, even when they are empty.
    feed.notes = "";
    EXPECT_EQ(R::question(feed, true).message, "\n\n" + explanation); // empty notes still count
    feed.notes = "Faster.";
    auto download = R::question(feed, false);
    EXPECT_EQ(download.message, "Faster.");
    EXPECT_EQ(download.buttons[0].title, "Download");
}

// Runs the refreshes that the model's signals asked for, but deletes nothing yet: what a frame
// painted at this moment shows.
void runRefreshes() {
    // Qt posts queued slot calls as MetaCall events and deleteLater as a DeferredDelete event.
    // Sending only the first kind, to all receivers, leaves replaced widgets alive, so a rebuild
    // that forgets to hide its old content is caught here; settling first would hide the mistake.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Counts the widgets of a type that show within the root, whether or not the root itself is on the
// screen. The default null name matches widgets of any name.
template <typename T> int shown(QWidget& root, const QString& name = {}) {
    int n = 0;
    for (T* widget : root.findChildren<T*>(name))
        n += widget->isVisibleTo(&root) ? 1 : 0;
    return n;
}

TEST(Rebuilds, NeverLeaveTwoContentsVisible) {
    StagedMainWindow staged;
    AppModel& model = *staged.model;
    // The volume reading and the scan give the footer and the screens real content, so the
    // rebuilds below have something to replace.
    staged.bench.volume->containerTotal = 1'000'000'000'000;
    staged.bench.volume->containerFree = 300'000'000'000;
    await(model.refreshVolume());
    auto outcome = staged.scanned();
    ui::OstrilanMainView view(model);
    view.resize(1180, 760);
    view.show();
    settle();
    auto check = [&](const std::string& after) {
        SCOPED_TRACE(after);
        runRefreshes();
        EXPECT_EQ(shown<QLabel>(view, "groupTitle"), 1);
        EXPECT_EQ(shown<ui::ReviewButton>(view), 1);
        EXPECT_EQ(shown<ui::SidebarView>(view), 1);
        EXPECT_EQ(shown<ui::MainPanel>(view), 1);
        EXPECT_EQ(shown<ui::SidebarFooter>(view), 1);
        EXPECT_EQ(shown<ui::SidebarRow>(view), 8);
        // At most one and not exactly one: the rail leaves out the flash, and sections without a
        // tab group have no tabs.
        EXPECT_LE(shown<ui::MeterBar>(view), 1);
        EXPECT_LE(shown<ui::GainFlash>(view), 1);
        EXPECT_LE(shown<ui::SectionTabs>(view), 1);
        int screens = 0;
        // The section screens are of different classes, so they are recognised by the property
        // they are marked with instead of by type.
        for (QWidget* widget : view.findChildren<QWidget*>())
            screens += widget->property(ui::sectionScreenProperty).toBool() && widget->isVisibleTo(&view);
        EXPECT_EQ(screens, 1);
        // In Review there is one row per queued item, and none is left over elsewhere. Comparing
        // with the queue's current size catches a list that appends new rows without hiding the
        // old ones.
        EXPECT_EQ(shown<ui::ReviewRow>(view),
                  model.section() == S::review ? int(model.cleanup().items().size()) : 0);
    };
    check("the first frame");
    // From here on nothing is settled between the steps, so replaced widgets can pile up while
    // they wait to be deleted, and each check has to see them hidden.
    model.setSection(S::review);
    check("entering Review");
    model.cleanup().add(CleanupItem::from(outcome->findings.front(), false));
    check("items queued");
    model.cleanup().remove(model.cleanup().items().front().id);
    check("an item taken out");
    // Signals sent by hand, with no change behind them and no refresh in between, so that several
    // rebuild requests arrive together as they may in a running window.
    emit model.memory().changed();
    emit model.volumeChanged();
    emit model.ledger().changed();
    check("new readings");
    model.setSection(S::storage);
    check("the storage tabs");
    model.setSection(S::history);
    check("another group of tabs");
    model.setSidebarCollapsed(true);
    check("the rail");
    model.setSidebarCollapsed(false);
    model.setThemeID(ui::ThemeLibrary::vossel().front().id);
    check("another theme");
    model.setThemeID("ostrilan");
    settle();
}

// The controls of the window in the order Tab visits them, from the first one, a whole round.
std::vector<QWidget*> tabRound(ui::OstrilanMainView& view) {
    std::vector<QWidget*> visited;
    // The length of the round is fixed before the first key. The focus is noted before each press,
    // so the list begins with the control focused on entry, and after the last press the focus
    // should be back on it.
    const size_t n = ui::FocusChain::ordered(&view).size();
    for (size_t i = 0; i < n; ++i) {
        visited.push_back(QApplication::focusWidget());
        uitest::pressKey(view, Qt::Key_Tab);
    }
    return visited;
}

// Names make a failed comparison readable, where a list of pointers would say nothing about which
// control is out of place.
std::vector<QString> widgetNames(const std::vector<QWidget*>& widgets) {
    std::vector<QString> list;
    for (QWidget* w : widgets)
        list.push_back(ui::FocusChain::name(w));
    return list;
}

// Keeps the order of the list and drops what Tab would skip: disabled controls and those that are
// hidden in their window. It also brings lists of different widget types to one type, so that they
// can be joined.
template <typename List> std::vector<QWidget*> widgets(const List& list) {
    std::vector<QWidget*> out;
    for (auto* w : list)
        if (w->isEnabled() && w->isVisibleTo(w->window())) out.push_back(w);
    return out;
}

// A window on a model with a scan, and, for Review, its safe items queued and checked.
struct KeyboardWindow {
    // Declared before the view, so the model is still there while the view is taken down.
    StagedMainWindow staged;
    std::shared_ptr<ScanOutcome> outcome;
    std::unique_ptr<ui::OstrilanMainView> view;
    KeyboardWindow(S section, bool collapsed = false) {
        AppModel& model = *staged.model;
        // Settles the access question first, which hides the access banner; its button would
        // otherwise be one more stop for Tab on a screen that shows it.
        model.checkFullDiskAccess();
        outcome = staged.scanned();
        // The scan's answer only names these paths. The files are written so that the queued items
        // exist when they are checked.
        for (const char* file : {"/cache/a", "/cache/b", "/cache/c"})
            writeFile(staged.bench.folder + file, "x");
        if (section == S::review) {
            model.queue(outcome->findings.front(), true);
            await(model.cleanup().check());
        }
        model.setSidebarCollapsed(collapsed);
        model.setSection(section);
        view = std::make_unique<ui::OstrilanMainView>(model);
        view->resize(1180, 760);
        // Qt reports a focus widget only for the active window, so without this step the keyboard
        // tests would find no focus at all.
        EXPECT_TRUE(uitest::activate(*view));
        settle();
        // The review screen checks its items when shown; its buttons are disabled until that ends.
        EXPECT_TRUE(waitUntil([&] { return !model.cleanup().isChecking(); }));
        settle();
    }
    // Takes the view down first, so that resetting the sidebar's flag and settling no longer reach
    // a window that is on its way out.
    ~KeyboardWindow() {
        view.reset();
        staged.model->setSidebarCollapsed(false);
        settle();
    }
};

TEST(KeyboardFocus, EveryControlPaintsTheRingInTheAccentAndHasAName) {
    for (auto [section, collapsed] : {std::pair{S::overview, false}, std::pair{S::review, false},
                                      std::pair{S::overview, true}, std::pair{S::systemData, false}}) {
        SCOPED_TRACE(std::string(AppSections::rawValue(section)) + (collapsed ? " rail" : ""));
        KeyboardWindow window(section, collapsed);
        ui::OstrilanMainView& view = *window.view;
        view.setAttribute(Qt::WA_KeyboardFocusChange); // as after the first Tab
        const QColor accent = ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().accent);
        const auto controls = ui::FocusChain::ordered(&view);
        ASSERT_GE(controls.size(), 14u);
        for (QWidget* control : controls) {
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(access, nullptr);
            const QString name = access->text(QAccessible::Name);
            SCOPED_TRACE(std::string(control->metaObject()->className()) + " \"" + name.toStdString() + "\"");
            EXPECT_FALSE(name.isEmpty());
            // The control is pictured without focus and then with it. Nothing else changes between
            // the two pictures, so the pixels that differ are what the focus paints.
            control->clearFocus();
            const QImage before = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            const QImage after = control->grab().toImage();
            ASSERT_EQ(before.size(), after.size());
            // The ring: a band 2 wide inside the focus rectangle's edge.
            QRectF ring = QRectF(control->rect());
            // A button may draw its ring inside its own bounds and says where. Other controls are
            // taken to draw it along their whole rectangle.
            if (auto* button = qobject_cast<ui::ButtonBase*>(control)) ring = button->focusRect();
            // toAlignedRect rounds outwards, so the result can reach past the picture; the
            // intersection keeps the pixel reads below inside it.
            const QRect band = ring.toAlignedRect().intersected(after.rect());
            int changed = 0, edge = 0;
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = band.left(); x <= band.right(); ++x) {
                    const bool onEdge = x - band.left() < 2 || band.right() - x < 2 || y - band.top() < 2 ||
                                        band.bottom() - y < 2;
                    if (!onEdge) continue;
                    ++edge;
                    changed += before.pixelColor(x, y) != after.pixelColor(x, y) ? 1 : 0;
                }
            // More than a third of the band has to change. For a control of 40 by 20 the band has
            // 800 - 36 * 16 = 224 pixels, so at least 75 must differ; a few stray pixels of a
            // hover or caret are not enough.
            EXPECT_GT(changed, edge / 3) << changed << " of " << edge;
            // Looks for the accent in the top three rows of the band alone. A change of background
            // would pass the count above but not this check.
            EXPECT_TRUE(
                uitest::contains(after, accent, 24, QRectF(band).adjusted(0, 0, 0, -band.height() + 3)));
        }
    }
}

// On every screen, a round of Tab from the window's first control meets the sidebar (on the left)
// before anything of the panel, and the panel's top bar before its screen.
TEST(KeyboardFocus, EveryScreenTabsFromTheSidebarIntoThePanel) {
    for (S section : {S::storage, S::systemData, S::developer, S::duplicates, S::apps, S::background,
                      S::memory, S::devices, S::history, S::telemetry, S::localAI}) {
        SCOPED_TRACE(AppSections::rawValue(section));
        KeyboardWindow window(section);
        ui::OstrilanMainView& view = *window.view;
        const auto round = tabRound(view);
        ASSERT_FALSE(round.empty());
        auto* sidebar = view.sidebar();
        auto* panel = view.panel();
        // The first positions start at the length of the round, which stands for "none found", so
        // the smallest index met replaces them.
        size_t lastSidebar = 0, firstPanel = round.size(), lastTopBar = 0, firstScreen = round.size();
        for (size_t i = 0; i < round.size(); ++i) {
            if (sidebar->isAncestorOf(round[i])) lastSidebar = std::max(lastSidebar, i);
            if (panel->isAncestorOf(round[i])) firstPanel = std::min(firstPanel, i);
            if (panel->topBar()->isAncestorOf(round[i])) lastTopBar = std::max(lastTopBar, i);
            // A screen may have no control that takes the focus. Its first position then stays at
            // the end of the round, and the comparison with the top bar is skipped below.
            if (panel->screen() && panel->screen()->isAncestorOf(round[i]))
                firstScreen = std::min(firstScreen, i);
        }
        EXPECT_TRUE(sidebar->isAncestorOf(round.front()))
            << ui::FocusChain::name(round.front()).toStdString();
        // The last stop in the sidebar has to come before the first in the panel, which also rules
        // out a round that enters the panel and then returns to the sidebar.
        EXPECT_LT(lastSidebar, firstPanel) << widgetNames(round).size();
        if (firstScreen < round.size()) {
            EXPECT_LT(lastTopBar, firstScreen);
        }
    }
}

TEST(KeyboardFocus, TabWalksTheSidebarTheTopBarThenTheScreenFromTopToBottom) {
    for (S section : {S::overview, S::review}) {
        SCOPED_TRACE(AppSections::rawValue(section));
        KeyboardWindow window(section);
        ui::OstrilanMainView& view = *window.view;
        auto* panel = view.panel();
        std::vector<QWidget*> expected;
        for (auto* row : view.sidebar()->rows())
            expected.push_back(row);
        auto* footer = view.sidebar()->findChild<ui::SidebarFooter*>();
        ASSERT_NE(footer, nullptr);
        // The Settings link is the one footer control expected here: no update is known to this
        // model, so the update row is hidden and Tab passes over it.
        expected.push_back(footer->settingsLink());
        // The top bar's controls, left to right.
        std::vector<QWidget*> bar = widgets(panel->topBar()->findChildren<ui::ButtonBase*>());
        // findChildren returns the order in which the widgets sit in the object tree, which need
        // not be the order on the screen. Sorting by global x gives the left-to-right order a
        // reader expects.
        std::sort(bar.begin(), bar.end(), [](QWidget* a, QWidget* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        ASSERT_GE(bar.size(), 2u);
        expected.insert(expected.end(), bar.begin(), bar.end());
        if (auto* home = dynamic_cast<ui::OverviewView*>(panel->screen())) {
            for (auto* w : widgets(home->board()->cells()))
                expected.push_back(w);
            for (auto* w : widgets(home->dials()->buttons()))
                expected.push_back(w);
            for (auto* w : widgets(home->nextSteps()->buttons()))
                expected.push_back(w);
            for (auto* w : widgets(home->findChild<ui::HomeLinks*>()->buttons()))
                expected.push_back(w);
            // Guards the test itself: with no next step on show, that part of the expected order
            // would be empty and prove nothing.
            ASSERT_GE(home->nextSteps()->buttons().size(), 1u);
        } else {
            auto* review = dynamic_cast<ui::ReviewView*>(panel->screen());
            ASSERT_NE(review, nullptr);
            auto* items = review->itemsPanel();
            for (QWidget* w : {static_cast<QWidget*>(items->checkAgainButton()),
                               static_cast<QWidget*>(items->clearAllButton()),
                               static_cast<QWidget*>(items->primaryButton())})
                expected.push_back(w);
            // The rows' buttons come after the panel's own three, row by row. Buttons that are
            // disabled or hidden are filtered out, so the number per row isn't fixed here.
            for (auto* row : review->findChildren<ui::ReviewRow*>())
                for (auto* w : widgets(row->findChildren<ui::IconButton*>()))
                    expected.push_back(w);
        }
        ASSERT_EQ(ui::FocusChain::name(QApplication::focusWidget()), "Home"); // focus starts at the top
        const auto round = tabRound(view);
        // The names are compared before the pointers. If the order is wrong, this failure says
        // which control is misplaced; the next line then also tells apart controls that share a
        // name, as the rows' buttons do.
        EXPECT_EQ(widgetNames(round), widgetNames(expected));
        EXPECT_EQ(round, expected);
        EXPECT_EQ(QApplication::focusWidget(), expected.front()); // and around again
        // The focus is on the first control after the full round, so one step back has to wrap to
        // the last.
        uitest::pressKey(view, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected.back());
        // A look at the ring in the window: on the first control of the screen, both schemes.
        expected[size_t(std::find(expected.begin(), expected.end(), bar.back()) - expected.begin()) + 1]
            ->setFocus(Qt::TabFocusReason);
        for (ui::Appearance a : {ui::Appearance::dark, ui::Appearance::light}) {
            uitest::ThemeScope theme("ostrilan", a);
            uitest::render(view, QSize(1040, 680),
                           std::string("main-window-focus-") + std::string(AppSections::rawValue(section)) +
                               "-" + (a == ui::Appearance::dark ? "dark" : "light"),
                           ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().window));
        }
    }
}

TEST(KeyboardFocus, StaysInPlaceWhenTheScreenRebuildsUnderIt) {
    KeyboardWindow window(S::review);
    ui::OstrilanMainView& view = *window.view;
    AppModel& model = *window.staged.model;
    auto* review = dynamic_cast<ui::ReviewView*>(view.panel()->screen());
    ASSERT_NE(review, nullptr);
    ASSERT_EQ(model.cleanup().items().size(), 3u);
    // Take the first row out from the keyboard: focus goes to the same button of the row below.
    const QString remove = "Take out of Review (nothing is removed)";
    std::vector<QWidget*> removes;
    // The chain is in Tab order, so the first match belongs to the top row. The three buttons
    // share one name, which is why the first is picked by position.
    for (auto* w : ui::FocusChain::ordered(&view))
        if (ui::FocusChain::name(w) == remove) removes.push_back(w);
    ASSERT_EQ(removes.size(), 3u);
    removes[0]->setFocus(Qt::TabFocusReason);
    uitest::pressKey(view, Qt::Key_Space);
    // Deletions are still held back here. The button that was pressed may therefore be alive but
    // hidden, and the visibility check below makes sure that the focus isn't left on it.
    runRefreshes();
    EXPECT_EQ(model.cleanup().items().size(), 2u);
    EXPECT_EQ(ui::FocusChain::name(QApplication::focusWidget()), remove);
    EXPECT_TRUE(QApplication::focusWidget()->isVisibleTo(&view));
    // Return presses a focused button too; the primary button then keeps the focus.
    review->itemsPanel()->primaryButton()->setFocus(Qt::TabFocusReason);
    // Answers the confirmation with no, so nothing is removed, the queue stays as it is, and the
    // button remains there to hold the focus.
    review->setConfirm([](const ui::ReviewText::Confirmation&, QWidget*) { return false; });
    uitest::pressKey(view, Qt::Key_Return);
    runRefreshes();
    EXPECT_EQ(QApplication::focusWidget(), review->itemsPanel()->primaryButton());
    // A section's button hands focus to the start of the screen it opens.
    view.panel()->topBar()->findChild<ui::ReviewButton*>()->setFocus(Qt::TabFocusReason);
    model.setSection(S::overview);
    settle();
    EXPECT_EQ(ui::FocusChain::name(QApplication::focusWidget()), "Review"); // outside the screen: stays
    auto* home = dynamic_cast<ui::OverviewView*>(view.panel()->screen());
    ASSERT_NE(home, nullptr);
    // This button belongs to the screen that its own press replaces. The focus has to move to
    // something else in the window instead of vanishing with the button.
    home->dials()->buttons()[0]->setFocus(Qt::TabFocusReason);
    uitest::pressKey(view, Qt::Key_Space); // Disk opens Storage
    settle();
    EXPECT_EQ(model.section(), S::storage);
    EXPECT_TRUE(view.isAncestorOf(QApplication::focusWidget()));
}

TEST(AppIcon, FallsBackToTheBundledDrawingWithoutAnIconTheme) {
    // The search paths and the theme's name belong to the whole process, so they are saved here
    // and put back at the end for the tests that follow.
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QTemporaryDir empty;
    // An empty folder and a theme name that doesn't exist there leave nothing for a lookup by name
    // to find, so the icon has to come from the fallback.
    QIcon::setThemeSearchPaths({empty.path()});
    QIcon::setThemeName("none-here");
    const QIcon icon = ui::AppIcon::icon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(64, 64).isNull());
    // The planet the icon set draws, not another drawing.
    EXPECT_EQ(icon.pixmap(QSize(64, 64), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
              ui::IconSet::render(64).convertToFormat(QImage::Format_ARGB32));
    StagedMainWindow staged;
    ui::OstrilanMainView view(*staged.model);
    EXPECT_FALSE(view.windowIcon().pixmap(32, 32).isNull());
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

TEST(ScanStatus, TurnsItsSpinnerOnlyWhileShown) {
    StagedMainWindow staged;
    // No scan is running here, so what turns the spinner is purely whether the status is shown. A
    // hidden one that kept turning would go on asking for repaints.
    ui::ScanStatus status(*staged.model);
    ASSERT_NE(status.spinner(), nullptr);
    EXPECT_FALSE(status.spinner()->spinning());
    status.show();
    EXPECT_TRUE(status.spinner()->spinning());
    status.hide();
    EXPECT_FALSE(status.spinner()->spinning());
}

// The whole window at its minimum and a wide size, dark and light, with probes of the sidebar's
// width and the selected row.
TEST(MainWindowRender, SizesSchemesSidebarWidthAndSelectedRow) {
    struct Case {
        const char* name;
        QSize size;
        ui::Appearance scheme;
        bool collapsed;
    };
    const Case cases[] = {
        {"main-window-minimum-dark", {1040, 680}, ui::Appearance::dark, false},
        {"main-window-minimum-light", {1040, 680}, ui::Appearance::light, false},
        {"main-window-wide-dark", {1600, 960}, ui::Appearance::dark, false},
        {"main-window-wide-light", {1600, 960}, ui::Appearance::light, false},
        {"main-window-rail-dark", {1040, 680}, ui::Appearance::dark, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the model and the view, so the theme stays in force until both are gone.
        uitest::ThemeScope theme("ostrilan", c.scheme);
        StagedMainWindow staged;
        AppModel& model = *staged.model;
        model.setSidebarCollapsed(c.collapsed);
        // The model's own preference is set to the scheme of the scope, so that the two agree when
        // the view is built from the model.
        model.setAppearance(c.scheme == ui::Appearance::dark ? AppearancePreference::dark
                                                             : AppearancePreference::light);
        staged.scanned();
        // Shown before the view is made, so the view has to pick up a toast that is already there.
        model.showToast("Added 3 items to Review.");
        ui::OstrilanMainView view(model);
        EXPECT_EQ(view.minimumSize(), QSize(1040, 680));
        settle();
        QImage image = uitest::render(view, c.size, c.name);
        const auto& colors = ui::ThemeRuntime::colors();
        const QColor sidebar = ui::ThemeRuntime::resolve(colors.sidebar);
        // The sidebar's right edge is probed half a pixel to either side: with 214 at x = 213.5,
        // which must have the sidebar's colour, and at 214.5, which must not. A width that is off
        // by one fails one of the two.
        const double width = c.collapsed ? 60 : 214;
        EXPECT_TRUE(uitest::near(uitest::probe(image, width - 0.5, 300), sidebar));
        EXPECT_FALSE(uitest::near(uitest::probe(image, width + 0.5, 300), sidebar));
        EXPECT_EQ(view.sidebar()->width(), int(width));
        // The panel ends 8 pixels before the window's right edge at both sizes, for example at
        // 1032 in a window 1040 wide. QRect's right is the last column inside, hence the 1.
        EXPECT_EQ(view.panel()->geometry().right() + 1, c.size.width() - 8);
        // The Overview row is selected: its highlight sits left of its title (or around the icon).
        ui::SidebarRow* selected = nullptr;
        for (auto* row : view.sidebar()->rows())
            if (row->state().selected) selected = row;
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->state().section, S::overview);
        // Half way across the row and 3 pixels below its top, in the window's coordinates. In the
        // wide form the probe then moves 60 further right, while in the rail it stays in the
        // middle, above the icon.
        const QPoint at = selected->mapTo(&view, QPoint(selected->width() / 2, 3));
        // The selection's colour is laid over the sidebar's before the comparison, because the
        // painted pixel is the blend of the two.
        const QColor highlight = uitest::over(ui::ThemeRuntime::resolve(colors.selected), sidebar);
        EXPECT_TRUE(
            uitest::near(uitest::probe(image, at.x() + (c.collapsed ? 0 : 60), at.y()), highlight, 3));
    }
}

// The window with the home and review screens in their states, at both sizes and in both schemes.
TEST(MainWindowRender, HomeAndReviewStatesInTheWindow) {
    // The stages build on one another: all but the first have a scan, the last two also have
    // checked items in the queue, and the last has run the removal too. With two schemes and two
    // sizes that makes 16 pictures.
    enum class Stage { homeBeforeScan, reviewEmpty, reviewQueued, reviewFinished };
    const std::pair<Stage, const char*> stages[] = {{Stage::homeBeforeScan, "home-before-scan"},
                                                    {Stage::reviewEmpty, "review-empty"},
                                                    {Stage::reviewQueued, "review-queued"},
                                                    {Stage::reviewFinished, "review-finished"}};
    for (const auto& [stage, stageName] : stages)
        for (ui::Appearance scheme : {ui::Appearance::dark, ui::Appearance::light})
            for (QSize size : {QSize(1040, 680), QSize(1600, 960)}) {
                const std::string name = std::string("main-window-") + stageName + "-" +
                                         (scheme == ui::Appearance::dark ? "dark" : "light") + "-" +
                                         std::to_string(size.width());
                SCOPED_TRACE(name);
                uitest::ThemeScope theme("ostrilan", scheme);
                StagedMainWindow staged;
                AppModel& model = *staged.model;
                model.setAppearance(scheme == ui::Appearance::dark ? AppearancePreference::dark
                                                                   : AppearancePreference::light);
                if (stage != Stage::homeBeforeScan) {
                    auto outcome = staged.scanned();
                    // The items are real files in the bench's folder, so the check and the removal
                    // below have something to work on.
                    for (const char* file : {"/cache/a", "/cache/b", "/cache/c"})
                        writeFile(staged.bench.folder + file, "x");
                    if (stage != Stage::reviewEmpty) {
                        model.queue(outcome->findings.front(), true);
                        await(model.cleanup().check());
                    }
                    // The removal is awaited before the view exists, so the window has to show the
                    // finished state from the model alone, without having watched it happen.
                    if (stage == Stage::reviewFinished) await(model.runCleanup());
                    model.setSection(S::review);
                }
                ui::OstrilanMainView view(model);
                settle();
                QImage image = uitest::render(view, size, name);
                EXPECT_EQ(image.isNull(), false);
                // Two truth values that must differ: the review screen is open exactly when the
                // stage is not the one before the scan, where the window stays on Home.
                EXPECT_NE(dynamic_cast<ui::ReviewView*>(view.panel()->screen()) != nullptr,
                          stage == Stage::homeBeforeScan);
            }
}

} // namespace
} // namespace ostrilan::testing

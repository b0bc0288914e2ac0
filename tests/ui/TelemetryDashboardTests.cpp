// The telemetry dashboard as widgets on a real app model: its viewer slot, its controls, the swap
// report that comes back after the dashboard changed or went, the export through its seams, and
// renders (dark and light, minimum and wide) on this machine's readings, on a fixture laptop with
// fans, temperatures and a battery, on a machine without any sensor and with 64 cores.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "../telemetry/FixtureTree.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "app/AppModel.h"
#include "briefings/SystemBriefings.h"
#include "concurrency/BlockingWork.h"
#include "ui/components/FocusChain.h"
#include "ui/instruments/ArcGauge.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/StripChartView.h"
#include "ui/screens/console/ConsoleView.h"
#include "ui/screens/telemetry/BriefingPanel.h"
#include "ui/screens/telemetry/DashboardParts.h"
#include "ui/screens/telemetry/TelemetryDashboard.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanMainView.h"
#include "ui/windows/TelemetryWindow.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using ostrilan::testing::Bench;

namespace {

using uitest::appearances;
using uitest::named;

// The telemetry tests' fixture machines, beside this area's folder.
std::string telemetryFixtures() {
    std::string ui = OSTRILAN_TEST_FIXTURES; // …/tests/ui/fixtures
    // Cuts at the last "/ui/fixtures", so "/x/tests/ui/fixtures" becomes
    // "/x/tests/telemetry/fixtures". If that ending were absent, rfind would give npos, substr
    // would keep the whole path, and the result would name a folder below it.
    return ui.substr(0, ui.rfind("/ui/fixtures")) + "/telemetry/fixtures";
}

// Builds a /proc/stat whose counters grow with `step`, since a load comes from the difference
// between two readings. Each step adds 100 ticks to a core, (i * 37) % 100 of them busy: core 1
// goes from 137 busy and 1063 idle at step 1 to 174 and 1126 at step 2, which is 37 % load. Core 0
// stays at 0 %. Because 37 and 100 share no factor, 64 cores get 64 different loads. The total
// line on top stays zero at any step.
std::string procStat(int cpus, int step) {
    std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int i = 0; i < cpus; ++i) {
        const int busy = 100 + step * ((i * 37) % 100), idle = 1000 + step * (100 - (i * 37) % 100);
        text += "cpu" + std::to_string(i) + " " + std::to_string(busy) + " 0 0 " + std::to_string(idle) +
                " 0 0 0 0 0 0\n";
    }
    return text + "btime 1765000000\n";
}

// laptop is a copied folder of fixture files. bare and cores64 are written by the constructor with
// 4 and 64 cores and hold memory, uptime and processor files only. real keeps the telemetry
// sources the bench supplies and has no tree.
enum class Machine { laptop, bare, cores64, real };

// A model on the bench whose telemetry reads a fixture machine (or this one, for `real`).
struct Dash {
    // The member order matters: members are destroyed in reverse, so the model goes first, while
    // the fixture files it samples and the bench it was built from still exist.
    Bench bench;
    // Null for Machine::real, so it is tested before use in sample().
    std::unique_ptr<FixtureTree> tree;
    std::unique_ptr<AppModel> model;
    Machine kind;
    // Fills in the dependencies first and builds the model last, because the model receives them
    // through its constructor. A source set on `d` after that would not be part of what was
    // passed.
    explicit Dash(Machine machine) : kind(machine) {
        auto d = bench.dependencies();
        OstrilanMainView::useThemes(d);
        if (machine != Machine::real) {
            tree = std::make_unique<FixtureTree>();
            if (machine == Machine::laptop) {
                // Copied with its subfolders into the tree's own root, so the sampler works on a
                // copy and not on the checked-in fixture. Without overwrite_existing, copy would
                // throw on a file that is already there.
                std::filesystem::copy(telemetryFixtures() + "/laptop", tree->root,
                                      std::filesystem::copy_options::recursive |
                                          std::filesystem::copy_options::overwrite_existing);
            } else {
                // 16777216 kB is 16 GiB, the same size as the 16LL << 30 bytes in the machine info
                // below. Half of it is available, and a swap total of 0 describes a machine
                // without swap.
                tree->write("proc/meminfo",
                            "MemTotal: 16777216 kB\nMemFree: 4194304 kB\nMemAvailable: 8388608 kB\n"
                            "Cached: 2097152 kB\nAnonPages: 6291456 kB\nSwapTotal: 0 kB\n"
                            "SwapFree: 0 kB\n");
                // 93784 seconds are 1 day, 2 hours, 3 minutes and 4 seconds, so the uptime
                // includes a day part.
                tree->write("proc/uptime", "93784.00 900.00\n");
                // Step 0 is the starting point. sample() begins at step 1, so the counters have
                // already moved by its first write.
                tree->write("proc/stat", procStat(machine == Machine::cores64 ? 64 : 4, 0));
            }
            TelemetryMonitor::Sources sources;
            // The roots are computed now and kept inside the lambda, which may be called after
            // this constructor has returned. The files behind them live as long as `tree` does.
            sources.makeSampler = [roots = tree->roots()] {
                return std::make_unique<TelemetrySampler>(roots);
            };
            // A fixed set of names, so that results do not depend on what happens to run on the
            // machine under test.
            sources.processNames = [] { return std::set<std::string>{"dockerd", "postgres"}; };
            sources.period = 3600; // one reading per attach
            d.telemetry = sources;
            // The core count must agree with the one given to procStat, 64 or 4, or the machine
            // line and the per-core readings would describe different processors.
            d.machine = [machine] {
                MachineInfo m;
                m.chip = machine == Machine::cores64 ? "AMD EPYC 9354" : "Intel(R) Core(TM) i7-1185G7";
                m.memory = 16LL << 30;
                m.cores = machine == Machine::cores64 ? 64 : 4;
                return m;
            };
        }
        if (machine == Machine::real) d.machine = [] { return MachineInfo::current(); };
        model = std::make_unique<AppModel>(d);
    }
    // A failed ASSERT in sample() returns between attach and detach and leaves a viewer behind, so
    // the loop gives back whatever is still held. Settling here, before the members are destroyed,
    // lets queued work run while the model and the tree still exist.
    ~Dash() {
        while (model->telemetry().viewers() > 0)
            model->telemetry().detach();
        ostrilan::testing::settle();
    }
    // Takes `count` readings (the fixture's processor counters move on between them).
    void sample(int count) {
        auto& telemetry = model->telemetry();
        for (int i = 0; i < count; ++i) {
            // The new counters must be on disk before attach() asks for a reading, or that reading
            // would see the previous step and show no load. The laptop's copied files stay as they
            // are between readings.
            if (tree && kind != Machine::laptop)
                tree->write("proc/stat", procStat(kind == Machine::cores64 ? 64 : 4, i + 1));
            // The first pass of the loop collects the whole count in one attachment and returns,
            // so later passes are never reached for this machine.
            if (kind == Machine::real) {
                // This machine at its own pace, one reading a second, so that its rates are real.
                telemetry.attach();
                ASSERT_TRUE(ostrilan::testing::waitUntil(
                    [&] { return telemetry.history().size() >= size_t(count); }));
                telemetry.detach();
                return;
            }
            // The count is remembered before attaching because the reading may arrive at any
            // moment afterwards. Waiting for a higher tick shows that this pass's own reading has
            // come in. With a period of an hour the timer brings no further one, so each pass has
            // to detach and attach again.
            const auto before = telemetry.tick();
            telemetry.attach();
            ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return telemetry.tick() > before; }));
            telemetry.detach();
            ostrilan::testing::settle();
        }
    }
};

// The dials under `root` whose title is cut (ends in "…"), that are too low for their title and
// caption, or that reach past what holds them (up to the scrolled content).
std::vector<std::string> cutDialTitles(QWidget& root) {
    std::vector<std::string> cut;
    for (ArcGauge* gauge : root.findChildren<ArcGauge*>()) {
        // isVisibleTo asks whether the dial would show if `root` did, so the check also works on a
        // root that was not shown, and dials on hidden pages are skipped.
        if (!gauge->isVisibleTo(&root)) continue;
        const QString title = ArcGauge::shownTitle(gauge->model(), gauge->width());
        bool inside = true;
        QRect rect = gauge->geometry();
        for (QWidget* holder = gauge->parentWidget(); holder && holder != &root;
             holder = holder->parentWidget()) {
            // The holder whose parent is the scroll area is the viewport. Height is not checked
            // there, since content below its edge can be scrolled to, and the walk ends because
            // the widgets further out hold the viewport and not the content. QRect::right() is
            // left + width - 1, hence the strict comparison with the width.
            if (qobject_cast<QScrollArea*>(holder->parentWidget())) {
                // The viewport scrolls up and down only.
                inside = inside && rect.left() >= 0 && rect.right() < holder->width();
                break;
            }
            inside = inside && holder->rect().contains(rect);
            // Changes to the next parent's coordinates: a dial at (10, 5) in a holder placed at
            // (200, 40) lies at (210, 45) in the widget around it.
            rect.translate(holder->pos());
        }
        // 0x2026 is the ellipsis that marks a shortened title. One of the three conditions is
        // enough to list the dial.
        if (title.contains(QChar(0x2026)) || gauge->height() < gauge->sizeHint().height() || !inside)
            cut.push_back(title.toStdString() + " (" + std::to_string(gauge->width()) + "x" +
                          std::to_string(gauge->height()) + ")");
    }
    return cut;
}

// Looks a button up by its accessible name, hidden ones included, and returns the first match or
// null. Callers assert on it before the first click so that a missing button fails the test and
// does not crash it.
QAbstractButton* dashboardButton(QWidget& root, const QString& name) {
    for (auto* b : root.findChildren<QAbstractButton*>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}

// A press on the briefing overlay at `point` (the content's coordinates).
void clickOverlay(TelemetryDashboard& view, QPointF point) {
    // The event is delivered straight to the overlay without a hit test, so the overlay itself has
    // to work out what lies at the point. The same point serves as overlay coordinates and content
    // coordinates, which holds as long as the overlay sits at its parent's origin.
    QWidget* overlay = view.briefingOverlay();
    QMouseEvent press(QEvent::MouseButtonPress, point, overlay->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(overlay, &press);
}

// Uses the overlay's parent as the common frame, so rows and card can be compared directly. mapTo
// requires that parent to be an ancestor of `widget`.
QRectF inContent(TelemetryDashboard& view, QWidget* widget) {
    return QRectF(QPointF(widget->mapTo(view.briefingOverlay()->parentWidget(), QPoint(0, 0))),
                  QSizeF(widget->size()));
}

// Matches the visible text and skips hidden buttons, so the view must be on show. Call it again
// after an action, because labels change in place and a pointer found earlier may carry another
// text.
QAbstractButton* cardButton(TelemetryDashboard& view, const QString& text) {
    for (auto* b : view.briefingOverlay()->panel()->actionButtons())
        if (b->isVisible() && b->text() == text) return b;
    return nullptr;
}

} // namespace

// Follows the viewer count through show, hide and destruction. Sampling runs only while the count
// is above zero, so a slot taken twice or not returned would keep the sampler running with nobody
// watching.
TEST(TelemetryDashboard, HoldsOneViewerSlotWhileShown) {
    Dash dash(Machine::bare);
    auto& telemetry = dash.model->telemetry();
    {
        TelemetryDashboard view(*dash.model, false);
        EXPECT_EQ(telemetry.viewers(), 0);
        view.show();
        EXPECT_EQ(telemetry.viewers(), 1);
        EXPECT_TRUE(telemetry.isSampling());
        view.hide();
        EXPECT_EQ(telemetry.viewers(), 0);
        EXPECT_FALSE(telemetry.isSampling());
        view.hide(); // a second hide detaches nothing more
        EXPECT_EQ(telemetry.viewers(), 0);
        view.show();
        // A second dashboard on the same model takes its own slot. Both are still shown when the
        // scope ends, so their destructors have to give the slots back.
        TelemetryDashboard other(*dash.model, true);
        other.show();
        EXPECT_EQ(telemetry.viewers(), 2);
    }
    EXPECT_EQ(telemetry.viewers(), 0); // dropped while shown: both let go
    EXPECT_FALSE(telemetry.isSampling());
}

TEST(TelemetryDashboard, BottomBarRowsAndWindowButton) {
    Dash dash(Machine::laptop);
    dash.sample(2);
    std::vector<std::string> opened;
    TelemetryDashboard view(*dash.model, false);
    view.setOpenWindow([&](const std::string& id) { opened.push_back(id); });
    view.resize(1280, 900);
    view.show();
    ostrilan::testing::settle();

    ASSERT_TRUE(dashboardButton(view, "CPU"));
    dashboardButton(view, "CPU")->click();
    EXPECT_EQ(view.tab(), TelemetryTab::cpu);
    ostrilan::testing::settle();
    EXPECT_TRUE(view.charts()->coreStrip()->isVisibleTo(&view));
    EXPECT_FALSE(view.charts()->coreStrip()->tiles().empty());
    dashboardButton(view, "Local AI")->click();
    EXPECT_EQ(view.tab(), TelemetryTab::ai);
    EXPECT_FALSE(view.charts()->coreStrip()->isVisibleTo(&view));
    // Checking the count as well as the hidden core strip shows that the tab replaced the charts
    // of the processor tab.
    EXPECT_EQ(view.charts()->charts().size(), 2u);

    // A system row opens its briefing, a second pick closes it, the processes switch closes it too.
    auto rows = view.systems()->rows();
    ASSERT_TRUE(rows.contains(SystemTopic::memory));
    rows[SystemTopic::memory]->click();
    EXPECT_EQ(view.briefing(), SystemTopic::memory);
    ostrilan::testing::settle();
    EXPECT_TRUE(view.systems()->rows()[SystemTopic::memory]->selected());
    view.systems()->rows()[SystemTopic::memory]->click();
    EXPECT_EQ(view.briefing(), std::nullopt);
    // Opens a briefing first, so that the switch to processes has one to close.
    view.select(SystemTopic::fans);
    dashboardButton(view, "Processes")->click();
    EXPECT_TRUE(view.showProcesses());
    EXPECT_EQ(view.briefing(), std::nullopt);
    dashboardButton(view, "Systems")->click();
    EXPECT_FALSE(view.showProcesses());

    // Embedded, the window button opens the telemetry window; actions never open "main" from here.
    ASSERT_TRUE(dashboardButton(view, "Pop out"));
    dashboardButton(view, "Pop out")->click();
    view.perform(SystemBriefing::Action::open(AppSection::memory));
    // The list holds the one entry from the window button. Opening the memory section added none
    // and changed the model's section instead.
    EXPECT_EQ(opened, std::vector<std::string>{"telemetry"});
    EXPECT_EQ(dash.model->section(), AppSection::memory);
    // The first toggle is expected to switch the guard off, so this part relies on it being on at
    // the start. The second toggle puts the setting back.
    view.perform(SystemBriefing::Action::toggleGuard());
    EXPECT_FALSE(dash.model->ollama().guardEnabled());
    view.perform(SystemBriefing::Action::toggleGuard());
    EXPECT_TRUE(dash.model->ollama().guardEnabled());
}

TEST(TelemetryDashboard, TheBriefingCardSitsBesideItsRowAndClosesByClickEscapeOrAction) {
    Dash dash(Machine::laptop);
    dash.sample(2);
    // The switches are saved settings: start from both off, and leave them as they were.
    auto& ollama = dash.model->ollama();
    // Restores the settings in its destructor, which also runs when an ASSERT leaves the test
    // early. It is declared after `dash` and therefore destroyed before it, while the monitor it
    // refers to still exists. The old values are read here, ahead of the two setters below.
    struct Restore {
        OllamaMonitor& ollama;
        bool guard, autoUnload;
        ~Restore() {
            ollama.setGuardEnabled(guard);
            ollama.setAutoUnload(autoUnload);
        }
    } restore{ollama, ollama.guardEnabled(), ollama.autoUnload()};
    ollama.setGuardEnabled(false);
    ollama.setAutoUnload(false);
    TelemetryDashboard view(*dash.model, false);
    view.resize(1280, 900);
    // The window has to be active, because the later checks on QApplication::focusWidget() and the
    // key presses depend on real keyboard focus.
    ASSERT_TRUE(uitest::activate(view));
    ostrilan::testing::settle();
    BriefingOverlay* overlay = view.briefingOverlay();
    EXPECT_FALSE(overlay->presenting());

    // Opened beside its row: 20 points past the row's right edge, the leader from the row to it.
    // A pick fades the card in from 6 points to the left; once in, it stands in place.
    auto rows = view.systems()->rows();
    rows[SystemTopic::memory]->click();
    ASSERT_TRUE(overlay->presenting());
    EXPECT_TRUE(overlay->animating());
    EXPECT_LT(overlay->progress(), 1);
    // The card moves while it fades in, so its position is measured only once the animation has
    // ended.
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return !overlay->animating(); }));
    EXPECT_EQ(overlay->progress(), 1);
    SystemBriefingPanel* panel = overlay->panel();
    const QRectF row = inContent(view, rows[SystemTopic::memory]);
    const QRectF card = inContent(view, panel);
    // QRectF::right() is left + width, without the minus one of QRect. A row at x 24 that is 300
    // wide ends at 324, and its card starts at 344. The expected value is rounded because widgets
    // stand on whole pixels.
    EXPECT_EQ(card.left(), std::round(row.right() + 20));
    EXPECT_EQ(card.width(), 384);
    EXPECT_GT(overlay->panelHeight(), 0);
    // The expected top comes from the layout function itself, fed with the measured row and the
    // heights in use, so the test follows the placement rule and holds no fixed coordinate.
    const auto place = DashboardLayout::placeBriefing(row, overlay->panelHeight(), overlay->height());
    EXPECT_EQ(card.top(), std::round(place.top));
    EXPECT_EQ(panel->card().topic, SystemTopic::memory);
    EXPECT_EQ(panel->card().title, "MEMORY PRESSURE");
    ASSERT_TRUE(cardButton(view, "ASK OSTRILAN"));
    ASSERT_TRUE(cardButton(view, "OPEN MEMORY"));

    // A click beside the card: on another row it switches, on the open row or empty space it closes.
    clickOverlay(view, inContent(view, rows[SystemTopic::swap]).center());
    EXPECT_EQ(view.briefing(), SystemTopic::swap);
    EXPECT_EQ(panel->card().topic, SystemTopic::swap);
    clickOverlay(view, inContent(view, rows[SystemTopic::swap]).center());
    EXPECT_EQ(view.briefing(), std::nullopt);
    EXPECT_FALSE(overlay->presenting());
    // It fades out where it is, and clicks already pass through it to the rows below.
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Waits for the end of the fade, so that the next pick starts from a hidden overlay.
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return overlay->isHidden(); }));
    view.select(SystemTopic::thermals);
    // Ten pixels in from the bottom right corner is empty space, away from both the rows and the
    // card.
    clickOverlay(view, QPointF(overlay->width() - 10, overlay->height() - 10));
    EXPECT_EQ(view.briefing(), std::nullopt);

    // The close button and Escape close it once each.
    view.select(SystemTopic::thermals);
    panel->closeButton()->click();
    EXPECT_EQ(view.briefing(), std::nullopt);
    view.select(SystemTopic::thermals);
    uitest::pressKey(view, Qt::Key_Escape);
    EXPECT_EQ(view.briefing(), std::nullopt);
    EXPECT_FALSE(overlay->presenting());

    // The overall briefing's list opens another system; a switch acts in place and relabels the
    // buttons without reopening; a navigation closes it.
    view.select(SystemTopic::overall);
    ASSERT_FALSE(panel->systemButtons().empty());
    panel->systemButtons()[0]->click();
    // Only says that card and view agree, which would also hold if the click had done nothing. The
    // next check, that the topic is not the overall one, shows that it switched.
    EXPECT_EQ(view.briefing(), panel->card().topic);
    EXPECT_NE(view.briefing(), SystemTopic::overall);
    view.select(SystemTopic::freezeGuard);
    ASSERT_TRUE(cardButton(view, "ARM GUARD"));
    ASSERT_TRUE(cardButton(view, "TURN ON AUTO-UNLOAD"));
    // Both settings were switched off at the top. Auto-unload can be turned on only while the
    // guard is armed, so its button is present but disabled until the next click.
    EXPECT_FALSE(cardButton(view, "TURN ON AUTO-UNLOAD")->isEnabled());
    cardButton(view, "ARM GUARD")->click();
    EXPECT_TRUE(dash.model->ollama().guardEnabled());
    ostrilan::testing::settle();
    EXPECT_EQ(view.briefing(), SystemTopic::freezeGuard);
    ASSERT_TRUE(cardButton(view, "DISARM GUARD"));
    ASSERT_TRUE(cardButton(view, "TURN ON AUTO-UNLOAD"));
    EXPECT_TRUE(cardButton(view, "TURN ON AUTO-UNLOAD")->isEnabled());
    cardButton(view, "TURN ON AUTO-UNLOAD")->click();
    EXPECT_TRUE(dash.model->ollama().autoUnload());
    ostrilan::testing::settle();
    ASSERT_TRUE(cardButton(view, "TURN OFF AUTO-UNLOAD"));
    ASSERT_TRUE(cardButton(view, "OPEN LOCAL AI"));
    // Leaving for another section closes the card, unlike the two switches above, which keep it
    // open.
    cardButton(view, "OPEN LOCAL AI")->click();
    EXPECT_EQ(dash.model->section(), AppSection::localAI);
    EXPECT_EQ(view.briefing(), std::nullopt);
    EXPECT_FALSE(overlay->presenting());

    // From the keyboard the card takes the focus, and gives it back to its row when it closes.
    rows = view.systems()->rows();
    rows[SystemTopic::memory]->setFocus(Qt::TabFocusReason);
    // Qt sets this attribute on a window when the focus is moved by keyboard. Setting it by hand
    // gives the same state without a Tab press.
    view.setAttribute(Qt::WA_KeyboardFocusChange);
    uitest::pressKey(view, Qt::Key_Space);
    EXPECT_EQ(view.briefing(), SystemTopic::memory);
    EXPECT_EQ(QApplication::focusWidget(), panel->closeButton());
    uitest::pressKey(view, Qt::Key_Escape);
    EXPECT_EQ(view.briefing(), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), rows[SystemTopic::memory]);

    // The processes column has no rows to hang a card on.
    view.select(SystemTopic::memory);
    view.setShowProcesses(true);
    EXPECT_FALSE(overlay->presenting());
}

// Runs over the system rows and two cards. For each control in the focus chain it compares an
// image without focus to one with it, and looks for the accent colour in the second.
TEST(TelemetryDashboard, TheRowsAndTheCardsControlsShowKeyboardFocusAndHaveNames) {
    Dash dash(Machine::laptop);
    dash.sample(2);
    TelemetryDashboard view(*dash.model, true);
    view.resize(1280, 900);
    ASSERT_TRUE(uitest::activate(view));
    view.setAttribute(Qt::WA_KeyboardFocusChange); // as after the first Tab
    const QColor accent = ThemeRuntime::resolve(ThemeRuntime::colors().accent);
    for (std::optional<SystemTopic> topic :
         {std::optional<SystemTopic>(), std::optional(SystemTopic::overall),
          std::optional(SystemTopic::freezeGuard)}) {
        // First the system rows themselves, then each card's controls.
        view.setBriefing(topic);
        ostrilan::testing::settle();
        QWidget* root = topic ? static_cast<QWidget*>(view.briefingOverlay()->panel()) : view.systems();
        const auto controls = FocusChain::ordered(root);
        // A minimum count keeps an empty focus chain from passing with nothing checked.
        ASSERT_GE(controls.size(), 3u);
        for (QWidget* control : controls) {
            const QString name = FocusChain::name(control);
            SCOPED_TRACE(name.toStdString());
            EXPECT_FALSE(name.isEmpty());
            // The focus may already be on this control, from the card opening for example, and the
            // first image must show it without.
            control->clearFocus();
            const QImage before = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            const QImage after = control->grab().toImage();
            // Two checks work together: the images must differ, and the accent must appear. A
            // control that carries the accent at rest would meet the second alone, and a change in
            // any other colour would meet the first.
            EXPECT_NE(before, after);
            bool ring = false;
            for (int y = 0; y < after.height() && !ring; ++y)
                for (int x = 0; x < after.width() && !ring; ++x)
                    ring = uitest::near(after.pixelColor(x, y), accent, 12);
            EXPECT_TRUE(ring);
        }
    }
}

TEST(TelemetryDashboard, ReadingsReachThePanels) {
    Dash dash(Machine::laptop);
    dash.sample(2);
    TelemetryDashboard view(*dash.model, true);
    view.resize(1400, 900);
    view.show();
    ostrilan::testing::settle();
    EXPECT_EQ(view.fit(), DashboardFit::wide);
    const auto& gauges = view.centre()->gauges();
    ASSERT_EQ(gauges.size(), 8u);
    EXPECT_EQ(gauges[0]->model().title, "CPU load");
    EXPECT_TRUE(gauges[6]->model().value.has_value()); // the laptop's chip temperature
    EXPECT_EQ(view.header()->clockText().toStdString(),
              DashboardReadings::missionClock(dash.model->telemetry().latest()->uptime));
    // The first chart's first line must hold one value per reading in the history, so none is
    // dropped or added on the way to the panel.
    EXPECT_EQ(view.charts()->charts().front()->chart().series.front().values.size(),
              dash.model->telemetry().history().size());
}

// A new second repaints the header's clock and live dot, and every pixel it changes lies in what
// is repainted: a longer clock, a shorter one, the dot alone, and a new machine line.
TEST(DashboardHeader, ANewSecondRepaintsAllItChangesAndNotTheTitle) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    // Collects the union of the regions the header is asked to repaint. Returning false lets the
    // paint event go on to the header, so watching does not alter what is drawn.
    struct Paints : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    };
    // Draws a new header with the given state into an image. Comparing two such images gives the
    // pixels a change really affects, independent of what the live header chose to repaint. Only
    // the widget's own drawing is rendered, over a black fill, so untouched pixels stay equal.
    auto look = [](const std::string& machine, const std::string& clock, int tick) {
        DashboardHeader fresh;
        fresh.resize(900, fresh.sizeHint().height());
        fresh.setState(machine, clock, tick, false);
        QImage image(fresh.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        fresh.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const struct {
        const char* change;
        std::string machine, clock;
        int tick;
        bool whole; // the title is drawn again
    } steps[] = {
        {"a longer clock", "test machine · 16 cores", "1d 03:00:00", 2, false},
        {"a shorter clock", "test machine · 16 cores", "03:00:01", 3, false},
        {"the dot alone", "test machine · 16 cores", "03:00:01", 4, false},
        {"a new machine line", "another machine · 8 cores", "03:00:02", 5, true},
    };
    QWidget window;
    window.resize(900, 120);
    auto* header = new DashboardHeader(&window);
    header->resize(900, header->sizeHint().height());
    header->setState("test machine · 16 cores", "02:59:59", 1, false);
    window.show();
    ostrilan::testing::settle();
    Paints paints;
    // Installed after the window has settled, so the first full paint is not counted. `paints` is
    // declared after `window` and destroyed before it, and Qt drops a filter when its object is
    // destroyed.
    header->installEventFilter(&paints);
    QImage before = look("test machine · 16 cores", "02:59:59", 1);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        // Emptied for each step, or regions from an earlier step would cover for a missing
        // repaint.
        paints.painted = QRegion();
        header->setState(step.machine, step.clock, step.tick, false);
        ostrilan::testing::settle();
        const QImage after = look(step.machine, step.clock, step.tick);
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y)) {
                    // ASSERT stops at the first uncovered pixel and prints its position, where
                    // EXPECT could report thousands.
                    ASSERT_TRUE(paints.painted.contains(QPoint(x, y))) << x << "," << y;
                }
        // The point 40 pixels in, at half height, lies in the title. It must be repainted when the
        // machine line changes and left alone when only the clock or the dot does.
        EXPECT_EQ(paints.painted.contains(QPoint(40, header->height() / 2)), step.whole);
        before = after;
    }
}

// The bare tree has no files for temperature, fans, power or graphics. The dials must then show a
// dash or hold no value, since a zero would read as a measurement.
TEST(TelemetryDashboard, NoSensorsNoMadeUpReadings) {
    Dash dash(Machine::bare);
    dash.sample(2);
    TelemetryDashboard view(*dash.model, true);
    view.resize(1280, 820);
    view.show();
    ostrilan::testing::settle();
    const auto& gauges = view.centre()->gauges();
    EXPECT_EQ(ArcGauge::valueText(gauges[6]->model()), "\u2014"); // SoC temp
    EXPECT_EQ(ArcGauge::valueText(gauges[7]->model()), "\u2014"); // Power
    EXPECT_FALSE(gauges[2]->model().value);                       // GPU
    const auto& latest = *dash.model->telemetry().latest();
    const auto cooling = DashboardReadings::cooling(latest);
    EXPECT_EQ(cooling.noFans, "No fans reported");
    EXPECT_EQ(cooling.temperatures[0].value, "\u2014");
    // The thermal verdict says there is no sensor rather than calling the heat normal.
    const auto briefings =
        SystemBriefings::all(*dash.model, latest, dash.model->telemetry().history(), std::nullopt);
    for (const auto& b : briefings)
        if (b.topic == SystemTopic::thermals) {
            EXPECT_NE(b.summary, "Nominal");
            EXPECT_NE(b.level, StatusLevel::nominal);
        }
}

// Holds the swap reporter at a gate, so that the test decides whether its answer comes before or
// after the dashboard changes. The first part changes the briefing during the wait, the second
// destroys the view.
TEST(TelemetryDashboard, ALateSwapReportNeverReachesAGoneDashboard) {
    Dash dash(Machine::bare);
    dash.sample(1);
    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    std::atomic<int> asked = 0;
    // Runs away from the interface thread, hence the atomic counter and the condition variable. It
    // captures the test's locals by reference, so the test must not return while a call is still
    // waiting.
    auto reporter = [&](const SwapInspector::Groups&) -> std::optional<SwapReport> {
        ++asked;
        std::unique_lock hold(lock);
        released.wait(hold, [&] { return go; });
        return SwapReport{};
    };
    // `go` is set under the lock, so a reporter between testing it and going to sleep cannot miss
    // the wake-up.
    auto release = [&] {
        {
            std::lock_guard hold(lock);
            go = true;
        }
        released.notify_all();
    };
    {
        // A report that arrives after the briefing changed is still stored.
        TelemetryDashboard view(*dash.model, true);
        view.setSwapReporter(reporter);
        view.show();
        view.select(SystemTopic::swap);
        // Waiting for the first call proves that the report is under way. Without it the briefing
        // could change before the reporter was ever asked.
        ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return asked == 1; }));
        view.select(SystemTopic::fans);
        release();
        ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return view.swapReport().has_value(); }));
    }
    // The gate can be closed without the lock here: the first report has been stored, so its
    // reporter has returned and no one is waiting on `go`.
    go = false;
    asked = 0;
    {
        auto* view = new TelemetryDashboard(*dash.model, true, TelemetryTab::overview, SystemTopic::swap);
        view->setSwapReporter(reporter);
        view->show(); // opening on the swap briefing reads the report at once
        ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return asked == 1; }));
        // Destroyed while the reporter is still held at the gate, so the answer is bound to come
        // after the view is gone.
        delete view;
    }
    release();
    // Lets the background call finish before the locals it refers to leave scope. Only then has
    // its result been posted for the settle below to deliver.
    ASSERT_TRUE(ostrilan::BlockingWork::waitIdle(std::chrono::seconds(30)));
    ostrilan::testing::settle(); // the posted result finds no dashboard and is dropped
}

// The three seams stand for the folder question, the alert and the reveal of the written folder.
// Changing `answer` between calls takes the export through its written, failed and cancelled
// outcomes.
TEST(TelemetryDashboard, ExportWritesThroughItsSeams) {
    Dash dash(Machine::laptop);
    dash.sample(2);
    TelemetryDashboard view(*dash.model, true);
    const std::string folder = dash.bench.folder + "/exports/" + "now";
    std::vector<std::string> revealed;
    int alerts = 0;
    std::optional<std::string> answer = folder;
    view.setExportSeams({[&](const DashboardExport::Request&) { return answer; },
                         [&](const DialogContent&) { ++alerts; },
                         [&](const std::string& path) { revealed.push_back(path); }});
    EXPECT_EQ(view.exportSnapshot(), DashboardExport::Outcome::written);
    EXPECT_TRUE(std::filesystem::exists(folder + "/telemetry.csv"));
    EXPECT_EQ(revealed, std::vector<std::string>{folder});
    // No folder can be created under /proc, not even by root, so the write fails on any Linux
    // machine.
    answer = "/proc/ostrilan-export";
    EXPECT_EQ(view.exportSnapshot(), DashboardExport::Outcome::failed);
    EXPECT_EQ(alerts, 1);
    // An empty answer means that the question was cancelled. The revealed list must still hold one
    // entry, which shows that neither the failure nor the cancellation revealed anything.
    answer.reset();
    EXPECT_EQ(view.exportSnapshot(), DashboardExport::Outcome::cancelled);
    EXPECT_EQ(revealed.size(), 1u);
}

TEST(TelemetryWindow, OpensPoppedOutAtItsMinimumAndRebuildsOnATheme) {
    Dash dash(Machine::bare);
    TelemetryWindow window(*dash.model, TelemetryTab::thermal);
    EXPECT_EQ(window.minimumSize(), QSize(1280, 820));
    EXPECT_TRUE(window.dashboard()->poppedOut());
    EXPECT_EQ(window.dashboard()->tab(), TelemetryTab::thermal);
    ASSERT_TRUE(dashboardButton(window, "Full screen"));
    window.show();
    EXPECT_EQ(dash.model->telemetry().viewers(), 1);
    // Closing hides the window and with it the dashboard, which gives back its viewer slot while
    // the window object still exists.
    window.close();
    EXPECT_EQ(dash.model->telemetry().viewers(), 0);
}

TEST(TelemetryRender, TheBriefingCardDarkAndLightAtMinimumAndWide) {
    Dash dash(Machine::laptop);
    dash.sample(3);
    for (Appearance a : appearances) {
        uitest::ThemeScope scope("ostrilan", a);
        for (SystemTopic topic : {SystemTopic::overall, SystemTopic::memory, SystemTopic::freezeGuard}) {
            for (QSize size : {QSize(1280, 820), QSize(1600, 1000)}) {
                // A new view for each theme, topic and size, opened on the topic through the
                // constructor, so no layout or animation carries over from the render before.
                TelemetryDashboard view(*dash.model, true, TelemetryTab::overview, topic);
                const std::string name = "telemetry-briefing-" + std::string(SystemTopics::rawValue(topic)) +
                                         "-" + std::to_string(size.width()) + "-" + named(a);
                uitest::render(view, size, name); // settles the layouts
                view.refresh();
                ASSERT_TRUE(view.briefingOverlay()->presenting()) << name;
                const QImage image = uitest::render(view, size, name);
                // The card's top accent in the level's colour, 2 points high over its top edge.
                const QRectF card = inContent(view, view.briefingOverlay()->panel());
                const MissionTone level = view.briefingOverlay()->panel()->card().level;
                const QColor accent = ThemeRuntime::resolve(toneColor(level, ThemeRuntime::mission()));
                // Looks along the card's top edge, 30 pixels in from either end to stay clear of
                // the corners: for a card 384 wide the strip is 324 wide and 2 high.
                EXPECT_TRUE(uitest::contains(image, accent, 12,
                                             QRectF(card.left() + 30, card.top(), card.width() - 60, 2)))
                    << name;
            }
        }
    }
}

// The card alone for each briefing of the fixture laptop.
TEST(TelemetryRender, EachBriefingsCardDarkAndLight) {
    Dash dash(Machine::laptop);
    dash.sample(3);
    const auto& telemetry = dash.model->telemetry();
    const auto briefings =
        SystemBriefings::all(*dash.model, *telemetry.latest(), telemetry.history(), std::nullopt);
    // Guards the loops below, which would check nothing if the list were empty.
    ASSERT_GE(briefings.size(), 7u);
    for (Appearance a : appearances) {
        uitest::ThemeScope scope("ostrilan", a);
        for (const auto& b : briefings) {
            SystemBriefingPanel panel;
            panel.setBriefing(b, {1, false, false});
            // 384 is the width the dashboard gives its card, so the text wraps here as it does
            // there and the height follows from it.
            const int height = panel.heightForWidth(384);
            EXPECT_GT(height, 60);
            uitest::render(panel, QSize(384, height),
                           "briefing-card-" + std::string(SystemTopics::rawValue(b.topic)) + "-" + named(a),
                           ThemeRuntime::resolve(ThemeRuntime::mission().top));
            // The question button comes first on each card, whatever actions its topic adds after
            // it.
            EXPECT_EQ(panel.actionButtons().front()->text(), "ASK OSTRILAN");
        }
    }
}

// Six cases at three sizes give 18 renders for each appearance. The case name becomes part of the
// render's name, so two cases must not share one.
TEST(TelemetryRender, EachMachineDarkAndLightAtMinimumAndWide) {
    struct Case {
        Machine machine;
        std::string name;
        TelemetryTab tab;
    };
    const std::vector<Case> cases = {
        {Machine::laptop, "laptop", TelemetryTab::overview},
        {Machine::laptop, "laptop-thermal", TelemetryTab::thermal},
        {Machine::bare, "no-sensors", TelemetryTab::overview},
        {Machine::cores64, "64-cores", TelemetryTab::cpu},
        {Machine::real, "this-machine", TelemetryTab::overview},
        {Machine::real, "this-machine-cpu", TelemetryTab::cpu},
    };
    for (const auto& c : cases) {
        // One model per case, sampled once and shared by its themes and sizes, so those renders
        // show the same readings and differ only in look and layout.
        Dash dash(c.machine);
        dash.sample(3);
        for (Appearance a : appearances) {
            uitest::ThemeScope scope("ostrilan", a);
            for (QSize size : {QSize(1280, 820), QSize(1600, 1000), QSize(900, 1100)}) {
                // The two sizes of 1280 and wider are drawn as the popped-out window, the 900 wide
                // one as the embedded dashboard.
                TelemetryDashboard view(*dash.model, size.width() >= 1280, c.tab);
                view.resize(size);
                view.refresh();
                const QImage image = uitest::render(
                    view, size, "telemetry-" + c.name + "-" + std::to_string(size.width()) + "-" + named(a));
                EXPECT_EQ(cutDialTitles(view), std::vector<std::string>{}) << c.name << " " << size.width();
                // The backdrop's top colour at the top edge.
                const QColor top = ThemeRuntime::resolve(ThemeRuntime::mission().top);
                // Probed close to the corner, where no panel covers the backdrop, with a tolerance
                // of 6 because the colour may already shade off a little below the edge.
                EXPECT_TRUE(uitest::near(uitest::probe(image, 4, 2), top, 6)) << c.name;
            }
        }
    }
}

// The dashboard in the main window at the sizes it opens at, dark and light, on a processor of one
// kind of core: every text whole, ending in "…" or wrapped, and every dial's title whole under it
// ("QUIETEST CORE" is wider than its dial).
TEST(TelemetryRender, TheDashboardInTheWindowAtEverySize) {
    Dash dash(Machine::bare);
    dash.sample(3);
    dash.model->setSection(AppSection::telemetry);
    for (Appearance a : appearances) {
        uitest::ThemeScope scope("ostrilan", a);
        // The model's own preference is set along with the theme scope, so the main view built on
        // that model agrees with the theme being tested.
        dash.model->setAppearance(a == Appearance::dark ? AppearancePreference::dark
                                                        : AppearancePreference::light);
        for (QSize size : {QSize(1040, 680), QSize(1180, 760), QSize(1600, 1000)}) {
            SCOPED_TRACE(size.width());
            // Shown, as a window is: its scrolled content follows what the dials ask for.
            OstrilanMainView view(*dash.model);
            // The window goes through show, layout and its events as usual but does not appear on
            // the screen.
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.resize(size);
            view.show();
            ostrilan::testing::settle();
            const std::string name = "telemetry-window-" + std::to_string(size.width()) + "-" + named(a);
            // Rendered twice: the first pass lets the dials state the height they need, settling
            // lets the scrolled content follow, and the checks below use the layout that results.
            uitest::render(view, size, name);
            ostrilan::testing::settle();
            EXPECT_FALSE(uitest::render(view, size, name).isNull());
            bool quietest = false;
            for (ArcGauge* gauge : view.findChildren<ArcGauge*>())
                quietest = quietest || (gauge->isVisibleTo(&view) && gauge->model().title == "Quietest core");
            // Makes sure that the dial with the longest title is really on view. Without it, the
            // empty list of cut titles could simply mean that the dial was not there.
            EXPECT_TRUE(quietest);
            EXPECT_EQ(cutDialTitles(view), std::vector<std::string>{});
            EXPECT_EQ(uitest::cutTexts(view.panel()), std::vector<std::string>{});
        }
    }
}

// The floating briefing card: what it shows for each level and each kind of briefing (texts,
// colours, sections, bars, action labels), the leader's path, and the card as a widget: Escape and
// the close button close it once each (even in a window with an Escape shortcut of its own), a row
// of the systems list shows that system, and the buttons relabel and enable in place.
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QShortcut>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/instruments/StripChartView.h"
#include "ui/screens/console/ConsoleView.h"
#include "ui/screens/telemetry/BriefingCard.h"
#include "ui/screens/telemetry/BriefingPanel.h"

using namespace ostrilan;
using namespace ostrilan::ui;
namespace BC = ostrilan::ui::BriefingCard;
using A = SystemBriefing::Action;

namespace {

// Checks the briefing card at two levels. The first tests turn a SystemBriefing plus a few facts
// about loaded models into a plain BC::Card value and compare its texts, tones and sections
// without any widget. The later ones put a SystemBriefingPanel in a window, feed it through
// setBriefing, and read back what its onClose and onAction callbacks recorded. Every briefing
// comes from the helper below, which derives the summary from the title ("Swap" gives "Summary of
// Swap"), so a summary on the wrong card or row shows up in a comparison.
SystemBriefing briefing(SystemTopic topic, std::string title, StatusLevel level, std::vector<A> actions) {
    SystemBriefing b;
    b.topic = topic;
    b.title = std::move(title);
    b.summary = "Summary of " + b.title;
    b.level = level;
    b.explanation = "What it means.";
    b.actions = std::move(actions);
    return b;
}

// Collects the button titles in card order, so one vector comparison catches a missing, extra or
// misplaced button as well as a wrong label.
std::vector<std::string> cardTitles(const BC::Card& card) {
    std::vector<std::string> out;
    for (const auto& button : card.actions)
        out.push_back(button.look.title);
    return out;
}

} // namespace

// Nominal and good look the same. Only attention and critical colour the summary; an off system
// gets a faint accent, but its summary is dull like that of a calm one.
TEST(BriefingCard, LevelsGiveTheBadgeAccentAndSummaryColour) {
    const struct {
        StatusLevel level;
        MissionTone tone;
        std::string badge;
        MissionTone summary;
    } cases[] = {
        {StatusLevel::nominal, MissionTone::green, "checkmark", MissionTone::dull},
        {StatusLevel::good, MissionTone::green, "checkmark", MissionTone::dull},
        {StatusLevel::attention, MissionTone::orange, "exclamationmark", MissionTone::orange},
        {StatusLevel::critical, MissionTone::red, "xmark", MissionTone::red},
        {StatusLevel::off, MissionTone::faint, "minus", MissionTone::dull},
    };
    // No actions and default facts are passed, so the level is the only thing that differs between
    // cards. The level is printed as a number to identify the failing case.
    for (const auto& c : cases) {
        const BC::Card card = BC::card(briefing(SystemTopic::memory, "Memory", c.level, {}), {});
        EXPECT_EQ(card.level, c.tone) << int(c.level);
        EXPECT_EQ(card.badge, c.badge) << int(c.level);
        EXPECT_EQ(card.summaryTone, c.summary) << int(c.level);
    }
}

// Each kind of briefing as the kit builds it, with the labels its buttons read.
TEST(BriefingCard, EachKindOfBriefingWithItsActionLabels) {
    const A ask = A::ask("What is going on?");
    const struct {
        SystemBriefing briefing;
        // In order: the number of loaded models, whether the guard is armed, whether auto-unload
        // is on. {2, true, false} therefore reads "UNLOAD MODELS", and {1, false, false} the
        // singular "UNLOAD MODEL".
        BC::ModelFacts facts;
        std::vector<std::string> labels;
    } cases[] = {
        {briefing(SystemTopic::memory, "Memory", StatusLevel::attention,
                  {ask, A::unloadModels(), A::open(AppSection::memory)}),
         {2, true, false},
         {"ASK OSTRILAN", "UNLOAD MODELS", "OPEN MEMORY"}},
        {briefing(SystemTopic::swap, "Swap", StatusLevel::nominal, {ask, A::open(AppSection::memory)}),
         {},
         {"ASK OSTRILAN", "OPEN MEMORY"}},
        {briefing(SystemTopic::thermals, "Thermals", StatusLevel::off, {ask}), {}, {"ASK OSTRILAN"}},
        {briefing(SystemTopic::storage, "Storage", StatusLevel::critical,
                  {ask, A::open(AppSection::overview), A::open(AppSection::storage)}),
         {},
         {"ASK OSTRILAN", "OPEN HOME", "OPEN STORAGE"}},
        {briefing(SystemTopic::localAI, "Local AI", StatusLevel::good,
                  {ask, A::unloadModels(), A::open(AppSection::localAI)}),
         {1, false, false},
         {"ASK OSTRILAN", "UNLOAD MODEL", "OPEN LOCAL AI"}},
        {briefing(SystemTopic::freezeGuard, "Freeze guard", StatusLevel::off,
                  {ask, A::toggleGuard(), A::toggleAutoUnload(), A::open(AppSection::localAI)}),
         {0, false, false},
         {"ASK OSTRILAN", "ARM GUARD", "TURN ON AUTO-UNLOAD", "OPEN LOCAL AI"}},
        {briefing(SystemTopic::freezeGuard, "Freeze guard", StatusLevel::good,
                  {ask, A::toggleGuard(), A::toggleAutoUnload(), A::open(AppSection::localAI)}),
         {0, true, true},
         {"ASK OSTRILAN", "DISARM GUARD", "TURN OFF AUTO-UNLOAD", "OPEN LOCAL AI"}},
        {briefing(SystemTopic::overall, "Overall", StatusLevel::attention,
                  {ask, A::show(SystemTopic::localAI), A::show(SystemTopic::freezeGuard)}),
         {},
         {"ASK OSTRILAN", "LOCALAI", "FREEZEGUARD"}},
    };
    for (const auto& c : cases) {
        const BC::Card card = BC::card(c.briefing, c.facts);
        EXPECT_EQ(cardTitles(card), c.labels) << c.briefing.title;
        // The card shows its title in capitals while the briefing keeps the written form: "Local
        // AI" becomes "LOCAL AI".
        EXPECT_EQ(card.title, QString::fromStdString(c.briefing.title).toUpper().toStdString());
        EXPECT_EQ(card.summary, c.briefing.summary);
        EXPECT_EQ(card.explanation, "What it means.");
        // The labels above cover only the text. This also compares border and enabled state, and
        // ties the card to actionLook: a button must look exactly as that function says for the
        // same action and facts.
        for (const auto& button : card.actions)
            EXPECT_EQ(button.look, BC::actionLook(button.action, c.facts)) << button.look.title;
    }
    // Only auto-unload ever refuses clicks, and only while the guard is off.
    const BC::Card disarmed = BC::card(cases[5].briefing, cases[5].facts);
    // Case 5 is the switched-off freeze guard, picked by its position in the table, so a row
    // inserted before it would point these checks at another briefing. Its actions are ask, toggle
    // guard, toggle auto-unload and open, in that order.
    EXPECT_FALSE(disarmed.actions[2].look.enabled);
    EXPECT_TRUE(disarmed.actions[1].look.enabled);
    EXPECT_EQ(disarmed.actions[0].look.border, MissionTone::cyan);
    EXPECT_EQ(disarmed.actions[1].look.border, MissionTone::violet);
    EXPECT_EQ(disarmed.actions[3].look.border, MissionTone::dull);
}

// One briefing is changed step by step and its card rebuilt after each change, so every step
// builds on the fields set before it and their order matters.
TEST(BriefingCard, SectionsShowOnlyWithTheirContent) {
    SystemBriefing b = briefing(SystemTopic::memory, "Memory", StatusLevel::nominal, {});
    BC::Card card = BC::card(b, {});
    EXPECT_TRUE(card.metrics.empty());
    EXPECT_FALSE(card.chart);
    EXPECT_TRUE(card.systems.empty());
    EXPECT_FALSE(card.contributorsShown);
    EXPECT_TRUE(card.advice.empty());
    EXPECT_TRUE(card.actions.empty());

    // Contributors without a caption stay hidden; with one, the note only when there are none.
    b.contributors = {{"a", "Firefox", "2.1 GB", 0.5, "3 processes", InstrumentColor::of(MissionTone::cyan)}};
    // The note is set while contributors exist and the caption is still empty, which shows that
    // neither of them opens the section without the caption.
    b.contributorsNote = "Nothing to show.";
    EXPECT_FALSE(BC::card(b, {}).contributorsShown);
    b.contributorsTitle = "Using the most";
    card = BC::card(b, {});
    EXPECT_TRUE(card.contributorsShown);
    EXPECT_EQ(card.contributors.size(), 1u);
    EXPECT_FALSE(card.note);
    // The caption stays and the list is emptied, which is the one combination where the note takes
    // the place of the rows.
    b.contributors.clear();
    card = BC::card(b, {});
    EXPECT_EQ(card.note, "Nothing to show.");

    // A metric without a tint is ink; with one, its own.
    b.metrics = {{"Used", "9.1 GB", std::nullopt},
                 {"Pressure", "High", InstrumentColor::of(MissionTone::red)}};
    card = BC::card(b, {});
    ASSERT_EQ(card.metrics.size(), 2u);
    // The missing tint is filled in while the card is built, so whoever draws a metric gets a
    // colour in both cases.
    EXPECT_EQ(card.metrics[0].tint, InstrumentColor::of(MissionTone::ink));
    EXPECT_EQ(card.metrics[1].tint, InstrumentColor::of(MissionTone::red));

    // The overall briefing lists the others with their level's dot and summary colour.
    SystemBriefing overall = briefing(SystemTopic::overall, "Overall", StatusLevel::attention, {});
    overall.systems = {briefing(SystemTopic::swap, "Swap", StatusLevel::critical, {}),
                       briefing(SystemTopic::fans, "Fans", StatusLevel::nominal, {}),
                       briefing(SystemTopic::thermals, "Thermals", StatusLevel::off, {})};
    card = BC::card(overall, {});
    ASSERT_EQ(card.systems.size(), 3u);
    EXPECT_EQ(card.systems[0].title, "SWAP");
    EXPECT_EQ(card.systems[0].dot, MissionTone::red);
    EXPECT_EQ(card.systems[0].summaryTone, MissionTone::red);
    EXPECT_EQ(card.systems[1].dot, MissionTone::green);
    // In the list a calm system's summary is faint, whereas on a card of its own the same level
    // gives dull. The two tones are separate rules, so changing one must not drag the other along.
    EXPECT_EQ(card.systems[1].summaryTone, MissionTone::faint);
    EXPECT_EQ(card.systems[2].dot, MissionTone::faint);
}

TEST(BriefingCard, BarsLeaderAndChart) {
    // Nothing used means no bar at all, not one of zero width, and a negative fraction is treated
    // the same way.
    EXPECT_FALSE(BC::barWidth(0, 300));
    EXPECT_FALSE(BC::barWidth(-0.2, 300));
    // Small but real use stays visible: 0.001 of 300 would be 0.3 wide and is raised to 3. At the
    // other end 1.7 is cut to the full 300, so a bar cannot run out of its track.
    EXPECT_DOUBLE_EQ(*BC::barWidth(0.001, 300), 3);
    EXPECT_DOUBLE_EQ(*BC::barWidth(0.5, 300), 150);
    EXPECT_DOUBLE_EQ(*BC::barWidth(1.7, 300), 300);

    // The line leaves level, turns at the middle of the horizontal gap and arrives level. Between
    // x 100 and 120 the turn is at 110, where it drops from y 50 to y 200.
    const auto points = BC::leaderPoints({100, 50}, {120, 200});
    const std::vector<QPointF> expected = {{100, 50}, {110, 50}, {110, 200}, {120, 200}};
    EXPECT_EQ(points, expected);
    // With both ends at the same height the line has to begin and end on that height.
    const auto straight = BC::leaderPoints({100, 80}, {120, 80});
    EXPECT_EQ(straight.front().y(), straight.back().y());

    StripChart chart;
    chart.height = 120;
    chart.headerHeight = 30;
    // cardChart returns an adapted copy: the height of 120 becomes 64, and the header is stacked
    // with its own height of 30 set to 0.
    const StripChart shown = BC::cardChart(chart);
    EXPECT_EQ(shown.height, 64);
    EXPECT_EQ(shown.stackedHeader, true);
    EXPECT_EQ(shown.headerHeight, 0);
}

namespace {

// The card inside a window that, like the main window, has an Escape shortcut of its own.
struct CardWindow {
    // Owns the layout, the panel and the shortcut as Qt children and deletes them with itself, so
    // the raw panel pointer is valid for as long as this struct lives.
    QWidget window;
    SystemBriefingPanel* panel;
    // Both counters and the list of actions add up over a whole test. Expected values are running
    // totals unless the test clears them.
    int shortcutFired = 0, closed = 0;
    std::vector<A> pressed;
    // The callbacks capture this, so the object has to stay where it was built; a copy would leave
    // them writing to the old one.
    CardWindow() {
        auto* layout = new QVBoxLayout(&window);
        panel = new SystemBriefingPanel(&window);
        layout->addWidget(panel);
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
        // With this context the shortcut answers wherever the focus is inside the active window,
        // so it really competes with the card for Escape.
        escape->setContext(Qt::WindowShortcut);
        QObject::connect(escape, &QShortcut::activated, [this] { ++shortcutFired; });
        panel->onClose = [this] { ++closed; };
        panel->onAction = [this](const A& action) { pressed.push_back(action); };
    }
};

// Finds a button by its exact text among those not hidden within the panel, which works even when
// the window itself was never shown. Returns null when there is none, so callers assert before
// using it.
QAbstractButton* labelled(SystemBriefingPanel& panel, const QString& text) {
    for (auto* button : panel.actionButtons())
        if (button->isVisibleTo(&panel) && button->text() == text) return button;
    return nullptr;
}

} // namespace

TEST(SystemBriefingPanel, EscapeAndTheCloseButtonCloseItOnceEach) {
    CardWindow w;
    w.panel->setBriefing(briefing(SystemTopic::memory, "Memory", StatusLevel::nominal, {A::ask("Why?")}), {});
    // Window shortcuts need an active window. Without this check, the zero count of the shortcut
    // below could merely mean that no key arrived.
    ASSERT_TRUE(uitest::activate(w.window));
    uitest::pressKey(w.window, Qt::Key_Escape);
    EXPECT_EQ(w.closed, 1);
    EXPECT_EQ(w.shortcutFired, 0); // the card took the key, the window's shortcut did not see it
    w.panel->closeButton()->click();
    EXPECT_EQ(w.closed, 2);
    // Closing goes through onClose alone and is not reported as an action.
    EXPECT_TRUE(w.pressed.empty());
    EXPECT_EQ(w.panel->closeButton()->toolTip(), "Close (Esc)");
    // Hidden, the card lets the window have its key back.
    w.panel->hide();
    uitest::pressKey(w.window, Qt::Key_Escape);
    // The total stays at 2, so the hidden card ignored this Escape and only the window's shortcut
    // counted it.
    EXPECT_EQ(w.closed, 2);
    EXPECT_EQ(w.shortcutFired, 1);
}

TEST(SystemBriefingPanel, ASystemsRowShowsThatSystemAndButtonsFollowTheModel) {
    CardWindow w;
    SystemBriefing overall =
        briefing(SystemTopic::overall, "Overall", StatusLevel::attention, {A::ask("Why?")});
    overall.systems = {briefing(SystemTopic::swap, "Swap", StatusLevel::critical, {}),
                       briefing(SystemTopic::fans, "Fans", StatusLevel::nominal, {})};
    w.panel->setBriefing(overall, {});
    ASSERT_EQ(w.panel->systemButtons().size(), 2u);
    // The second row stands for the fans, and the click arrives through onAction as the same show
    // action that an ordinary button would send. The card does not close on it.
    w.panel->systemButtons()[1]->click();
    ASSERT_EQ(w.pressed.size(), 1u);
    EXPECT_EQ(w.pressed[0], A::show(SystemTopic::fans));
    EXPECT_EQ(w.closed, 0);
    // A screen reader gets the row's title and summary as one name, with the title in capitals.
    EXPECT_EQ(w.panel->systemButtons()[0]->accessibleName(), "SWAP: Summary of Swap");

    // Auto-unload is dimmed and deaf while the guard is off; arming it enables the same button.
    const SystemBriefing guard = briefing(SystemTopic::freezeGuard, "Freeze guard", StatusLevel::off,
                                          {A::toggleGuard(), A::toggleAutoUnload(), A::unloadModels()});
    w.panel->setBriefing(guard, {2, false, false});
    // The guard briefing lists no systems. The row left from the previous briefing is hidden, not
    // removed, so index 0 still exists.
    EXPECT_FALSE(w.panel->systemButtons()[0]->isVisibleTo(w.panel));
    QAbstractButton* autoUnload = labelled(*w.panel, "TURN ON AUTO-UNLOAD");
    ASSERT_TRUE(autoUnload);
    EXPECT_FALSE(autoUnload->isEnabled());
    w.pressed.clear();
    // A disabled button ignores click(), so nothing may reach onAction. The list was cleared just
    // before to drop the earlier row click.
    autoUnload->click();
    EXPECT_TRUE(w.pressed.empty());
    ASSERT_TRUE(labelled(*w.panel, "UNLOAD MODELS"));
    // Now one model is loaded and the guard is armed. Auto-unload remains off, so its label is
    // unchanged and the lookup must return the very same widget; a rebuilt button would break the
    // pointer held above.
    w.panel->setBriefing(guard, {1, true, false});
    EXPECT_EQ(labelled(*w.panel, "TURN ON AUTO-UNLOAD"), autoUnload);
    EXPECT_TRUE(autoUnload->isEnabled());
    autoUnload->click();
    EXPECT_EQ(w.pressed, std::vector<A>{A::toggleAutoUnload()});
    EXPECT_TRUE(labelled(*w.panel, "UNLOAD MODEL"));
    EXPECT_TRUE(labelled(*w.panel, "DISARM GUARD"));
    // A briefing without a chart hides it; the card is 384 wide and as tall as its content.
    EXPECT_FALSE(w.panel->chart()->isVisibleTo(w.panel));
    EXPECT_EQ(w.panel->sizeHint().width(), 384);
    // The height follows from the width, as in a layout with wrapped text. Only a lower bound is
    // checked, since the exact value depends on the fonts.
    EXPECT_GT(w.panel->heightForWidth(384), 100);
}

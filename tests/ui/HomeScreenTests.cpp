// The home screen: its texts, cells, dials, steps and links as plain values, its buttons against a
// real app model on the test bench, the telemetry sampler it keeps running while shown, and renders
// of the whole screen in its states, dark and light.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "../telemetry/FixtureTree.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "briefings/SystemBriefings.h"
#include "foundation/Fmt.h"
#include "telemetry/TelemetryGlossary.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/screens/home/HomeDials.h"
#include "ui/screens/home/HomeHeader.h"
#include "ui/screens/home/HomeLinks.h"
#include "ui/screens/home/HomeNextSteps.h"
#include "ui/screens/home/HomeStatusBoard.h"
#include "ui/screens/home/OverviewView.h"
#include "ui/windows/SidebarFooter.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using ostrilan::testing::Bench;

namespace {

using uitest::appearances;
using uitest::GiB;

using uitest::named;

// The tooltip is built from the topic's raw value, so a swap briefing carries "About swap", the
// text that the board tests look for on the cell and its widget.
SystemBriefing homeBriefing(SystemTopic topic, StatusLevel level, std::string summary = "Fine") {
    SystemBriefing b;
    b.topic = topic;
    b.level = level;
    b.summary = std::move(summary);
    b.tooltip = "About " + std::string(SystemTopics::rawValue(topic));
    return b;
}

// Fixed values keep the header line and the scale of the memory dial independent of the computer
// running the tests.
MachineInfo studio() {
    MachineInfo machine;
    machine.computerName = "Studio";
    machine.chip = "Apple M2 Max";
    machine.memory = 64 * GiB;
    return machine;
}

// A machine the telemetry sampler reads from files the test writes: 16 GiB, `pressure` as the
// kernel's pressure file, 2 GiB of 4 in swap.
struct FakeMachine {
    // Each test declares its machine before its Home, so the tree is destroyed after the model
    // whose sampler reads from it. Keep that order in new tests.
    FixtureTree tree;
    explicit FakeMachine(const std::string& pressure = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                                                       "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n") {
        // In swap, 4194304 kB total less 2097152 kB free leaves 2097152 kB used, the 2.0 that the
        // swap dial test expects.
        tree.write("proc/meminfo", "MemTotal: 16777216 kB\nMemFree: 4194304 kB\nMemAvailable: 8388608 kB\n"
                                   "Cached: 2097152 kB\nAnonPages: 6291456 kB\nSwapTotal: 4194304 kB\n"
                                   "SwapFree: 2097152 kB\n");
        tree.write("proc/pressure/memory", pressure);
        // Of the 1000 ticks counted, 800 are idle. The file stays the same between readings, so
        // tests compare the processor dial with the sample's own figure and not with a fixed
        // percentage.
        tree.write("proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0 0 0\n");
        tree.write("proc/uptime", "1000.00 900.00\n");
    }
};

// A model on the bench whose machine is `studio()` and whose telemetry reads `machine`.
struct Home {
    // Declared before the model, so it is destroyed after it: the model is built from the bench's
    // dependencies, and tests change the bench's answers while the model lives.
    Bench bench;
    std::unique_ptr<AppModel> model;
    // Without a machine the bench's own telemetry sources stay in place. That is enough for tests
    // that take no reading.
    explicit Home(const FakeMachine* machine = nullptr) {
        auto d = bench.dependencies();
        // The dependencies are changed before the model is built from them; a change to `d` after
        // that would not reach it.
        d.machine = [] { return studio(); };
        if (machine) {
            TelemetryMonitor::Sources sources;
            // The roots are captured by value, so the factory doesn't hold on to the `machine`
            // pointer. The files below the roots must still exist when the sampler reads them.
            sources.makeSampler = [roots = machine->tree.roots()] {
                return std::make_unique<TelemetrySampler>(roots);
            };
            // No process names are reported, whatever happens to run on the host.
            sources.processNames = [] { return std::set<std::string>{}; };
            sources.period = 3600; // one reading, then the loop waits
            d.telemetry = sources;
        }
        model = std::make_unique<AppModel>(d);
    }
    // Releases viewers that a test left attached, then lets pending events run while the bench and
    // the model still exist. `sample()` can leave one behind: its failed assertion returns before
    // the detach.
    ~Home() {
        while (model->telemetry().viewers() > 0)
            model->telemetry().detach();
        ostrilan::testing::settle();
    }
    // Takes one reading and stops the sampler again.
    void sample() {
        // The reading outlives the detach: tests call this once and then use `latest()` with the
        // sampler stopped. The ASSERT returns from this helper alone, so after a timeout the
        // calling test still goes on.
        auto& telemetry = model->telemetry();
        telemetry.attach();
        ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return telemetry.latest().has_value(); }));
        telemetry.detach();
        ostrilan::testing::settle();
    }
    void scanned(int64_t safeBytes) {
        // Zero bytes gives a finished scan with no findings, which differs from no scan at all.
        // Any positive size gives one finding at a path that is not created here, which the Review
        // test relies on to have it blocked.
        bench.scan->answer = ostrilan::testing::outcomeWith(
            safeBytes > 0 ? std::vector<std::string>{bench.folder + "/cache/a"} : std::vector<std::string>{},
            safeBytes, bench.clock.now);
        ostrilan::testing::await(model->scan());
        // Awaiting the scan covers its result; settling then lets the refreshes queued by the
        // model's signals run, so a view can be examined right after this call.
        ostrilan::testing::settle();
    }
    // What isn't free is used, unless `used` says otherwise (blocks reserved for root).
    void volume(int64_t total, int64_t free, std::optional<int64_t> used = std::nullopt) {
        bench.volume->containerTotal = total;
        bench.volume->containerFree = free;
        // The clamp matters for a total of 0: with 5 GB free the difference would be -5 GB, and
        // the volume gets 0 used instead.
        bench.volume->dataUsed = used.value_or(std::max<int64_t>(total - free, 0));
        ostrilan::testing::await(model->refreshVolume());
        ostrilan::testing::settle();
    }
};

// Counts the model's section changes.
struct SectionChanges {
    // Counts signals and not clicks, so opening the section already shown leaves the number as it
    // was.
    int changes = 0;
    QMetaObject::Connection connection;
    explicit SectionChanges(AppModel& model) {
        // The connected lambda holds `this`, so a counter must stay where it was built and not be
        // copied or moved.
        connection = QObject::connect(&model, &AppModel::sectionChanged, [this] { ++changes; });
    }
    // Tests declare the counter after the Home, so it disconnects while the model is still alive.
    ~SectionChanges() { QObject::disconnect(connection); }
    int count() const { return changes; }
};

} // namespace

TEST(HomeHeader, MachineLineUpperCasedWithoutAppleAndWholeGibibytes) {
    EXPECT_EQ(homeMachineLine(studio()), "STUDIO · M2 MAX · 64 GB");
    MachineInfo odd = studio();
    // A doubled prefix shows that each "Apple" is dropped, not just the first one.
    odd.chip = "Apple Apple M1";
    odd.memory = int64_t(25.9 * double(GiB)); // truncated, not rounded
    EXPECT_EQ(homeMachineLine(odd), "STUDIO · M1 · 25 GB");
}

// Walks the header's order of precedence: not ready comes before everything, then problems, and
// the result of a scan is mentioned when there are none.
TEST(HomeHeader, VerdictAndDetailForEachState) {
    auto nothingSafe = ostrilan::testing::outcomeWith({}, 0, {});
    // The size applies to each path: two files of 600 MB make the 1.2 GB expected below.
    auto someSafe = ostrilan::testing::outcomeWith({"/t/a", "/t/b"}, 600'000'000, {});
    const auto machine = studio();

    // With the ready flag false, neither the critical briefing nor the 1.2 GB of safe files may
    // show through.
    auto waiting = homeHeaderText(machine, someSafe.get(),
                                  {homeBriefing(SystemTopic::memory, StatusLevel::critical)}, false);
    EXPECT_EQ(waiting.verdict, "Checking this computer\u2026");
    EXPECT_EQ(waiting.detail, std::nullopt);

    // A null outcome means no scan has been made, so the header says nothing about files. An
    // outcome without findings does allow the statement that there is nothing to clean up.
    auto calm = homeHeaderText(machine, nullptr, {}, true);
    EXPECT_EQ(calm.verdict, "Everything's running smoothly.");
    EXPECT_EQ(calm.detail, std::nullopt);
    EXPECT_EQ(homeHeaderText(machine, nothingSafe.get(), {}, true).detail, "Nothing to clean up right now.");
    EXPECT_EQ(homeHeaderText(machine, someSafe.get(), {}, true).detail,
              "1.2 GB of files can still go without losing anything.");

    struct Case {
        std::vector<SystemBriefing> problems;
        std::string verdict, detail;
    };
    // One problem takes "needs", several take "need", and the last name is joined by "and" without
    // a comma before it. In the detail just the first letter of a summary is lowered, beyond ASCII
    // too: "Ülow" becomes "ülow", while "Busy · Swap In" keeps its later capitals.
    const std::vector<Case> cases = {
        {{homeBriefing(SystemTopic::memory, StatusLevel::attention, "High · 1 GB free")},
         "Memory needs attention.",
         "Memory: high · 1 GB free."},
        {{homeBriefing(SystemTopic::memory, StatusLevel::attention, "High"),
          homeBriefing(SystemTopic::swap, StatusLevel::critical, "Busy · Swap In")},
         "Memory and Swap need attention.",
         "Memory: high. Swap: busy · Swap In."},
        {{homeBriefing(SystemTopic::memory, StatusLevel::critical, "Ülow"),
          homeBriefing(SystemTopic::swap, StatusLevel::attention, "x"),
          homeBriefing(SystemTopic::storage, StatusLevel::attention, "Almost full")},
         "Memory, Swap and Storage need attention.",
         "Memory: ülow. Swap: x. Storage: almost full."},
    };
    for (const auto& c : cases) {
        // The outcome with 1.2 GB of safe files is passed on purpose: while there are problems,
        // the detail describes them and leaves the files out.
        auto text = homeHeaderText(machine, someSafe.get(), c.problems, true);
        EXPECT_EQ(text.verdict, c.verdict);
        EXPECT_EQ(text.detail, c.detail);
    }
}

// An item the safety check refuses cannot go: it is neither "can still go" nor waiting to be
// finished in Review, and the header names it apart.
TEST(HomeHeader, ABlockedItemInReviewIsNotCountedAsAbleToGo) {
    Home home;
    home.model->checkFullDiskAccess();
    home.scanned(1'500'000'000); // its file does not exist, so the check blocks it
    const ScanOutcome* outcome = home.model->outcome();
    ASSERT_NE(outcome, nullptr);
    // The first figure is what can still go, the second what is blocked. Before anything is queued
    // the whole 1.5 GB counts as able to go.
    EXPECT_EQ(homeCleanup(outcome, home.model->cleanup()), (HomeCleanup{1'500'000'000, 0}));
    home.model->queue(outcome->findings.front(), true);
    // Queueing alone doesn't give the verdict; the check has to finish before the ready items and
    // the blocked bytes can be read.
    ostrilan::testing::await(home.model->cleanup().check());
    ostrilan::testing::settle();
    ASSERT_EQ(home.model->cleanup().readyItems().size(), 0u);
    // The bytes move from one figure to the other and are not counted twice: {1.5 GB, 0} becomes
    // {0, 1.5 GB}.
    const HomeCleanup cleanup = homeCleanup(outcome, home.model->cleanup());
    EXPECT_EQ(cleanup, (HomeCleanup{0, 1'500'000'000}));
    EXPECT_EQ(homeHeaderText(studio(), outcome, {}, true, cleanup).detail,
              "Nothing to clean up right now. " + Fmt::bytes(1'500'000'000) + " in Review is blocked.");
    // Without the cleanup argument the header knows just the scan and offers the full amount.
    // Callers that have a Review list must pass the cleanup to get the corrected sentence.
    EXPECT_EQ(homeHeaderText(studio(), outcome, {}, true).detail,
              Fmt::bytes(1'500'000'000) + " of files can still go without losing anything.");
    const auto input = homeStepInput(*home.model);
    // The step input leaves the blocked bytes out of both sums, so the loop below finds no step
    // asking the user to queue or finish them.
    EXPECT_EQ(input.queuedBytes, 0);
    EXPECT_EQ(input.reclaimableSafe, 0);
    for (const auto& step : NextSteps::make(input, 3))
        EXPECT_TRUE(step.kind != NextSteps::Kind::openReview && step.kind != NextSteps::Kind::queueSafe)
            << NextSteps::toString(step.kind);
}

TEST(HomeBriefings, OnlyTheBoardTopicsOnceASampleExists) {
    FakeMachine machine("some avg10=20.00 avg60=0.00 avg300=0.00 total=0\n"
                        "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    Home home(&machine);
    // A reference, so the calls after `sample()` see the new reading and history through the same
    // name.
    const auto& telemetry = home.model->telemetry();
    auto before = homeBriefings(*home.model, telemetry.latest(), telemetry.history());
    // A model without a reading yields no systems, not systems with placeholder levels. The board
    // makes its waiting cells from that empty list.
    EXPECT_FALSE(before.ready);
    EXPECT_TRUE(before.systems.empty());

    home.sample();
    auto after = homeBriefings(*home.model, telemetry.latest(), telemetry.history());
    EXPECT_TRUE(after.ready);
    ASSERT_FALSE(after.systems.empty());
    std::vector<SystemTopic> all;
    // The expectation is computed from the full briefing list, filtered by topic. A system that
    // becomes available or changes place there needs no edit here, as long as the board follows
    // the same order.
    for (const auto& b :
         SystemBriefings::all(*home.model, *telemetry.latest(), telemetry.history(), std::nullopt))
        if (homeBoardTopics().contains(b.topic)) all.push_back(b.topic);
    std::vector<SystemTopic> shown;
    for (const auto& b : after.systems)
        shown.push_back(b.topic);
    EXPECT_EQ(shown, all); // the briefing list's order, nothing else
    for (SystemTopic never : {SystemTopic::overall, SystemTopic::fans, SystemTopic::freezeGuard})
        EXPECT_FALSE(homeBoardTopics().contains(never));
    // The kernel's pressure at "some 20" is high pressure: the memory system is the problem.
    ASSERT_FALSE(after.problems.empty());
    EXPECT_EQ(after.problems.front().topic, SystemTopic::memory);
    // Problems are the two raised levels; good, nominal and off must not appear in the header's
    // list.
    for (const auto& p : after.problems)
        EXPECT_TRUE(p.level == StatusLevel::attention || p.level == StatusLevel::critical);
}

TEST(HomeStatusBoard, ColumnsAlwaysFillWholeRows) {
    struct Case {
        size_t count;
        double width;
        int columns;
    };
    // The column count divides the number of cells, so no row is left partly empty. At 700 wide
    // four columns fit, as four cells show, yet six cells take 3 (two rows) and five take 1,
    // because 4 doesn't divide either. A count of 0 is laid out like the six waiting cells, and a
    // width of 0, before any layout, still gives one column.
    for (const Case c :
         {Case{0, 0, 1}, Case{6, 0, 1}, Case{6, 299, 1}, Case{0, 900, 6}, Case{6, 700, 3}, Case{6, 900, 6},
          Case{5, 700, 1}, Case{4, 700, 4}, Case{6, 1200, 6}, Case{4, 450, 2}, Case{3, 450, 3}})
        EXPECT_EQ(homeBoardColumns(c.count, c.width), c.columns) << c.count << " at " << c.width;
}

TEST(HomeStatusBoard, WaitingCellsThenOneCellPerSystemWithItsSection) {
    // An empty list stands for "no reading yet". Its six placeholders have no section to open,
    // which is what sets them apart from a real system whose level is off.
    const auto waiting = homeBoardCells({});
    ASSERT_EQ(waiting.size(), 6u);
    for (const auto& cell : waiting) {
        EXPECT_EQ(cell.name, "\u2014");
        EXPECT_EQ(cell.summary, "Acquiring signal\u2026");
        EXPECT_EQ(cell.level, StatusLevel::off);
        EXPECT_FALSE(cell.section);
    }
    // Several topics share a section: swap opens memory, and power and thermals both open
    // telemetry. A system that is off, like the local AI here, keeps its name and its link.
    const auto cells = homeBoardCells({homeBriefing(SystemTopic::swap, StatusLevel::good, "Quiet"),
                                       homeBriefing(SystemTopic::power, StatusLevel::nominal),
                                       homeBriefing(SystemTopic::localAI, StatusLevel::off)});
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].name, "Swap");
    EXPECT_EQ(cells[0].summary, "Quiet");
    EXPECT_EQ(cells[0].tooltip, "About swap");
    EXPECT_EQ(cells[0].section, AppSection::memory);
    EXPECT_EQ(cells[1].section, AppSection::telemetry);
    EXPECT_EQ(cells[2].name, "Local AI");
    EXPECT_EQ(cells[2].section, AppSection::localAI);
    EXPECT_EQ(homeTopicSection(SystemTopic::storage), AppSection::storage);
    EXPECT_EQ(homeTopicSection(SystemTopic::thermals), AppSection::telemetry);
}

TEST(HomeStatusBoard, LevelColours) {
    // The theme is set before the colours are looked up, so both sides of each comparison come
    // from the same palette.
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    const auto& m = ThemeRuntime::mission();
    const Color ink = ThemeRuntime::colors().ink;
    EXPECT_EQ(homeDotColor(StatusLevel::critical), toneColor(MissionTone::red, m));
    EXPECT_EQ(homeSummaryColor(StatusLevel::critical), toneColor(MissionTone::red, m));
    EXPECT_EQ(homeDotColor(StatusLevel::attention), toneColor(MissionTone::orange, m));
    EXPECT_EQ(homeSummaryColor(StatusLevel::attention), toneColor(MissionTone::orange, m));
    // In calm states the dot alone carries the colour and the text stays in plain ink. The off
    // level does the same with a faint dot.
    for (StatusLevel calm : {StatusLevel::good, StatusLevel::nominal}) {
        EXPECT_EQ(homeDotColor(calm), toneColor(MissionTone::green, m));
        EXPECT_EQ(homeSummaryColor(calm), ink);
    }
    EXPECT_EQ(homeDotColor(StatusLevel::off), toneColor(MissionTone::faint, m));
    EXPECT_EQ(homeSummaryColor(StatusLevel::off), ink);
}

// A new reading of the same systems is shown by the same cells in the same places: a summary of
// one line or two (the most a cell shows) keeps every row's height.
TEST(HomeStatusBoard, NewSummariesAreShownInPlace) {
    Home home;
    HomeStatusBoard board(*home.model);
    // The width decides the columns: 700 gives the three that the test needs to have all cells in
    // one row.
    board.resize(700, 100);
    auto systems = [](const std::string& swap) {
        return std::vector<SystemBriefing>{homeBriefing(SystemTopic::memory, StatusLevel::good, "Normal"),
                                           homeBriefing(SystemTopic::swap, StatusLevel::good, swap),
                                           homeBriefing(SystemTopic::power, StatusLevel::good, "Battery")};
    };
    auto frames = [&board] {
        std::vector<QRect> out;
        for (auto* cell : board.cells())
            out.push_back(cell->geometry());
        return out;
    };
    // The first real systems replace the waiting cells, so widgets, places and height are recorded
    // after this call and not before it.
    board.setSystems(systems("Quiet"));
    ASSERT_EQ(board.columns(), 3);
    // A copy of the widget pointers. Comparing it later shows that the same cells were reused, not
    // that equal ones were built.
    const auto cells = board.cells();
    const auto placed = frames();
    const int height = board.heightForWidth(700);
    for (const std::string summary :
         {"Calm", "Busy · 3.2 GB moved to disk in the last five minutes, and more each second", "Quiet"}) {
        // The summary goes from one line to a long text and back, so a row that grew or failed to
        // shrink again would show up in the height.
        board.setSystems(systems(summary));
        EXPECT_EQ(board.cells(), cells) << summary;
        EXPECT_EQ(frames(), placed) << summary;
        EXPECT_EQ(board.heightForWidth(700), height) << summary;
        // Proves that the new text did arrive; without this the unchanged geometry could also mean
        // that the update was ignored.
        EXPECT_EQ(board.cells()[1]->accessibleDescription().toStdString(), summary);
    }
}

TEST(HomeStatusBoard, CellsOpenTheirSectionAndWaitingCellsAreNoButtons) {
    Home home;
    HomeStatusBoard board(*home.model);
    board.resize(700, board.heightForWidth(700));
    ASSERT_EQ(board.cells().size(), 6u);
    EXPECT_EQ(board.columns(), 3);
    for (auto* cell : board.cells())
        EXPECT_FALSE(cell->isEnabled());

    // Four systems after six placeholders: here the number of cells changes, so the board has to
    // lay itself out anew, from three columns to four.
    board.setSystems({homeBriefing(SystemTopic::memory, StatusLevel::good),
                      homeBriefing(SystemTopic::swap, StatusLevel::good),
                      homeBriefing(SystemTopic::power, StatusLevel::good),
                      homeBriefing(SystemTopic::storage, StatusLevel::good)});
    ASSERT_EQ(board.cells().size(), 4u);
    EXPECT_EQ(board.columns(), 4);
    // Rendering gives the board its final size; the positions checked below are those of this
    // layout.
    uitest::render(board, QSize(700, board.heightForWidth(700)), "home-board-four");
    EXPECT_EQ(board.cells()[1]->toolTip(), "About swap");
    // Four in one row, as wide as the board together with the hairlines.
    EXPECT_EQ(board.cells()[0]->geometry().top(), board.cells()[3]->geometry().top());
    // QRect's right edge is x + width - 1, so a cell that ends flush with a board 700 wide reports
    // 699.
    EXPECT_EQ(board.cells()[3]->geometry().right(), 699);

    SectionChanges changes(*home.model);
    // The swap cell opens memory, so the click on the memory cell after it asks for the section
    // already shown and sends no second change.
    board.cells()[1]->click();
    EXPECT_EQ(home.model->section(), AppSection::memory);
    board.cells()[0]->click(); // memory again: already shown
    EXPECT_EQ(changes.count(), 1);
    board.cells()[2]->click();
    EXPECT_EQ(home.model->section(), AppSection::telemetry);
}

TEST(HomeDials, ReadingsZonesAndTooltips) {
    FakeMachine machine;
    Home home(&machine);
    // The readings come from two places: disk and memory from the model itself, the processor from
    // the sample passed in. Without a sample the first kind can still have a value.
    auto dials = homeDials(*home.model, std::nullopt);
    ASSERT_EQ(dials.size(), 4u);
    // Nothing read yet: no disk value or caption, no processor reading, no peaks.
    EXPECT_EQ(dials[0].gauge.title, "Disk");
    EXPECT_FALSE(dials[0].gauge.value);
    EXPECT_FALSE(dials[0].gauge.caption);
    EXPECT_FALSE(dials[0].tooltip);
    EXPECT_EQ(dials[2].gauge.title, "CPU");
    EXPECT_FALSE(dials[2].gauge.value);
    EXPECT_FALSE(dials[2].gauge.peak);
    EXPECT_FALSE(dials[2].gauge.caption);
    EXPECT_TRUE(dials[1].gauge.value); // the memory monitor's reading
    EXPECT_FALSE(dials[1].gauge.peak);
    // The disk dial is left out because it has no tooltip at this point. The others take theirs
    // from the glossary, looked up by the gauge's title, so a renamed title needs a matching
    // entry.
    for (size_t i : {1u, 2u, 3u})
        EXPECT_EQ(dials[i].tooltip, TelemetryGlossary::text(dials[i].gauge.title)) << dials[i].gauge.title;
    // Two missing texts would compare as equal in the loop above, so this makes sure that the
    // entries exist.
    EXPECT_TRUE(dials[1].tooltip && dials[2].tooltip && dials[3].tooltip);
    EXPECT_EQ(dials[0].section, AppSection::storage);
    EXPECT_EQ(dials[1].section, AppSection::memory);
    EXPECT_EQ(dials[2].section, AppSection::telemetry);
    EXPECT_EQ(dials[3].section, AppSection::memory);

    // A total of 0 must not lead to a division by zero: the dial reads 0 and the caption still
    // reports the free space.
    home.volume(0, 5'000'000'000);
    dials = homeDials(*home.model, std::nullopt);
    EXPECT_EQ(dials[0].gauge.value, 0.0);
    EXPECT_EQ(dials[0].gauge.caption, "5 GB free");
    // 900 GB used of 1000 GB gives 90 % full.
    home.volume(1'000'000'000'000, 100'000'000'000);
    dials = homeDials(*home.model, std::nullopt);
    EXPECT_DOUBLE_EQ(*dials[0].gauge.value, 90.0);
    EXPECT_EQ(dials[0].gauge.unit, "% full");
    // `arcZone` returns the index of the band that holds the value, so 0 is a hit in the first
    // band and an empty result means none.
    EXPECT_EQ(ArcGauge::arcZone(dials[0].gauge.zones, dials[0].gauge.value, 100), 0u); // the yellow band
    // An ext4 root with most of its free blocks reserved: df's Use% 19%, not the 69% of all blocks
    // less the available ones; the sidebar's ring agrees.
    home.volume(270'553'174'016, 83'918'458'880, 18'826'821'632);
    dials = homeDials(*home.model, std::nullopt);
    EXPECT_DOUBLE_EQ(*dials[0].gauge.value, 19.0);
    EXPECT_EQ(dials[0].gauge.caption, "83.92 GB free");
    EXPECT_DOUBLE_EQ(SidebarFooter::usedFraction(*home.model->volume()), 0.19);

    home.sample();
    const auto& sample = home.model->telemetry().latest();
    dials = homeDials(*home.model, sample);
    const auto& memory = dials[1].gauge;
    // The scale is the 64 GiB of `studio()`, although the sampled memory file says 16 GiB: the
    // machine's description sets it, not the reading.
    EXPECT_DOUBLE_EQ(memory.maxValue, 64.0);
    EXPECT_EQ(memory.unit, "GB used");
    // Used memory is the sum of application, wired and compressed memory, converted from bytes to
    // GiB.
    EXPECT_DOUBLE_EQ(*memory.value,
                     double(sample->memory.appMemory + sample->memory.wired + sample->memory.compressed) /
                         double(GiB));
    EXPECT_TRUE(memory.peak);
    EXPECT_EQ(memory.caption, "pressure normal");
    // One decimal. 5.25 has an exact binary form, and the tie goes to the even digit, giving 5.2
    // and not 5.3.
    EXPECT_EQ(memory.format(5.25), "5.2");
    const auto& cpu = dials[2].gauge;
    // The sample holds the processor load as a fraction of 1, the dial shows it as a percentage.
    EXPECT_DOUBLE_EQ(*cpu.value, sample->cpu * 100);
    ASSERT_TRUE(cpu.caption);
    // `rfind` with position 0 can match at the start alone, so this is a prefix test. The numbers
    // in the caption are left open.
    EXPECT_EQ(cpu.caption->rfind("avg ", 0), 0u);
    EXPECT_NE(cpu.caption->find(" · peak "), std::string::npos);
    // 2 GiB of a 4 GiB swap: the scale still runs to 8, a quarter, below the first band.
    const auto& swap = dials[3].gauge;
    EXPECT_DOUBLE_EQ(*swap.value, 2.0);
    EXPECT_DOUBLE_EQ(swap.maxValue, 8.0);
    EXPECT_FALSE(ArcGauge::arcZone(swap.zones, swap.value, swap.maxValue));
    EXPECT_EQ(swap.caption, "memory moved to disk");
    EXPECT_EQ(swap.tint, InstrumentColor::of(MissionTone::blue));
    for (const auto& dial : dials)
        EXPECT_EQ(dial.gauge.size, 120);
}

// Each dial stretches across its quarter of the row, the gauge in the middle of it.
TEST(HomeDials, EachGaugeIsCentredInItsQuarter) {
    Home home;
    for (int width : {700, 1200}) {
        // In a set appearance, on the window's colour: the renders do not depend on the tests before.
        uitest::ThemeScope scope("ostrilan", width == 700 ? Appearance::dark : Appearance::light);
        HomeDials dials(*home.model);
        uitest::render(dials, QSize(width, dials.sizeHint().height()), "home-dials-" + std::to_string(width),
                       ThemeRuntime::resolve(ThemeRuntime::colors().window));
        ASSERT_EQ(dials.buttons().size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            auto* button = dials.buttons()[i];
            // A pixel of tolerance leaves room for rounding and separators; the exact quarters are
            // 175 and 300.
            EXPECT_NEAR(button->width(), width / 4.0, 1) << i;
            const QRect gauge = button->gauge()->geometry();
            EXPECT_NEAR(QRectF(gauge).center().x(), button->width() / 2.0, 1) << i;
            // The focus ring goes round the gauge and not round the whole button, which is much
            // wider than the gauge at 1200.
            EXPECT_EQ(button->focusRect(), QRectF(gauge));
        }
    }
}

TEST(HomeDials, PressureWordInTheCaption) {
    FakeMachine machine("some avg10=20.00 avg60=0.00 avg300=0.00 total=0\n"
                        "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    Home home(&machine);
    home.sample();
    // Index 1 is the memory dial. The calm machine gave "pressure normal" for it; the raised
    // "some" average alone changes the word.
    EXPECT_EQ(homeDials(*home.model, home.model->telemetry().latest())[1].gauge.caption, "pressure high");
}

TEST(HomeNextSteps, ButtonsForEveryKind) {
    using K = NextSteps::Kind;
    using B = HButton::Kind;
    struct Case {
        K kind;
        HomeStepButton button;
    };
    // The last two kinds lead the user elsewhere to look or decide and get the secondary style;
    // the others are primary.
    for (const auto& c :
         {Case{K::freeMemory, {"Free memory\u2026", B::primary, true}},
          Case{K::unloadModels, {"Unload", B::primary, true}},
          Case{K::queueSafe, {"Add to Review", B::primary, true}},
          Case{K::openReview, {"Open Review", B::primary, true}}, Case{K::scan, {"Scan", B::primary, true}},
          Case{K::fullDiskAccess, {"Open Settings", B::secondary, true}},
          Case{K::lookThrough, {"Look through", B::secondary, true}}})
        EXPECT_EQ(homeStepButton(c.kind, false), c.button) << NextSteps::toString(c.kind);
    // A running scan changes the label and disables the button, so it can't be pressed a second
    // time. The style stays primary.
    EXPECT_EQ(homeStepButton(K::scan, true), (HomeStepButton{"Scanning\u2026", B::primary, false}));
    // Numbers count from 1 and are padded to two digits.
    EXPECT_EQ(homeStepNumber(1), "01");
    EXPECT_EQ(homeStepNumber(3), "03");
}

TEST(HomeNextSteps, CalmBeforeAnyScanOffersTheScanAndTheAccess) {
    Home home;
    const auto input = homeStepInput(*home.model);
    EXPECT_FALSE(input.hasScan);
    EXPECT_EQ(input.unmeasured, std::nullopt);
    // No volume has been read, and the free share then counts as 1.0. An unknown disk is thus not
    // taken for a full one and causes no urgent step.
    EXPECT_DOUBLE_EQ(input.freeFraction, 1.0);
    HomeNextSteps steps(*home.model);
    ASSERT_EQ(steps.steps().size(), 2u);
    EXPECT_EQ(steps.steps()[0].kind, NextSteps::Kind::scan);
    EXPECT_EQ(steps.steps()[1].kind, NextSteps::Kind::fullDiskAccess);
    auto buttons = steps.buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), "Scan");
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_EQ(buttons[1]->text(), "Open Settings");
    // The labels are found by object name, so renaming "number" or "impact" in the widget breaks
    // these lookups. For "impact" that would pass unnoticed, since the test expects none.
    const auto numbers = steps.findChildren<QLabel*>("number");
    ASSERT_EQ(numbers.size(), 2);
    EXPECT_EQ(numbers[0]->text(), "01");
    EXPECT_EQ(numbers[1]->text(), "02");
    EXPECT_TRUE(steps.findChildren<QLabel*>("impact").isEmpty()); // neither step has one

    // Pressing Scan starts the scan; while it runs the button waits, and the outcome ends the step.
    home.bench.scan->answer =
        ostrilan::testing::outcomeWith({home.bench.folder + "/c/a"}, 10'000'000, home.bench.clock.now);
    buttons[0]->click();
    // Checked before events are processed again, while the scan is still under way; this is the
    // state in which the button must wait.
    ASSERT_TRUE(home.model->isScanning());
    steps.refresh();
    ASSERT_FALSE(steps.buttons().empty());
    // The buttons are fetched again after each refresh, not taken from the earlier list, because a
    // refresh may have replaced them.
    EXPECT_EQ(steps.buttons()[0]->text(), "Scanning\u2026");
    EXPECT_FALSE(steps.buttons()[0]->isEnabled());
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return !home.model->isScanning(); }));
    ostrilan::testing::settle();
    steps.refresh();
    for (const auto& step : steps.steps())
        EXPECT_NE(step.kind, NextSteps::Kind::scan);
    // The 10 MB of safe files now take the first place that the scan step held.
    EXPECT_EQ(steps.steps().front().kind, NextSteps::Kind::queueSafe);
}

TEST(HomeNextSteps, AnUrgentStepHasAYellowNumber) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    Home home;
    home.volume(1'000'000'000'000, 50'000'000'000); // 5 % free
    EXPECT_NEAR(homeStepInput(*home.model).freeFraction, 0.05, 1e-9);
    HomeNextSteps steps(*home.model);
    ASSERT_FALSE(steps.steps().empty());
    EXPECT_TRUE(steps.steps()[0].urgent);
    const auto numbers = steps.findChildren<QLabel*>("number");
    ASSERT_EQ(numbers.size(), 2);
    const QColor yellow = ThemeRuntime::resolve(toneColor(MissionTone::yellow, ThemeRuntime::mission()));
    // A label draws its text in the palette's WindowText colour, so this compares the colour as
    // resolved for the current theme. The second number must differ, or the highlight would say
    // nothing about urgency.
    EXPECT_EQ(numbers[0]->palette().color(QPalette::WindowText), yellow);
    EXPECT_NE(numbers[1]->palette().color(QPalette::WindowText), yellow);
}

TEST(HomeNextSteps, NothingToDoInsideTheCard) {
    Home home;
    // Checking the access and finishing a scan removes the two steps a new model offers, and a
    // scan without findings adds none. Both calls are needed to reach the empty state.
    home.model->checkFullDiskAccess();
    home.scanned(0);
    HomeNextSteps steps(*home.model);
    EXPECT_TRUE(steps.steps().empty());
    EXPECT_TRUE(steps.buttons().empty());
    bool found = false;
    for (auto* label : steps.findChildren<QLabel*>())
        found = found || label->text() == HomeNextSteps::nothingText;
    EXPECT_TRUE(found);
}

TEST(HomeNextSteps, ActionsOfTheButtons) {
    Home home;
    SectionChanges changes(*home.model);
    performHomeStep(*home.model, NextSteps::Kind::queueSafe); // no outcome: nothing
    // Settling first gives any queued work the chance to show itself; otherwise the two checks
    // below could pass merely by being too early.
    ostrilan::testing::settle();
    EXPECT_TRUE(home.model->cleanup().items().empty());
    EXPECT_FALSE(home.model->toast());

    performHomeStep(*home.model, NextSteps::Kind::freeMemory);
    EXPECT_EQ(home.model->section(), AppSection::memory);
    performHomeStep(*home.model, NextSteps::Kind::openReview);
    EXPECT_EQ(home.model->section(), AppSection::review);
    performHomeStep(*home.model, NextSteps::Kind::openReview);
    // Three calls, two changes: memory, then review. The repeated openReview finds its section
    // already shown.
    EXPECT_EQ(changes.count(), 2);

    // A different group is chosen beforehand, so the step has to replace it and can't succeed
    // through a default value.
    home.model->setSystemDataGroup(std::string("caches"));
    performHomeStep(*home.model, NextSteps::Kind::lookThrough);
    EXPECT_EQ(home.model->systemDataGroup(), "review");
    EXPECT_EQ(home.model->section(), AppSection::systemData);

    // The same step that did nothing above now has an outcome to take its files from, which shows
    // that the outcome was the condition.
    home.scanned(10'000'000);
    performHomeStep(*home.model, NextSteps::Kind::queueSafe);
    ostrilan::testing::settle();
    EXPECT_FALSE(home.model->cleanup().items().empty());
}

TEST(HomeLinks, FourQuietButtonsIntoTheirSections) {
    Home home;
    HomeLinks links(*home.model);
    ASSERT_EQ(links.buttons().size(), 4u);
    // The order of the pairs is the order of the buttons from first to last, since the loop
    // matches them by index.
    const std::vector<std::pair<QString, AppSection>> expected = {{"Browse the disk", AppSection::storage},
                                                                  {"System Data", AppSection::systemData},
                                                                  {"Live telemetry", AppSection::telemetry},
                                                                  {"Local AI", AppSection::localAI}};
    SectionChanges changes(*home.model);
    for (size_t i = 0; i < expected.size(); ++i) {
        auto* button = links.buttons()[i];
        EXPECT_EQ(button->text(), expected[i].first);
        EXPECT_EQ(button->kind(), HButton::Kind::ghost);
        EXPECT_TRUE(button->small());
        button->click();
        EXPECT_EQ(home.model->section(), expected[i].second);
    }
    links.buttons()[3]->click(); // the section already shown
    // Four different sections give four changes, which also shows that the model didn't start in
    // the first of them. The fifth click adds none.
    EXPECT_EQ(changes.count(), 4);
}

TEST(OverviewView, KeepsTheSamplerRunningWhileShown) {
    FakeMachine machine;
    Home home(&machine);
    auto& telemetry = home.model->telemetry();
    {
        // The inner block destroys the view while the model lives on, so the viewer count can
        // still be read afterwards.
        OverviewView view(*home.model);
        // Building the screen doesn't attach it; showing does. A screen that is built but not
        // shown costs no sampling.
        EXPECT_EQ(telemetry.viewers(), 0);
        view.show();
        EXPECT_EQ(telemetry.viewers(), 1);
        EXPECT_TRUE(telemetry.isSampling());
        view.hide();
        EXPECT_EQ(telemetry.viewers(), 0);
        EXPECT_FALSE(telemetry.isSampling());

        // Another viewer (the telemetry window) keeps it running after the screen goes.
        telemetry.attach();
        view.show();
        EXPECT_EQ(telemetry.viewers(), 2);
        view.hide();
        EXPECT_EQ(telemetry.viewers(), 1);
        EXPECT_TRUE(telemetry.isSampling());
        telemetry.detach();
        EXPECT_FALSE(telemetry.isSampling());

        view.hide(); // hidden again: no second detach
        EXPECT_EQ(telemetry.viewers(), 0);
        // Left shown at the end of the block on purpose, so that the destructor has a viewer to
        // release.
        view.show();
    }
    EXPECT_EQ(telemetry.viewers(), 0); // a screen dropped while shown lets go
    EXPECT_FALSE(telemetry.isSampling());
}

TEST(OverviewView, FollowsTheModel) {
    FakeMachine machine;
    Home home(&machine);
    // This view is not shown, so it attaches no viewer itself. The reading comes from `sample()`,
    // and the screen follows through the model's signals.
    OverviewView view(*home.model);
    EXPECT_EQ(view.header()->text().verdict, "Checking this computer\u2026");
    EXPECT_EQ(view.header()->text().machineLine, "STUDIO · M2 MAX · 64 GB");
    home.sample();
    ostrilan::testing::settle(); // the change signals' refresh
    EXPECT_EQ(view.header()->text().verdict, "Everything's running smoothly.");
    EXPECT_FALSE(view.header()->text().detail);
    // The placeholder name has gone, so the board took its cells from the same refresh as the
    // header.
    EXPECT_FALSE(view.board()->cells().front()->cell().name == "\u2014");
    home.scanned(0);
    EXPECT_EQ(view.header()->text().detail, "Nothing to clean up right now.");
}

TEST(OverviewRender, EachStateDarkAndLight) {
    struct State {
        std::string name;
        std::string pressure;
        bool sample;
        int64_t safe; // < 0: no scan
    };
    const std::string calm =
        "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    // The four states cover no reading, a reading without a scan, one with files to remove, and
    // raised pressure with nothing to remove. In the last one "full" is raised as well as "some".
    const std::vector<State> states = {
        {"checking", calm, false, -1},
        {"calm", calm, true, -1},
        {"scanned", calm, true, 900'000'000},
        {"problems",
         "some avg10=30.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=12.00 avg60=0.00 avg300=0.00 total=0\n",
         true, 0},
    };
    for (const auto& state : states) {
        // A new machine and model for each state, so no reading or scan carries over from the
        // state before.
        FakeMachine machine(state.pressure);
        Home home(&machine);
        // 240 GB free of 1000 GB makes a disk dial of 76 %.
        home.volume(1'000'000'000'000, 240'000'000'000);
        if (state.safe >= 0) home.scanned(state.safe);
        if (state.sample) home.sample();
        for (Appearance a : appearances) {
            uitest::ThemeScope scope("ostrilan", a);
            // Built inside the theme scope, so it takes its colours from the appearance being
            // drawn. The model with its reading is shared by both appearances.
            OverviewView view(*home.model);
            const QColor window = ThemeRuntime::resolve(ThemeRuntime::colors().window);
            const QImage image =
                uitest::render(view, QSize(900, 1000), "home-" + state.name + "-" + named(a), window);
            // The board's first cell: the card fill inside, its dot in the level's colour.
            auto* cell = view.board()->cells().front();
            // The cell's own origin translated into the view's coordinates, which are those of the
            // rendered image.
            const QPoint at = cell->mapTo(&view, QPoint(0, 0));
            const QColor card = ThemeRuntime::resolve(ThemeRuntime::colors().card);
            // The probe sits at the lower right, the corner opposite the dot.
            EXPECT_TRUE(uitest::near(
                uitest::probe(image, at.x() + cell->width() - 6, at.y() + cell->height() - 4), card, 3))
                << state.name;
            const QColor dot = ThemeRuntime::resolve(homeDotColor(cell->cell().level));
            // Looks for the colour anywhere in a small area at the cell's upper left, with a wider
            // tolerance than the card's, so the test doesn't depend on the exact pixel of a small
            // round shape.
            EXPECT_TRUE(uitest::contains(image, dot, 12, QRectF(at.x() + 12, at.y() + 10, 12, 14)))
                << state.name;
            if (state.name == "problems") {
                // Confirms that this state really reaches the critical level; otherwise the dot
                // check would accept a calm dot, as it takes its colour from the cell's own level.
                EXPECT_EQ(cell->cell().level, StatusLevel::critical);
            }
        }
    }
}

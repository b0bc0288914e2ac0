// The status-area console: its texts and states worked out without a display (the label, the
// clock, the dials, the lights, the trace, the free-up plan and run, the loaded models, the top
// consumers, the disk line, a briefing's action labels), the two-click free button and its timer,
// and renders of the console in light and dark.
#include <algorithm>
#include <cmath>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/screens/console/ConsoleTexts.h"
#include "ui/screens/console/ConsoleView.h"
#include "ui/theme/Hex.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/windows/StatusArea.h"

using namespace ostrilan;
using namespace ostrilan::ui;
namespace CT = ostrilan::ui::ConsoleTexts;

namespace {

// Checks the console in two layers. The ConsoleTexts functions turn snapshots, samples, plans and
// models into ready texts, tones and positions, and most tests call them directly with hand-made
// input. The view tests stage a whole State through those same functions, hand it to
// OstrilanMenuBarView and then click or render it. Time is passed in as a fixed moment where texts
// depend on it, so only the disarm timer needs a running event loop.
constexpr int64_t gib = 1073741824;

// A machine with 16 GiB whose use is all app memory: 0.5 means 8 GiB. The fraction is not limited,
// and the trace test passes 2.0 to go past the top.
MemorySnapshot snapshotOf(double usedFraction, MemoryPressure pressure = MemoryPressure::normal) {
    MemorySnapshot s;
    s.physical = 16 * gib;
    s.appMemory = int64_t(usedFraction * 16 * gib);
    s.pressure = pressure;
    return s;
}

// A step that quits an app, with its texts derived from the id. The id is also the key under which
// the user's choices are looked up, so it must be unique within a plan.
ReliefStep reliefStep(const std::string& id, int64_t gain, bool recommended = true) {
    ReliefStep s;
    s.id = id;
    s.action = ReliefStep::QuitApp{"/usr/share/applications/" + id + ".desktop"};
    s.title = "Quit " + id;
    s.subject = id;
    s.detail = "idle 2 h";
    s.consequence = id + " closes.";
    s.gain = gain;
    s.recommended = recommended;
    s.icon = ReliefStep::SymbolIcon{"server.rack"};
    return s;
}

// Runs the event loop until the condition holds, because timers cannot fire while a test merely
// sleeps. A condition that is already true returns at once without handling any event; after 30
// seconds the wait gives up and returns false.
bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A fixed present, so that expiry times and the age of a finished run give the same texts on every
// run.
CT::Date consoleNow() {
    return std::chrono::system_clock::from_time_t(1'760'000'000);
}

} // namespace

// Pressure outranks use: at a mere 10 % used, a warning still shows the triangle. Under normal
// pressure the needle moves up exactly at 20, 45, 60 and 85 %, so 0.19 and 0.2 fall on different
// sides. A machine size of zero gives the empty gauge.
TEST(ConsoleLabel, SymbolFollowsPressureThenUse) {
    struct Case {
        double used;
        MemoryPressure pressure;
        int64_t physical;
        const char* symbol;
    } cases[] = {
        {0, MemoryPressure::normal, 0, "gauge.with.dots.needle.0percent"},
        {0.1, MemoryPressure::warning, 16 * gib, "exclamationmark.triangle.fill"},
        {0.95, MemoryPressure::critical, 16 * gib, "exclamationmark.octagon.fill"},
        {0.19, MemoryPressure::normal, 16 * gib, "gauge.with.dots.needle.0percent"},
        {0.2, MemoryPressure::normal, 16 * gib, "gauge.with.dots.needle.33percent"},
        {0.45, MemoryPressure::normal, 16 * gib, "gauge.with.dots.needle.50percent"},
        {0.6, MemoryPressure::normal, 16 * gib, "gauge.with.dots.needle.67percent"},
        {0.85, MemoryPressure::normal, 16 * gib, "gauge.with.dots.needle.100percent"},
    };
    for (const Case& c : cases) {
        // Only the pressure is kept from the helper. Both sizes are replaced below, and the
        // table's physical size merely says whether there is one.
        MemorySnapshot s = snapshotOf(0, c.pressure);
        // Exact ratios: a physical size of 100 bytes and a whole number of them in use.
        s.physical = c.physical > 0 ? 100 : 0;
        // In bytes of 16 GiB a fifth is not a whole number and would be cut to just under 0.2,
        // landing on the wrong side of the step. 20 of 100 hits it exactly.
        s.appMemory = std::llround(c.used * 100);
        EXPECT_EQ(CT::symbol(s), c.symbol) << c.used;
    }
    // The tooltip mentions models only when some are loaded; with none the word does not appear at
    // all.
    EXPECT_NE(CT::tooltip(snapshotOf(0.5), 2).find("2 models loaded"), std::string::npos);
    EXPECT_EQ(CT::tooltip(snapshotOf(0.5), 0).find("model"), std::string::npos);
}

// The status-area symbol reads on a light panel and on a dark one, whichever palette the desktop
// (and so the panel) follows: enough of its pixels stand at 3:1 or more against the panel.
TEST(ConsoleLabel, TheStatusAreaSymbolReadsOnLightAndDarkPanels) {
    struct Panel {
        const char* name;
        QColor colour;
    };
    const Panel panels[] = {{"light panel", QColor(0xF2, 0xF2, 0xF2)},
                            {"white panel", Qt::white},
                            {"dark panel", QColor(0x20, 0x21, 0x24)},
                            {"black panel", Qt::black}};
    // Sets just the window and text colours, the light or dark pair that tells one desktop from
    // the other.
    auto palette = [](QColor window, QColor text) {
        QPalette p;
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        return p;
    };
    const QPalette palettes[] = {palette(QColor(0xEF, 0xEF, 0xEF), QColor(0x1E, 0x1E, 0x1E)),
                                 palette(QColor(0x2A, 0x2A, 0x2E), QColor(0xEE, 0xEE, 0xF0))};
    // Drops the alpha byte that QColor puts on top, leaving the plain red, green and blue number.
    auto rgb = [](QColor c) { return uint32_t(c.rgb() & 0xFFFFFF); };
    // Desktop and panel vary independently, since a light desktop can have a dark panel. Two
    // palettes, four panels and three sizes make 24 combinations.
    for (const QPalette& desktop : palettes)
        for (const Panel& panel : panels)
            for (const int side : {16, 22, 32}) {
                // Names the combination in any failure inside the loop body, where the assertions
                // print only pixel counts.
                SCOPED_TRACE(std::string(panel.name) + " at " + std::to_string(side) +
                             (desktop.color(QPalette::Window).lightness() > 128 ? ", light palette"
                                                                                : ", dark palette"));
                const QImage label =
                    ui::StatusArea::labelImage("gauge.with.dots.needle.33percent", true, side, desktop);
                // The label has transparent parts, so it is laid over the panel colour first;
                // contrast is then measured on what the eye would see.
                QImage shown(label.size(), QImage::Format_ARGB32);
                shown.fill(panel.colour);
                // The painter is a temporary and ends with this statement, so the image is
                // finished before its pixels are read.
                QPainter(&shown).drawImage(0, 0, label);
                int drawn = 0, readable = 0;
                for (int y = 0; y < label.height(); ++y)
                    for (int x = 0; x < label.width(); ++x) {
                        // Transparency is read from the label itself, as the composed image is
                        // opaque everywhere. Pixels less than about half covered are soft edges
                        // and do not count as drawn.
                        if (label.pixelColor(x, y).alpha() < 128) continue;
                        ++drawn;
                        if (ui::Hex::contrast(rgb(shown.pixelColor(x, y)), rgb(panel.colour)) >= 3)
                            ++readable;
                    }
                // An empty label would otherwise pass, since 0 of 0 satisfies the comparison
                // below.
                ASSERT_GT(drawn, 0);
                // Asks for at least a fifth of the drawn pixels: with 100 drawn, 20 must be
                // readable. Multiplying avoids the rounding of an integer division.
                EXPECT_GE(readable * 5, drawn) << readable << " of " << drawn; // the ink or its outline
            }
}

TEST(ConsoleHeader, UptimeClockAndDials) {
    EXPECT_EQ(CT::uptimeText(0.0), "T+ 00:00:00:00");
    // Days, hours, minutes and seconds take two digits each and the fraction is dropped, so 6.7
    // seconds read 06. Days grow to three digits when needed, and an unknown uptime gives no text
    // at all.
    EXPECT_EQ(CT::uptimeText(3 * 86400 + 4 * 3600 + 5 * 60 + 6.7), "T+ 03:04:05:06");
    EXPECT_EQ(CT::uptimeText(100 * 86400.0), "T+ 100:00:00:00");
    EXPECT_EQ(CT::uptimeText(std::nullopt), "");

    MemorySnapshot empty;
    auto dials = CT::gauges(std::nullopt, empty);
    ASSERT_EQ(dials.size(), 3u);
    EXPECT_FALSE(dials[0].value);
    // With no memory size known the scale ends at one byte, expressed in GiB, and not at zero, so
    // a value can still be divided by it.
    EXPECT_DOUBLE_EQ(dials[1].maxValue, 1.0 / double(gib));
    // The third dial shows the GPU when there is a reading and swap when there is none. A reading
    // of 0.0 further down still counts as one and brings the GPU dial back.
    EXPECT_EQ(dials[2].title, "Swap");
    TelemetrySample sample;
    sample.cpu = 0.5;
    sample.gpu = 0.0;
    dials = CT::gauges(sample, snapshotOf(0.5));
    EXPECT_EQ(dials[2].title, "GPU");
    EXPECT_DOUBLE_EQ(*dials[2].value, 0);
    // The sample holds a fraction and the dial a percentage, so 0.5 reads 50. The memory dial
    // counts in GiB: half of 16 reads 8.0.
    EXPECT_DOUBLE_EQ(*dials[0].value, 50);
    EXPECT_EQ(ArcGauge::valueText(dials[1]), "8.0");
}

TEST(ConsoleStatusStrip, PressureSwapThermalPower) {
    const struct {
        MemoryPressure pressure;
        const char* text;
        MissionTone tone;
    } pressures[] = {{MemoryPressure::normal, "Normal", MissionTone::green},
                     {MemoryPressure::warning, "High", MissionTone::orange},
                     {MemoryPressure::critical, "Critical", MissionTone::red}};
    for (const auto& c : pressures) {
        // The lights come in a fixed order: pressure, swap, temperature, power. Pressure is read
        // from the snapshot, so it works without a sample, while temperature and power then show a
        // dash.
        const auto lights = CT::lights(std::nullopt, snapshotOf(0.5, c.pressure));
        EXPECT_EQ(lights[0].value, c.text);
        EXPECT_EQ(lights[0].tone, c.tone);
        EXPECT_EQ(lights[2].value, "—");
        EXPECT_EQ(lights[3].value, "—");
    }
    TelemetrySample s;
    // Writes into the shared sample on each call, so the last rate and temperature stay in it for
    // the checks that follow.
    auto light = [&](double rate, std::optional<double> soc) {
        s.swapOutRate = rate;
        s.temperatures.soc = soc;
        return CT::lights(s, snapshotOf(0.5));
    };
    EXPECT_EQ(light(2'000'000, {})[1].tone, MissionTone::cyan);
    // At exactly 2 MB/s no rate is shown yet; at 2.5 it is. The tone has separate steps: 150 MB/s
    // is still orange and one byte more turns it red.
    EXPECT_EQ(light(2'000'000, {})[1].value.find("/s"), std::string::npos);
    EXPECT_EQ(light(2'500'000, {})[1].value, "2.5 MB/s");
    EXPECT_EQ(light(20'000'000, {})[1].tone, MissionTone::cyan);
    EXPECT_EQ(light(150'000'000, {})[1].tone, MissionTone::orange);
    EXPECT_EQ(light(150'000'001, {})[1].tone, MissionTone::red);
    // The limits belong to the lower tone: 75 is still green and 90 still orange, and only values
    // above them move on.
    EXPECT_EQ(light(0, 75.0)[2].tone, MissionTone::green);
    EXPECT_EQ(light(0, 75.5)[2].tone, MissionTone::orange);
    EXPECT_EQ(light(0, 90.0)[2].tone, MissionTone::orange);
    EXPECT_EQ(light(0, 91.0)[2].tone, MissionTone::red);
    EXPECT_EQ(light(0, 91.0)[2].value, "91°C");
    s.systemWatts = 12.4;
    // Watts are shown whole, so 12.4 reads 12 W.
    EXPECT_EQ(CT::lights(s, snapshotOf(0.5))[3].value, "12 W");
}

TEST(ConsoleTrace, NewestHundredTwentyAtTheRightEdge) {
    std::vector<TelemetrySample> history(300);
    for (auto& s : history)
        s.memory = snapshotOf(2.0); // above 108 % is drawn at the top
    // A width of 119 gives 120 samples exactly one unit between neighbours, so positions can be
    // checked as whole numbers. Of the 300 samples only 120 are kept.
    auto t = CT::trace(history, 16 * gib, 119, 52);
    ASSERT_EQ(t.used.size(), 120u);
    EXPECT_DOUBLE_EQ(t.used.front().first, 0);
    EXPECT_DOUBLE_EQ(t.used.back().first, 119);
    // The vertical axis points down, so the top edge is 0. Use at 200 % is held there and does not
    // leave the plot.
    EXPECT_DOUBLE_EQ(t.used.back().second, 0);
    history.resize(30);
    t = CT::trace(history, 16 * gib, 119, 52);
    // A short history keeps the same spacing and sits against the right edge: 30 samples start at
    // 119 - 29 = 90 and the space to the left stays blank.
    EXPECT_DOUBLE_EQ(t.used.front().first, 119 - 29);
    history.resize(1);
    // A single sample makes no line, so the trace is empty.
    EXPECT_TRUE(CT::trace(history, 16 * gib, 119, 52).used.empty());
    // The meter keeps a stub of 6 even for a negative share, and is cut at the full width for a
    // share above 1.
    EXPECT_DOUBLE_EQ(CT::meterWidth(-0.5, 300), 6);
    EXPECT_DOUBLE_EQ(CT::meterWidth(1.7, 300), 300);
}

TEST(ConsoleFreeUp, PlanStatesAndLabels) {
    ReliefPlan plan;
    std::map<std::string, bool> choices;
    std::optional<MemoryRelief::Run> run;
    // The input points at the run, the plan and the choices, so later edits to those locals take
    // effect at the next freeUp call without building it again. They must outlive it.
    CT::FreeUpInput in{
        .run = &run, .plan = &plan, .choices = &choices, .snapshot = snapshotOf(0.5), .now = consoleNow()};
    EXPECT_EQ(CT::freeUp(in).kind, CT::FreeUp::Kind::none); // calm and nothing chosen

    in.snapshot.pressure = MemoryPressure::warning;
    in.diagnosis = MemoryDiagnosis::Level::tight;
    CT::FreeUp f = CT::freeUp(in);
    EXPECT_EQ(f.title, "FREE UP MEMORY");
    EXPECT_EQ(f.status, "PRESSURE HIGH");
    EXPECT_EQ(f.tone, MissionTone::orange);
    // Pressure alone brings the block up even though the plan has no steps. In place of a free
    // button it then shows a note and a link to the Memory screen.
    EXPECT_EQ(f.note, "Nothing is sitting idle. Pick what to free on the Memory screen.");
    EXPECT_FALSE(f.showsFree);
    EXPECT_EQ(f.link, "OPEN MEMORY ›");

    // Pressure is back to normal, so the slowing diagnosis by itself must produce the status, with
    // the swap rate in it.
    in.snapshot.pressure = MemoryPressure::normal;
    in.diagnosis = MemoryDiagnosis::Level::slowing;
    in.swapOutRate = 30'000'000;
    f = CT::freeUp(in);
    EXPECT_EQ(f.status, "SWAPPING · 30.0 MB/s");
    EXPECT_EQ(f.tone, MissionTone::red);

    in.diagnosis = MemoryDiagnosis::Level::fits;
    // Five recommended steps of half a GiB each. The swap rate from above is left in place, yet
    // the status no longer mentions it once the diagnosis says that memory fits.
    for (int i = 0; i < 5; ++i)
        plan.steps.push_back(reliefStep("app" + std::to_string(i), gib / 2));
    plan.steps.push_back(reliefStep("unchosen", gib, false));
    choices["app4"] = false; // a choice wins over the recommendation
    choices["unchosen"] = true;
    f = CT::freeUp(in);
    EXPECT_EQ(f.status, "SITTING IDLE");
    EXPECT_EQ(f.tone, MissionTone::cyan);
    // Four of the recommended five remain and the unrecommended one joins, so five are chosen: 4 ×
    // 0.5 + 1 = 3 GB. Three get a row and the other two are counted in "+ 2 more".
    ASSERT_EQ(f.chosen.size(), 5u);
    EXPECT_EQ(f.rows.size(), 3u);
    EXPECT_EQ(f.more, "+ 2 more");
    // The button's help names every chosen step on a line of its own, also those without a row:
    // five lines have four breaks.
    EXPECT_EQ(std::count(f.freeHelp.begin(), f.freeHelp.end(), '\n'), 4);
    EXPECT_EQ(f.freeLabel, "FREE 3 GB");
    EXPECT_EQ(f.link, "ALL OPTIONS ›");
    // Arming is passed in, not remembered by freeUp; here it changes the label and keeps the
    // amount, so the second click confirms the same figure.
    in.armed = true;
    EXPECT_EQ(CT::freeUp(in).freeLabel, "CLICK AGAIN TO FREE 3 GB");

    // Exactly three steps fill the rows, and the "more" line must vanish instead of reading "+ 0
    // more".
    plan.steps.resize(3);
    choices.clear();
    f = CT::freeUp(in);
    EXPECT_EQ(f.rows.size(), 3u);
    EXPECT_EQ(f.more, "");
    // A step with no measurable gain still gets a row and reads 0 MB.
    plan.steps = {reliefStep("tiny", 0)};
    EXPECT_EQ(CT::freeUp(in).rows[0].gain, "0 MB");
}

TEST(ConsoleFreeUp, RunAndOutcome) {
    using K = MemoryRelief::Run::Status::Kind;
    ReliefPlan plan;
    std::map<std::string, bool> choices;
    std::optional<MemoryRelief::Run> run = MemoryRelief::Run{};
    run->before = snapshotOf(0.9, MemoryPressure::critical);
    // The plan is empty here and the run is not, so the rows must come from the run's own items.
    // With no finish time the run counts as still going.
    run->items = {{reliefStep("a", gib + gib / 5), {K::working}}, {reliefStep("b", gib), {K::waiting}}};
    CT::FreeUpInput in{.run = &run,
                       .plan = &plan,
                       .choices = &choices,
                       .snapshot = snapshotOf(0.8, MemoryPressure::warning),
                       .now = consoleNow()};
    CT::FreeUp f = CT::freeUp(in);
    EXPECT_EQ(f.kind, CT::FreeUp::Kind::run);
    EXPECT_EQ(f.title, "FREEING…");
    EXPECT_EQ(f.status, "");
    EXPECT_TRUE(f.rows[0].working);
    EXPECT_EQ(f.rows[0].line, "Working…");
    EXPECT_EQ(f.rows[1].line, "Waiting");

    run->items = {{reliefStep("a", gib + gib / 5), {K::done, "Quit"}},
                  {reliefStep("b", gib), {K::skipped, "Not running"}}};
    // A finished run stays on show for 20 seconds. At 19.9 it is still there, and at exactly 20,
    // at the end of this test, the plan returns.
    run->finished = consoleNow() - std::chrono::milliseconds(19'900);
    f = CT::freeUp(in);
    // Only steps that were done count: 1 + 1/5 gives 1.2 GB, while the skipped step's 1 GB is left
    // out. The status sets the pressure before the run against the present snapshot.
    EXPECT_EQ(f.title, "GAVE BACK 1.2 GB");
    EXPECT_EQ(f.status, "PRESSURE CRITICAL → HIGH");
    EXPECT_EQ(f.tone, MissionTone::green);
    EXPECT_EQ(f.rows[0].icon, "checkmark.circle.fill");
    EXPECT_EQ(f.link, "");

    // Before and now are both warning, so there is no improvement to report. With the first step
    // failed and the second skipped nothing was gained, and a link leads on to the Memory screen.
    run->before.pressure = MemoryPressure::warning;
    run->items[0].status = {K::failed, "Refused"};
    f = CT::freeUp(in);
    EXPECT_EQ(f.title, "NOTHING FREED");
    EXPECT_EQ(f.tone, MissionTone::orange);
    EXPECT_EQ(f.link, "OPEN MEMORY TO FINISH ›");
    EXPECT_EQ(f.rows[0].iconTone, MissionTone::orange);

    run->finished = consoleNow() - std::chrono::seconds(20);
    EXPECT_EQ(CT::freeUp(in).kind, CT::FreeUp::Kind::plan); // pressure high: the plan again
}

TEST(ConsolePayload, TwoModelsAndTheGpuSplit) {
    auto model = [](std::string name, int64_t size, std::optional<int64_t> vram,
                    std::optional<std::string> expires) {
        OllamaLoadedModel m;
        m.name = std::move(name);
        m.size = size;
        m.sizeVRAM = vram;
        m.expiresAt = std::move(expires);
        return m;
    };
    // A model that reports no GPU share is taken to be entirely on the GPU.
    EXPECT_EQ(CT::splitText(model("a", 1000, std::nullopt, {})), "100% GPU");
    EXPECT_EQ(CT::splitText(model("a", 1000, 1000, {})), "100% GPU");
    // A gap of one in a thousand still counts as all on the GPU. Five in a thousand does not,
    // although the half percent is printed as 0%.
    EXPECT_EQ(CT::splitText(model("a", 1000, 999, {})), "100% GPU");
    EXPECT_EQ(CT::splitText(model("a", 1000, 995, {})), "0% on CPU");
    // A size of zero has no share to work out and reads as all on the GPU.
    EXPECT_EQ(CT::splitText(model("a", 0, 5, {})), "100% GPU");

    // The first model has 4.5 of 6 GiB on the GPU, hence 25% on CPU in orange, and an expiry years
    // ahead reads as pinned. The second expired some 48 minutes before the fixed present, and its
    // detail names no time left. It is also listed as being unloaded, so its button shows an
    // ellipsis and is disabled.
    const auto rows = CT::payload({model("llama3:8b", 6 * gib, 6 * gib * 3 / 4, "2036-10-09T08:00:00Z"),
                                   model("qwen2:7b", 5 * gib, 5 * gib, "2025-10-09T08:05:00Z")},
                                  "0.5.1", {"qwen2:7b"}, true, consoleNow());
    EXPECT_EQ(rows.guardText, "FREEZE GUARD ARMED");
    EXPECT_EQ(rows.guardTone, MissionTone::red);
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0].detail, "6 GB · 25% on CPU · pinned");
    EXPECT_EQ(rows.rows[0].detailTone, MissionTone::orange);
    EXPECT_EQ(rows.rows[0].button, "UNLOAD");
    EXPECT_TRUE(rows.rows[0].enabled);
    EXPECT_EQ(rows.rows[1].detail, "5 GB · 100% GPU");
    EXPECT_EQ(rows.rows[1].detailTone, MissionTone::faint);
    EXPECT_EQ(rows.rows[1].button, "…");
    EXPECT_FALSE(rows.rows[1].enabled);

    // The version tells the two empty cases apart: with one, Ollama is running but has nothing
    // loaded; without one it is offline.
    EXPECT_EQ(CT::payload({}, "0.5.1", {}, false, consoleNow()).empty, "No model loaded · standing by");
    const auto offline = CT::payload({}, std::nullopt, {}, false, consoleNow());
    EXPECT_EQ(offline.empty, "Ollama offline");
    EXPECT_EQ(offline.guardText, "FREEZE GUARD OFF");
}

TEST(ConsoleConsumersAndDisk, TopFourAndTheStartupVolume) {
    std::vector<AppMemoryUsage> apps;
    for (int i = 0; i < 6; ++i) {
        AppMemoryUsage a;
        a.id = "app" + std::to_string(i);
        a.name = "App " + std::to_string(i);
        // The sizes fall from 3 GiB in steps of a half, so the list arrives already sorted.
        a.memory = (6 - i) * gib / 2;
        apps.push_back(a);
    }
    apps[3].memory = 0;
    const auto top = CT::consumers(apps);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0].id, "app0");
    EXPECT_DOUBLE_EQ(top[0].fraction, 1);
    EXPECT_EQ(top[0].memory, "3 GB");
    // App 3 was set to zero and still holds the fourth place, ahead of app 4 with 1 GiB: the first
    // four are taken in the order given and not sorted again.
    EXPECT_EQ(top[3].memory, "0 MB");
    EXPECT_TRUE(CT::consumers({}).empty());

    // Without a volume there is no disk line at all, as opposed to one that shows zeros.
    EXPECT_FALSE(CT::disk(std::nullopt, "sda1"));
    VolumeInfo v;
    v.containerTotal = 1000;
    v.containerFree = 80;
    auto d = CT::disk(v, "debian-root");
    EXPECT_EQ(d->label, "DEBIAN-ROOT");
    // 80 of 1000 is 8 % free and turns red; 100 of 1000, exactly a tenth, is still violet.
    EXPECT_EQ(d->tint, MissionTone::red);
    v.containerFree = 100;
    EXPECT_EQ(CT::disk(v, "x")->tint, MissionTone::violet);
    v.containerFree = 2000;
    // More free space than the total would make the used share negative (1 - 2 = -1), so it is
    // held at 0.
    EXPECT_DOUBLE_EQ(CT::disk(v, "x")->fraction, 0);
    v.containerTotal = 0;
    v.containerFree = 0;
    d = CT::disk(v, "x");
    EXPECT_EQ(d->free, "0 KB free");
    // With a total of zero the share of free space is undefined; the line stays violet and raises
    // no alarm over an unknown disk.
    EXPECT_EQ(d->tint, MissionTone::violet);
}

TEST(ConsoleBriefing, EachActionKindWithItsLabel) {
    using A = SystemBriefing::Action;
    const struct {
        A action;
        // The number of loaded models matters to the unload label alone, where 1 gives the
        // singular and 2 the plural.
        size_t loaded;
        bool guard, autoUnload;
        CT::ActionLook look;
    } cases[] = {
        {A::open(AppSection::localAI), 0, true, false, {"OPEN LOCAL AI", MissionTone::dull, true}},
        {A::show(SystemTopic::localAI), 0, true, false, {"LOCALAI", MissionTone::dull, true}},
        {A::show(SystemTopic::freezeGuard), 0, true, false, {"FREEZEGUARD", MissionTone::dull, true}},
        {A::ask("Why is it slow?"), 0, true, false, {"ASK OSTRILAN", MissionTone::cyan, true}},
        {A::unloadModels(), 1, true, false, {"UNLOAD MODEL", MissionTone::red, true}},
        {A::unloadModels(), 2, true, false, {"UNLOAD MODELS", MissionTone::red, true}},
        {A::toggleGuard(), 0, true, false, {"DISARM GUARD", MissionTone::violet, true}},
        {A::toggleGuard(), 0, false, false, {"ARM GUARD", MissionTone::violet, true}},
        {A::toggleAutoUnload(), 0, true, true, {"TURN OFF AUTO-UNLOAD", MissionTone::violet, true}},
        {A::toggleAutoUnload(), 0, false, false, {"TURN ON AUTO-UNLOAD", MissionTone::violet, false}},
    };
    // Compares label, tone and enabled state together. The one disabled look is auto-unload with
    // the guard off; switching the guard itself stays possible either way.
    for (const auto& c : cases)
        EXPECT_EQ(CT::actionLook(c.action, c.loaded, c.guard, c.autoUnload), c.look) << c.look.title;
}

namespace {

// Builds a complete console state through the functions tested above, so the view gets what they
// would really produce. Busy switches the pressure, the diagnosis, the swap rate and the free disk
// space together; the models, the apps and the plan stay the same.
OstrilanMenuBarView::State stagedState(bool busy) {
    OstrilanMenuBarView::State s;
    TelemetrySample latest;
    latest.cpu = 0.42;
    latest.uptime = 3 * 86400 + 4 * 3600 + 5 * 60 + 6;
    latest.temperatures.soc = 61;
    latest.systemWatts = 14;
    s.snapshot = snapshotOf(busy ? 0.9 : 0.45, busy ? MemoryPressure::critical : MemoryPressure::normal);
    s.snapshot.swapUsed = 2 * gib;
    // Copied only after the snapshot is complete, because the history below starts each of its
    // samples from latest.
    latest.memory = s.snapshot;
    // 150 samples are more than the 120 the trace keeps, so the staged view also has a history to
    // cut.
    for (int i = 0; i < 150; ++i) {
        TelemetrySample h = latest;
        // A slow wave around 40 % use that swings by 15 points, from 25 to 55 %. Swapping comes in
        // bursts: the first 5 of every 40 samples.
        h.memory.appMemory = int64_t((0.4 + 0.3 * std::sin(i / 12.0) * 0.5) * 16 * gib);
        h.swapOutRate = i % 40 < 5 ? 80'000'000 : 0;
        s.history.push_back(h);
    }
    s.latest = latest;
    s.showsFreeUp = true;
    ReliefPlan plan;
    // The gains are 1, 1/2, 1/3 and 1/4 GiB, 2.08 in all, which is the figure the free button test
    // expects. Four steps are also one more than the rows can show.
    for (int i = 0; i < 4; ++i)
        plan.steps.push_back(reliefStep("Browser" + std::to_string(i), gib / (i + 1)));
    std::map<std::string, bool> choices;
    std::optional<MemoryRelief::Run> run;
    s.freeUp = CT::freeUp({.run = &run,
                           .plan = &plan,
                           .choices = &choices,
                           .snapshot = s.snapshot,
                           .diagnosis = busy ? MemoryDiagnosis::Level::slowing : MemoryDiagnosis::Level::fits,
                           .swapOutRate = busy ? 60e6 : 0.0,
                           .now = consoleNow()});
    OllamaLoadedModel a, b;
    // 4.5 of 6 GiB on the GPU puts a model that is partly on the CPU next to one that fits
    // entirely.
    a.name = "llama3:8b", a.size = 6 * gib, a.sizeVRAM = 6 * gib * 3 / 4;
    b.name = "qwen2:7b", b.size = 5 * gib, b.sizeVRAM = 5 * gib;
    s.payload = CT::payload({a, b}, "0.5.1", {}, true, consoleNow());
    std::vector<AppMemoryUsage> apps;
    for (const char* name : {"Firefox", "Code", "Thunderbird", "GIMP", "Terminal"}) {
        AppMemoryUsage u;
        // The size is taken from how many apps are already in the list: 3.0, 2.4, 1.8, 1.2 and 0.6
        // GiB. The list must therefore be filled in this order, and the fifth app is one too many
        // for the console.
        u.id = name, u.name = name, u.memory = int64_t(gib * (3.0 - apps.size() * 0.6));
        apps.push_back(u);
    }
    s.consumers = CT::consumers(apps);
    VolumeInfo v;
    v.containerTotal = 512'000'000'000;
    // 30 of 512 GB is about 6 % free, below the tenth at which the line turns red; 210 is about 41
    // %.
    v.containerFree = busy ? 30'000'000'000 : 210'000'000'000;
    s.disk = CT::disk(v, "debian-root");
    return s;
}

} // namespace

// The first click only arms the button, and just the second one calls onFree with the steps. In
// between, a timer can take the armed state back, which the test speeds up instead of waiting for
// it.
TEST(ConsoleView, FreeButtonTakesTwoClicksAndItsTimerDiesWithThePanel) {
    OstrilanMenuBarView view(nullptr);
    std::vector<std::vector<ReliefStep>> freed;
    view.freeUp()->onFree = [&](std::vector<ReliefStep> steps) { freed.push_back(std::move(steps)); };
    view.setState(stagedState(false));
    StatusConsoleButton* free = view.freeUp()->freeButton();
    EXPECT_EQ(free->text(), "FREE 2.08 GB");
    free->click();
    EXPECT_TRUE(view.freeUp()->armed());
    EXPECT_EQ(free->text(), "CLICK AGAIN TO FREE 2.08 GB");
    // The disarm timer fires: back to the plain label, and a click arms again.
    view.freeUp()->disarmTimer()->setInterval(0);
    // Changing the interval of a running QTimer restarts it, so with 0 it is due as soon as the
    // event loop gets a turn, which waitFor provides.
    ASSERT_TRUE(waitFor([&] { return !view.freeUp()->armed(); }));
    EXPECT_EQ(free->text(), "FREE 2.08 GB");
    // Both clicks run without going back to the event loop, so the timer cannot disarm the button
    // between them.
    free->click();
    free->click();
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].size(), 4u); // also the step beyond the three rows
    EXPECT_FALSE(view.freeUp()->armed());

    // A panel without a parent, so that the test can delete it while it is armed.
    auto* panel = new FreeUpPanel;
    panel->setState(stagedState(false).freeUp);
    panel->freeButton()->click();
    QTimer* timer = panel->disarmTimer();
    // Makes sure a disarm really is pending; without one, deleting the panel would prove nothing.
    EXPECT_TRUE(timer->isActive());
    delete panel; // the pending disarm goes with it
    QCoreApplication::processEvents();
}

// The header's live marker is the telemetry dashboard's red dot, dimmed on odd seconds.
TEST(ConsoleView, TheHeaderCarriesTheRedLiveDot) {
    for (ui::Appearance a : {ui::Appearance::dark, ui::Appearance::light}) {
        // The scope comes first and stays for the whole pass, since the colours looked up next and
        // the rendered view must belong to the same appearance.
        uitest::ThemeScope scope("ostrilan", a);
        const ui::MissionColors& m = ui::ThemeRuntime::mission();
        const QColor red = ui::ThemeRuntime::resolve(m.red), green = ui::ThemeRuntime::resolve(m.green);
        // One even and one odd second: the full red must appear in the first and be absent from
        // the second.
        for (const int second : {10, 11}) {
            OstrilanMenuBarView view(nullptr);
            auto state = stagedState(false);
            ASSERT_TRUE(state.latest);
            // The uptime drives the blinking. The extra 0.4 shows that only whole seconds count:
            // 10.4 is still even.
            state.latest->uptime = second + 0.4;
            view.setState(state);
            // The height is asked for after setState, because it depends on which sections the
            // state fills.
            const QSize size(OstrilanMenuBarView::consoleWidth, view.sizeHint().height());
            const QImage image = uitest::render(view, size, "console-live-dot-" + std::to_string(second));
            // Only the top left corner is searched, since red is also used further down, for
            // example for the armed guard's text.
            const QRectF corner(0, 0, 40, 40);
            EXPECT_EQ(uitest::contains(image, red, 8, corner), second % 2 == 0) << second;
            EXPECT_FALSE(uitest::contains(image, green, 8, corner));
        }
    }
}

TEST(ConsoleView, RendersLightAndDark) {
    for (ui::Appearance a : {ui::Appearance::dark, ui::Appearance::light}) {
        uitest::ThemeScope scope("ostrilan", a);
        // Each appearance gives a calm, a critical and an empty console, six images in all, each
        // with a name of its own so that none replaces another.
        for (bool busy : {false, true}) {
            OstrilanMenuBarView view(nullptr);
            view.setState(stagedState(busy));
            const QSize size(OstrilanMenuBarView::consoleWidth, view.sizeHint().height());
            const std::string name = std::string("console-") + (busy ? "critical-" : "normal-") +
                                     (a == ui::Appearance::dark ? "dark" : "light");
            const QImage image = uitest::render(view, size, name);
            EXPECT_FALSE(image.isNull());
            EXPECT_TRUE(view.freeUp()->isVisibleTo(&view));
            // The staged state has two loaded models, and each needs its own unload button.
            EXPECT_EQ(view.payload()->unloadButtons().size(), 2u);
        }
        OstrilanMenuBarView empty(nullptr);
        // A default state has neither sample nor models nor plan. The free-up block must be hidden
        // then, and the render below shows that the rest can be laid out and drawn with nothing to
        // display.
        empty.setState({});
        EXPECT_FALSE(empty.freeUp()->isVisibleTo(&empty));
        uitest::render(empty, QSize(OstrilanMenuBarView::consoleWidth, empty.sizeHint().height()),
                       std::string("console-empty-") + (a == ui::Appearance::dark ? "dark" : "light"));
    }
}

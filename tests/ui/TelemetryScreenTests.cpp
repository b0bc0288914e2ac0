// The telemetry dashboard: its tabs, fit, header, dials, links, chip, readouts, cooling, busiest
// programs, charts, core strip, briefing placement and actions, and its export, as plain values.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScreenTestHelpers.h"
#include "telemetry/TelemetryExport.h"
#include "ui/instruments/ChipMap.h"
#include "ui/screens/telemetry/DashboardExport.h"
#include "ui/screens/telemetry/DashboardReadings.h"
#include "ui/screens/telemetry/TelemetryCharts.h"
#include "ui/screens/telemetry/TelemetryTab.h"

using namespace ostrilan;
using namespace ostrilan::ui;
namespace R = ostrilan::ui::DashboardReadings;
namespace C = ostrilan::ui::TelemetryCharts;

namespace {

using uitest::GiB;

// Gives 6 performance and 4 efficiency cores whatever `cores` is, so the two kinds add up to the
// total only for the default of 10. The graphics working set stays unset, which is why the GPU
// memory chart has no limit line and the GPU memory readout has a full bar.
MachineInfo machine(int cores = 10) {
    MachineInfo m;
    m.chip = "Apple M2 Pro";
    m.memory = 16 * GiB;
    m.cores = cores;
    m.performanceCores = 6;
    m.efficiencyCores = 4;
    return m;
}

// Every reading present: temperatures, fans, a battery, graphics, rates.
TelemetrySample full() {
    // The values sit on or near the thresholds that the tests check, so changing one here moves
    // the expected texts, colours and fractions in several tests at once.
    TelemetrySample s;
    s.cpu = 0.25;
    // Six cores of which 2 are efficiency cores, deliberately unlike the 10 and 4 of `machine()`.
    // The chip test can then tell which source was used: with a sample it expects 2, without one
    // it expects 4.
    s.cores = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    s.efficiencyCores = 2;
    s.gpu = 0.5;
    s.gpuMemory = 2 * GiB;
    s.memory.physical = 16 * GiB;
    // App, wired and compressed memory make 6 + 2 + 1 = 9 GiB in use. The Memory dial shows this
    // as 9.0 and the chip as 9/16; cached and free memory are not part of it.
    s.memory.appMemory = 6 * GiB;
    s.memory.wired = 2 * GiB;
    s.memory.compressed = GiB;
    s.memory.swapUsed = GiB;
    s.memory.swapTotal = 20 * GiB;
    s.memory.free = 3 * GiB;
    s.memory.cached = 2 * GiB;
    s.diskReadRate = 12'340'000;
    s.diskWriteRate = 500'000;
    // Exactly 20 MB/s, the last value that is still orange in the readouts; one byte per second
    // more turns the row red.
    s.swapOutRate = 20'000'000;
    s.networkInRate = 1'500'000;
    // Below one kilobyte per second, so the upload readout must show 0 KB/s.
    s.networkOutRate = 999;
    s.power = PowerReading{12.5, false, 64, false};
    s.systemWatts = 12.5;
    // Chip, hottest and battery temperature come first, in that order: the dial reads 61.4, and
    // the cooling lines round 72.6 to 73 and 31.2 to 31.
    s.temperatures = {61.4, 72.6, 31.2, 40};
    s.temperatures.socSource = Temperatures::Source::chip; // a system-on-chip's sensors
    // One fan on each side of the 100 rpm limit below which a fan counts as off. The larger
    // maximum, 6500, becomes the top of the fan chart.
    s.fans = {{99, 5000}, {2400, 6500}};
    // The one-minute load of 10.5 is just above the 10 cores of `machine()`, which makes the load
    // row orange.
    s.loadAverage = {10.5, 8, 6};
    s.processes = 600;
    // One day, one hour, one minute and 1.9 seconds: 86400 + 3600 + 60 + 1.9. The fraction shows
    // that the live tick cuts off to 90061 and does not round up.
    s.uptime = 90061.9;
    s.modelMemory = 4 * GiB;
    return s;
}

// No sensors at all: no temperatures, fans, power or graphics.
TelemetrySample bare() {
    // Only processor load and physical memory are set. The optional readings stay empty, which the
    // code under test must keep apart from a reading of zero.
    TelemetrySample s;
    s.cpu = 0.1;
    s.cores = {0.1, 0.1};
    s.memory.physical = 8 * GiB;
    s.loadAverage = {};
    return s;
}

// This Linux machine as the dashboard meets it: eight cores of one kind, the processor's package
// sensor, no graphics processor, no swap and no compressed memory.
MachineInfo linuxMachine() {
    // The performance and efficiency counts are left alone, so nothing in this machine points to
    // two kinds of cores.
    MachineInfo m;
    m.chip = "Intel(R) Xeon(R) Processor";
    m.memory = 24 * GiB;
    m.cores = 8;
    return m;
}
TelemetrySample linuxSample() {
    TelemetrySample s;
    // The busiest core (0.9) and the quietest (0.05) are neither first nor last, so picking a core
    // by position would give the wrong dial values.
    s.cores = {0.05, 0.9, 0.2, 0.1, 0.3, 0.15, 0.25, 0.1};
    // The mean of the eight cores above: they add up to 2.05, and 2.05 / 8 = 0.25625.
    s.cpu = 0.25625;
    // Kibibytes turned into bytes, about 23.5 GiB. The 64-bit factor is needed because the
    // product, over 25 thousand million, does not fit in a 32-bit int.
    s.memory.physical = 24682084 * int64_t(1024);
    s.memory.appMemory = 6 * GiB;
    s.memory.cached = 8 * GiB;
    s.memory.available = 12 * GiB;
    s.temperatures.soc = 55;
    s.temperatures.hottest = 61;
    s.temperatures.socSource = Temperatures::Source::processor;
    return s;
}

// Joins each title to the text the dial would draw, so one comparison covers order, names,
// rounding and the dash that stands for a missing value.
std::vector<std::string> gaugeLabels(const std::vector<ArcGaugeModel>& gauges) {
    std::vector<std::string> out;
    for (const auto& g : gauges)
        out.push_back(g.title + "=" + ArcGauge::valueText(g));
    return out;
}

} // namespace

TEST(TelemetryTab, RawValuesTitlesAndSymbols) {
    // An assertion that ends the test, because `front()` and `back()` on an empty list would be
    // undefined behaviour.
    ASSERT_EQ(TelemetryTabs::all().size(), 9u);
    EXPECT_EQ(TelemetryTabs::all().front(), TelemetryTab::overview);
    EXPECT_EQ(TelemetryTabs::all().back(), TelemetryTab::ai);
    EXPECT_EQ(TelemetryTabs::fromRawValue("ai"), TelemetryTab::ai);
    // Raw values are matched with their case: "Overview" is the wrong spelling of a known tab and
    // gives no tab, just as the empty string does.
    EXPECT_EQ(TelemetryTabs::fromRawValue("Overview"), std::nullopt);
    EXPECT_EQ(TelemetryTabs::fromRawValue(""), std::nullopt);
    EXPECT_EQ(TelemetryTabs::title(TelemetryTab::ai), "Local AI");
    EXPECT_EQ(TelemetryTabs::symbol(TelemetryTab::network), "antenna.radiowaves.left.and.right");
    for (auto tab : TelemetryTabs::all())
        EXPECT_EQ(TelemetryTabs::fromRawValue(TelemetryTabs::rawValue(tab)), tab);
}

TEST(DashboardLayout, FitSideAndCentreWidths) {
    // Both limits belong to the larger fit: 1330 is already wide and 980 already regular.
    // Fractions count too, so 979.5 is narrow and is not rounded up to 980.
    EXPECT_EQ(DashboardLayout::fit(1330), DashboardFit::wide);
    EXPECT_EQ(DashboardLayout::fit(1329), DashboardFit::regular);
    EXPECT_EQ(DashboardLayout::fit(980), DashboardFit::regular);
    EXPECT_EQ(DashboardLayout::fit(979.5), DashboardFit::narrow);
    // The side columns take 552 points in the wide fit (1330 - 552 = 778) and 284 in the regular
    // fit (1329 - 284 = 1045). One point less of window therefore gives a wider centre.
    EXPECT_EQ(DashboardLayout::centreWidth(1330, DashboardFit::wide), 778);
    EXPECT_EQ(DashboardLayout::centreWidth(1329, DashboardFit::regular), 1045);
    EXPECT_EQ(DashboardLayout::readoutColumns(DashboardFit::wide), 1);
    EXPECT_EQ(DashboardLayout::readoutColumns(DashboardFit::regular), 3);
    EXPECT_EQ(DashboardLayout::windowButtonTitle(false), "Pop out");
    EXPECT_EQ(DashboardLayout::windowButtonTitle(true), "Full screen");
}

TEST(DashboardLayout, BriefingPanelAndLeaderPlacement) {
    const QRectF row(0, 100, 200, 40); // midY 120
    // A 40-point panel: the leader ends at top + 24 wherever the row is.
    auto small = DashboardLayout::placeBriefing(row, 40, 800);
    // The panel starts 20 points to the right of the row's edge at 200. The leader leaves the row
    // at its middle, 120, but must end at least 24 points below the panel's top, so it goes to
    // 124.
    EXPECT_EQ(small.top, 100);
    EXPECT_EQ(small.leaderTo, QPointF(220, 124));
    EXPECT_EQ(small.leaderFrom, QPointF(201, 120));
    EXPECT_EQ(small.panelOrigin, QPointF(220, 100));
    EXPECT_TRUE(small.visible);
    // Taller than the view: top is 8.
    EXPECT_EQ(DashboardLayout::placeBriefing(row, 1000, 800).top, 8);
    // Held 8 points above the bottom.
    auto low = DashboardLayout::placeBriefing(QRectF(0, 760, 200, 20), 200, 800);
    // The panel's bottom stays 8 points inside the view: 800 - 8 - 200 = 592. The row's middle,
    // 770, is lower than the leader may end, so the leader stops 24 points above the panel's
    // bottom, at 768.
    EXPECT_EQ(low.top, 592);
    EXPECT_EQ(low.leaderTo.y(), 592 + 200 - 24);
    // Unmeasured: present but invisible.
    EXPECT_FALSE(DashboardLayout::placeBriefing(row, 0, 800).visible);
}

TEST(DashboardLayout, BriefingToggleAndActions) {
    // Choosing the open topic again closes the briefing, another topic replaces it, and no topic
    // closes it whatever was open.
    EXPECT_EQ(toggledBriefing(std::nullopt, SystemTopic::swap), SystemTopic::swap);
    EXPECT_EQ(toggledBriefing(SystemTopic::swap, SystemTopic::swap), std::nullopt);
    EXPECT_EQ(toggledBriefing(SystemTopic::swap, SystemTopic::fans), SystemTopic::fans);
    EXPECT_EQ(toggledBriefing(SystemTopic::swap, std::nullopt), std::nullopt);

    // `briefingEffect` only describes what should happen; the test reads the result as a plain
    // value and nothing is opened or unloaded. The same fields are filled for each kind of action,
    // so the tests also check the ones that must stay unset.
    auto open = briefingEffect(SystemBriefing::Action::open(AppSection::memory), false);
    EXPECT_EQ(open.section, AppSection::memory);
    EXPECT_FALSE(open.openMainWindow);
    EXPECT_FALSE(open.keepsBriefing);
    EXPECT_EQ(open.briefing, std::nullopt);
    // With the flag set, an action that leads to a section also asks for the main window. Asking a
    // question goes to the assistant and carries the text along.
    auto ask = briefingEffect(SystemBriefing::Action::ask("Why?"), true);
    EXPECT_EQ(ask.section, AppSection::assistant);
    EXPECT_EQ(ask.question, "Why?");
    EXPECT_TRUE(ask.openMainWindow);
    // Showing another topic swaps the briefing in place, so the main window is not needed even
    // with the flag set.
    auto show = briefingEffect(SystemBriefing::Action::show(SystemTopic::fans), true);
    EXPECT_FALSE(show.keepsBriefing);
    EXPECT_EQ(show.briefing, SystemTopic::fans);
    EXPECT_FALSE(show.openMainWindow);
    for (auto action : {SystemBriefing::Action::unloadModels(), SystemBriefing::Action::toggleGuard(),
                        SystemBriefing::Action::toggleAutoUnload()}) {
        auto effect = briefingEffect(action, true);
        EXPECT_TRUE(effect.keepsBriefing);
        EXPECT_FALSE(effect.openMainWindow);
        // The flags are added as integers, so a sum of 1 proves that exactly one of the three is
        // set for each action.
        EXPECT_EQ(effect.unloadModels + effect.toggleGuard + effect.toggleAutoUnload, 1);
    }
}

TEST(DashboardHeader, ClockMachineLineAndTick) {
    // Days, hours, minutes and seconds, each padded to two digits. Part seconds are dropped, and
    // the days simply grow to three digits from 100 on.
    EXPECT_EQ(R::missionClock(0), "00:00:00:00");
    EXPECT_EQ(R::missionClock(86400 + 3600 + 60 + 1.9), "01:01:01:01");
    EXPECT_EQ(R::missionClock(100 * 86400.0), "100:00:00:00");
    // Without a sample the tick is 0, so the header has a number to work with before the first
    // reading arrives.
    EXPECT_EQ(R::liveTick(std::nullopt), 0);
    EXPECT_EQ(R::liveTick(full()), 90061);
    MachineInfo m = machine();
    // Multiplies before dividing to keep the half. The header must then show 8.5 GiB as 8 GB, not
    // 9.
    m.memory = GiB * 17 / 2; // 8.5 GiB
    // The compact form leaves out the cores text. The "Apple " in front of the chip name is
    // dropped, while another maker's name further down is kept whole.
    EXPECT_EQ(R::machineLine(m, true), "M2 Pro \u00b7 8 GB");
    EXPECT_EQ(R::machineLine(m, false), "M2 Pro \u00b7 8 GB \u00b7 " + m.coresText());
    m.chip = "AMD Ryzen 7 7840U";
    EXPECT_EQ(R::machineLine(m, true), "AMD Ryzen 7 7840U \u00b7 8 GB");
}

TEST(DashboardCentre, SizesByFit) {
    // In the narrow fit the dial grows with the available width, from 88 points at 400 to 124 at
    // 600, the size the regular fit uses.
    EXPECT_EQ(R::centreSizes(DashboardFit::narrow, 400).mainDial, 88);
    EXPECT_EQ(R::centreSizes(DashboardFit::narrow, 500).mainDial, 101);
    EXPECT_EQ(R::centreSizes(DashboardFit::narrow, 600).mainDial, 124);
    EXPECT_FALSE(R::centreSizes(DashboardFit::narrow, 600).chipStage);
    // A width of 0 still gives full-size dials: in the wide and regular fits these sizes come from
    // the fit and not from the width.
    auto wide = R::centreSizes(DashboardFit::wide, 0);
    EXPECT_EQ(wide.mainDial, 136);
    EXPECT_EQ(wide.smallDial, 96);
    EXPECT_EQ(wide.sideColumn, 236);
    EXPECT_EQ(wide.chipSide, 172);
    auto regular = R::centreSizes(DashboardFit::regular, 0);
    EXPECT_EQ(regular.mainDial, 124);
    EXPECT_EQ(regular.chipSide, 150);
}

TEST(DashboardCentre, DialsWithAllReadingsAndWithoutSensors) {
    // The dial values come from the sample passed first, the average and peak from the history.
    // The test passes the last history entry as the current sample, so the two agree.
    std::vector<TelemetrySample> history(3, full());
    history[0].cpu = 0.1;
    history[1].cpu = 0.2;
    history[2].cpu = 0.6;
    const auto gauges = R::mainGauges(history.back(), history, machine(), 136);
    ASSERT_EQ(gauges.size(), 4u);
    EXPECT_EQ(gaugeLabels(gauges),
              (std::vector<std::string>{"CPU load=60", "Memory=9.0", "GPU=50", "Swap=1.0"}));
    // The mean of 10, 20 and 60 is 30 and the largest is 60. The peak is also handed to the dial
    // as a number for its marker.
    EXPECT_EQ(gauges[0].caption, "avg 30 \u00b7 peak 60");
    EXPECT_EQ(gauges[0].peak, 60);
    EXPECT_EQ(gauges[1].unit, "GB used");
    EXPECT_EQ(gauges[1].maxValue, 16);
    EXPECT_EQ(gauges[3].maxValue, 20); // 20 GB of swap area
    EXPECT_EQ(gauges[3].unit, "GB on disk");
    // The dial keeps the unrounded 61.4; only the drawn text is rounded.
    EXPECT_EQ(R::thermalGauges(full(), 96)[0].value, 61.4);
    EXPECT_EQ(ArcGauge::valueText(R::thermalGauges(full(), 96)[1]), "12.5");

    // No sensors: no graphics, no chip temperature, no power; swap on the 8 GB scale; nothing made up.
    const std::vector<TelemetrySample> bareHistory(2, bare());
    const auto none = R::mainGauges(bare(), bareHistory, machine(), 124);
    // The history holds two samples here, yet the graphics dial gets no average or peak, because
    // none of them has a graphics reading to build them from.
    EXPECT_FALSE(none[2].value);
    EXPECT_FALSE(none[2].caption);
    EXPECT_FALSE(none[2].peak);
    EXPECT_EQ(none[3].maxValue, 8);
    const auto thermal = R::thermalGauges(bare(), 86);
    // A missing reading is drawn as a dash, so it can't be mistaken for a real 0.
    EXPECT_EQ(ArcGauge::valueText(thermal[0]), "\u2014");
    EXPECT_EQ(ArcGauge::valueText(thermal[1]), "\u2014");
    // No sample and no history: every dial without a value, peak or caption.
    for (const auto& g : R::mainGauges(std::nullopt, {}, machine(), 124)) {
        EXPECT_FALSE(g.value) << g.title;
        EXPECT_FALSE(g.caption) << g.title;
    }
}

TEST(DashboardCentre, LinksAndChip) {
    // Packs a link into one string, with + for online and - for offline, so that a comparison of
    // lists checks order, state and the online mark together.
    auto names = [](const std::vector<LinkState>& links) {
        std::vector<std::string> out;
        for (const auto& l : links)
            out.push_back(l.name + ":" + l.state + (l.online ? "+" : "-"));
        return out;
    };
    // The four services are listed even when nothing runs. The Power link comes from the sample's
    // power reading, so without a sample it is absent.
    EXPECT_EQ(names(R::links(std::nullopt, {}, false)),
              (std::vector<std::string>{"Ollama:Offline-", "Docker:Stopped-", "MySQL:Stopped-",
                                        "PostgreSQL:Stopped-"}));
    // Docker and PostgreSQL are found through the names of running programs, Ollama through the
    // last argument. On battery the Power link counts as offline.
    EXPECT_EQ(names(R::links(full(), {"dockerd", "postgres"}, true)),
              (std::vector<std::string>{"Ollama:Connected+", "Docker:Running+", "MySQL:Stopped-",
                                        "PostgreSQL:Running+", "Power:Battery-"}));
    // Docker is recognised by its desktop program as well as by the `dockerd` daemon.
    EXPECT_EQ(R::links(std::nullopt, {"Docker Desktop"}, false)[1].state, "Running");
    EXPECT_EQ(R::links(std::nullopt, {"mysql"}, false)[2].state, "Stopped"); // exact names only
    TelemetrySample charging = full();
    // On external power with no wattage known. The state goes from Charging to Adapter once
    // charging ends, and the link stays online in the latter case.
    charging.power = PowerReading{std::nullopt, true, 80, true};
    EXPECT_EQ(R::links(charging, {}, false)[4].state, "Charging");
    charging.power->charging = false;
    EXPECT_EQ(R::links(charging, {}, false)[4].state, "Adapter");
    EXPECT_TRUE(R::links(charging, {}, false)[4].online);
    // A sample without a power reading has no fifth link, so index 4 may only be read when power
    // is present.
    EXPECT_EQ(R::links(bare(), {}, false).size(), 4u);

    // Before the first sample the chip is drawn from the machine alone: 10 cores at zero load, 4
    // of them efficiency cores.
    const auto idle = R::chipModel(std::nullopt, machine(), std::nullopt, 172);
    EXPECT_EQ(idle.cores, std::vector<double>(10, 0.0));
    EXPECT_EQ(idle.efficiencyCores, 4);
    EXPECT_EQ(idle.gpuCores, 0); // no graphics reading yet: no graphics block
    TelemetrySample busy = full();
    busy.diskReadRate = 2e9;
    busy.diskWriteRate = 1e9;
    const auto chip = R::chipModel(busy, machine(), 12, 150);
    // Reading at 2 GB/s and writing at 1 GB/s puts the disk at 1, the top of its scale, so the
    // block's level stays a fraction.
    EXPECT_EQ(chip.disk, 1);
    EXPECT_EQ(chip.gpuCores, 12);
    EXPECT_DOUBLE_EQ(chip.memory, 9.0 / 16);
    // The sample's own count of 2 takes precedence over the machine's 4.
    EXPECT_EQ(chip.efficiencyCores, 2);
}

// A processor without efficiency cores: no P-cores / E-cores pair (the E dial read 0 % for ever),
// but the busiest and the quietest core; the temperature named after its sensor; the chip drawn
// with one block of cores and without graphics tiles; the charts and the core strip alike.
TEST(DashboardOnLinux, OneKindOfCoreAndTheSensorsOwnName) {
    const TelemetrySample sample = linuxSample();
    const std::vector<TelemetrySample> history(3, sample);
    // This local name hides the helper function `machine()`, so calls to the helper in this test
    // are written `::machine()`.
    const MachineInfo machine = linuxMachine();
    EXPECT_FALSE(R::hybrid(sample, machine));
    // Without a sample the machine description alone decides, so the dials don't change their
    // names when the first reading arrives.
    EXPECT_FALSE(R::hybrid(std::nullopt, machine));
    EXPECT_EQ(gaugeLabels(R::clusterGauges(sample, machine, 86)),
              (std::vector<std::string>{"Busiest core=90", "Quietest core=5"}));
    // The titles are settled before there is a reading; only the values are dashes.
    EXPECT_EQ(gaugeLabels(R::clusterGauges(std::nullopt, machine, 86)),
              (std::vector<std::string>{"Busiest core=\u2014", "Quietest core=\u2014"}));
    EXPECT_EQ(R::thermalGauges(sample, 86)[0].title, "CPU temp");
    // A hybrid processor keeps its two kinds of cores, and a system-on-chip its name.
    EXPECT_EQ(R::clusterGauges(full(), ::machine(), 86)[1].title, "E-cores");
    EXPECT_EQ(R::thermalGauges(full(), 86)[0].title, "SoC temp");
    // The title follows the source of the temperature, not its value: the same 55 degrees is
    // called a mean when it comes from all the sensors.
    TelemetrySample mean = sample;
    mean.temperatures.socSource = Temperatures::Source::all;
    EXPECT_EQ(R::thermalGauges(mean, 86)[0].title, "Mean temp");
    EXPECT_EQ(R::thermalGauges(bare(), 86)[0].title, "Chip temp"); // no sensor to name it after
    EXPECT_EQ(R::thermalGauges(std::nullopt, 86)[0].title, "Chip temp");

    const auto chip = R::chipModel(sample, machine, std::nullopt, 150);
    EXPECT_EQ(chip.efficiencyCores, 0);
    EXPECT_EQ(chip.gpuCores, 0);
    EXPECT_EQ(chip.diskLabel.toStdString(), "DISK");
    const ChipFace face = ChipMap::face(chip, 150, 150);
    EXPECT_TRUE(face.efficiency.tiles.empty());
    EXPECT_TRUE(face.efficiency.label.isEmpty());
    EXPECT_EQ(face.performance.label.toStdString(), "CPU");
    // All eight cores land in the performance block, which is labelled CPU because there is no
    // second kind to tell it from.
    EXPECT_EQ(face.performance.tiles.size(), 8u);
    EXPECT_TRUE(face.graphics.tiles.empty());
    EXPECT_EQ(face.memory.outline.left(), face.performance.outline.left()); // memory and disk take the row
    EXPECT_EQ(face.disk.label.toStdString(), "DISK");
    // The hybrid chip keeps its efficiency block and graphics tiles.
    const ChipFace apple = ChipMap::face(R::chipModel(full(), ::machine(), 10, 150), 150, 150);
    EXPECT_EQ(apple.efficiency.label.toStdString(), "E");
    // The tile count is the graphics core count passed to `chipModel`, 10 here; the sample only
    // has to contain a graphics reading.
    EXPECT_EQ(apple.graphics.tiles.size(), 10u);

    const auto cpu = C::charts(TelemetryTab::cpu, history, machine);
    EXPECT_EQ(cpu[0].title, "CPU by core (%)");
    ASSERT_EQ(cpu[0].series.size(), 2u);
    // The chart uses the same names as the dials and, for each sample, the highest and lowest core
    // load in percent: 0.9 gives 90 and 0.05 gives 5.
    EXPECT_EQ(cpu[0].series[0].id, "Busiest core");
    EXPECT_EQ(cpu[0].series[0].values.back(), 90);
    EXPECT_EQ(cpu[0].series[1].id, "Quietest core");
    EXPECT_EQ(cpu[0].series[1].values.back(), 5);
    EXPECT_EQ(C::charts(TelemetryTab::thermal, history, machine)[0].series[0].id, "CPU");
    EXPECT_EQ(C::coreTiles(history, 0)[1].name, "CPU1");
}

TEST(DashboardReadouts, RowsColoursAndZeroWithoutSample) {
    const auto rows = R::readouts(full(), machine(10));
    // The checks below read rows by index, so their order matters: load, processes, disk read and
    // write, swap out, network down and up, GPU memory, model memory.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].value, "10.50");
    // The bar is full at one and a half times the core count: 10.5 / (10 × 1.5) = 0.7.
    EXPECT_DOUBLE_EQ(rows[0].fraction, 0.7);
    EXPECT_EQ(rows[0].color, InstrumentColor::of(MissionTone::orange));
    EXPECT_EQ(rows[1].value, "600");
    EXPECT_EQ(rows[2].value, "12.3 MB/s");
    EXPECT_EQ(rows[4].color, InstrumentColor::of(MissionTone::orange)); // exactly 20 MB/s
    EXPECT_EQ(rows[6].value, "0 KB/s");
    EXPECT_GE(rows[7].fraction, 1); // no working set: a full bar
    // Model memory is measured against physical memory: 4 of 16 GiB.
    EXPECT_DOUBLE_EQ(rows[8].fraction, 0.25);
    TelemetrySample calm = full();
    // A load equal to the number of cores is still calm and blue; only a load above it turns
    // orange.
    calm.loadAverage = {10};
    calm.swapOutRate = 20'000'001;
    const auto other = R::readouts(calm, machine(10));
    EXPECT_EQ(other[0].color, InstrumentColor::of(MissionTone::blue));
    EXPECT_EQ(other[4].color, InstrumentColor::of(MissionTone::red));

    std::vector<std::string> values;
    // Unlike the dials, the readouts keep their nine rows without a sample and show zeros in place
    // of dashes.
    for (const auto& row : R::readouts(std::nullopt, machine()))
        values.push_back(row.label + "=" + row.value);
    EXPECT_EQ(values,
              (std::vector<std::string>{"Load average=0.00", "Processes=0", "Disk read=0 KB/s",
                                        "Disk write=0 KB/s", "Swap out=0 KB/s", "Network down=0 KB/s",
                                        "Network up=0 KB/s", "GPU memory=0 MB", "AI model memory=0 MB"}));
}

TEST(DashboardCooling, FansTemperaturesAndAbsentSensors) {
    const auto all = R::cooling(full());
    ASSERT_EQ(all.fans.size(), 2u);
    // Fans are numbered from 1 in the order of the sample. At 99 rpm a fan is reported as off, and
    // the case below shows that 100 rpm counts as turning.
    EXPECT_EQ(all.fans[0], (R::CoolingLine{"Fan 1", "Off"}));
    EXPECT_EQ(all.fans[1], (R::CoolingLine{"Fan 2", "2400 rpm"}));
    EXPECT_FALSE(all.noFans);
    EXPECT_EQ(all.temperatures,
              (std::vector<R::CoolingLine>{{"Hottest sensor", "73 \u00b0C"}, {"Battery", "31 \u00b0C"}}));
    TelemetrySample hundred = full();
    hundred.fans = {{100, 5000}};
    EXPECT_EQ(R::cooling(hundred).fans[0].value, "100 rpm");

    // A sample without sensors still lists both temperature lines, with dashes. With no sample at
    // all the list is empty, so the two cases look different on screen.
    const auto none = R::cooling(bare());
    EXPECT_EQ(none.noFans, "No fans reported");
    EXPECT_EQ(none.temperatures,
              (std::vector<R::CoolingLine>{{"Hottest sensor", "\u2014"}, {"Battery", "\u2014"}}));
    const auto before = R::cooling(std::nullopt);
    EXPECT_EQ(before.noFans, "No fans reported");
    EXPECT_TRUE(before.temperatures.empty());
}

TEST(DashboardPrograms, WindowTextRowsAndBars) {
    // Below 90 seconds the time is cut to whole seconds, with 1 as the least, so 89.9 gives 89.
    // From 90 on it is rounded to minutes: 149 / 60 = 2.48 gives 2, and 150 / 60 = 2.5 gives 3.
    for (auto [seconds, text] : std::vector<std::pair<double, std::string>>{{0, "1 s"},
                                                                            {0.4, "1 s"},
                                                                            {89.9, "89 s"},
                                                                            {90, "2 min"},
                                                                            {149, "2 min"},
                                                                            {150, "3 min"},
                                                                            {300, "5 min"}})
        EXPECT_EQ(R::window(seconds), text) << seconds;
    EXPECT_EQ(R::programs({}, 0).caption, "Average % of one core, last 1 s");
    EXPECT_TRUE(R::programs({}, 0).rows.empty());

    // The numbers after the name are average, peak, current load, memory and process count. The
    // loads are percentages of one core, so a program using several cores goes beyond 100.
    std::vector<ProgramLoadWindow::Program> list = {{"a", "Builder", 250, 300, 120, 3 * GiB, 12},
                                                    {"b", "Mail", 80.4, 90, 10, 0, 1},
                                                    {"c", "Idle", 80, 80, 0, 0, 2}};
    const auto p = R::programs(list, 300);
    EXPECT_EQ(p.caption, "Average % of one core, last 5 min");
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[0].average, "250%");
    // The bars share one scale set by the largest peak in the list. Builder's 300 is that peak, so
    // its bar fills the whole track of 140 points.
    EXPECT_EQ(p.rows[0].peakBar, 140);
    EXPECT_EQ(p.rows[0].help, "Builder: 12 processes");
    EXPECT_EQ(p.rows[0].details, "peak 300% \u00b7 now 120% \u00b7 3 GB");
    // A program is hot above 80, judged on the unrounded average: Mail's 80.4 is hot although it
    // is shown as 80%, and Idle's 80 is not.
    EXPECT_TRUE(p.rows[1].hot);
    EXPECT_EQ(p.rows[1].average, "80%");
    EXPECT_EQ(p.rows[1].help, "Mail: 1 process");
    EXPECT_EQ(p.rows[1].details, "peak 90% \u00b7 now 10% \u00b7 0 MB");
    EXPECT_FALSE(p.rows[2].hot);
    // A largest peak of 0.5 % uses the scale 1: half the track.
    const auto tiny = R::programs({{"t", "Tiny", 0, 0.5, 0, 0, 1}}, 10);
    EXPECT_EQ(tiny.rows[0].peakBar, 70);
    // An average of 0 still gets a bar of 1 point, so the row never looks as if its bar were
    // missing.
    EXPECT_EQ(tiny.rows[0].averageBar, 1);
}

TEST(TelemetryCharts, EveryTabsChartsSeriesAndLimits) {
    // As many samples as a chart holds, so the history fills the 300 places exactly.
    std::vector<TelemetrySample> history(300, full());
    // One gap in the middle of the history. The series must keep its length and its place in time,
    // so the missing reading becomes a 0 at index 10.
    history[10].gpu.reset();
    struct Expect {
        TelemetryTab tab;
        std::vector<std::string> titles;
        size_t seriesOfFirst;
        // Whether the chart headers are stacked even with 1200 points of width per chart. With 500
        // points per chart they are stacked on each tab.
        bool alwaysStacked;
    };
    const std::vector<Expect> expected = {
        {TelemetryTab::overview, {"CPU and GPU (%)", "Memory (GB)", "Disk and swap (MB/s)"}, 2, true},
        {TelemetryTab::cpu, {"CPU by cluster (%)", "Load average"}, 2, false},
        {TelemetryTab::memory, {"Memory in use (GB)", "Swap traffic (MB/s)"}, 3, true},
        {TelemetryTab::gpu, {"GPU busy (%)", "GPU and AI model memory (GB)"}, 1, false},
        {TelemetryTab::storage, {"SSD throughput (MB/s)", "Of which swap (MB/s)"}, 2, false},
        {TelemetryTab::network, {"Network (MB/s)"}, 2, false},
        {TelemetryTab::power, {"System power (W)", "Battery (%)"}, 1, false},
        {TelemetryTab::thermal, {"Temperatures (\u00b0C)", "Fan speed (rpm)"}, 3, true},
        {TelemetryTab::ai,
         {"Freeze detector: model vs free memory (GB)", "What a model does to this computer"},
         2,
         true},
    };
    for (const auto& e : expected) {
        const auto set = C::charts(e.tab, history, machine());
        std::vector<std::string> titles;
        for (const auto& c : set) {
            titles.push_back(c.title);
            EXPECT_EQ(c.height, 108);
            EXPECT_EQ(c.capacity, 300);
            for (size_t i = 0; i < c.series.size(); ++i) {
                // One value per sample, also for readings that are missing. A shorter series would
                // be drawn shifted in time against the others.
                EXPECT_EQ(c.series[i].values.size(), 300u) << c.title;
                EXPECT_EQ(c.series[i].fill, i == 0) << c.title;
            }
        }
        EXPECT_EQ(titles, e.titles);
        EXPECT_EQ(set[0].series.size(), e.seriesOfFirst) << titles[0];
        // The width passed is that of the whole row of charts, so it is multiplied by their number
        // to give each one the same share.
        EXPECT_EQ(C::stackedHeaders(set, 1200 * double(set.size())), e.alwaysStacked) << titles[0];
        EXPECT_TRUE(C::stackedHeaders(set, 500 * double(set.size()))) << titles[0];
    }
    const auto overview = C::charts(TelemetryTab::overview, history, machine());
    ASSERT_EQ(overview[1].limits.size(), 2u);
    // The second memory line is derived from the first, at 80 percent of it, so the two can't
    // drift apart.
    EXPECT_EQ(overview[1].limits[1].value, 0.8 * overview[1].limits[0].value);
    EXPECT_EQ(overview[0].series[1].values[10], 0); // no graphics reading that second
    const auto cpu = C::charts(TelemetryTab::cpu, history, machine(10));
    EXPECT_EQ(cpu[1].limits[0].label, "10 cores");
    EXPECT_EQ(cpu[1].limits[0].value, 10);
    // `machine()` has no graphics working set, so no limit is drawn; setting it to 8 GiB below
    // brings the line back.
    EXPECT_TRUE(C::charts(TelemetryTab::gpu, history, machine())[1].limits.empty());
    MachineInfo withSet = machine();
    withSet.gpuWorkingSet = 8 * GiB;
    EXPECT_EQ(C::charts(TelemetryTab::gpu, history, withSet)[1].limits[0].label, "GPU limit");
    // The top of the scale is the highest maximum among the fans. With no history there is no fan
    // to ask, and 6000 is used.
    EXPECT_EQ(C::charts(TelemetryTab::thermal, history, machine())[1].maxValue, 6500);
    EXPECT_EQ(C::charts(TelemetryTab::thermal, {}, machine())[1].maxValue, 6000);
    TelemetrySample flood = full();
    // 500 MB/s of swap. The AI chart shows it as 100, while the memory chart plots the 500 as it
    // is.
    flood.swapOutRate = 500e6;
    const auto ai = C::charts(TelemetryTab::ai, {flood}, machine());
    EXPECT_EQ(ai[1].series[2].values[0], 100);
    EXPECT_EQ(C::charts(TelemetryTab::memory, {flood}, machine())[1].series[0].values[0], 500);
    // No sensors at all: every missing reading is drawn as 0.
    const auto power = C::charts(TelemetryTab::power, {bare()}, machine());
    EXPECT_EQ(power[0].series[0].values[0], 0);
    EXPECT_EQ(power[1].series[0].values[0], 0);
    const auto temps = C::charts(TelemetryTab::thermal, {bare()}, machine());
    for (const auto& s : temps[0].series)
        EXPECT_EQ(s.values[0], 0);
}

TEST(TelemetryCharts, Formats) {
    // The argument is in MB/s, so 0.0005 is half a kilobyte and shows as 0. Below one megabyte the
    // text uses KB/s, then MB/s with one decimal, and by 250 the decimal is gone.
    EXPECT_EQ(C::rate(0.0005), "0 KB/s");
    EXPECT_EQ(C::rate(0.5), "500 KB/s");
    EXPECT_EQ(C::rate(12.34), "12.3 MB/s");
    EXPECT_EQ(C::rate(250), "250 MB/s");
    EXPECT_EQ(C::throughputAxis(5), "5.0");
    EXPECT_EQ(C::throughputAxis(12), "12");
    EXPECT_EQ(C::percent(42.4), "42%");
    // 3.25 lies exactly between two tenths and has an exact binary form, so this fixes how ties
    // are rounded: to 3.2, not 3.3.
    EXPECT_EQ(C::watts(3.25), "3.2 W");
    EXPECT_EQ(C::degrees(70), "70\u00b0");
}

TEST(TelemetryCoreStrip, TilesFor8And64Cores) {
    EXPECT_TRUE(C::coreTiles({}, 0).empty());
    // No tiles means no columns, so code that divides by the column count must handle 0 first.
    EXPECT_EQ(C::coreColumns(0), 0);
    // 8 cores, none efficiency: CPU0…CPU7 (the kernel's names) in one row.
    TelemetrySample eight;
    eight.cores = std::vector<double>(8, 0.424);
    eight.cores[7] = 1;
    auto tiles = C::coreTiles({eight}, 0);
    ASSERT_EQ(tiles.size(), 8u);
    EXPECT_EQ(tiles[0].name, "CPU0");
    EXPECT_EQ(tiles[7].name, "CPU7");
    EXPECT_EQ(tiles[0].figure, "42%");
    EXPECT_EQ(tiles[7].figure, "100%");
    EXPECT_EQ(tiles[0].series, (std::vector<double>{0, 0})); // one sample: the flat pair
    EXPECT_EQ(C::coreColumns(tiles.size()), 8);
    // 64 cores, 16 efficiency, over a history whose older samples had fewer cores.
    TelemetrySample older;
    older.cores = std::vector<double>(4, 0.5);
    TelemetrySample many;
    many.cores = std::vector<double>(64, 0.25);
    // The newest sample decides how many tiles there are, 64 here. The first 16 cores are the
    // efficiency cores, E0 to E15, and the numbering starts again at P0 for the other 48.
    tiles = C::coreTiles({older, many}, 16);
    ASSERT_EQ(tiles.size(), 64u);
    EXPECT_EQ(tiles[15].name, "E15");
    EXPECT_TRUE(tiles[15].efficiency);
    EXPECT_EQ(tiles[16].name, "P0");
    EXPECT_EQ(tiles[63].name, "P47");
    // Core 3 exists in both samples and has 50 and then 25. Core 40 is missing from the older one
    // and gets a 0 there, so both series have the same length.
    EXPECT_EQ(tiles[3].series, (std::vector<double>{50, 25}));
    EXPECT_EQ(tiles[40].series, (std::vector<double>{0, 25}));
    // Ten columns for 64 tiles make seven rows, the last with four tiles.
    EXPECT_EQ(C::coreColumns(tiles.size()), 10);
}

TEST(DashboardExport, WritesRevealsOrExplains) {
    // The process id in the folder name keeps test runs that go on at the same time out of each
    // other's files.
    const auto root =
        std::filesystem::temp_directory_path() / ("ostrilan-export-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run may still be there and would
    // spoil the checks for existing files.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::vector<std::string> revealed;
    std::vector<DialogContent> alerts;
    DashboardExport::Request asked;
    // The seams stand in for the save dialog, the alert and the file manager. They capture the
    // local variables by reference, so the test can change `answer` between runs and read what was
    // recorded afterwards.
    DashboardExport::Seams seams;
    std::optional<std::string> answer;
    seams.choose = [&](const DashboardExport::Request& request) {
        asked = request;
        return answer;
    };
    seams.alert = [&](const DialogContent& content) { alerts.push_back(content); };
    seams.reveal = [&](const std::string& folder) { revealed.push_back(folder); };
    // Taken once and passed to each run, because the proposed folder name is derived from it and
    // is compared with `folderName(now)`.
    const auto now = std::chrono::system_clock::now();

    // Cancelled: nothing written, nothing revealed. The question is asked even without samples.
    EXPECT_EQ(DashboardExport::run(seams, now, machine(), {}, {}), DashboardExport::Outcome::cancelled);
    EXPECT_EQ(asked.title, "Export telemetry");
    EXPECT_EQ(asked.prompt, "Export");
    EXPECT_EQ(asked.proposedName, TelemetryExport::folderName(now));
    EXPECT_TRUE(revealed.empty());

    // Success: the folder and its three files, then the reveal.
    answer = (root / asked.proposedName).string();
    EXPECT_EQ(DashboardExport::run(seams, now, machine(), {full(), full()}, {{"a", "Mail", 1, 2, 3, 4, 5}}),
              DashboardExport::Outcome::written);
    for (const char* file : {"telemetry.csv", "programs.csv", "machine.json"})
        EXPECT_TRUE(std::filesystem::exists(*answer + "/" + file)) << file;
    EXPECT_EQ(revealed, std::vector<std::string>{*answer});
    EXPECT_TRUE(alerts.empty());

    // Failure: a file stands where the folder goes; an alert, no reveal.
    answer = (root / "taken").string();
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before the export runs.
    std::ofstream(*answer) << "x";
    EXPECT_EQ(DashboardExport::run(seams, now, machine(), {full()}, {}), DashboardExport::Outcome::failed);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Ostrilan couldn't export the telemetry");
    // The message has to name the path, so the user can see which place could not be written.
    EXPECT_NE(alerts[0].message.find("taken"), std::string::npos);
    // Still the one entry from the successful run: a failed export adds none.
    EXPECT_EQ(revealed.size(), 1u);
    std::filesystem::remove_all(root);
}

/*
 * Builds the strip charts of each telemetry tab from the sample history, along with the per-core
 * tiles and two layout decisions. charts() picks the tab, series() runs a small function over the
 * samples to get one line, and chart() joins the lines with their limits and axis text. The
 * history is read as oldest first: its last sample stands for the present when names, scales or
 * core counts are chosen. Readings a sample lacks are plotted as 0, which keeps the lines of a
 * chart the same length. Nothing is kept between calls.
 */
#include "ui/screens/telemetry/TelemetryCharts.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "ui/screens/telemetry/DashboardReadings.h"

namespace ostrilan::ui::TelemetryCharts {

namespace {

// Memory is counted in binary gigabytes but transfer rates in decimal megabytes, so the two
// constants are not interchangeable.
constexpr double GiB = 1073741824.0;
constexpr double MB = 1'000'000.0;

std::string printf1(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

InstrumentColor tone(MissionTone t) {
    return InstrumentColor::of(t);
}

using Formatter = std::function<std::string(double)>;
using Value = double (*)(const TelemetrySample&);

// Yields exactly one value per sample, so the same index means the same moment in all lines of a
// chart. The value argument is a plain function pointer, so lambdas passed to it cannot capture
// anything.
ChartSeries series(const std::vector<TelemetrySample>& history, std::string id, MissionTone colour,
                   Value value, Formatter format) {
    ChartSeries s;
    s.id = std::move(id);
    s.color = tone(colour);
    s.format = std::move(format);
    s.values.reserve(history.size());
    for (const auto& sample : history)
        s.values.push_back(value(sample));
    return s;
}

// An empty maxValue leaves the chart without a fixed top. Percentages pass 100, so their charts
// keep the same scale whatever the load.
StripChart chart(std::string title, std::optional<double> maxValue, std::vector<ChartLimit> limits,
                 Formatter axis, std::vector<ChartSeries> lines) {
    StripChart c;
    c.title = std::move(title);
    c.maxValue = maxValue;
    c.limits = std::move(limits);
    c.axis = std::move(axis);
    c.height = 108;
    c.capacity = 300;
    // The first line gets the fill, so the order in which callers list their series affects the
    // drawing. The test guards front(), which is undefined on an empty vector.
    if (!lines.empty()) lines.front().fill = true;
    c.series = std::move(lines);
    return c;
}

double gb(int64_t bytes) {
    return double(bytes) / GiB;
}
// Adds the same three parts as the dashboard's memory dial. Both sums must change together, or
// dial and chart would disagree.
double usedGB(const TelemetrySample& s) {
    return gb(s.memory.appMemory + s.memory.wired + s.memory.compressed);
}
// A sample without a graphics reading is drawn as 0 here, whereas the dashboard's dial leaves such
// samples out of its average.
double gpuPercent(const TelemetrySample& s) {
    return s.gpu.value_or(0) * 100;
}
double cpuPercent(const TelemetrySample& s) {
    return s.cpu * 100;
}
// Core loads are fractions, so 0.85 becomes 85. An empty list has no largest element to
// dereference and gives 0; quietestCore() follows the same rule.
double busiestCore(const TelemetrySample& s) {
    return s.cores.empty() ? 0 : *std::max_element(s.cores.begin(), s.cores.end()) * 100;
}
double quietestCore(const TelemetrySample& s) {
    return s.cores.empty() ? 0 : *std::min_element(s.cores.begin(), s.cores.end()) * 100;
}

} // namespace

std::string percent(double value) {
    return printf1("%.0f%%", value);
}
std::string gigabytes(double value) {
    return printf1("%.1f GB", value);
}
// Takes megabytes per second, as plotted, and goes back to bytes to choose the unit: 0.25 reads
// "250 KB/s", 12.34 reads "12.3 MB/s" and 250 reads "250 MB/s".
std::string rate(double megabytesPerSecond) {
    const double b = megabytesPerSecond * MB;
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // ends up as "0 KB/s".
    if (!(b >= 1000)) return "0 KB/s";
    if (b < 1'000'000) return printf1("%.0f KB/s", b / 1000);
    if (b < 100'000'000) return printf1("%.1f MB/s", b / MB);
    return printf1("%.0f MB/s", b / MB);
}
// Small values keep one decimal so that neighbouring marks such as 0.5 and 1.5 remain distinct.
std::string throughputAxis(double value) {
    return printf1(value < 10 ? "%.1f" : "%.0f", value);
}
std::string load(double value) {
    return printf1("%.2f", value);
}
std::string watts(double value) {
    return printf1("%.1f W", value);
}
std::string degrees(double value) {
    return printf1("%.0f\u00b0", value);
}

// The history may be empty: the lines then have no values, and the places that look at the last
// sample use a fallback. Each series carries its own text format, separate from the axis format of
// its chart.
std::vector<StripChart> charts(TelemetryTab tab, const std::vector<TelemetrySample>& h,
                               const MachineInfo& machine) {
    using T = MissionTone;
    const Formatter whole = defaultChartAxis;
    const double physical = gb(machine.memory);
    switch (tab) {
    case TelemetryTab::overview:
        // The memory limits follow the machine: with 16 GiB the red line lies at 16 and the yellow
        // one at 12.8. The disk chart has three lines, which is enough to make stackedHeaders()
        // return true for this tab.
        return {
            chart("CPU and GPU (%)", 100, {{90, tone(T::red), "Saturated"}}, whole,
                  {series(h, "CPU", T::ink, cpuPercent, percent),
                   series(h, "GPU", T::cyan, gpuPercent, percent)}),
            chart("Memory (GB)", std::nullopt,
                  {{physical, tone(T::red), "Physical RAM"}, {0.8 * physical, tone(T::yellow), "80%"}}, whole,
                  {series(h, "Used", T::cyan, usedGB, gigabytes),
                   series(
                       h, "Swap", T::orange, [](const TelemetrySample& s) { return gb(s.memory.swapUsed); },
                       gigabytes)}),
            chart(
                "Disk and swap (MB/s)", std::nullopt, {}, throughputAxis,
                {series(
                     h, "Write", T::cyan, [](const TelemetrySample& s) { return s.diskWriteRate / MB; },
                     rate),
                 series(
                     h, "Read", T::blue, [](const TelemetrySample& s) { return s.diskReadRate / MB; }, rate),
                 series(
                     h, "Swap out", T::red, [](const TelemetrySample& s) { return s.swapOutRate / MB; },
                     rate)}),
        };
    // The choice between clusters and spread goes through the same hybrid() test as the
    // dashboard's dials, fed with the newest sample, so both show the same kind of cores. With an
    // empty history the machine's own count decides.
    case TelemetryTab::cpu:
        return {
            // A processor without efficiency cores has no clusters: the cores' spread instead.
            DashboardReadings::hybrid(h.empty() ? std::nullopt : std::optional(h.back()), machine)
                ? chart("CPU by cluster (%)", 100, {}, whole,
                        {series(
                             h, "P-cores", T::blue,
                             [](const TelemetrySample& s) { return s.performanceLoad() * 100; }, percent),
                         series(
                             h, "E-cores", T::green,
                             [](const TelemetrySample& s) { return s.efficiencyLoad() * 100; }, percent)})
                : chart("CPU by core (%)", 100, {}, whole,
                        {series(h, "Busiest core", T::blue, busiestCore, percent),
                         series(h, "Quietest core", T::green, quietestCore, percent)}),
            chart("Load average", std::nullopt,
                  {{double(machine.cores), tone(T::yellow), std::to_string(machine.cores) + " cores"}}, whole,
                  {series(
                      h, "1 min", T::cyan,
                      [](const TelemetrySample& s) {
                          // A sample may carry no load averages, and front() on an empty list is
                          // undefined, so the test comes first.
                          return s.loadAverage.empty() ? 0.0 : s.loadAverage.front();
                      },
                      load)}),
        };
    // Splits used memory into its three parts as separate lines, so the total is not drawn here.
    // The swap limit of 20 MB/s matches the point above which the dashboard's swap readout turns
    // red.
    case TelemetryTab::memory:
        return {
            chart("Memory in use (GB)", std::nullopt, {{physical, tone(T::red), "Physical RAM"}}, whole,
                  {series(
                       h, "Apps", T::blue, [](const TelemetrySample& s) { return gb(s.memory.appMemory); },
                       gigabytes),
                   series(
                       h, "Compressed", T::yellow,
                       [](const TelemetrySample& s) { return gb(s.memory.compressed); }, gigabytes),
                   series(
                       h, "Wired", T::violet, [](const TelemetrySample& s) { return gb(s.memory.wired); },
                       gigabytes)}),
            chart(
                "Swap traffic (MB/s)", std::nullopt, {{20, tone(T::yellow), "Stutter"}}, throughputAxis,
                {series(
                     h, "Out", T::red, [](const TelemetrySample& s) { return s.swapOutRate / MB; }, rate),
                 series(
                     h, "In", T::orange, [](const TelemetrySample& s) { return s.swapInRate / MB; }, rate)}),
        };
    case TelemetryTab::gpu: {
        std::vector<ChartLimit> limit;
        // The limit line exists only when the machine reports a working set; otherwise the list
        // stays empty and the chart has no line. The list is moved into the chart below and must
        // not be used after that.
        if (machine.gpuWorkingSet) limit.push_back({gb(*machine.gpuWorkingSet), tone(T::red), "GPU limit"});
        return {
            chart("GPU busy (%)", 100, {}, whole, {series(h, "GPU", T::violet, gpuPercent, percent)}),
            chart("GPU and AI model memory (GB)", std::nullopt, std::move(limit), whole,
                  {series(
                       h, "GPU", T::violet,
                       [](const TelemetrySample& s) { return gb(s.gpuMemory.value_or(0)); }, gigabytes),
                   series(
                       h, "Models", T::pink, [](const TelemetrySample& s) { return gb(s.modelMemory); },
                       gigabytes)}),
        };
    }
    // Swap is drawn in a chart of its own, with its own automatic scale, so modest swapping stays
    // visible beside heavy disk traffic.
    case TelemetryTab::storage:
        return {
            chart(
                "SSD throughput (MB/s)", std::nullopt, {}, throughputAxis,
                {series(
                     h, "Read", T::blue, [](const TelemetrySample& s) { return s.diskReadRate / MB; }, rate),
                 series(
                     h, "Write", T::cyan, [](const TelemetrySample& s) { return s.diskWriteRate / MB; },
                     rate)}),
            chart("Of which swap (MB/s)", std::nullopt, {}, throughputAxis,
                  {series(
                       h, "Swap out", T::red, [](const TelemetrySample& s) { return s.swapOutRate / MB; },
                       rate),
                   series(
                       h, "Swap in", T::orange, [](const TelemetrySample& s) { return s.swapInRate / MB; },
                       rate)}),
        };
    case TelemetryTab::network:
        return {
            chart("Network (MB/s)", std::nullopt, {}, throughputAxis,
                  {series(
                       h, "Down", T::green, [](const TelemetrySample& s) { return s.networkInRate / MB; },
                       rate),
                   series(
                       h, "Up", T::cyan, [](const TelemetrySample& s) { return s.networkOutRate / MB; },
                       rate)}),
        };
    case TelemetryTab::power:
        return {
            chart("System power (W)", std::nullopt, {}, whole,
                  {series(
                      h, "Load", T::yellow,
                      [](const TelemetrySample& s) { return s.systemWatts.value_or(0); }, watts)}),
            chart("Battery (%)", 100, {{20, tone(T::orange), "Low"}}, whole,
                  {series(
                      h, "Charge", T::green,
                      [](const TelemetrySample& s) {
                          // The power reading is tested before the charge inside it, and both may
                          // be missing. A computer without a battery gets a flat line at 0.
                          return s.power && s.power->batteryPercent ? double(*s.power->batteryPercent) : 0.0;
                      },
                      percent)}),
        };
    case TelemetryTab::thermal:
        // The first line takes its name from the newest sample's sensor source, or "Chip" when
        // there is no history. The top of 110 equals the dashboard's temperature dial. The fan
        // chart takes its top from the newest sample too, and 6000 stands in until there is one.
        return {
            chart(
                "Temperatures (\u00b0C)", 110, {{95, tone(T::red), "Throttle"}, {80, tone(T::yellow), "Hot"}},
                whole,
                {series(
                     h,
                     DashboardReadings::chipSensorName(h.empty() ? Temperatures::Source::none
                                                                 : h.back().temperatures.socSource),
                     T::orange, [](const TelemetrySample& s) { return s.temperatures.soc.value_or(0); },
                     degrees),
                 series(
                     h, "Hottest", T::red,
                     [](const TelemetrySample& s) { return s.temperatures.hottest.value_or(0); }, degrees),
                 series(
                     h, "Battery", T::green,
                     [](const TelemetrySample& s) { return s.temperatures.battery.value_or(0); }, degrees)}),
            chart("Fan speed (rpm)", h.empty() ? 6000 : h.back().fanMax(), {}, whole,
                  {series(
                      h, "Fans", T::cyan, [](const TelemetrySample& s) { return s.fanRPM().value_or(0); },
                      whole)}),
        };
    // The second chart mixes percentages with a rate on one scale of 100, so swap is capped there:
    // 250 MB/s is drawn at 100. Its readout uses the plain axis format because the unit is already
    // in the name.
    case TelemetryTab::ai:
        return {
            chart("Freeze detector: model vs free memory (GB)", std::nullopt, {{1.5, tone(T::red), "Danger"}},
                  whole,
                  {series(
                       h, "Model", T::pink, [](const TelemetrySample& s) { return gb(s.modelMemory); },
                       gigabytes),
                   series(
                       h, "Free", T::green, [](const TelemetrySample& s) { return gb(s.memory.freeNow()); },
                       gigabytes)}),
            chart("What a model does to this computer", 100, {}, whole,
                  {series(h, "GPU %", T::violet, gpuPercent, percent),
                   series(h, "CPU %", T::blue, cpuPercent, percent),
                   series(
                       h, "Swap MB/s", T::red,
                       [](const TelemetrySample& s) { return std::min(s.swapOutRate / MB, 100.0); }, whole)}),
        };
    }
    // Reached only for a tab value that no case handles, and gives an empty set, which
    // stackedHeaders() accepts.
    return {};
}

// One chart with more than two lines stacks the headers of the whole set, so all charts in a row
// look alike.
bool stackedHeaders(const std::vector<StripChart>& set, double rowWidth) {
    for (const auto& c : set)
        if (c.series.size() > 2) return true;
    // Compares the width per chart: two charts in 1000 points get 500 each and stack, in 1100 they
    // get 550 and do not. Counting at least one chart avoids dividing by zero for an empty set.
    return rowWidth / double(std::max<size_t>(set.size(), 1)) < 540;
}

std::vector<CoreTile> coreTiles(const std::vector<TelemetrySample>& history, int efficiencyCores) {
    std::vector<CoreTile> tiles;
    if (history.empty()) return tiles;
    // The newest sample fixes the number of tiles. The return above must come first, since back()
    // needs a non-empty history.
    const size_t n = history.back().cores.size();
    tiles.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        CoreTile tile;
        // Efficiency cores are taken to come first in the list. With 4 of them among 10 cores,
        // indexes 0 to 3 become E0 to E3 and 4 to 9 become P0 to P5, the performance count
        // starting again from 0.
        tile.efficiency = int(i) < efficiencyCores;
        // Cores of one kind go by the kernel's own names (cpu0, cpu1, …); only a hybrid processor's
        // are performance and efficiency cores.
        tile.name = efficiencyCores <= 0 ? "CPU" + std::to_string(i)
                    : tile.efficiency    ? "E" + std::to_string(i)
                                         : "P" + std::to_string(int(i) - efficiencyCores);
        // A sample with fewer cores than the newest adds 0 for the missing ones, so all tiles keep
        // one value per sample.
        tile.series.reserve(history.size());
        for (const auto& s : history)
            tile.series.push_back(s.cores.size() > i ? s.cores[i] * 100 : 0.0);
        // Must run before the padding below, which replaces a single value with two zeros: one
        // sample at 35 % still shows "35%" above a flat line.
        tile.figure = percent(tile.series.empty() ? 0 : tile.series.back());
        // Gives the tile at least two points, the fewest that make a line.
        if (tile.series.size() < 2) tile.series = {0, 0};
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

int coreColumns(size_t tiles) {
    // The minimum is taken before narrowing to int. Fourteen tiles give 10 columns, six give 6,
    // and no tiles give 0, so a caller that divides by the result must check for that.
    return int(std::min<size_t>(tiles, 10));
}

} // namespace ostrilan::ui::TelemetryCharts

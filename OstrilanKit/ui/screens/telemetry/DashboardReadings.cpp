/*
 * Turns a telemetry sample, the sample history and the machine's facts into plain values that the
 * dashboard's panels can draw. Raw byte counts become binary gigabytes and load fractions become
 * percentages before gauge() packs them into a dial, and summarise() then adds the history's peak
 * and average. Without a sample, dial values stay empty, while the readouts and the chip drawing
 * fall back to zeros. The functions keep no state between calls, so they can be called in whatever
 * order the panels need.
 */
#include "ui/screens/telemetry/DashboardReadings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Fmt.h"
#include "foundation/Mission.h"

namespace ostrilan::ui::DashboardReadings {

namespace {

constexpr double GiB = 1073741824.0;

// The format must consume exactly one double, because nothing checks it against the argument. Text
// beyond 63 characters is cut off by snprintf and does not overrun the buffer.
std::string printf1(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The closure keeps the pointer, not a copy of the text, and runs later when a dial is drawn. The
// format must therefore live that long, as the string literals passed here do.
std::function<std::string(double)> formatter(const char* format) {
    return [format](double value) { return printf1(format, value); };
}

InstrumentColor tone(MissionTone t) {
    return InstrumentColor::of(t);
}

// Bounds are fractions of the full scale, not readings: 0.7 to 0.9 on a dial that ends at 110
// covers 77 to 99.
GaugeZone zone(double from, double to, MissionTone t) {
    return {from, to, tone(t)};
}

// The dial, its history and the chip drawing all use this sum, so they agree on what counts as
// used memory. Swap is left out and has its own dial.
int64_t usedBytes(const MemorySnapshot& memory) {
    return memory.appMemory + memory.wired + memory.compressed;
}

// Zero and negative counts get a fixed text and do not reach Fmt::memory.
std::string memoryText(int64_t bytes) {
    return bytes < 1 ? "0 MB" : Fmt::memory(bytes);
}

// An empty value is passed through as empty, so a missing reading does not turn into 0 on the
// dial. The format serves the caption as well as the dial, which is why summarise() takes a
// finished model.
ArcGaugeModel gauge(std::string title, std::optional<double> value, double maxValue, std::string unit,
                    const char* format, std::vector<GaugeZone> zones, double size, MissionTone tint) {
    ArcGaugeModel model;
    model.title = std::move(title);
    model.value = value;
    model.maxValue = maxValue;
    model.unit = std::move(unit);
    model.format = formatter(format);
    model.zones = std::move(zones);
    model.size = size;
    model.tint = tone(tint);
    return model;
}

// The peak mark and "avg … · peak …" caption of a series, in the dial's own format.
void summarise(ArcGaugeModel& model, const std::vector<double>& series) {
    const auto range = TelemetryRange::of(series);
    // Without a range the peak and caption keep their defaults. Otherwise model.format must
    // already be set, since it writes both figures: with "%.0f", an average of 41.6 and a peak of
    // 97.2 give "avg 42 · peak 97".
    if (!range) return;
    model.peak = range->peak;
    model.caption = "avg " + model.format(range->average) + " \u00b7 peak " + model.format(range->peak);
}

} // namespace

std::string missionClock(double seconds) {
    // The finite test comes before the cast because converting NaN or infinity to an integer is
    // undefined. Those and negative times count as 0.
    const long long s =
        std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::trunc(seconds)) : 0;
    char text[48];
    // Each remainder feeds the next smaller unit: 93784 seconds give 1 day, 2 hours, 3 minutes and
    // 4 seconds, so "01:02:03:04". The width of two is a minimum, so 100 days or more simply take
    // more digits.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", s / 86400, (s % 86400) / 3600,
                  (s % 3600) / 60, s % 60);
    return text;
}

std::string machineLine(const MachineInfo& machine, bool compact) {
    std::string chip = machine.chip;
    // Searches again after each removal until nothing is found. Every pass shortens the string, so
    // the loop ends.
    for (size_t at; (at = chip.find("Apple ")) != std::string::npos;)
        chip.erase(at, 6);
    // Integer division drops part gibibytes: 17179869184 bytes give "16 GB". A negative size is
    // raised to 0 first.
    std::string line =
        chip + " \u00b7 " + std::to_string(std::max<int64_t>(machine.memory, 0) / 1073741824) + " GB";
    if (!compact) line += " \u00b7 " + machine.coresText();
    return line;
}

int liveTick(const std::optional<TelemetrySample>& sample) {
    // Uptime is checked before the cast, and the remainder is taken while the number is still 64
    // bits wide. The result is below one billion and fits an int.
    if (!sample || !std::isfinite(sample->uptime) || sample->uptime < 0) return 0;
    return int(static_cast<long long>(sample->uptime) % 1'000'000'000);
}

CentreSizes centreSizes(DashboardFit fit, double width) {
    CentreSizes sizes;
    switch (fit) {
    case DashboardFit::narrow:
        // A width of 500 gives 101.5, rounded down to 101. A width of 400 gives 76, raised to 88,
        // and 600 gives 126, lowered to 124.
        sizes.mainDial = std::min(std::max(std::floor((width - 30) * 0.25 - 16), 88.0), 124.0);
        sizes.smallDial = 86;
        // With the chip stage off, sideColumn and chipSide keep their default of 0.
        sizes.chipStage = false;
        break;
    case DashboardFit::wide:
        // Values follow the field order of CentreSizes: main dial, small dial, side column, chip
        // side, chip stage. Reordering the struct would silently change their meaning.
        sizes = {136, 96, 236, 172, true};
        break;
    case DashboardFit::regular:
        sizes = {124, 86, 214, 150, true};
        break;
    }
    return sizes;
}

// The dial values come from the sample, the peaks and captions from the history. Both are
// converted to the same units here, and a change to one conversion must be made to the other.
std::vector<ArcGaugeModel> mainGauges(const std::optional<TelemetrySample>& sample,
                                      const std::vector<TelemetrySample>& history, const MachineInfo& machine,
                                      double size) {
    std::vector<double> cpu, used, gpu, swap;
    cpu.reserve(history.size());
    used.reserve(history.size());
    swap.reserve(history.size());
    for (const auto& s : history) {
        cpu.push_back(s.cpu * 100);
        used.push_back(double(usedBytes(s.memory)) / GiB);
        // Samples without a graphics reading are skipped, so they do not drag the average towards
        // 0. This list may be shorter than the others, which is harmless because each is
        // summarised on its own.
        if (s.gpu) gpu.push_back(*s.gpu * 100);
        swap.push_back(double(s.memory.swapUsed) / GiB);
    }
    std::optional<double> cpuValue, usedValue, gpuValue, swapValue;
    double swapScale = 8;
    if (sample) {
        cpuValue = sample->cpu * 100;
        usedValue = double(usedBytes(sample->memory)) / GiB;
        if (sample->gpu) gpuValue = *sample->gpu * 100;
        swapValue = double(sample->memory.swapUsed) / GiB;
        // The swap scale is at least 8, so a small or absent swap area still has a usable dial: 2
        // GiB of swap gives 8, 20 GiB gives 20. The coloured zones move with it.
        swapScale = std::max(double(sample->memory.swapTotal) / GiB, 8.0);
    }
    std::vector<ArcGaugeModel> gauges;
    gauges.push_back(gauge("CPU load", cpuValue, 100, "%", "%.0f",
                           {zone(0.7, 0.9, MissionTone::yellow), zone(0.9, 1, MissionTone::red)}, size,
                           MissionTone::ink));
    // Must directly follow the push of its own gauge, because back() means the gauge added last.
    summarise(gauges.back(), cpu);
    gauges.push_back(gauge("Memory", usedValue, double(machine.memory) / GiB, "GB used", "%.1f",
                           {zone(0.8, 0.92, MissionTone::yellow), zone(0.92, 1, MissionTone::red)}, size,
                           MissionTone::ink));
    summarise(gauges.back(), used);
    gauges.push_back(gauge("GPU", gpuValue, 100, "%", "%.0f", {zone(0.85, 1, MissionTone::yellow)}, size,
                           MissionTone::cyan));
    summarise(gauges.back(), gpu);
    gauges.push_back(gauge("Swap", swapValue, swapScale, "GB on disk", "%.1f",
                           {zone(0.35, 0.7, MissionTone::yellow), zone(0.7, 1, MissionTone::red)}, size,
                           MissionTone::blue));
    summarise(gauges.back(), swap);
    return gauges;
}

bool hybrid(const std::optional<TelemetrySample>& sample, const MachineInfo& machine) {
    // A sample decides alone, even when it reports no efficiency cores. The machine's count
    // matters only before the first sample.
    if (sample) return sample->efficiencyCores > 0;
    return machine.efficiencyCores.value_or(0) > 0;
}

std::string chipSensorName(Temperatures::Source source) {
    switch (source) {
    case Temperatures::Source::processor:
        return "CPU";
    case Temperatures::Source::all:
        return "Mean";
    case Temperatures::Source::chip:
        return "SoC";
    case Temperatures::Source::none:
        break;
    }
    return "Chip"; // no sensor: nothing to name it after
}

std::vector<ArcGaugeModel> clusterGauges(const std::optional<TelemetrySample>& sample,
                                         const MachineInfo& machine, double size) {
    if (!hybrid(sample, machine)) {
        // No efficiency cores to tell apart, so no dial that always reads 0: the cores' spread.
        std::optional<double> busiest, quietest;
        // The emptiness test is needed because minmax_element would return end iterators for an
        // empty list, which must not be dereferenced. Loads of 0.1, 0.85 and 0.4 give 85 and 10.
        if (sample && !sample->cores.empty()) {
            const auto [low, high] = std::minmax_element(sample->cores.begin(), sample->cores.end());
            busiest = *high * 100;
            quietest = *low * 100;
        }
        return {gauge("Busiest core", busiest, 100, "%", "%.0f", {zone(0.9, 1, MissionTone::red)}, size,
                      MissionTone::ink),
                gauge("Quietest core", quietest, 100, "%", "%.0f", {}, size, MissionTone::green)};
    }
    std::optional<double> p, e;
    if (sample) {
        p = sample->performanceLoad() * 100;
        e = sample->efficiencyLoad() * 100;
    }
    return {gauge("P-cores", p, 100, "%", "%.0f", {zone(0.9, 1, MissionTone::red)}, size, MissionTone::ink),
            gauge("E-cores", e, 100, "%", "%.0f", {}, size, MissionTone::green)};
}

// The chip dial ends at 110, so yellow starts at 77 °C and red at 94.6 °C. Either reading may be
// absent while the other is shown.
std::vector<ArcGaugeModel> thermalGauges(const std::optional<TelemetrySample>& sample, double size) {
    std::optional<double> soc, watts;
    std::string name = chipSensorName(Temperatures::Source::none);
    if (sample) {
        soc = sample->temperatures.soc;
        watts = sample->systemWatts;
        name = chipSensorName(sample->temperatures.socSource);
    }
    return {gauge(name + " temp", soc, 110, "\u00b0C", "%.0f",
                  {zone(0.7, 0.86, MissionTone::yellow), zone(0.86, 1, MissionTone::red)}, size,
                  MissionTone::orange),
            gauge("Power", watts, 60, "W", "%.1f", {}, size, MissionTone::yellow)};
}

std::vector<LinkState> links(const std::optional<TelemetrySample>& sample,
                             const std::set<std::string>& processNames, bool serverKnown) {
    // Names must match exactly, including case, and one match is enough.
    auto runs = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (processNames.contains(name)) return true;
        return false;
    };
    auto service = [](std::string name, bool running) {
        return LinkState{std::move(name), running ? "Running" : "Stopped", running};
    };
    std::vector<LinkState> rows;
    // This state comes from serverKnown; the process list is not consulted.
    rows.push_back({"Ollama", serverKnown ? "Connected" : "Offline", serverKnown});
    rows.push_back(service("Docker", runs({"com.docker.backend", "Docker Desktop", "dockerd"})));
    rows.push_back(service("MySQL", runs({"mysqld"})));
    rows.push_back(service("PostgreSQL", runs({"postgres"})));
    if (sample && sample->power) {
        const PowerReading& power = *sample->power;
        // Charging is looked at only on mains power, and the row counts as on whenever the adapter
        // is connected, charging or not.
        rows.push_back(
            {"Power", !power.onAC ? "Battery" : (power.charging ? "Charging" : "Adapter"), power.onAC});
    }
    return rows;
}

ChipMapModel chipModel(const std::optional<TelemetrySample>& sample, const MachineInfo& machine,
                       std::optional<int> gpuCores, double side) {
    ChipMapModel chip;
    chip.side = side;
    // This computer's parts: graphics tiles only where a graphics processor reports, and the
    // startup disk whatever kind it is.
    chip.gpuCores = gpuCores.value_or(sample && sample->gpu ? 8 : 0);
    chip.diskLabel = "DISK";
    if (!sample) {
        // The count is raised to 0 before the conversion, since a negative number would become a
        // huge size_t.
        chip.cores.assign(size_t(std::max(machine.cores, 0)), 0.0);
        chip.efficiencyCores = machine.efficiencyCores.value_or(0);
        return chip;
    }
    chip.cores = sample->cores;
    chip.efficiencyCores = sample->efficiencyCores;
    chip.gpu = sample->gpu.value_or(0);
    const int64_t physical = sample->memory.physical;
    // A physical size below 2 is replaced by 1, which avoids dividing by zero. With 12 GiB used of
    // 16 the fraction is 0.75.
    chip.memory = double(usedBytes(sample->memory)) / (physical < 2 ? 1.0 : double(physical));
    // Reads and writes share one scale: 300 MB/s plus 450 MB/s light half of it, and the sum is
    // capped at full.
    chip.disk = std::min((sample->diskReadRate + sample->diskWriteRate) / 1'500'000'000.0, 1.0);
    return chip;
}

std::vector<Readout> readouts(const std::optional<TelemetrySample>& sample, const MachineInfo& machine) {
    // Stands in when there is no sample, so the rows below can read from one reference. It must be
    // declared before that reference and live as long.
    const TelemetrySample none = [] {
        TelemetrySample s;
        s.memory.physical = 0;
        return s;
    }();
    const TelemetrySample& s = sample ? *sample : none;
    const double cores = double(machine.cores);
    const double load = s.loadAverage.empty() ? 0 : s.loadAverage.front();
    const double gpuMemory = double(s.gpuMemory.value_or(0));
    double gpuDivisor = machine.gpuWorkingSet ? double(*machine.gpuWorkingSet) : 1.0;
    // A missing, zero or tiny working set becomes 1, so the fraction can be computed without
    // dividing by zero. The memory divisor below gets the same treatment.
    if (gpuDivisor < 2) gpuDivisor = 1;
    double memoryDivisor = double(machine.memory);
    if (memoryDivisor < 2) memoryDivisor = 1;
    const double modelMemory = sample ? double(s.modelMemory) : 0;
    // The load bar is full at one and a half times the core count: on 8 cores a load of 6 fills
    // half in blue, and 9 fills three quarters in orange. The other rates are divided by fixed
    // full-scale values, and swap out turns red strictly above 20 MB/s.
    return {
        {"Load average", printf1("%.2f", load), load / std::max(1.5 * cores, 1.0),
         tone(load > cores ? MissionTone::orange : MissionTone::blue)},
        {"Processes", std::to_string(sample ? s.processes : 0), (sample ? s.processes : 0) / 1200.0,
         tone(MissionTone::blue)},
        {"Disk read", Mission::rate(s.diskReadRate), s.diskReadRate / 2'000'000'000.0,
         tone(MissionTone::cyan)},
        {"Disk write", Mission::rate(s.diskWriteRate), s.diskWriteRate / 2'000'000'000.0,
         tone(MissionTone::cyan)},
        {"Swap out", Mission::rate(s.swapOutRate), s.swapOutRate / 300'000'000.0,
         tone(s.swapOutRate > 20'000'000 ? MissionTone::red : MissionTone::orange)},
        {"Network down", Mission::rate(s.networkInRate), s.networkInRate / 100'000'000.0,
         tone(MissionTone::green)},
        {"Network up", Mission::rate(s.networkOutRate), s.networkOutRate / 50'000'000.0,
         tone(MissionTone::green)},
        {"GPU memory", memoryText(s.gpuMemory.value_or(0)), gpuMemory / gpuDivisor,
         tone(MissionTone::violet)},
        {"AI model memory", memoryText(sample ? s.modelMemory : 0), modelMemory / memoryDivisor,
         tone(MissionTone::pink)},
    };
}

std::string temperature(std::optional<double> celsius) {
    if (!celsius || !std::isfinite(*celsius)) return "\u2014";
    return printf1("%.0f \u00b0C", *celsius);
}

Cooling cooling(const std::optional<TelemetrySample>& sample) {
    Cooling block;
    if (!sample || sample->fans.empty()) {
        block.noFans = "No fans reported";
    } else {
        for (size_t i = 0; i < sample->fans.size(); ++i) {
            const double rpm = sample->fans[i].rpm;
            block.fans.push_back(
                {"Fan " + std::to_string(i + 1), rpm < 100 ? "Off" : printf1("%.0f rpm", rpm)});
        }
    }
    // Separate from the fan branch, so a computer without fans still lists its temperatures.
    if (sample) {
        block.temperatures.push_back({"Hottest sensor", temperature(sample->temperatures.hottest)});
        block.temperatures.push_back({"Battery", temperature(sample->temperatures.battery)});
    }
    return block;
}

std::string window(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Rounding happens before formatting because "%.0f" alone would send exact halves to the even
    // number: 150 seconds are 2.5 minutes and must read "3 min", not "2 min".
    if (seconds >= 90) return printf1("%.0f", std::round(seconds / 60)) + " min";
    // Part seconds are dropped, so 89.9 reads "89 s", and anything under a second reads "1 s".
    return std::to_string(std::max(static_cast<long long>(seconds), 1LL)) + " s";
}

Programs programs(const std::vector<ProgramLoadWindow::Program>& busiest, double spanSeconds) {
    Programs result;
    result.caption = "Average % of one core, last " + window(spanSeconds);
    // All bars share the highest peak as their scale, so it is found before the rows are built.
    // Starting from 1 prevents division by zero when everything is idle.
    double scale = 1;
    for (const auto& program : busiest)
        scale = std::max(scale, program.peak);
    for (const auto& program : busiest) {
        ProgramRow row;
        row.id = program.id;
        row.average = printf1("%.0f%%", program.average);
        // Compares the unrounded average, so 80.4 is hot although its text reads "80%".
        row.hot = program.average > 80;
        row.name = program.name;
        char details[96];
        std::snprintf(details, sizeof details, "peak %.0f%% \u00b7 now %.0f%% \u00b7 ", program.peak,
                      program.current);
        row.details = details + memoryText(program.memory);
        // With peaks of 200 and 50 the bars are 140 and 35 points long. An average of 100 beside
        // them gives 70.
        row.peakBar = program.peak * programTrack / scale;
        row.averageBar = std::max(program.average * programTrack / scale, 1.0);
        row.help = program.name + ": " + std::to_string(program.processCount) + " process" +
                   (program.processCount == 1 ? "" : "es");
        result.rows.push_back(std::move(row));
    }
    return result;
}

} // namespace ostrilan::ui::DashboardReadings

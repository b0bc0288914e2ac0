/*
 * Turns memory, telemetry, model and disk readings into the strings, tones, fractions and points
 * that the console's widgets draw. The functions work from their arguments and keep no state
 * between calls. Memory in use is summed in usedMemory, so the tooltip, the dial and the trace
 * agree on the figure. In freeUp a run that is going or has just ended comes first; otherwise it
 * builds a plan from chosenSteps, with planRow and runRow making the lines. payload does the like
 * for loaded models and tests the wording that splitText gives it.
 */
#include "ui/screens/console/ConsoleTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/AppSection.h"
#include "foundation/Fmt.h"
#include "foundation/Mission.h"
#include "readings/PressureWord.h"

namespace ostrilan::ui::ConsoleTexts {

namespace {

// 2^30 bytes, so 17179869184 bytes of RAM reads as 16 on the dial.
constexpr double gib = 1073741824.0;

// The format must hold exactly one conversion for a double. snprintf cuts the text at 63
// characters instead of running past the buffer.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Changes ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside a to z, so
// "Größe" becomes "GRößE" and stays valid text.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Used only to compare two pressures, so the gap between 2 and 4 has no effect.
int rank(MemoryPressure pressure) {
    return static_cast<int>(pressure); // normal 1, warning 2, critical 4
}

} // namespace

int64_t usedMemory(const MemorySnapshot& snapshot) {
    return snapshot.appMemory + snapshot.wired + snapshot.compressed;
}

// Zero and negative counts stop here and never reach the formatter.
std::string memoryText(int64_t bytes) {
    return bytes < 1 ? "0 MB" : Fmt::memory(bytes);
}

std::string diskText(int64_t bytes) {
    return bytes < 1 ? "0 KB" : Fmt::bytes(bytes);
}

// Pressure decides first; the share of RAM in use picks a gauge only while pressure is neither
// warning nor critical. With 8 of 16 GB in use the ratio is 0.5, which passes the 0.45 step and
// stops at 0.6: the 50percent gauge.
std::string symbol(const MemorySnapshot& snapshot) {
    if (snapshot.pressure == MemoryPressure::warning) return "exclamationmark.triangle.fill";
    if (snapshot.pressure == MemoryPressure::critical) return "exclamationmark.octagon.fill";
    // Without a RAM size there is nothing to divide by, so the gauge reads empty.
    if (snapshot.physical < 1) return "gauge.with.dots.needle.0percent";
    const double r = double(usedMemory(snapshot)) / double(snapshot.physical);
    if (r < 0.2) return "gauge.with.dots.needle.0percent";
    if (r < 0.45) return "gauge.with.dots.needle.33percent";
    if (r < 0.6) return "gauge.with.dots.needle.50percent";
    if (r < 0.85) return "gauge.with.dots.needle.67percent";
    return "gauge.with.dots.needle.100percent";
}

std::string tooltip(const MemorySnapshot& snapshot, size_t loadedModels) {
    std::string text = "Ostrilan · Memory " + memoryText(usedMemory(snapshot)) + " used of " +
                       memoryText(snapshot.physical) + " · Pressure " + pressureWord(snapshot.pressure);
    if (loadedModels == 1) text += " · 1 model loaded";
    if (loadedModels > 1) text += " · " + std::to_string(loadedModels) + " models loaded";
    return text;
}

std::string uptimeText(std::optional<double> uptime) {
    // Tested before the cast below, because converting NaN or infinity to an integer is undefined.
    if (!uptime || !std::isfinite(*uptime)) return {};
    // Drops the fraction and holds negative values at 0. An uptime of 93784.9 s becomes 93784,
    // which the fields below split into 1 day, 2 h, 3 min and 4 s: "T+ 01:02:03:04". Two digits is
    // a minimum width, so day 100 prints in full.
    const long long s = std::max(0LL, static_cast<long long>(*uptime));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "T+ %02lld:%02lld:%02lld:%02lld", s / 86400, (s % 86400) / 3600,
                  (s % 3600) / 60, s % 60);
    return buffer;
}

// The order is a contract: OstrilanMenuBarView creates one widget per dial and later updates them
// by index, and gaugeHelpLabels lists its labels in the same order.
std::vector<ArcGaugeModel> gauges(const std::optional<TelemetrySample>& latest,
                                  const MemorySnapshot& snapshot) {
    // Bounds are shares of the dial from 0 to 1, whatever its maxValue: 0.7 on the CPU dial is 70
    // %.
    auto zone = [](double from, double to, MissionTone tone) {
        return GaugeZone{from, to, InstrumentColor::of(tone)};
    };
    std::vector<ArcGaugeModel> dials(3);
    ArcGaugeModel& cpu = dials[0];
    cpu.title = "CPU";
    if (latest) cpu.value = latest->cpu * 100;
    cpu.maxValue = 100;
    cpu.unit = "%";
    cpu.zones = {zone(0.7, 0.9, MissionTone::yellow), zone(0.9, 1.0, MissionTone::red)};
    cpu.size = 96;
    cpu.tint = InstrumentColor::of(MissionTone::ink);

    ArcGaugeModel& memory = dials[1];
    memory.title = "Memory";
    memory.value = double(usedMemory(snapshot)) / gib;
    // At least one byte, so the full scale stays above zero while the RAM size is still unknown.
    memory.maxValue = double(std::max<int64_t>(snapshot.physical, 1)) / gib;
    memory.unit = "GB used";
    memory.format = [](double v) { return printed("%.1f", v); };
    memory.zones = {zone(0.8, 0.92, MissionTone::yellow), zone(0.92, 1.0, MissionTone::red)};
    memory.size = 124;
    memory.tint = InstrumentColor::of(MissionTone::ink);

    ArcGaugeModel& third = dials[2];
    // Must stay the same test as in gaugeHelpLabels, or the dial would carry the other reading's
    // help text.
    if (latest && latest->gpu) {
        third.title = "GPU";
        third.value = *latest->gpu * 100;
        third.maxValue = 100;
        third.unit = "%";
    } else {
        third.title = "Swap";
        third.value = double(snapshot.swapUsed) / gib;
        // Fixed scale: 2 GB of swap fills a quarter of the dial, and the zone set below begins at
        // 6.8 GB.
        third.maxValue = 8;
        third.unit = "GB";
    }
    // Shared by GPU and Swap, so swap also shows without decimals: 1.6 GB reads "2".
    third.format = [](double v) { return printed("%.0f", v); };
    third.zones = {zone(0.85, 1.0, MissionTone::yellow)};
    third.size = 96;
    third.tint = InstrumentColor::of(MissionTone::violet);
    return dials;
}

std::vector<std::string> gaugeHelpLabels(const std::optional<TelemetrySample>& latest) {
    return {"CPU load", "Memory", latest && latest->gpu ? "GPU" : "Swap"};
}

std::vector<Light> lights(const std::optional<TelemetrySample>& sample, const MemorySnapshot& snap) {
    std::vector<Light> out;
    const MissionTone pressureTone = snap.pressure == MemoryPressure::critical  ? MissionTone::red
                                     : snap.pressure == MemoryPressure::warning ? MissionTone::orange
                                                                                : MissionTone::green;
    out.push_back({"Pressure", pressureWord(snap.pressure), pressureTone});

    // The busier direction counts; without a sample the rate is 0 and the light falls back to the
    // amount of swap held.
    const double rate = sample ? std::max(sample->swapInRate, sample->swapOutRate) : 0;
    // The text and the tone have separate limits. At 1 MB/s the light shows the swap held, in
    // cyan; at 5 MB/s it shows the rate, still in cyan; at 30 MB/s the rate turns orange.
    out.push_back({"Swap", rate > 2'000'000 ? Mission::rate(rate) : Fmt::memoryShort(snap.swapUsed),
                   rate > 150'000'000  ? MissionTone::red
                   : rate > 20'000'000 ? MissionTone::orange
                                       : MissionTone::cyan});

    // No reading gives a dash in green. The limits themselves belong to the milder tone: 75.0 is
    // still green and 90.0 still orange.
    const std::optional<double> soc = sample ? sample->temperatures.soc : std::nullopt;
    out.push_back({"Thermal", soc ? printed("%.0f°C", *soc) : "—",
                   !soc          ? MissionTone::green
                   : *soc > 90.0 ? MissionTone::red
                   : *soc > 75.0 ? MissionTone::orange
                                 : MissionTone::green});

    const std::optional<double> watts = sample ? sample->systemWatts : std::nullopt;
    out.push_back({"Power", watts ? printed("%.0f W", *watts) : "—", MissionTone::yellow});
    return out;
}

// Coordinates grow downwards, so each series is flipped with h * (1 - share). The full height
// stands for 108 % of RAM, which keeps the RAM line inside the canvas: for h = 52 it lies at 52 *
// (1 - 1 / 1.08), about 3.85.
Trace trace(const std::vector<TelemetrySample>& history, int64_t physical, double w, double h) {
    Trace t;
    const double scale = double(std::max<int64_t>(physical, 1)) / gib * 1.08;
    t.ramY = h * (1 - (double(physical) / gib) / scale);
    const size_t n = std::min<size_t>(history.size(), 120);
    // ramY is already set here, so the RAM line can be drawn before there are two samples to join.
    if (n < 2) return t;
    const size_t first = history.size() - n;
    for (size_t i = 0; i < n; ++i) {
        const TelemetrySample& s = history[first + i];
        // Points are aligned to the right with 119 steps across the width. In a canvas 238 wide
        // each step is 2: the newest sample sits at 238, and the oldest of 120 at 0. A shorter
        // history leaves the left side blank.
        const double x = w - (w / 119.0) * double(n - 1 - i);
        const double used = double(usedMemory(s.memory)) / gib / scale;
        t.used.emplace_back(x, h * (1 - std::min(used, 1.0)));
        // Swap-out has its own scale, where full height is 200 MB/s: 50 MB/s gives 0.25, so y is
        // 39 in a canvas 52 high. A rate that is not finite is drawn as 0, which keeps NaN out of
        // the path.
        const double swap = s.swapOutRate / 1'000'000.0 / 200.0;
        t.swapOut.emplace_back(x, h * (1 - std::min(std::isfinite(swap) ? swap : 0.0, 1.0)));
    }
    return t;
}

double meterWidth(double fraction, double width) {
    // NaN is caught first because clamp would hand it straight back. The bar is then at least 6
    // wide, so 1 % of a 400 track draws 6, not 4.
    const double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    return std::max(f * width, 6.0);
}

// An entry in choices wins over the recommendation in both directions: false drops a recommended
// step, true adds another. Choices for ids that the plan lacks are ignored, and the plan's order
// is kept.
std::vector<ReliefStep> chosenSteps(const ReliefPlan& plan, const std::map<std::string, bool>& choices) {
    std::vector<ReliefStep> chosen;
    for (const ReliefStep& step : plan.steps) {
        auto it = choices.find(step.id);
        if (it != choices.end() ? it->second : step.recommended) chosen.push_back(step);
    }
    return chosen;
}

namespace {

StepRow planRow(const ReliefStep& step) {
    StepRow row{.id = step.id, .title = step.title, .line = step.detail, .gain = memoryText(step.gain)};
    if (auto* app = std::get_if<ReliefStep::AppIcon>(&step.icon))
        row.appBundle = app->bundle;
    else
        row.icon = std::get<ReliefStep::SymbolIcon>(step.icon).name;
    // Getting here without an app icon relies on step.icon holding a SymbolIcon; std::get throws
    // for anything else.
    return row;
}

StepRow runRow(const MemoryRelief::Run::Item& item) {
    using K = MemoryRelief::Run::Status::Kind;
    StepRow row{.id = item.step.id, .title = item.step.title, .gain = memoryText(item.step.gain)};
    // There is no default, so a new status kind would yield a row with neither icon nor line until
    // it gets a case here.
    switch (item.status.kind) {
    case K::done:
        row.icon = "checkmark.circle.fill", row.iconTone = MissionTone::green, row.line = item.status.text;
        break;
    case K::skipped:
        row.icon = "circle", row.iconTone = MissionTone::faint, row.line = item.status.text;
        break;
    case K::failed:
        row.icon = "exclamationmark.circle.fill", row.iconTone = MissionTone::orange,
        row.line = item.status.text;
        break;
    case K::waiting:
        row.icon = "circle", row.iconTone = MissionTone::faint, row.line = "Waiting";
        break;
    case K::working:
        // The icon stays empty on purpose: FreeUpPanel draws the arc for a working row and doesn't
        // look at the name.
        row.working = true, row.line = "Working…";
        break;
    case K::needsForce:
        row.icon = "exclamationmark.circle.fill", row.iconTone = MissionTone::orange,
        row.line = "Didn't stop when asked";
        break;
    }
    return row;
}

} // namespace

// Returns one of three panels: the run while it goes and for runShownFor after it, else the plan,
// else Kind::none, which hides the panel. run, plan and choices may each be null.
FreeUp freeUp(const FreeUpInput& in) {
    FreeUp out;
    const MemoryPressure now = in.snapshot.pressure;
    if (in.run && *in.run) {
        const MemoryRelief::Run& run = **in.run;
        // A run that ended 19 s ago still shows; at 20 s the panel moves on to the plan.
        const bool recent =
            run.finished && std::chrono::duration<double>(in.now - *run.finished).count() < runShownFor;
        if (run.isRunning() || recent) {
            out.kind = FreeUp::Kind::run;
            if (run.isRunning())
                out.title = "FREEING…";
            else if (run.freed() < 1)
                out.title = "NOTHING FREED";
            else
                out.title = "GAVE BACK " + memoryText(run.freed());
            if (!run.isRunning())
                out.status =
                    "PRESSURE " + upper(pressureWord(run.before.pressure)) + " → " + upper(pressureWord(now));
            // Orange when pressure is above normal and no lower than before the run. From critical
            // to warning is an improvement and shows green; from warning to warning shows orange.
            out.tone = now != MemoryPressure::normal && rank(now) >= rank(run.before.pressure)
                           ? MissionTone::orange
                           : MissionTone::green;
            for (const auto& item : run.items)
                out.rows.push_back(runRow(item));
            if (run.needsAttention()) out.link = "OPEN MEMORY TO FINISH ›";
            return out;
        }
    }
    // Stand in for null pointers. Being const objects of the same type, they let the conditional
    // below bind by reference without a copy.
    static const ReliefPlan noPlan;
    static const std::map<std::string, bool> noChoices;
    out.chosen = chosenSteps(in.plan ? *in.plan : noPlan, in.choices ? *in.choices : noChoices);
    // The numeric value of the level matters: from 3 on the panel is urgent and its status shows
    // the swap rate, and 4 makes it red.
    const int level = static_cast<int>(in.diagnosis);
    const bool urgent = level >= 3 || now != MemoryPressure::normal;
    // Calm and nothing chosen hides the panel. Urgent with nothing chosen still shows it, with the
    // note and a link to the Memory screen.
    if (!urgent && out.chosen.empty()) return out;
    out.kind = FreeUp::Kind::plan;
    out.title = "FREE UP MEMORY";
    if (!urgent)
        out.status = "SITTING IDLE";
    else if (level < 3)
        out.status = "PRESSURE " + upper(pressureWord(now));
    else
        out.status = "SWAPPING · " + Mission::rate(std::max(in.swapInRate, in.swapOutRate));
    out.tone = !urgent                                         ? MissionTone::cyan
               : level == 4 || now == MemoryPressure::critical ? MissionTone::red
                                                               : MissionTone::orange;
    if (out.chosen.empty()) out.note = "Nothing is sitting idle. Pick what to free on the Memory screen.";
    // Only three steps get a row, yet gain, freeHelp and chosen cover them all: with 5 chosen
    // there are 3 rows and "+ 2 more".
    for (size_t i = 0; i < out.chosen.size() && i < 3; ++i)
        out.rows.push_back(planRow(out.chosen[i]));
    if (out.chosen.size() >= 4) out.more = "+ " + std::to_string(out.chosen.size() - 3) + " more";
    for (const ReliefStep& step : out.chosen) {
        out.gain += step.gain;
        if (!out.freeHelp.empty()) out.freeHelp += "\n";
        out.freeHelp += step.title + ": " + step.consequence;
    }
    out.showsFree = !out.chosen.empty();
    // FreeUpPanel::apply composes its button text again from gain and its own armed flag, so a
    // change of wording has to be made in both places.
    out.freeLabel = (in.armed ? "CLICK AGAIN TO FREE " : "FREE ") + memoryText(out.gain);
    out.link = out.chosen.empty() ? "OPEN MEMORY ›" : "ALL OPTIONS ›";
    return out;
}

// A model without a size or a VRAM figure counts as fully on the GPU. Otherwise the CPU share is
// cut to a whole percent: 7.5 of 10 GB in VRAM gives "25% on CPU".
std::string splitText(const OllamaLoadedModel& model) {
    if (model.size < 1 || !model.sizeVRAM) return "100% GPU";
    const double ratio = double(*model.sizeVRAM) / double(model.size);
    if (ratio >= 0.999) return "100% GPU";
    return std::to_string(static_cast<long long>((1 - ratio) * 100)) + "% on CPU";
}

Payload payload(const std::vector<OllamaLoadedModel>& loaded, const std::optional<std::string>& version,
                const std::set<std::string>& busy, bool guardEnabled, Date now) {
    Payload out;
    out.guardText = guardEnabled ? "FREEZE GUARD ARMED" : "FREEZE GUARD OFF";
    out.guardTone = guardEnabled ? MissionTone::red : MissionTone::faint;
    if (loaded.empty()) out.empty = version ? "No model loaded · standing by" : "Ollama offline";
    for (const OllamaLoadedModel& model : loaded) {
        const std::string split = splitText(model);
        const auto expires = model.expiresDate();
        // Pinned means an expiry more than 365 days ahead; a model without an expiry date is not
        // pinned.
        const bool pinned = expires && std::chrono::duration<double>(*expires - now).count() > 31'536'000.0;
        ModelRow row{.name = model.name, .detail = memoryText(model.size) + " · " + split};
        if (pinned) row.detail += " · pinned";
        // Depends on the exact ending that splitText writes; changing it there alone would lose
        // the orange tone.
        row.detailTone = split.ends_with("% on CPU") || pinned ? MissionTone::orange : MissionTone::faint;
        const bool isBusy = busy.contains(model.name);
        row.button = isBusy ? "…" : "UNLOAD";
        row.enabled = !isBusy;
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Bars are measured against the first app, so the list has to arrive largest first. Apps of 4 GB
// and 1 GB get fractions 1 and 0.25. At most four are kept.
std::vector<Consumer> consumers(const std::vector<AppMemoryUsage>& apps) {
    std::vector<Consumer> out;
    const double scale = apps.empty() ? 1.0 : double(std::max<int64_t>(apps.front().memory, 1));
    for (size_t i = 0; i < apps.size() && i < 4; ++i)
        out.push_back({apps[i].id, apps[i].name, memoryText(apps[i].memory), double(apps[i].memory) / scale});
    return out;
}

std::optional<Disk> disk(const std::optional<VolumeInfo>& volume, const std::string& label) {
    if (!volume) return std::nullopt;
    Disk out{.label = upper(label), .free = diskText(volume->containerFree) + " free"};
    if (volume->containerTotal >= 1)
        out.fraction = double(std::max<int64_t>(volume->containerTotal - volume->containerFree, 0)) /
                       double(volume->containerTotal);
    out.tint = out.fraction > 0.9 ? MissionTone::red : MissionTone::violet;
    return out;
}

} // namespace ostrilan::ui::ConsoleTexts

/*
 * Writes the state of the computer as plain text for an assistant, from readings the models
 * already hold. status() collects lines in one vector in a fixed order, and the section helpers
 * append to it; a section without data is left out or replaced by a sentence that says so. A line
 * that starts with a line break opens a new paragraph once the lines are joined. Throughout,
 * `compact` shortens lists and explanations, while `includePaths` decides whether example paths
 * and the details of a job are written out.
 */
#include "conversation/AssistantContext.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <unicode/datefmt.h>

#include "apps/AppsModel.h"
#include "assistant/AssistantRecords.h"
#include "briefings/SystemBriefings.h"
#include "cleanup/DuplicatesModel.h"
#include "cleanup/LedgerDigest.h"
#include "cleanup/TrashLedger.h"
#include "foundation/Fmt.h"
#include "foundation/Mission.h"
#include "foundation/Text.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"
#include "platform/PathDisplay.h"
#include "readings/PressureWord.h"
#include "scan/ScanOutcome.h"
#include "telemetry/TelemetryMonitor.h"

namespace ostrilan::AssistantContext {

namespace {

// Medium date and short time in the user's locale (American English where the environment names
// none), made for each call.
std::string headerDate(Date date) {
    icu::Locale locale = icu::Locale::getDefault();
    // ICU turns a C or POSIX environment into en_US_POSIX, which does have a language, so the
    // variant has to be tested as well.
    if (locale.isBogus() || std::string(locale.getLanguage()).empty() ||
        std::string(locale.getVariant()) == "POSIX")
        locale = icu::Locale::getUS();
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    // ICU gives no formatter when it cannot build one; the heading then goes out without a date.
    if (!format) return {};
    icu::UnicodeString text;
    // ICU counts time in milliseconds since the epoch, as a double.
    format->format(std::chrono::duration<double, std::milli>(date.time_since_epoch()).count(), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string memoryText(int64_t bytes) {
    // Zero and negative counts both read as "0 MB", so a reading below zero never shows a minus
    // sign.
    return bytes < 1 ? "0 MB" : Fmt::memory(bytes);
}
std::string byteText(int64_t bytes) {
    return bytes < 1 ? "0 KB" : Fmt::bytes(bytes);
}

// Halves away from zero.
std::string rounded(double value) {
    // 2.5 gives 3 here, where the format "{:.0f}" would give 2, since it rounds an exact half to
    // the even neighbour.
    return fmt::format("{}", int64_t(std::round(value)));
}

std::string processCount(int count) {
    return fmt::format("{} process{}", count, count == 1 ? "" : "es");
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string thermalWord(ThermalState state) {
    if (state == ThermalState::serious) return "serious (slowing down to cool)";
    return toString(state);
}

std::string_view fitWord(LLMGuard::Fit::Verdict verdict) {
    switch (verdict) {
    case LLMGuard::Fit::Verdict::loaded:
        return "loaded";
    case LLMGuard::Fit::Verdict::fits:
        return "fits now";
    case LLMGuard::Fit::Verdict::tight:
        return "tight";
    case LLMGuard::Fit::Verdict::tooBig:
        // Leaves the switch for the shared return below, so a value outside the enumerators also
        // gets an answer. Without a default label the compiler can warn when a new verdict is not
        // handled.
        break;
    }
    return "won't fit now";
}

double secondsBetween(Date later, Date earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

// The newest sample when under 30 s old (or dated after `now`).
const TelemetrySample* freshSample(const TelemetryMonitor& telemetry, Date now) {
    const auto& latest = telemetry.latest();
    // A sample exactly 30 s old is already stale. One dated after `now` gives a negative age and
    // passes.
    if (!latest || secondsBetween(now, latest->date) >= 30) return nullptr;
    return &*latest;
}

void liveReadings(std::vector<std::string>& lines, const TelemetrySample& sample,
                  const MachineInfo& machine) {
    // These loads are fractions, so 0.42 is written as 42%; the per-app CPU figures elsewhere are
    // already percentages and are not multiplied. An empty load average is written as 0.0.
    std::string cpu = "\nCPU " + rounded(sample.cpu * 100) + "% busy, load average " +
                      fmt::format("{:.1f}", sample.loadAverage.empty() ? 0.0 : sample.loadAverage.front()) +
                      " on " + std::to_string(machine.cores) + " cores";
    if (sample.gpu) cpu += ", GPU " + rounded(*sample.gpu * 100) + "% busy";
    lines.push_back(cpu + ".");

    std::string thermal = sample.hasThermalReading() ? "Thermal state " + thermalWord(sample.thermalState)
                                                     : std::string("No temperature sensor is readable");
    if (sample.temperatures.soc) thermal += ", chip " + rounded(*sample.temperatures.soc) + " \u00B0C";
    // Under 100 rpm counts as stopped. From there on the fraction is cut, not rounded: 1450.7 is
    // written as 1450.
    if (auto rpm = sample.fanRPM())
        thermal +=
            *rpm < 100 ? std::string(", fans off") : ", fans " + std::to_string(int64_t(*rpm)) + " rpm";
    lines.push_back(thermal + ".");

    // The wattage is reported only along with the power source, so without a power reading neither
    // appears.
    if (sample.power) {
        std::string power =
            sample.power->onAC
                ? std::string("On the power adapter")
                : "On battery at " + std::to_string(sample.power->batteryPercent.value_or(0)) + "%";
        if (sample.systemWatts) power += fmt::format(", drawing {:.0f} W", *sample.systemWatts);
        lines.push_back(power + ".");
    }

    lines.push_back("Swap traffic now: out " + Mission::rate(sample.swapOutRate) + ", in " +
                    Mission::rate(sample.swapInRate) + ". Disk: reading " +
                    Mission::rate(sample.diskReadRate) + ", writing " + Mission::rate(sample.diskWriteRate) +
                    ".");
}

void busiestApps(std::vector<std::string>& lines, const std::vector<AppMemoryUsage>& apps) {
    // Pointers are sorted instead of the entries, which leaves the caller's list in its own order
    // and copies no entry.
    std::vector<const AppMemoryUsage*> byCPU;
    for (const auto& entry : apps)
        byCPU.push_back(&entry);
    std::stable_sort(byCPU.begin(), byCPU.end(),
                     [](const AppMemoryUsage* a, const AppMemoryUsage* b) { return a->cpu > b->cpu; });
    std::vector<std::string> kept;
    // The three busiest are taken first and then held to the 5% floor. With loads of 40, 6 and 3
    // two apps are named; with none at 5 the line is left out.
    for (size_t i = 0; i < byCPU.size() && i < 3; ++i)
        if (byCPU[i]->cpu >= 5) kept.push_back(byCPU[i]->name + " " + rounded(byCPU[i]->cpu) + "% CPU");
    if (!kept.empty()) lines.push_back("\nBusiest apps: " + joined(kept, ", ") + ".");
}

void lastScan(std::vector<std::string>& lines, const ScanOutcome& outcome, bool compact, bool includePaths,
              Date now) {
    std::vector<std::pair<StorageCategory, int64_t>> categories;
    // Empty categories are dropped before the sort, so they cannot fill up the short list when few
    // categories hold anything.
    for (const auto& [category, bytes] : outcome.totals)
        if (bytes > 0) categories.emplace_back(category, bytes);
    // Stable, so categories of equal size keep the order they have in the outcome's totals.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> biggest;
    for (size_t i = 0; i < categories.size() && i < (compact ? 4u : 7u); ++i)
        biggest.push_back(std::string(title(categories[i].first)) + " " + byteText(categories[i].second));
    lines.push_back("Last disk scan " + Fmt::ago(outcome.date, now) +
                    ". Biggest categories: " + joined(biggest, ", ") + ".");
    lines.push_back("Safe to remove: " + byteText(outcome.reclaimableSafe()) +
                    "; worth a look: " + byteText(outcome.reclaimableReview()) + ".");
    auto recommendations = outcome.recommendations();
    // Cuts this function's own copy; the outcome stays whole. The findings keep the order
    // recommendations() gave them, so the cut drops the tail of that order.
    if (recommendations.size() > (compact ? 4u : 10u)) recommendations.resize(compact ? 4u : 10u);
    if (recommendations.empty()) return;
    lines.push_back("Top things to clean:");
    for (const auto& finding : recommendations) {
        std::string line = "- " + finding.title + ": " + byteText(finding.cleanableSize()) + " (" +
                           std::string(toString(finding.safety)) + ")";
        // One path serves as the example, that of the first item. If that item has none, later
        // items are not searched.
        if (includePaths && !finding.items.empty() && finding.items.front().path)
            line += ", e.g. " + Fmt::path(*finding.items.front().path);
        lines.push_back(line);
    }
}

void oldApps(std::vector<std::string>& lines, const std::vector<InstalledApp>& apps, Date now) {
    std::vector<const InstalledApp*> unused;
    // An app with no known last use is not counted as unused. Days are cut to whole ones, so 89
    // days and 23 hours count as 89 and stay out.
    for (const auto& app : apps)
        if (app.lastUsed && int64_t(secondsBetween(now, *app.lastUsed) / 86400) >= 90) unused.push_back(&app);
    if (unused.empty()) return;
    // The same measure of app plus data serves the order, the total and the named sizes, so the
    // figures in the line agree with each other.
    auto size = [](const InstalledApp* app) { return app->appSize + app->dataSize(); };
    std::stable_sort(unused.begin(), unused.end(),
                     [&](const InstalledApp* a, const InstalledApp* b) { return size(a) > size(b); });
    int64_t total = 0;
    // The total covers every unused app, not just the three that are named: sizes of 3, 2, 1 and 1
    // GB give 7 GB, with 6 GB of it named.
    for (const auto* app : unused)
        total += size(app);
    std::vector<std::string> biggest;
    for (size_t i = 0; i < unused.size() && i < 3; ++i)
        biggest.push_back(unused[i]->name + " " + byteText(size(unused[i])));
    lines.push_back("Apps unused for 3+ months: " + std::to_string(unused.size()) + ", " + byteText(total) +
                    " with their data; biggest: " + joined(biggest, ", ") + ".");
}

void modelServer(std::vector<std::string>& lines, const BriefingSource& model, const MemorySnapshot& snapshot,
                 bool compact) {
    const OllamaMonitor& ollama = model.ollama();
    // A missing version stands for a server that is not running; the loaded and installed lists
    // are then not read at all.
    if (!ollama.version()) {
        lines.push_back("\nOllama isn't running.");
        return;
    }
    std::string line = "\nOllama " + *ollama.version() + " is running. ";
    if (ollama.loaded().empty()) {
        line += "No model is loaded.";
    } else {
        std::vector<std::string> loaded;
        for (const auto& m : ollama.loaded()) {
            std::string text = m.name + " " + memoryText(m.size);
            // The size test keeps the division from dividing by zero, and an unknown video memory
            // share adds no remark. The margin forgives small differences: 7,995 of 8,000 MB is
            // 0.9994 and passes as fully loaded, while 7,900 is 0.9875 and gets the remark.
            if (m.size >= 1 && m.sizeVRAM && double(*m.sizeVRAM) / double(m.size) < 0.999)
                text += " (partly on the CPU)";
            loaded.push_back(text);
        }
        line += "Loaded: " + joined(loaded, ", ") + ".";
    }
    lines.push_back(line);
    std::vector<std::string> installed;
    for (const auto& m : ollama.installed()) {
        // Counts the models kept so far, not those looked at, so models that are not for chat do
        // not use up the limit of 3 or 6.
        if (installed.size() == (compact ? 3u : 6u)) break;
        if (!Assistant::isChatModel(m)) continue;
        // Judged against the same snapshot as the memory lines of the report, so the verdict and
        // the free memory shown belong to one moment.
        auto fit = ollama.fit(m, snapshot, model.machine().gpuWorkingSet);
        installed.push_back(m.name + " " + memoryText(m.size) + " " + std::string(fitWord(fit.verdict)));
    }
    if (!installed.empty())
        lines.push_back("Installed models and whether they'd fit in memory now: " + joined(installed, "; ") +
                        ".");
}

} // namespace

// Gives the name an entry is shown under. An entry without a job keeps its own name; for a job,
// `includePaths` adds its summary and launcher to the title, as in "title (summary, started by
// launcher)".
std::string name(const AppMemoryUsage& entry, bool includePaths) {
    if (!entry.job) return entry.name;
    const auto& description = entry.job->description;
    if (includePaths) {
        std::string text = description.title + " (" + entry.job->summary();
        if (entry.job->launcher) text += ", started by " + *entry.job->launcher;
        return text + ")";
    }
    // Without paths, the title is given only when it equals the public one. If they differ, the
    // description alone stands for the job, and the title is not revealed.
    if (description.publicTitle == description.title)
        return description.title + " (" + description.what + ")";
    return description.what;
}

std::string status(const BriefingSource& model, const std::optional<SwapReport>& swap, bool compact,
                   bool includePaths, Date now) {
    const MemoryMonitor& memory = model.memory();
    // A copy, so that every memory figure below comes from one reading, even if the monitor takes
    // a new one meanwhile.
    const MemorySnapshot snapshot = memory.snapshot();
    const MachineInfo& machine = model.machine();
    const auto& apps = memory.apps();
    std::vector<std::string> lines;

    lines.push_back("Status of this computer, measured " + headerDate(now) + ":");
    // The memory size is cut to whole units of 1,073,741,824 bytes: 17,179,869,184 bytes give 16
    // GB, and one byte less gives 15.
    lines.push_back("Computer: " + machine.marketingName + ", " + machine.chip + ", " +
                    std::to_string(machine.memory / 1073741824) + " GB memory, " + machine.coresText() +
                    ", " + machine.osVersion + ".");

    // In use is the sum of apps, wired and compressed: 6, 2 and 1 GB read as 9 GB. Cached files
    // stay outside the sum, as does the original size of the compressed memory, which would count
    // the same data twice.
    lines.push_back("\nMemory pressure: " + pressureWord(snapshot.pressure) + ". In use " +
                    memoryText(snapshot.appMemory + snapshot.wired + snapshot.compressed) + " of " +
                    memoryText(snapshot.physical) + ": apps " + memoryText(snapshot.appMemory) +
                    ", wired by Linux " + memoryText(snapshot.wired) + ", compressed " +
                    memoryText(snapshot.compressed) + " (holding " + memoryText(snapshot.compressedOriginal) +
                    " of app memory). Cached files " + memoryText(snapshot.cached) + ", free " +
                    memoryText(snapshot.free) + ".");
    lines.push_back("Swap: " + memoryText(snapshot.swapUsed) + " of " + memoryText(snapshot.swapTotal) +
                    " on disk.");

    if (!apps.empty()) {
        lines.push_back("Apps using the most memory (memory, CPU, processes):");
        // Taken in the monitor's order, with no sorting here; the heading is true only as long as
        // that list comes with the largest first.
        for (size_t i = 0; i < apps.size() && i < (compact ? 6u : 12u); ++i)
            lines.push_back("- " + name(apps[i], includePaths) + ": " + memoryText(apps[i].memory) + ", " +
                            rounded(apps[i].cpu) + "% CPU, " + processCount(apps[i].processCount));
    }

    if (swap && !swap->holders.empty()) {
        lines.push_back("Memory squeezed (compressed) or moved to swap, by app:");
        for (size_t i = 0; i < swap->holders.size() && i < (compact ? 4u : 8u); ++i) {
            const auto& holder = swap->holders[i];
            // Matched by id so that name() can apply the `includePaths` rule here too. A holder
            // that is no longer among the apps is shown under the name in the swap report.
            auto entry =
                std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.id == holder.id; });
            std::string shown = entry == apps.end() ? holder.name : name(*entry, includePaths);
            lines.push_back("- " + shown + ": " + memoryText(holder.compressed) + " in " +
                            processCount(holder.processes));
        }
    }

    // Null when there is no fresh sample: the busiest apps then take the place of the live
    // readings, and the briefings further down are left out.
    const TelemetrySample* sample = freshSample(model.telemetry(), now);
    if (sample)
        liveReadings(lines, *sample, machine);
    else
        busiestApps(lines, apps);

    if (const auto& volume = model.volume()) {
        // df's figures: blocks kept back for root are neither used nor free.
        const VolumeInfo::DiskFigures disk = volume->diskFigures();
        // The reserved part is named when there is one, because used and free alone would not add
        // up to the total: of 100 GB with 60 used and 5 reserved, 35 are free.
        lines.push_back("\nStartup disk: " + byteText(disk.total) + ", " + byteText(disk.used) + " used (" +
                        std::to_string(disk.usedPercent) + "%), " + byteText(disk.free) + " free" +
                        (disk.reserved > 0 ? ", " + byteText(disk.reserved) + " reserved" : "") + ".");
    }

    if (const ScanOutcome* outcome = model.outcome())
        lastScan(lines, *outcome, compact, includePaths, now);
    else
        lines.push_back("The disk hasn't been scanned yet.");

    const DuplicatesModel& duplicates = model.duplicates();
    // Tested first because zero groups before a search would read as a finding that there are no
    // duplicates.
    if (duplicates.hasScanned())
        lines.push_back("Duplicates: " + byteText(duplicates.reclaimable()) + " could be freed in " +
                        std::to_string(duplicates.groups().size()) + " groups.");

    if (model.apps().hasScanned()) oldApps(lines, model.apps().apps(), now);

    if (sample) {
        auto briefings = SystemBriefings::all(model, *sample, model.telemetry().history(), swap);
        lines.push_back("\nOstrilan's reading of each system:");
        // Begins at index 1, so the first briefing is not written; a list with fewer than two
        // entries adds nothing under the heading.
        for (size_t i = 1; i < briefings.size(); ++i) {
            const auto& b = briefings[i];
            // In compact form a calm system gets its summary only; one at attention or critical
            // keeps its explanation, whatever the length asked for.
            bool calm = b.level != StatusLevel::attention && b.level != StatusLevel::critical;
            lines.push_back("- " + b.title + ": " + b.summary +
                            (compact && calm ? "" : ". " + b.explanation));
        }
    }

    modelServer(lines, model, snapshot, compact);

    const OllamaMonitor& ollama = model.ollama();
    // The unload setting is looked at only while the guard is on, so a disabled guard reads as off
    // even with automatic unloading chosen.
    lines.push_back(std::string("Freeze guard (watches memory while a model is loaded): ") +
                    (!ollama.guardEnabled() ? "off."
                     : ollama.autoUnload()  ? "on, unloads models when memory is critical."
                                            : "on, warns when memory is critical."));

    // The ledger's digest (a long history's is made off the main thread); none yet, nothing said.
    auto digest = model.ledger().digest();
    // A missing digest gives zero totals, which the test below treats like a ledger with no items.
    const LedgerTotals totals = digest ? digest->check.totals : LedgerTotals{};
    if (totals.items >= 1)
        lines.push_back("Ostrilan has freed " + byteText(totals.freed) + " so far; " +
                        byteText(totals.inTrash) + " is waiting in the Trash.");

    // Names and paths are bytes from the disk; what goes to a provider is UTF-8.
    return Text::validUtf8(joined(lines, "\n"));
}

} // namespace ostrilan::AssistantContext

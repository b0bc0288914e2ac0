// The memory and swap briefings.
#include <cmath>

#include <fmt/format.h>

#include "briefings/BriefingParts.h"
#include "briefings/SystemBriefings.h"
#include "foundation/Fmt.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"

namespace ostrilan::SystemBriefings {

using namespace parts;
using Action = SystemBriefing::Action;

namespace {

std::string processes(int count) {
    return fmt::format("{} process{}", count, count == 1 ? "" : "es");
}

} // namespace

SystemBriefing memory(const BriefingSource& model, const TelemetrySample& sample,
                      const std::vector<TelemetrySample>& history) {
    const MemorySnapshot& snapshot = sample.memory;
    const auto& apps = model.memory().apps();
    const auto& loaded = model.ollama().loaded();
    const bool normal = snapshot.pressure == MemoryPressure::normal;

    SystemBriefing b;
    b.topic = SystemTopic::memory;
    b.title = "Memory pressure";
    b.tooltip = "How hard Linux has to work to find memory for your apps.";
    b.summary = fmt::format("{} · {} free", pressureWord(snapshot.pressure), memoryText(snapshot.freeNow()));
    switch (snapshot.pressure) {
    case MemoryPressure::normal:
        b.level = StatusLevel::nominal;
        b.explanation =
            "There's enough memory for everything that's running. Linux fills spare memory with cached "
            "files and drops them the moment an app needs the room, so little free memory is normal.";
        break;
    case MemoryPressure::warning:
        b.level = StatusLevel::attention;
        b.explanation =
            "Memory is running short. Linux is compressing memory apps haven't used lately and may "
            "start moving it to disk, which makes apps slower to respond.";
        break;
    case MemoryPressure::critical:
        b.level = StatusLevel::critical;
        b.explanation =
            "Memory is exhausted. Linux is moving memory to and from disk constantly, which is what "
            "makes the computer stutter or freeze.";
        break;
    }

    const int64_t used = snapshot.appMemory + snapshot.wired + snapshot.compressed;
    b.metrics = {
        {"In use", memoryText(used) + " of " + memoryText(snapshot.physical), std::nullopt},
        {"Apps", memoryText(snapshot.appMemory), std::nullopt},
        {"Wired by Linux", memoryText(snapshot.wired), std::nullopt},
        {"Compressed", memoryText(snapshot.compressed), std::nullopt},
        {"Cached files", memoryText(snapshot.cached), std::nullopt},
        {"Free", memoryText(snapshot.free), std::nullopt},
    };

    StripChart chart = chartOf("Memory in use (GB)");
    chart.axis = [](double value) { return fmt::format("{:.0f}", value); };
    ChartSeries usedSeries{"Used", tone(MissionTone::cyan), {}, true, gb};
    ChartSeries compressedSeries{"Compressed", tone(MissionTone::yellow), {}, false, gb};
    const auto window = chartWindow(history);
    usedSeries.values.reserve(window.size());
    compressedSeries.values.reserve(window.size());
    for (const auto& past : window) {
        const MemorySnapshot& m = past.memory;
        usedSeries.values.push_back(gib(m.appMemory + m.wired + m.compressed));
        compressedSeries.values.push_back(gib(m.compressed));
    }
    chart.series = {std::move(usedSeries), std::move(compressedSeries)};
    chart.limits = {{gib(snapshot.physical), tone(MissionTone::red), "Physical RAM"}};
    b.chart = std::move(chart);

    b.contributorsTitle = "Using the most memory";
    const size_t rows = std::min<size_t>(5, apps.size());
    const double scale = rows > 0 && apps.front().memory >= 2 ? double(apps.front().memory) : 1.0;
    for (size_t i = 0; i < rows; ++i) {
        const AppMemoryUsage& app = apps[i];
        b.contributors.push_back(
            {app.id, app.name, memoryText(app.memory), double(app.memory) / scale,
             fmt::format("{}% CPU · {}", std::llround(app.cpu), processes(app.processCount)),
             tone(MissionTone::cyan)});
    }

    if (!normal && !apps.empty())
        b.advice.push_back("Quitting " + apps.front().name + " would give back about " +
                           memoryText(apps.front().memory) + ".");
    if (!loaded.empty()) {
        std::vector<std::string> names;
        int64_t held = 0;
        for (const auto& model : loaded) {
            names.push_back(model.name);
            held += model.size;
        }
        const bool one = loaded.size() == 1;
        b.advice.push_back(fmt::format("{} {} {} for local AI. Unload {} when you're done.", list(names),
                                       one ? "holds" : "hold", memoryText(held), one ? "it" : "them"));
    }
    if (normal && snapshot.swapUsed > 2'147'483'648LL)
        b.advice.push_back("Nothing to do now. The " + Fmt::memory(snapshot.swapUsed) +
                           " in swap is from earlier and costs nothing while it stays there.");

    if (!loaded.empty()) b.actions.push_back(Action::unloadModels());
    b.actions.push_back(Action::open(AppSection::memory));
    return b;
}

SystemBriefing swap(const BriefingSource&, const TelemetrySample& sample,
                    const std::vector<TelemetrySample>& history,
                    const std::optional<SwapReport>& swapReport) {
    const MemorySnapshot& snapshot = sample.memory;
    const double traffic = std::max(sample.swapOutRate, sample.swapInRate);
    const bool quiet = !(traffic >= 2'000'000);

    SystemBriefing b;
    b.topic = SystemTopic::swap;
    b.title = "Swap activity";
    b.tooltip = "Memory Linux moved to disk to make room, and how much is moving right now.";
    b.level = traffic > 150'000'000  ? StatusLevel::critical
              : traffic > 20'000'000 ? StatusLevel::attention
                                     : StatusLevel::nominal;
    if (quiet) {
        b.summary = "Quiet · " + memoryText(snapshot.swapUsed) + " parked on disk";
        b.explanation =
            snapshot.swapUsed < 1
                ? "Nothing is in swap: everything fits in memory."
                : Fmt::memory(snapshot.swapUsed) +
                      " of memory is parked on disk. Linux moved it there when memory ran short earlier; "
                      "while nothing reads it back, it doesn't slow anything down. It clears as those "
                      "apps quit, or when the computer restarts.";
    } else {
        b.summary = "Moving " + rateText(traffic) + " to and from disk";
        b.explanation =
            "Linux is moving " + rateText(traffic) +
            " between memory and disk. An app whose memory was moved out has to wait for the disk to "
            "get it back, which is what feels like lag. Freeing memory stops it.";
    }

    b.metrics = {
        {"On disk", memoryText(snapshot.swapUsed) + " of " + memoryText(snapshot.swapTotal), std::nullopt},
        {"Compressed in memory", memoryText(snapshot.compressed), std::nullopt},
        {"Moving out", rateText(sample.swapOutRate), std::nullopt},
        {"Moving in", rateText(sample.swapInRate), std::nullopt},
    };
    if (swapReport) {
        b.metrics.push_back({"Written since startup", byteText(swapReport->writtenSinceBoot), std::nullopt});
        b.metrics.push_back({"Read back", byteText(swapReport->readSinceBoot), std::nullopt});
    }

    StripChart chart =
        rateChart("Swap traffic (MB/s)", history, {"Out", MissionTone::red, &TelemetrySample::swapOutRate},
                  {"In", MissionTone::orange, &TelemetrySample::swapInRate});
    chart.limits = {{20.0, tone(MissionTone::yellow), "Stutter"}};
    b.chart = std::move(chart);

    b.contributorsTitle = "Memory squeezed or moved to disk, by app";
    if (!swapReport) {
        b.contributorsNote = "Looking at every app's compressed memory…";
    } else if (swapReport->holders.empty()) {
        b.contributorsNote = "No app has memory squeezed right now.";
    } else {
        const auto& holders = swapReport->holders;
        const size_t rows = std::min<size_t>(5, holders.size());
        const double scale = holders.front().compressed > 1 ? double(holders.front().compressed) : 1.0;
        for (size_t i = 0; i < rows; ++i) {
            const SwapHolder& holder = holders[i];
            b.contributors.push_back({holder.name, holder.name, memoryText(holder.compressed),
                                      double(holder.compressed) / scale, processes(holder.processes),
                                      tone(MissionTone::orange)});
        }
        if (snapshot.swapUsed >= 1)
            b.advice.push_back("Quitting " + holders.front().name + " clears about " +
                               memoryText(holders.front().compressed) + " from compressed memory and swap.");
    }

    b.actions.push_back(Action::open(AppSection::memory));
    return b;
}

} // namespace ostrilan::SystemBriefings

/*
 * Assembles the full set of briefings for one sample and holds the text, chart and list helpers
 * that briefing builders can share. Control starts in all(), which calls one builder per topic,
 * passes the finished topics to overall() for the summary, then puts each briefing's question in
 * front of its actions. That order matters: the summary copies the topics, so it must run before
 * they are moved out and before the questions go in. Nothing is kept here between calls; results
 * depend on the arguments and, for ages, on the clock.
 */
#include "briefings/SystemBriefings.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "briefings/BriefingParts.h"
#include "foundation/Fmt.h"
#include "foundation/Mission.h"
#include "memory/MemoryMonitor.h"
#include "readings/PressureWord.h"

namespace ostrilan::SystemBriefings {

namespace parts {

// Zero and negative counts both read "0 MB", so the formatter only sees counts of at least one
// byte.
std::string memoryText(int64_t bytes) {
    return bytes < 1 ? "0 MB" : Fmt::memory(bytes);
}

std::string byteText(int64_t bytes) {
    return bytes < 1 ? "0 KB" : Fmt::bytes(bytes);
}

std::string rateText(double bytesPerSecond) {
    return Mission::rate(bytesPerSecond);
}

// The clock is read on each call, so the same date gives an older age when a briefing is rebuilt
// later.
std::string ageText(std::chrono::system_clock::time_point date) {
    return Fmt::ago(date, std::chrono::system_clock::now());
}

// Sets only what charts have in common; the caller still has to supply the axis format and the
// series.
StripChart chartOf(std::string title) {
    StripChart chart;
    chart.title = std::move(title);
    chart.height = 108;
    chart.capacity = int(chartCapacity);
    return chart;
}

// The two series name their field through a member pointer (`rate`), so one function can chart any
// pair of rates in a sample.
StripChart rateChart(std::string title, const std::vector<TelemetrySample>& history, const RateSeries& filled,
                     const RateSeries& line) {
    StripChart chart = chartOf(std::move(title));
    // Axis values are already in millions: 2.5 gives "2.5", while 12.3 gives "12".
    chart.axis = [](double value) {
        return value >= 10 ? fmt::format("{:.0f}", value) : fmt::format("{:.1f}", value);
    };
    // Points are stored divided by a million, so the label multiplies back before formatting:
    // 2,500,000 bytes per second is plotted as 2.5 and labelled from 2,500,000 again. Change both
    // factors together.
    auto pointLabel = [](double value) { return rateText(value * 1'000'000); };
    ChartSeries first{filled.id, tone(filled.tone), {}, true, pointLabel};
    ChartSeries second{line.id, tone(line.tone), {}, false, pointLabel};
    // Both series are filled from the same window, so they have equal length and index i is the
    // same sample in each.
    const auto window = chartWindow(history);
    first.values.reserve(window.size());
    second.values.reserve(window.size());
    for (const auto& sample : window) {
        first.values.push_back(sample.*filled.rate / 1'000'000);
        second.values.push_back(sample.*line.rate / 1'000'000);
    }
    chart.series = {std::move(first), std::move(second)};
    return chart;
}

// Returns a view, not a copy: `history` must outlive it and stay unmodified while it is used. With
// 450 samples and a capacity of 300, it covers indexes 150 to 449.
std::span<const TelemetrySample> chartWindow(const std::vector<TelemetrySample>& history) {
    std::span<const TelemetrySample> all(history);
    return history.size() > chartCapacity ? all.last(chartCapacity) : all;
}

// Divides by 2^30. gb() only formats the number it is given, so convert bytes first.
double gib(int64_t bytes) {
    return double(bytes) / 1073741824.0;
}

} // namespace parts

namespace {

// Lower ranks sort first. Nominal and good share a rank, so neither is placed ahead of the other.
int severityRank(StatusLevel level) {
    switch (level) {
    case StatusLevel::critical:
        return 0;
    case StatusLevel::attention:
        return 1;
    case StatusLevel::nominal:
    case StatusLevel::good:
        return 2;
    case StatusLevel::off:
        return 3;
    }
    // Reached only by a value outside the enumerators, which then sorts last with `off`.
    return 3;
}

bool needsAttention(const SystemBriefing& briefing) {
    return briefing.level == StatusLevel::attention || briefing.level == StatusLevel::critical;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

} // namespace

std::string gb(double gigabytes) {
    return fmt::format("{:.1f} GB", gigabytes);
}

std::string list(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    if (items.size() == 1) return items.front();
    std::string text;
    // Stops before the last item, which is joined with "and" below. Writing `i + 1 < size` avoids
    // subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    return text + " and " + items.back();
}

std::string question(SystemTopic topic, const TelemetrySample& sample) {
    switch (topic) {
    case SystemTopic::overall:
        return "Give me a quick health check of this computer.";
    case SystemTopic::memory:
        return "Why is memory pressure " + lowerPressureWord(sample.memory.pressure) +
               " right now, and what should I do?";
    case SystemTopic::swap:
        return "What's in swap right now, and should I do anything about it?";
    case SystemTopic::thermals:
        return "How hot is my computer running, why, and is it slowing down?";
    case SystemTopic::fans:
        return "Why are my fans running at this speed?";
    case SystemTopic::storage:
        return "What's using my disk, and what can I safely remove?";
    case SystemTopic::power:
        return "What's using the most energy right now?";
    case SystemTopic::localAI:
        return "Which local model can I run right now without slowing the computer down?";
    case SystemTopic::freezeGuard:
        return "How does the freeze guard protect me, and should I turn on auto-unload?";
    }
    return {};
}

SystemBriefing overall(const std::vector<SystemBriefing>& briefings) {
    SystemBriefing result;
    result.topic = SystemTopic::overall;
    result.title = "All systems check";
    result.tooltip = "A summary of every system below. Click for the details.";

    std::vector<std::string> titles;
    bool critical = false;
    // Titles are gathered in the order given, not by severity. One critical briefing makes the
    // whole summary critical: with one critical and one at attention, the level is critical and
    // the text "2 need attention".
    for (const auto& briefing : briefings) {
        if (!needsAttention(briefing)) continue;
        titles.push_back(lowerCase(briefing.title));
        critical = critical || briefing.level == StatusLevel::critical;
    }
    const size_t n = titles.size();
    if (n == 0) {
        result.summary = "Nominal";
        result.level = StatusLevel::good;
        result.explanation = "Everything is within normal limits. Open any system for what it measures and "
                             "what's behind its reading.";
    } else {
        const bool one = n == 1;
        result.level = critical ? StatusLevel::critical : StatusLevel::attention;
        result.summary = fmt::format("{} need{} attention", n, one ? "s" : "");
        result.explanation = fmt::format("{} {} attention. Open {} for what's happening and what to do.",
                                         list(titles), one ? "needs" : "need", one ? "it" : "each one");
    }

    result.systems = briefings;
    // The sort must be stable so that briefings of equal rank keep their topic order. It works on
    // the copy, leaving the caller's list as it was.
    std::stable_sort(result.systems.begin(), result.systems.end(),
                     [](const SystemBriefing& a, const SystemBriefing& b) {
                         return severityRank(a.level) < severityRank(b.level);
                     });
    return result;
}

void addBusiestApps(SystemBriefing& briefing, const BriefingSource& model, const std::string& title) {
    const auto& apps = model.memory().apps();
    // The five busiest, found without copying or sorting the whole list.
    std::vector<const AppMemoryUsage*> busiest;
    // These pointers refer to the monitor's own list, so they hold only while that list is
    // unchanged; the rows below copy what they need.
    busiest.reserve(apps.size());
    for (const auto& app : apps)
        busiest.push_back(&app);
    const size_t count = std::min<size_t>(5, busiest.size());
    std::partial_sort(busiest.begin(), busiest.begin() + long(count), busiest.end(),
                      [&](const AppMemoryUsage* a, const AppMemoryUsage* b) {
                          if (a->cpu != b->cpu) return a->cpu > b->cpu;
                          return a < b; // the monitor's order among equals
                      });
    busiest.resize(count);
    // Runs after the cut to five, so fewer rows, or none, may remain.
    std::erase_if(busiest, [](const AppMemoryUsage* app) { return !(app->cpu >= 1); });

    // Bars are measured against 100 % unless the busiest app exceeds it: 250 % and 50 % give 1.0
    // and 0.2, while a top app at 40 % gives 0.4. No fraction passes 1.
    const double scale = !busiest.empty() && busiest.front()->cpu > 100 ? busiest.front()->cpu : 100.0;
    briefing.contributorsTitle = title;
    briefing.contributors.clear();
    for (const AppMemoryUsage* app : busiest) {
        SystemBriefing::Contributor row;
        row.id = app->id;
        row.name = app->name;
        row.value = fmt::format("{:.0f}% CPU", app->cpu);
        row.fraction = app->cpu / scale;
        row.detail = parts::memoryText(app->memory);
        // The tint uses a fixed scale, unlike the bar: 200 % is halfway up the ramp whatever the
        // other apps do, and 400 % or more is its end.
        row.tint = InstrumentColor::loadRamp(std::min(1.0, app->cpu / 400.0));
        briefing.contributors.push_back(std::move(row));
    }
    if (busiest.empty()) briefing.contributorsNote = "Nothing is working the chip right now.";
}

std::vector<SystemBriefing> all(const BriefingSource& model, const TelemetrySample& sample,
                                const std::vector<TelemetrySample>& history,
                                const std::optional<SwapReport>& swapReport) {
    std::vector<SystemBriefing> topics;
    topics.reserve(8);
    topics.push_back(memory(model, sample, history));
    topics.push_back(swap(model, sample, history, swapReport));
    topics.push_back(thermals(model, sample, history));
    if (sample.fanRPM()) topics.push_back(fans(model, sample, history));
    if (const auto& volume = model.volume()) topics.push_back(storage(model, *volume, sample, history));
    if (sample.power) topics.push_back(power(model, *sample.power, sample, history));
    topics.push_back(localAI(model, sample));
    topics.push_back(freezeGuard(model, sample));

    std::vector<SystemBriefing> result;
    result.reserve(topics.size() + 1);
    // Must come before the loop below moves the topics out, or the summary would read moved-from
    // briefings.
    result.push_back(overall(topics));
    for (auto& briefing : topics)
        result.push_back(std::move(briefing));
    // Added last, so the copies inside the overall briefing carry no question, and inserted at the
    // front, ahead of actions the builders set.
    for (auto& briefing : result)
        briefing.actions.insert(briefing.actions.begin(),
                                SystemBriefing::Action::ask(question(briefing.topic, sample)));
    return result;
}

} // namespace ostrilan::SystemBriefings

// The thermal, fan and power briefings.
#include <cmath>

#include <fmt/format.h>

#include "briefings/BriefingParts.h"
#include "briefings/SystemBriefings.h"

namespace ostrilan::SystemBriefings {

using namespace parts;

namespace {

std::string degrees(double value) {
    return fmt::format("{:.0f} °C", value);
}

// Takes a fraction, not a percentage: 0.256 gives "26%".
std::string load(double fraction) {
    return fmt::format("{:.0f}%", fraction * 100);
}

std::string watts(double value) {
    return fmt::format("{:.1f} W", value);
}

} // namespace

// Settles state, level and explanation first, since the summary and the first metric are cut from
// `state`. The remaining rows appear only for sensors that gave a reading.
SystemBriefing thermals(const BriefingSource& model, const TelemetrySample& sample,
                        const std::vector<TelemetrySample>& history) {
    SystemBriefing b;
    b.topic = SystemTopic::thermals;
    b.title = "Thermals";
    b.tooltip = "How hot the chip runs, and whether Linux is slowing it down to cool it.";
    std::string state;
    bool hot = true; // neither nominal nor fair
    switch (sample.thermalState) {
    case ThermalState::nominal:
        state = "Nominal";
        b.level = StatusLevel::nominal;
        hot = false;
        break;
    case ThermalState::fair:
        state = "Fair";
        b.level = StatusLevel::nominal;
        hot = false;
        break;
    case ThermalState::serious:
        state = "Serious: slowing down to cool";
        b.level = StatusLevel::attention;
        b.explanation =
            "The chip is hot, and Linux is slowing it down to cool it (throttling), so heavy work takes "
            "longer.";
        break;
    case ThermalState::critical:
        state = "Critical";
        b.level = StatusLevel::critical;
        b.explanation =
            "The chip is at its limit and Linux is slowing it down a lot. Ease the load, or give the "
            "computer some air.";
        break;
    default:
        state = "Unknown";
        b.level = StatusLevel::off;
        break;
    }
    // Has to follow the switch, because it overrides the state and level chosen there.
    if (!sample.hasThermalReading()) {
        // Without a sensor "nominal" is only the default: say so, and judge nothing.
        state = "No sensor";
        b.level = StatusLevel::off;
        b.explanation = noSensorSentence;
    }
    // Nominal and fair set no sentence in the switch and get this one; a sentence already set
    // stays.
    if (b.explanation.empty()) b.explanation = "The chip runs at a comfortable temperature, at full speed.";

    const Temperatures& t = sample.temperatures;
    b.summary = state;
    if (t.soc) b.summary += fmt::format(" · {:.0f} °C", *t.soc);

    // Keeps the part before a colon: "Serious: slowing down to cool" becomes "Serious". Without a
    // colon find gives npos, and substr then returns the whole text.
    b.metrics.push_back({"State", state.substr(0, state.find(':')), std::nullopt});
    if (t.soc) b.metrics.push_back({"Chip", degrees(*t.soc), std::nullopt});
    if (t.hottest) b.metrics.push_back({"Hottest sensor", degrees(*t.hottest), std::nullopt});
    if (t.ssd) b.metrics.push_back({"SSD", degrees(*t.ssd), std::nullopt});
    if (t.battery) b.metrics.push_back({"Battery", degrees(*t.battery), std::nullopt});
    b.metrics.push_back({"CPU load", load(sample.cpu), std::nullopt});

    StripChart chart = chartOf("Temperatures (°C)");
    auto label = [](double value) { return fmt::format("{:.0f}°", value); };
    ChartSeries chip{"Chip", tone(MissionTone::orange), {}, true, label};
    ChartSeries hottest{"Hottest", tone(MissionTone::red), {}, false, label};
    const auto window = chartWindow(history);
    chip.values.reserve(window.size());
    hottest.values.reserve(window.size());
    for (const auto& past : window) {
        // A missing reading is drawn as 0 rather than skipped, so both series keep one point per
        // sample and stay aligned in time.
        chip.values.push_back(past.temperatures.soc.value_or(0));
        hottest.values.push_back(past.temperatures.hottest.value_or(0));
    }
    chart.series = {std::move(chip), std::move(hottest)};
    // A fixed top keeps the limit lines at 95 and 80 inside the chart and at the same height
    // whatever the readings are.
    chart.maxValue = 110;
    chart.limits = {{95, tone(MissionTone::red), "Throttle"}, {80, tone(MissionTone::yellow), "Hot"}};
    b.chart = std::move(chart);

    // Must run before the advice, which names the first contributor.
    addBusiestApps(b, model, "Working the chip hardest");
    // The empty check also guards front(), which is undefined on an empty vector.
    if (hot && !b.contributors.empty()) {
        const auto& busiest = b.contributors.front();
        b.advice.push_back(busiest.name + " is the busiest right now (" + busiest.value +
                           "). Quitting or pausing it is the quickest way to cool down.");
    }
    return b;
}

SystemBriefing fans(const BriefingSource& model, const TelemetrySample& sample,
                    const std::vector<TelemetrySample>& history) {
    const double speed = sample.fanRPM().value_or(0);
    const double top = sample.fanMax();
    // Without a known top speed the share stays 0, so the fans cannot count as busy. At 4500 of
    // 5000 rpm the share is 0.9 and they do; at exactly 0.8 they do not.
    const double share = top > 0 ? speed / top : 0;
    const bool busy = share > 0.8;
    // Speeds under 100 rpm count as standing still. The rows for the single fans below use the
    // same threshold, so change both together.
    const bool off = speed < 100;

    SystemBriefing b;
    b.topic = SystemTopic::fans;
    b.title = "Fans";
    b.tooltip = "How fast the fans spin to cool the chip.";
    b.summary = off ? "Off · cooling passively" : fmt::format("{:.0f} rpm", speed);
    b.level = busy ? StatusLevel::attention : StatusLevel::nominal;
    // Being off decides the sentence before the share is looked at. llround makes the share a
    // whole number, so 0.9 prints as "90%".
    b.explanation = off ? "The fans are off: the chip is cool enough to cool itself."
                        : fmt::format("The fans run at {}% of their top speed{}", std::llround(share * 100),
                                      busy ? ". Something is keeping the chip very busy."
                                           : ", which is normal under load.");

    // Rows count from 1. Each fan is judged by its own speed, so one can read "Off" beside another
    // that is turning.
    for (size_t i = 0; i < sample.fans.size(); ++i) {
        const FanReading& fan = sample.fans[i];
        b.metrics.push_back({fmt::format("Fan {}", i + 1),
                             fan.rpm < 100 ? "Off" : fmt::format("{:.0f} of {:.0f} rpm", fan.rpm, fan.max),
                             std::nullopt});
    }
    if (sample.temperatures.soc)
        b.metrics.push_back({"Chip", degrees(*sample.temperatures.soc), std::nullopt});

    StripChart chart = chartOf("Fan speed (rpm)");
    ChartSeries series{
        "Fans", tone(MissionTone::cyan), {}, true, [](double value) { return fmt::format("{:.0f}", value); }};
    const auto window = chartWindow(history);
    series.values.reserve(window.size());
    for (const auto& past : window)
        series.values.push_back(past.fanRPM().value_or(0));
    chart.series = {std::move(series)};
    // The scale ends at the fans' top speed, not at the highest value seen, so the height of the
    // curve shows how close they run to their limit.
    chart.maxValue = top;
    b.chart = std::move(chart);

    addBusiestApps(b, model, "Keeping the chip busy");
    return b;
}

// Words the source, charge and draw from one reading and one sample. The draw is optional
// throughout: without it the summary, explanation and metrics leave it out.
SystemBriefing power(const BriefingSource& model, const PowerReading& reading, const TelemetrySample& sample,
                     const std::vector<TelemetrySample>& history) {
    const std::optional<double> wattage = sample.systemWatts;
    const int percent = reading.batteryPercent.value_or(0);
    // Tests the optional itself, not `percent`, whose fallback of 0 would pass for an empty
    // battery. On battery, 14% is low and 15% is not; on the adapter no charge is.
    const bool low = !reading.onAC && reading.batteryPercent && *reading.batteryPercent < 15;

    SystemBriefing b;
    b.topic = SystemTopic::power;
    b.title = "Power";
    b.tooltip = "Where the power comes from, and how much the computer draws.";
    b.summary = reading.onAC ? "Adapter" : fmt::format("Battery {}%", percent);
    // Gives, for example, "Battery 62% · 8.4 W".
    if (wattage) b.summary += fmt::format(" · {:.1f} W", *wattage);
    b.level = low ? StatusLevel::attention : StatusLevel::good;
    if (reading.onAC) {
        b.explanation = "Running on the power adapter";
        if (reading.charging) b.explanation += ", charging the battery";
        // The full stop waits until the optional charging clause is in: "Running on the power
        // adapter, charging the battery."
        b.explanation += ".";
        if (wattage) b.explanation += " The whole computer draws " + watts(*wattage) + " right now.";
    } else {
        b.explanation = fmt::format("Running on battery at {}%.", percent);
        if (wattage)
            b.explanation +=
                " The whole computer draws " + watts(*wattage) + "; busy apps and a bright screen draw more.";
    }

    b.metrics.push_back({"Source", reading.onAC ? "Power adapter" : "Battery", std::nullopt});
    // Shown on the adapter too, but only when a percentage is known.
    if (reading.batteryPercent)
        b.metrics.push_back(
            {"Battery", fmt::format("{}%{}", *reading.batteryPercent, reading.charging ? ", charging" : ""),
             std::nullopt});
    if (wattage) b.metrics.push_back({"Drawing", watts(*wattage), std::nullopt});
    b.metrics.push_back({"CPU load", load(sample.cpu), std::nullopt});
    if (sample.gpu) b.metrics.push_back({"GPU", load(*sample.gpu), std::nullopt});
    if (sample.temperatures.battery)
        b.metrics.push_back({"Battery temperature", degrees(*sample.temperatures.battery), std::nullopt});

    StripChart chart = chartOf("System power (W)");
    // Passing `watts` as the label gives the points the same wording as the "Drawing" row, with
    // one decimal.
    ChartSeries series{"Draw", tone(MissionTone::yellow), {}, true, watts};
    const auto window = chartWindow(history);
    series.values.reserve(window.size());
    for (const auto& past : window)
        series.values.push_back(past.systemWatts.value_or(0));
    chart.series = {std::move(series)};
    // The axis shows whole watts, coarser than the point labels. Unlike the two charts above, this
    // one sets no maximum and keeps what chartOf gave it.
    chart.axis = [](double value) { return fmt::format("{:.0f}", value); };
    b.chart = std::move(chart);

    addBusiestApps(b, model, "Using the most energy");
    // Depends only on the charge, so it appears even when no busy app was found.
    if (low) b.advice.push_back("The battery is low. Plug in, or quit the busiest apps to make it last.");
    return b;
}

} // namespace ostrilan::SystemBriefings

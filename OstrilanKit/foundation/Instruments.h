#pragma once
// What an instrument shows, as plain values: the verdict scale, instrument colours and the
// description of a strip chart. Feature code fills them in; the widgets resolve the colours
// against the current theme's instrument palette when they paint.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrilan {

enum class StatusLevel { nominal, good, attention, critical, off };

// The named colours of the instrument palette that feature code may ask for.
enum class MissionTone { blue, cyan, green, yellow, orange, red, violet, pink, ink, dull, faint, grid };

// One instrument colour: a palette entry, the load ramp at a load fraction (blue, cyan, yellow,
// red), or a fixed sRGB value that is the same in every theme; each at an opacity.
struct InstrumentColor {
    enum class Kind { tone, load, fixed };
    Kind kind = Kind::tone;
    MissionTone tone = MissionTone::blue;
    double load = 0;      // for Kind::load
    uint32_t rgb = 0;     // for Kind::fixed, 0xRRGGBB
    double opacity = 1.0; // 0…1

    static InstrumentColor of(MissionTone tone) { return {Kind::tone, tone, 0, 0, 1.0}; }
    static InstrumentColor loadRamp(double load) { return {Kind::load, MissionTone::blue, load, 0, 1.0}; }
    static InstrumentColor fixed(uint32_t rgb) { return {Kind::fixed, MissionTone::blue, 0, rgb, 1.0}; }
    InstrumentColor withOpacity(double value) const {
        InstrumentColor c = *this;
        c.opacity = value;
        return c;
    }
    bool operator==(const InstrumentColor&) const = default;
};

// One line of a strip chart; `id` is its identity and its legend caption.
struct ChartSeries {
    std::string id;
    InstrumentColor color;
    std::vector<double> values; // oldest first, one per sample
    bool fill = false;
    std::function<std::string(double)> format;
};

// A horizontal reference line, identified by its label.
struct ChartLimit {
    double value = 0;
    InstrumentColor color;
    std::string label;
};

// The default axis label: the value in "%.0f".
std::string defaultChartAxis(double value);

// A scrolling chart of per-second readings, newest at the right edge.
struct StripChart {
    std::string title;
    std::vector<ChartSeries> series;
    std::optional<double> maxValue; // absent: scale to the data
    std::vector<ChartLimit> limits;
    std::function<std::string(double)> axis = defaultChartAxis;
    double height = 0;  // minimum plot height, points
    int capacity = 300; // samples across the plot's width
    std::optional<bool> stackedHeader;
    double headerHeight = 0;
};

} // namespace ostrilan

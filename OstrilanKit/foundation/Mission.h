#pragma once
// The instrument panels' shared arithmetic. Their colours live with the theme; this text is also
// written into memory verdicts and reports, so it sits below every area that uses it.
#include <string>

namespace ostrilan::Mission {

// A byte rate in decimal units: "0 KB/s" below 1,000 (negative too), "%.0f KB/s" below 1,000,000,
// "%.1f MB/s" below 100,000,000, else "%.0f MB/s". The unit is chosen on the raw value.
std::string rate(double bytesPerSecond);

// The top of a chart scale at or above `x` whose quarter is 1, 2 or 5 times a power of ten
// (0.8 → 0.8, 7 → 8, 130 → 200); 4 for zero, negative or non-finite input.
double niceAxisTop(double x);

// Where a load fraction sits on the instrument ramp blue → cyan → yellow → red: the two palette
// entries blended and how far toward the second (unclamped; the blend clamps to 0…1). A load that
// is not a number falls into the last band at its start, which is yellow.
enum class LoadStop { blue, cyan, yellow, red };
struct LoadBand {
    LoadStop from;
    LoadStop to;
    double t;
    bool operator==(const LoadBand&) const = default;
};
LoadBand loadBand(double load);

} // namespace ostrilan::Mission

/*
 * Formats byte rates, picks chart scales and places loads on the colour ramp, each as a pure
 * function of its argument.
 */
#include "foundation/Mission.h"

#include <cmath>

#include <fmt/format.h>

namespace ostrilan::Mission {

std::string rate(double bytesPerSecond) {
    if (bytesPerSecond < 1000) return "0 KB/s";
    if (bytesPerSecond < 1'000'000) return fmt::format("{:.0f} KB/s", bytesPerSecond / 1000);
    if (bytesPerSecond < 100'000'000) return fmt::format("{:.1f} MB/s", bytesPerSecond / 1'000'000);
    return fmt::format("{:.0f} MB/s", bytesPerSecond / 1'000'000);
}

double niceAxisTop(double x) {
    if (!(x > 0) || !std::isfinite(x)) return 4;
    const double q = x / 4;
    // For 130, q is 32.5, m is 10 and r is 3.25; that rounds up to 5, so the top is 4 * 10 * 5 =
    // 200.
    const double m = std::pow(10.0, std::floor(std::log10(q)));
    const double r = q / m;
    const double nice = r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10;
    return 4 * m * nice;
}

LoadBand loadBand(double load) {
    if (load < 0.5) return {LoadStop::blue, LoadStop::cyan, 2 * load};
    // A load of 0.65 gives a blend of 0.5, halfway from cyan to yellow.
    if (load < 0.8) return {LoadStop::cyan, LoadStop::yellow, (load - 0.5) / 0.3};
    // Not a number fails both tests above and lands here; the blend reads NaN as 0.
    return {LoadStop::yellow, LoadStop::red, (load - 0.8) / 0.2};
}

} // namespace ostrilan::Mission

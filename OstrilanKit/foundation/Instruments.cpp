/*
 * Formats an axis value without decimals, so 12.6 reads "13".
 */
#include "foundation/Instruments.h"

#include <fmt/format.h>

namespace ostrilan {

std::string defaultChartAxis(double value) {
    return fmt::format("{:.0f}", value);
}

} // namespace ostrilan

#include "foundation/Mission.h"

#include <fmt/format.h>

namespace ostrilan::Mission {

std::string rate(double bytesPerSecond) {
    if (bytesPerSecond < 1000) return "0 KB/s";
    if (bytesPerSecond < 1'000'000) return fmt::format("{:.0f} KB/s", bytesPerSecond / 1000);
    if (bytesPerSecond < 100'000'000) return fmt::format("{:.1f} MB/s", bytesPerSecond / 1'000'000);
    return fmt::format("{:.0f} MB/s", bytesPerSecond / 1'000'000);
}

} // namespace ostrilan::Mission

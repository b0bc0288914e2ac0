#pragma once
// The rules that turn one device reading into what the devices screen says about it: which
// reports are recent, the one worry worth a sentence, the colour of each kind of report, and how
// the used storage divides into parts. Pure functions of their arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/MobileDevice.h"
#include "foundation/Instruments.h"

namespace ostrilan::ui::DeviceStatus {

inline constexpr double recentWindow = 2'592'000; // 30 days, exclusive

// The reports less than 30 days before `now` (later ones too), in their order.
std::vector<DeviceReport> recent(const std::vector<DeviceReport>& reports, Date now);
// The device's most pressing problem as one sentence, or nothing.
std::optional<std::string> worry(const MobileDevice& device, Date now);
MissionTone color(DeviceReport::Kind kind);
std::string title(DeviceReport::Kind kind);
std::string explanation(DeviceReport::Kind kind);

struct Part {
    std::string name;
    MissionTone color = MissionTone::violet;
    int64_t size = 0;
    std::string help;
    bool operator==(const Part&) const = default;
};
// "Used" alone while the apps are unknown; else "Apps", "App data" and the system's part.
std::vector<Part> breakdown(const MobileDevice& device, const DeviceStorage& storage);

// max(0, total − free).
int64_t used(const DeviceStorage& storage);
// The used share, 0 when the total is below 1.
double usedShare(const DeviceStorage& storage);
// The recent reports of one kind.
int count(const std::vector<DeviceReport>& recent, DeviceReport::Kind kind);
// The largest number of recent crash reports of one process, with that process.
std::optional<std::pair<std::string, int>> topCrasher(const std::vector<DeviceReport>& recent);
// Halves away from zero.
long percent(double fraction);

} // namespace ostrilan::ui::DeviceStatus

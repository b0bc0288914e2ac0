#pragma once
// Stateless readers of the graphics, disk and battery counters, answered here from /sys/class/drm,
// /proc/diskstats with /sys/block and /sys/class/power_supply (plus the powercap energy counters).
// Each reads its source once per call, keeps nothing and reports no error: an unreadable source
// gives an absent value or zeros.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "readings/Sysctl.h"

namespace ostrilan {

struct PowerReading {
    std::optional<double> watts; // absent when the battery does not report its draw
    bool onAC = false;
    std::optional<int> batteryPercent; // absent when the capacities are unreadable
    bool charging = false;
    bool operator==(const PowerReading&) const = default;
};

namespace IOKitStats {

struct GPU {
    double utilization = 0; // 1 is 100 %
    int64_t memory = 0;     // bytes of video and system memory in use by the graphics processor
};
// The first graphics card that reports its load; absent when none does.
std::optional<GPU> gpu(const Sysctl::Roots& roots = {});
// This OS reports no graphics core count: always absent.
std::optional<int> gpuCoreCount(const Sysctl::Roots& roots = {});

struct DiskBytes {
    uint64_t read = 0;
    uint64_t write = 0;
};
// Totals since boot of the whole physical disks (those with a device); loop, device-mapper, zram and
// md devices and partitions are left out.
DiskBytes diskBytes(const Sysctl::Roots& roots = {});

// The battery and adapter state; absent on a machine without a system battery.
std::optional<PowerReading> power(const Sysctl::Roots& roots = {});
// Current × 100 ÷ maximum, or current itself when the maximum is 100; absent for a maximum of 0 or less.
std::optional<int> batteryPercent(int64_t current, int64_t maximum);

// Cumulative energy counters of the machine, per powercap zone: (microjoules, wrap range). The
// platform zone ("psys") alone when present, else every package zone. Empty when none is readable.
std::map<std::string, std::pair<uint64_t, uint64_t>> energy(const Sysctl::Roots& roots = {});

} // namespace IOKitStats
} // namespace ostrilan

template <> struct std::hash<ostrilan::PowerReading> {
    size_t operator()(const ostrilan::PowerReading& p) const noexcept;
};

/*
 * Turns kernel text files below the given roots into graphics load, disk totals, battery state and
 * energy counters. Entries of the wrong kind or without a usable value are skipped; gpu and power
 * settle on the first that fits, whereas diskBytes and energy gather all that fit. Integer sums
 * and products saturate, so an absurd counter cannot wrap to a small one.
 */
#include "telemetry/IOKitStats.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <string_view>

#include "foundation/Checked.h"
#include "platform/ProcFs.h"
#include "readings/KernelFiles.h"

namespace ostrilan::IOKitStats {

std::optional<GPU> gpu(const Sysctl::Roots& roots) {
    const std::string drm = roots.sys + "/class/drm/";
    for (const auto& card : KernelFiles::entries(drm, "card")) {
        if (card.find('-') != std::string::npos) continue; // a connector such as card0-HDMI-A-1
        const std::string device = drm + card + "/device/";
        auto busy = KernelFiles::readInt(device + "gpu_busy_percent");
        // A card without a load file is passed over, so that a later card can still answer.
        if (!busy) continue;
        GPU reading;
        reading.utilization = double(*busy) / 100.0;
        // An unreadable memory counter adds 0 rather than discarding the load already read.
        reading.memory =
            Checked::saturatedSum(KernelFiles::readInt(device + "mem_info_vram_used").value_or(0),
                                  KernelFiles::readInt(device + "mem_info_gtt_used").value_or(0));
        return reading;
    }
    return std::nullopt;
}

std::optional<int> gpuCoreCount(const Sysctl::Roots&) {
    return std::nullopt;
}

DiskBytes diskBytes(const Sysctl::Roots& roots) {
    DiskBytes totals;
    auto text = KernelFiles::read(roots.proc + "/diskstats");
    if (!text) return totals;
    ProcFs::forEachLine(*text, [&](std::string_view line) {
        auto fields = ProcFs::words(line);
        // The third word is the device name, the sixth the sectors read and the tenth the sectors
        // written, so shorter lines cannot be used.
        if (fields.size() < 10) return;
        const std::string_view name = fields[2];
        // Device-mapper and md devices sit on top of other disks, so counting them would add the
        // same transfers twice.
        if (name.starts_with("loop") || name.starts_with("dm-") || name.starts_with("zram") ||
            name.starts_with("md") || name.find('/') != std::string_view::npos)
            return;
        // A partition such as sda1 has no folder directly in /sys/block, so its bytes are not
        // added to those of its disk.
        if (!KernelFiles::exists(roots.sys + "/block/" + std::string(name) + "/device")) return;
        // Sector counts of 512 bytes; absurd counts stop at the 64-bit limit instead of wrapping.
        auto bytes = [&](std::string_view sectors) {
            return Checked::saturatedProduct<uint64_t>(KernelFiles::parseUnsigned(sectors).value_or(0), 512);
        };
        totals.read = Checked::saturatedSum(totals.read, bytes(fields[5]));
        totals.write = Checked::saturatedSum(totals.write, bytes(fields[9]));
    });
    return totals;
}

std::optional<int> batteryPercent(int64_t current, int64_t maximum) {
    if (maximum <= 0) return std::nullopt;
    if (maximum == 100) return int(std::clamp<int64_t>(current, INT_MIN, INT_MAX));
    // Multiplying first keeps the integer division from yielding 0: 30 of 50 gives 3000 / 50 = 60.
    // The result is truncated and may exceed 100; the clamp only protects the narrowing to int.
    return int(std::clamp<int64_t>(Checked::saturatedProduct(current, 100) / maximum, INT_MIN, INT_MAX));
}

namespace {

// capacity (already percent), else energy or charge now and full.
std::optional<int> supplyPercent(const std::string& folder) {
    if (auto capacity = KernelFiles::readInt(folder + "capacity")) return batteryPercent(*capacity, 100);
    // Both values must come from the same unit, since energy and charge are different quantities.
    for (const char* unit : {"energy", "charge"}) {
        auto now = KernelFiles::readInt(folder + unit + "_now");
        auto full = KernelFiles::readInt(folder + unit + "_full");
        if (now && full) return batteryPercent(*now, *full);
    }
    return std::nullopt;
}

std::optional<double> supplyWatts(const std::string& folder) {
    if (auto power = KernelFiles::readInt(folder + "power_now")) return double(*power) / 1e6;
    auto current = KernelFiles::readInt(folder + "current_now");
    auto voltage = KernelFiles::readInt(folder + "voltage_now");
    // Microamperes times microvolts need the divisor 1e12: 1500000 × 12000000 gives 18 W.
    // Converting to double first avoids integer overflow.
    if (current && voltage) return double(*current) * double(*voltage) / 1e12;
    return std::nullopt;
}

} // namespace

std::optional<PowerReading> power(const Sysctl::Roots& roots) {
    const std::string supplies = roots.sys + "/class/power_supply/";
    std::optional<PowerReading> reading;
    bool adapter = false;
    for (const auto& entry : KernelFiles::entries(supplies)) {
        const std::string folder = supplies + entry + "/";
        const std::string type = KernelFiles::readTrimmed(folder + "type").value_or("");
        if (type == "Mains" || type.starts_with("USB")) {
            adapter = adapter || KernelFiles::readInt(folder + "online").value_or(0) == 1;
            continue;
        }
        // Batteries of a mouse or a headset have the scope "Device"; only the system's own counts.
        if (type != "Battery" || KernelFiles::readTrimmed(folder + "scope").value_or("") == "Device")
            continue;
        // The loop goes on instead of stopping, because an adapter may be listed after the
        // battery.
        if (reading) continue; // the first system battery speaks for the machine
        reading.emplace();
        reading->batteryPercent = supplyPercent(folder);
        reading->watts = supplyWatts(folder);
        reading->charging = KernelFiles::readTrimmed(folder + "status").value_or("") == "Charging";
    }
    if (reading) reading->onAC = adapter;
    return reading;
}

std::map<std::string, std::pair<uint64_t, uint64_t>> energy(const Sysctl::Roots& roots) {
    const std::string powercap = roots.sys + "/class/powercap/";
    std::map<std::string, std::pair<uint64_t, uint64_t>> packages, platform;
    for (const auto& zone : KernelFiles::entries(powercap, "intel-rapl:")) {
        // The zone intel-rapl:0 has one colon and passes; in intel-rapl:0:1 the first and last
        // colons differ.
        if (zone.find(':') != zone.rfind(':')) continue; // a sub-zone (core, uncore, dram) of a package
        const std::string folder = powercap + zone + "/";
        auto counter = KernelFiles::readUnsigned(folder + "energy_uj");
        if (!counter) continue;
        // A range of 0 means that the wrap point could not be read.
        const uint64_t range = KernelFiles::readUnsigned(folder + "max_energy_range_uj").value_or(0);
        auto& into = KernelFiles::readTrimmed(folder + "name").value_or("") == "psys" ? platform : packages;
        into[zone] = {*counter, range};
    }
    // The platform zone covers the packages too, so returning both would invite counting their
    // energy twice.
    return platform.empty() ? packages : platform;
}

} // namespace ostrilan::IOKitStats

size_t std::hash<ostrilan::PowerReading>::operator()(const ostrilan::PowerReading& p) const noexcept {
    size_t seed = p.watts ? std::hash<double>{}(*p.watts) : 1;
    seed = seed * 31 + (p.batteryPercent ? size_t(*p.batteryPercent) : 1000);
    // Multiplying by 4 frees the two lowest bits for the flags: on AC and charging adds 3.
    return seed * 4 + (p.onAC ? 2 : 0) + (p.charging ? 1 : 0);
}

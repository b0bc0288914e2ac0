/*
 * Pairs each fan's speed file with the path of its top-speed file at construction, so read() only
 * has to reread those paths.
 */
#include "telemetry/FanReader.h"

#include "readings/KernelFiles.h"

namespace ostrilan {

FanReader::FanReader(const Sysctl::Roots& roots) {
    const std::string hwmon = roots.sys + "/class/hwmon/";
    for (const auto& entry : KernelFiles::entries(hwmon, "hwmon")) {
        const std::string folder = hwmon + entry + "/";
        for (const auto& file : KernelFiles::entries(folder, "fan")) {
            if (!file.ends_with("_input")) continue;
            // Cuts the six characters of "_input": fan1_input gives the stem fan1 and the
            // top-speed file fan1_max.
            const std::string stem = folder + file.substr(0, file.size() - 6);
            fans_.push_back({folder + file, stem + "_max"});
        }
    }
}

std::vector<FanReading> FanReader::read() const {
    std::vector<FanReading> list;
    for (const auto& fan : fans_) {
        auto rpm = KernelFiles::readInt(fan.input);
        if (!rpm) continue;
        auto max = KernelFiles::readInt(fan.max);
        // A negative speed becomes 0, and a top speed of 0 or less counts as unreadable.
        list.push_back({*rpm > 0 ? double(*rpm) : 0.0, max && *max > 0 ? double(*max) : 6000.0});
    }
    return list;
}

} // namespace ostrilan

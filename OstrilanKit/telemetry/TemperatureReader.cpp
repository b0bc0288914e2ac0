/*
 * Finds the temperature sensors once and then reads them on request. The constructor goes through
 * the hwmon chips, the thermal zones and the batteries, and keeps for each sensor its path, its
 * scale to degrees Celsius and its kind, as judged from its names. read() fetches the current
 * values and hands them to condense(), which sorts them by kind into the few figures of a
 * Temperatures. Since the list is fixed at construction, a sensor that appears later is not picked
 * up.
 */
#include "telemetry/TemperatureReader.h"

#include <algorithm>
#include <set>

#include "readings/KernelFiles.h"

namespace ostrilan {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::optional<double> mean(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / double(values.size());
}

} // namespace

// Judges by parts of the name, with upper and lower case kept apart. The flags are set
// independently, and a name that matches nothing still counts as an ordinary sensor in condense().
TemperatureReader::Kind TemperatureReader::classify(std::string_view name) {
    Kind kind;
    kind.isBattery = contains(name, "battery") || contains(name, "gas gauge");
    kind.isSSD = contains(name, "NAND");
    kind.isSoC = contains(name, "tdie") || contains(name, "ACC MTR") || contains(name, "SOC MTR");
    return kind;
}

TemperatureReader::Kind TemperatureReader::classifyHwmon(std::string_view chip, std::string_view label) {
    struct Row {
        std::string_view chip;
        std::string_view label; // a label prefix; empty matches every sensor of the chip
        Kind kind;
    };
    // The chip must match exactly but the label only by its start, so "Package id 0" of coretemp
    // is found. "Core 0" of the same chip is not, and falls through to the general test by name.
    static const Row table[] = {
        {"k10temp", "Tctl", {.isSoC = true, .isProcessor = true}},
        {"k10temp", "Tdie", {.isSoC = true, .isProcessor = true}},
        {"coretemp", "Package id", {.isSoC = true, .isProcessor = true}},
        {"nvme", "Composite", {.isSSD = true}},
    };
    for (const auto& row : table)
        if (chip == row.chip && label.starts_with(row.label)) return row.kind;
    // A battery's own hwmon chip carries the supply's name (BAT0, BAT1, ...).
    if (chip.starts_with("BAT")) return {.isBattery = true};
    // Chip and label are joined so that a telling word in either is found: "nvme" with "Sensor 1"
    // is tested as "nvme Sensor 1".
    std::string product(chip);
    if (!label.empty()) product += " " + std::string(label);
    return classify(product);
}

TemperatureReader::Kind TemperatureReader::classifyThermalZone(std::string_view type) {
    static const std::string_view processorZones[] = {"x86_pkg_temp", "cpu-thermal", "cpu_thermal"};
    for (auto zone : processorZones)
        if (type == zone) return {.isSoC = true, .isProcessor = true};
    // Not marked as a processor sensor, so condense() names the source as the chip and not the
    // processor.
    if (type == "soc_thermal") return {.isSoC = true};
    return classify(type);
}

// Processor sensors at 60 and 70 with an SSD at 40 give a soc of 65, a hottest of 70 and an ssd of
// 40, with the processor as the source.
Temperatures TemperatureReader::condense(const std::vector<Value>& values) {
    std::vector<double> battery, other, soc, flash;
    bool processorOnly = true;
    for (const auto& value : values) {
        // Drops implausible values, the limits themselves included. Written as a negated range,
        // the test also drops a not-a-number, for which both comparisons are false.
        if (!(value.celsius > 5 && value.celsius < 130)) continue;
        if (value.kind.isBattery) {
            battery.push_back(value.celsius);
            // Batteries stop here, so they affect neither the hottest value nor the mean that
            // stands in for a chip temperature.
            continue;
        }
        other.push_back(value.celsius);
        if (value.kind.isSoC) {
            soc.push_back(value.celsius);
            // A single chip sensor that isn't the processor's is enough to make the source the
            // chip as a whole.
            processorOnly = processorOnly && value.kind.isProcessor;
        }
        if (value.kind.isSSD) flash.push_back(value.celsius);
    }
    Temperatures t;
    // Without a chip sensor the mean of the remaining ones takes its place, SSDs included, and
    // socSource tells the two cases apart.
    t.soc = soc.empty() ? mean(other) : mean(soc);
    t.socSource = !soc.empty()
                      ? (processorOnly ? Temperatures::Source::processor : Temperatures::Source::chip)
                  : t.soc ? Temperatures::Source::all
                          : Temperatures::Source::none;
    if (!other.empty()) t.hottest = *std::max_element(other.begin(), other.end());
    t.battery = mean(battery);
    t.ssd = mean(flash);
    return t;
}

// The hwmon chips must come first: their names, gathered in `chips`, decide which zones and
// batteries are skipped as already listed.
TemperatureReader::TemperatureReader(const Sysctl::Roots& roots) {
    std::set<std::string> chips;
    const std::string hwmon = roots.sys + "/class/hwmon/";
    for (const auto& entry : KernelFiles::entries(hwmon, "hwmon")) {
        const std::string folder = hwmon + entry + "/";
        const std::string chip = KernelFiles::readTrimmed(folder + "name").value_or("");
        chips.insert(chip);
        for (const auto& file : KernelFiles::entries(folder, "temp")) {
            if (!file.ends_with("_input")) continue;
            // Cuts the six characters of "_input", so "temp1_input" gives "temp1" and its label is
            // sought in "temp1_label".
            const std::string stem = file.substr(0, file.size() - 6);
            const std::string label = KernelFiles::readTrimmed(folder + stem + "_label").value_or("");
            // hwmon reports thousandths of a degree: 45000 is 45 °C.
            sensors_.push_back({folder + file, 0.001, classifyHwmon(chip, label)});
        }
    }
    // A thermal zone also shows up as a hwmon chip of its type name; read each sensor once.
    const std::string thermal = roots.sys + "/class/thermal/";
    for (const auto& entry : KernelFiles::entries(thermal, "thermal_zone")) {
        const std::string folder = thermal + entry + "/";
        const std::string type = KernelFiles::readTrimmed(folder + "type").value_or("");
        if (chips.contains(type)) continue;
        sensors_.push_back({folder + "temp", 0.001, classifyThermalZone(type)});
    }
    const std::string supplies = roots.sys + "/class/power_supply/";
    for (const auto& entry : KernelFiles::entries(supplies)) {
        const std::string folder = supplies + entry + "/";
        // Only the machine's own batteries: a mouse's or a headset's has the scope "Device".
        if (KernelFiles::readTrimmed(folder + "type").value_or("") != "Battery" ||
            KernelFiles::readTrimmed(folder + "scope").value_or("") == "Device")
            continue;
        // A battery with a hwmon chip of its own name was listed above; adding it again would give
        // it double weight in the battery mean.
        if (chips.contains(entry) || !KernelFiles::exists(folder + "temp")) continue;
        // Power supplies report tenths of a degree: 298 is 29.8 °C.
        sensors_.push_back({folder + "temp", 0.1, {.isBattery = true}});
    }
}

Temperatures TemperatureReader::read() const {
    std::vector<Value> values;
    values.reserve(sensors_.size());
    // A sensor that can't be read now is left out of this result but stays in the list, and is
    // tried again next time.
    for (const auto& sensor : sensors_)
        if (auto raw = KernelFiles::readInt(sensor.path))
            values.push_back({sensor.kind, double(*raw) * sensor.scale});
    return condense(values);
}

} // namespace ostrilan

// Folds the fields in one after another, with the seed so far shifted into each step, so the same
// numbers in other fields normally give another hash.
size_t std::hash<ostrilan::Temperatures>::operator()(const ostrilan::Temperatures& t) const noexcept {
    size_t seed = 0;
    for (const auto& field : {t.soc, t.hottest, t.battery, t.ssd}) {
        // An absent field adds a fixed number instead of being skipped, so its place in the
        // sequence still counts.
        size_t h = field ? std::hash<double>{}(*field) : 0x51ed27;
        seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    seed ^= size_t(t.socSource) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

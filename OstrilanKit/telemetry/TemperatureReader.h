#pragma once
// The machine's temperatures, condensed per reading into chip, hottest, battery and SSD figures.
// Sensors are found and classified once, when the reader is built, from /sys/class/hwmon,
// /sys/class/thermal and the batteries under /sys/class/power_supply; each read() reads every
// sensor's file once. Used by one caller at a time (no lock).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readings/Sysctl.h"

namespace ostrilan {

// Degrees Celsius; each field is absent when no sensor of its kind gave a usable value.
struct Temperatures {
    std::optional<double> soc;     // mean of the chip sensors, else of every non-battery sensor
    std::optional<double> hottest; // highest non-battery value
    std::optional<double> battery; // mean of the battery sensors
    std::optional<double> ssd;     // mean of the flash-storage sensors
    // What `soc` was read from, to name it after: nothing (no figure), a chip's sensors that are not
    // only the processor's (a system-on-chip), the processor's own sensors, or every non-battery
    // sensor.
    enum class Source { none, chip, processor, all };
    Source socSource = Source::none;

    bool operator==(const Temperatures&) const = default;
};

class TemperatureReader {
  public:
    // What a sensor measures; a sensor may be several kinds at once.
    struct Kind {
        bool isBattery = false;
        bool isSSD = false;
        bool isSoC = false;
        bool isProcessor = false; // a chip sensor that is the processor's own (a package sensor)
        bool operator==(const Kind&) const = default;
    };
    struct Value {
        Kind kind;
        double celsius = 0;
    };

    // The product-name rules (case-sensitive substrings): "battery"/"gas gauge" battery, "NAND" SSD,
    // "tdie"/"ACC MTR"/"SOC MTR" chip.
    static Kind classify(std::string_view productName);
    // This OS's sensors: a table of hwmon chip names and labels (k10temp Tctl/Tdie and coretemp
    // "Package id …" as the chip, nvme Composite as the SSD, a battery's own chip as battery); a
    // sensor the table does not know is classified by the product-name rules on "chip label".
    static Kind classifyHwmon(std::string_view chip, std::string_view label);
    // The thermal-zone types that stand for the chip; other zones are plain sensors.
    static Kind classifyThermalZone(std::string_view type);

    // Keeps values above 5 and below 130 degrees and condenses them (battery values count only as
    // battery).
    static Temperatures condense(const std::vector<Value>& values);

    explicit TemperatureReader(const Sysctl::Roots& roots = {});

    Temperatures read() const;
    size_t sensorCount() const { return sensors_.size(); }

  private:
    struct Sensor {
        std::string path;
        double scale = 0.001; // hwmon and thermal zones give millidegrees, batteries tenths
        Kind kind;
    };
    std::vector<Sensor> sensors_;
};

} // namespace ostrilan

template <> struct std::hash<ostrilan::Temperatures> {
    size_t operator()(const ostrilan::Temperatures& t) const noexcept;
};

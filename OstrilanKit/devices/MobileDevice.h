#pragma once
// What was read from an attached iPhone, iPad or iPod, and the JSON form of "devices.json".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"

namespace ostrilan {

struct DeviceStorage {
    int64_t total = 0;
    int64_t free = 0;
    bool operator==(const DeviceStorage&) const = default;
};

struct DeviceBattery {
    std::optional<int64_t> level; // percent, 0 to 100
    bool isCharging = false;
    bool isPluggedIn = false;
    std::optional<int64_t> cycleCount;
    std::optional<int64_t> designCapacity;
    std::optional<int64_t> fullChargeCapacity;
    std::optional<double> health;      // 0 to 1
    std::optional<double> temperature; // degrees Celsius
    bool operator==(const DeviceBattery&) const = default;
};

struct DeviceApp {
    std::string id; // bundle identifier
    std::string name;
    std::optional<std::string> version;
    int64_t appSize = 0;
    int64_t dataSize = 0;
    bool operator==(const DeviceApp&) const = default;
    // appSize + dataSize, held at the largest 64-bit size rather than wrapping past it.
    int64_t totalSize() const;
};

struct DeviceReport {
    enum class Kind { crash, memory, cpu, diskWrites, wakeups, restart };
    static const std::vector<Kind>& allKinds();
    static std::string toString(Kind kind);
    static std::optional<Kind> kindFromString(const std::string& text);

    std::string id; // the report's file name
    Kind kind = Kind::crash;
    std::string process;
    Date date;
    bool operator==(const DeviceReport&) const = default;
};

struct MobileDevice {
    enum class Connection { usb, network };
    static std::string toString(Connection connection);
    static std::optional<Connection> connectionFromString(const std::string& text);

    std::string id; // UDID
    std::string name;
    std::string deviceClass;
    std::string productType;
    std::string osVersion;
    std::optional<Connection> connection; // absent while not attached
    std::optional<DeviceStorage> storage;
    std::optional<DeviceBattery> battery;
    std::optional<std::vector<DeviceApp>> apps;       // absent: never read; empty: read, none
    std::optional<std::vector<DeviceReport>> reports; // absent: never collected
    Date lastSeen;
    bool operator==(const MobileDevice&) const = default;

    Json toJson() const;
    // Throws DecodeError on a missing required member, a wrong type or an unknown raw value.
    static MobileDevice fromJson(const Json& json);

    // The devices file: a compact JSON array. Decoding takes all or nothing.
    static Json listJson(const std::vector<MobileDevice>& devices);
    static std::string encodeList(const std::vector<MobileDevice>& devices);
    static std::optional<std::vector<MobileDevice>> decodeList(std::string_view text);
};

} // namespace ostrilan

#pragma once
// The Simulator's runtimes and its devices whose runtime is gone, from "xcrun simctl" JSON listings.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "platform/Shell.h"
#include "scan/Finding.h"
#include "scan/ScanNode.h"

namespace ostrilan::Providers {

// One value of "simctl runtime list -j" (an object keyed by runtime identifiers).
struct RuntimeJSON {
    std::string identifier;
    std::optional<std::string> version;
    std::optional<std::string> build;
    std::optional<std::string> state;
    std::optional<bool> deletable;
    std::optional<std::string> lastUsedAt; // ISO 8601 date-time
    std::optional<std::string> path;
    std::optional<int64_t> sizeBytes;
    std::optional<std::string> platformIdentifier;
    bool operator==(const RuntimeJSON&) const = default;
};

// "simctl list devices -j": devices by runtime identifier.
struct DeviceListJSON {
    struct Device {
        std::string udid;
        std::string name;
        std::optional<bool> isAvailable;
        std::optional<std::string> dataPath;
        std::optional<int64_t> dataPathSize;
        bool operator==(const Device&) const = default;
    };
    std::map<std::string, std::vector<Device>> devices;
    bool operator==(const DeviceListJSON&) const = default;
};

void from_json(const Json& j, RuntimeJSON& runtime);           // throws DecodeError
void from_json(const Json& j, DeviceListJSON::Device& device); // throws DecodeError
void from_json(const Json& j, DeviceListJSON& list);           // throws DecodeError

// The runtimes of a listing, in the listing's key order; nothing when any record does not decode.
std::optional<std::vector<RuntimeJSON>> decodeRuntimeList(const std::string& output);
// Nothing when the listing does not decode.
std::optional<DeviceListJSON> decodeDeviceList(const std::string& output);

// "iOS", "watchOS", "tvOS", "visionOS" or "Simulator" for a platform identifier.
std::string platformName(const std::optional<std::string>& platformIdentifier);

// The findings "simulator-runtimes" and "simulator-devices-unavailable" (runtimes first), each when it
// has items. Empty unless both answers are present. `tree` (may be null) sizes devices the listing
// gives no size for; `now` judges last use.
std::vector<Finding> simulators(const std::optional<Shell::Result>& runtimes,
                                const std::optional<Shell::Result>& devices, const ScanNode::Ptr& tree,
                                Date now = std::chrono::system_clock::now());

} // namespace ostrilan::Providers

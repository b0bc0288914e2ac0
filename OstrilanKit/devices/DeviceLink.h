#pragma once
// The one contact with attached iPhones, iPads and iPods: the libimobiledevice tools, run through
// Shell, and the parsers of what they print. Stateless; every operation blocks until its tools
// end, so callers run them off the main thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/MobileDevice.h"
#include "foundation/Json.h"

namespace ostrilan::DeviceLink {

struct Reading {
    std::optional<MobileDevice> device;
    std::optional<std::string> problem; // a sentence for the user
};

struct Attached {
    std::string udid;
    MobileDevice::Connection connection;
    bool operator==(const Attached&) const = default;
};

const std::vector<std::string>& tools();
// The tools not found on the search path, in the order of `tools()`; evaluated afresh each call.
std::vector<std::string> missingTools();

// Whether usbmuxd, which pairs with and reaches every device, answers on its socket.
bool muxerRunning();
// The attached devices: cable ones in the tool's order, then network-only ones; each UDID once.
std::vector<Attached> connected();
// The well-formed UDIDs in a tool's output (first word of each line), each once, in order.
std::vector<std::string> parseUDIDs(std::string_view text);
// 20 to 48 characters, each a hexadecimal digit or "-".
bool isWellFormedUDID(std::string_view udid);
// "-u", the UDID, and "-n" for a network device.
std::vector<std::string> target(const std::string& udid, MobileDevice::Connection connection);

Reading read(const std::string& udid, MobileDevice::Connection connection, Date now);
std::optional<MobileDevice> parseInfo(const std::string& output, const std::string& udid);
std::optional<DeviceStorage> parseStorage(const std::string& output);
std::optional<DeviceBattery> parseBattery(const std::optional<std::string>& level,
                                          const std::optional<std::string>& registry);

// The property list a tool printed (after any leading text), as JSON values: dictionaries,
// arrays, strings, integers, reals and booleans; dates and data come back as binary values.
std::optional<Json> plist(const std::string& text);
// The value under `key` at the shallowest depth, or nothing.
std::optional<Json> find(const std::string& key, const std::optional<Json>& value);
// An integer from a number, a boolean or a decimal integer text; nothing otherwise.
std::optional<int64_t> number(const std::optional<Json>& value);
// One sentence that says why a device could not be read.
std::string problem(const std::string& errorText);
// The first non-empty line of a file's first 4096 bytes.
std::optional<std::string> firstLine(const std::string& path);
// Splits at every line break (LF, VT, FF, CR, CR LF, NEL, U+2028, U+2029), dropping empty lines.
std::vector<std::string> lines(std::string_view text);

std::optional<std::vector<DeviceApp>> apps(const std::string& udid, MobileDevice::Connection connection);
std::optional<std::vector<DeviceApp>> parseApps(const std::string& output);
// Empties `folder` and has the device's reports copied into it only after a successful run; the
// folder must be one of ours, never a path from outside.
std::optional<std::vector<DeviceReport>> reports(const std::string& udid, MobileDevice::Connection connection,
                                                 const std::string& folder);
std::optional<DeviceReport> parseReport(const std::string& fileName,
                                        const std::optional<std::string>& header);
const std::vector<std::string>& skippedPrefixes();

} // namespace ostrilan::DeviceLink

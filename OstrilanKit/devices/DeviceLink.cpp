/*
 * Reads attached iPhones and iPads by running the libimobiledevice command-line tools and turning
 * their text into values. connected() finds the devices; with the UDID and connection it gives,
 * read(), apps() and reports() run the tools for one device and hand the output to the parse
 * functions, which start no tools themselves. Property lists go through plist(), which copies them
 * into Json, so the lookups after it don't touch libplist. A failed run ends as an empty optional,
 * a missing detail or a sentence for the user. The calls block while a tool runs, and no device
 * data is kept between them.
 */
#include "devices/DeviceLink.h"

#include "foundation/Checked.h"
#include "foundation/DateParser.h"
#include "platform/Plist.h"
#include "platform/Shell.h"

#include <plist/plist.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ostrilan::DeviceLink {

namespace {

// The limit holds for a single run, and read() makes up to five of them, so its limits add up to
// 100.
constexpr double detailsTimeout = 20;
constexpr double listTimeout = 10;
constexpr double appsTimeout = 120;
constexpr double reportsTimeout = 240;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::vector<std::string> withTarget(const std::string& udid, MobileDevice::Connection connection,
                                    std::vector<std::string> rest) {
    auto args = target(udid, connection);
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// An XML character reference to U+0000 would reach libplist's asserting accessors.
bool holdsNulReference(std::string_view text) {
    // Looks at what follows "&#": an optional x, then a run of zeros that must end in a semicolon.
    // "&#x00;" is caught, while "&#0065;" stops at the 6 and passes.
    for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
        size_t i = at + 2;
        bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        size_t start = i;
        while (i < text.size() && text[i] == '0')
            ++i;
        if (i > start && i < text.size() && text[i] == ';') return true;
    }
    return false;
}

std::optional<Json> convert(plist_t node, int depth) {
    // The root is depth 0, so values more than 64 levels down are dropped. The limit bounds the
    // recursion on deeply nested input.
    if (!node || depth > 64) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        Json object = Json::object();
        Plist::forEachEntry(node, [&](const std::string& key, plist_t value) {
            // A value that can't be converted leaves its key out, so lookups see it as missing and
            // the rest of the dictionary survives.
            if (auto converted = convert(value, depth + 1)) object[key] = *converted;
        });
        return object;
    }
    case PLIST_ARRAY: {
        Json array = Json::array();
        uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i)
            if (auto converted = convert(plist_array_get_item(node, i), depth + 1))
                array.push_back(*converted);
        return array;
    }
    case PLIST_STRING:
        if (auto value = Plist::text(node)) return Json(*value);
        return std::nullopt;
    case PLIST_BOOLEAN:
        return Json(*Plist::boolean(node));
    case PLIST_UINT:
        return Json(*Plist::integer(node));
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return Json(value);
    }
    default:
        // Other node types, such as dates and data, become an empty binary value. It keeps its
        // place in an array or under its key, but stringAt() and number() both refuse it.
        return Json::binary({});
    }
}

// A value of another type is treated like a missing one, so callers need a single fallback for
// both.
std::optional<std::string> stringAt(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<Json> member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return *it;
}

std::optional<Json> topDictionary(const std::string& output) {
    auto value = plist(output);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// "yyyy-MM-dd-HHmmss" in the local time zone.
std::optional<Date> reportDate(const std::string& stamp) {
    static const DateParser parser("yyyy-MM-dd-HHmmss", DateParser::Zone::local);
    return parser.parse(stamp);
}

} // namespace

// These are the programs started by the functions below. A call to a new one needs its name here
// too, or missingTools() won't report it.
const std::vector<std::string>& tools() {
    static const std::vector<std::string> names = {"idevice_id", "ideviceinfo", "idevicediagnostics",
                                                   "idevicecrashreport", "ideviceinstaller"};
    return names;
}

std::vector<std::string> missingTools() {
    std::vector<std::string> missing;
    for (const auto& tool : tools())
        if (!Shell::which(tool)) missing.push_back(tool);
    return missing;
}

// Tries a real connection instead of looking for the socket file, because a file left behind by a
// stopped daemon would still exist but refuse the connection.
bool muxerRunning() {
    // The tools reach usbmuxd where libusbmuxd looks for it: its variable's "UNIX:" socket, else
    // the usual one. A TCP address can't be judged from here, so it counts as running.
    std::string path = "/var/run/usbmuxd";
    if (const char* address = std::getenv("USBMUXD_SOCKET_ADDRESS"); address && *address) {
        std::string_view text(address);
        if (!text.starts_with("UNIX:")) return true;
        path = std::string(text.substr(5));
    }
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // The comparison with >= leaves room for the closing NUL, which comes from the zeroed struct.
    // A bare "UNIX:" gives an empty path and counts as not running.
    if (path.empty() || path.size() >= sizeof(where.sun_path)) return false;
    std::memcpy(where.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0;
    ::close(fd);
    return answered;
}

// The range takes in both the 40-digit form and the 25-character form with a dash, while short
// words from a message, such as "ERROR:", fall out.
bool isWellFormedUDID(std::string_view udid) {
    if (udid.size() < 20 || udid.size() > 48) return false;
    return std::all_of(udid.begin(), udid.end(), [](char c) { return isHex(c) || c == '-'; });
}

// Splits at the Unicode line ends as well as the ASCII ones and drops empty lines. "a\\r\\n\\nb"
// gives "a" and "b", because the extra breaks find nothing collected.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) out.push_back(current);
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            // The two branches below match UTF-8 bytes: C2 85 is U+0085, and E2 80 A8 or A9 is
            // U+2028 or U+2029.
            flush();
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            flush();
            // The loop's own step passes the first byte; this passes the second, which would
            // otherwise open the next line as a stray byte.
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            flush();
            i += 2;
        } else {
            current += char(c);
        }
    }
    // The last line may have no line end after it, so it is still waiting here.
    flush();
    return out;
}

std::vector<std::string> parseUDIDs(std::string_view text) {
    std::vector<std::string> out;
    // Takes the first word of a line, so a note after the identifier does no harm. Lines whose
    // first word isn't a well-formed UDID are passed over, repeats are dropped and the order is
    // kept.
    for (const auto& line : lines(text)) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        size_t end = line.find(' ', start);
        std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (isWellFormedUDID(word) && std::find(out.begin(), out.end(), word) == out.end())
            out.push_back(word);
    }
    return out;
}

std::vector<std::string> target(const std::string& udid, MobileDevice::Connection connection) {
    std::vector<std::string> args = {"-u", udid};
    // The tools look for a device on USB unless told otherwise, so a network device needs this
    // flag in each call about it.
    if (connection == MobileDevice::Connection::network) args.push_back("-n");
    return args;
}

std::vector<Attached> connected() {
    auto cable = parseUDIDs(Shell::run("idevice_id", {"-l"}, listTimeout).stdoutText);
    auto network = parseUDIDs(Shell::run("idevice_id", {"-n"}, listTimeout).stdoutText);
    std::vector<Attached> out;
    for (const auto& u : cable)
        out.push_back({u, MobileDevice::Connection::usb});
    // A device reachable both ways is listed once, as a cable device: cable {A} and network {A, B}
    // give A over USB and B over the network.
    for (const auto& u : network)
        if (std::find(cable.begin(), cable.end(), u) == cable.end())
            out.push_back({u, MobileDevice::Connection::network});
    return out;
}

std::optional<Json> plist(const std::string& text) {
    // Text printed before the XML is skipped by searching for its start. Output without a
    // declaration is still accepted from its plist tag on.
    size_t start = text.find("<?xml");
    if (start == std::string::npos) start = text.find("<plist");
    if (start == std::string::npos) return std::nullopt;
    std::string_view xml(text.data() + start, text.size() - start);
    // Both checks must come before the parser: it takes a 32-bit length, which a larger text would
    // overflow, and the tree must not hold a NUL reference.
    if (holdsNulReference(xml) || xml.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &root);
    if (!root) return std::nullopt;
    auto converted = convert(root, 0);
    // The Json is a full copy, so the tree can go at once. It is freed whether or not the
    // conversion gave a value.
    plist_free(root);
    return converted;
}

// Searches level by level, so the match nearest the top wins: in {"a": {"X": 1}, "X": 2} the
// answer for X is 2. The match is returned whatever its type. The pointers refer into `value`,
// which must stay unchanged during the search.
std::optional<Json> find(const std::string& key, const std::optional<Json>& value) {
    if (!value) return std::nullopt;
    std::vector<const Json*> level = {&*value};
    while (!level.empty()) {
        std::vector<const Json*> next;
        for (const Json* v : level) {
            if (v->is_object()) {
                auto it = v->find(key);
                if (it != v->end()) return *it;
                for (const auto& child : *v)
                    next.push_back(&child);
            } else if (v->is_array()) {
                for (const auto& child : *v)
                    next.push_back(&child);
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

std::optional<int64_t> number(const std::optional<Json>& value) {
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    // This test has to come before the one for integers, which also accepts unsigned values; one
    // above INT64_MAX would then turn negative instead of being refused.
    if (value->is_number_unsigned()) {
        uint64_t n = value->get<uint64_t>();
        if (n > uint64_t(INT64_MAX)) return std::nullopt;
        return int64_t(n);
    }
    if (value->is_number_integer()) return value->get<int64_t>();
    if (value->is_number_float()) {
        double d = value->get<double>();
        // Written as a negated range so that NaN fails too. The bounds lie just inside the 64-bit
        // range, outside which the cast is undefined. The cast cuts towards zero: 2.9 gives 2 and
        // -2.9 gives -2.
        if (!(d > -9.2e18 && d < 9.2e18)) return std::nullopt;
        return int64_t(d);
    }
    if (value->is_string()) {
        return Checked::number<int64_t>(value->get_ref<const std::string&>(), 10, Checked::Plus::allowed);
    }
    return std::nullopt;
}

// Maps a tool's message to advice for the user. The patterns are lower case and are matched
// against a lowered copy, so the fallback can still quote the first line in its original spelling.
std::string problem(const std::string& errorText) {
    std::string lower = errorText;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    struct Row {
        std::vector<const char*> patterns;
        const char* sentence;
    };
    static const std::vector<Row> rows = {
        {{"password protected", "(-17)"}, "Unlock the device so Ostrilan can read it."},
        {{"pairing dialog response pending", "(-19)"}, "Tap Trust on the device and enter its passcode."},
        {{"user denied pairing", "(-18)", "invalid hostid", "(-21)", "not paired"},
         "This computer isn't trusted by the device. Unplug it, plug it back in, unlock it and tap Trust."},
        {{"no device found", "not found", "timed out"},
         "The device stopped responding. Check the cable, or that it's on the same Wi\u2011Fi."},
    };
    // The order of the rows decides, not the order in the text: a message with both "(-17)" and
    // "not found" gives the advice to unlock. The broad patterns therefore stand last.
    for (const auto& row : rows)
        for (const char* pattern : row.patterns)
            if (lower.find(pattern) != std::string::npos) return row.sentence;
    auto all = lines(errorText);
    if (all.empty()) return "Ostrilan couldn't read the device.";
    return "Ostrilan couldn't read the device: " + all.front();
}

std::optional<std::string> firstLine(const std::string& path) {
    // A link as the last part of the path is refused, and O_NONBLOCK keeps the open from waiting
    // on a pipe that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    char buffer[4096];
    ssize_t n;
    do
        n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    // One read is enough for a header, but a first line longer than 4096 bytes comes back cut. An
    // empty file and a failed read both give nothing.
    if (n <= 0) return std::nullopt;
    // The round trip through ICU replaces malformed bytes, including a character cut at the
    // buffer's end, so the line returned is valid UTF-8.
    icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(icu::StringPiece(buffer, int32_t(n)));
    std::string text;
    decoded.toUTF8String(text);
    auto all = lines(text);
    if (all.empty()) return std::nullopt;
    return all.front();
}

// Needs a dictionary but no particular key. Without a class, "iPad13,4" gives "iPad" by its prefix
// and an unknown type gives "iPhone"; the class then stands in for a missing name. Connection,
// last sighting, storage and battery are left for read() to fill.
std::optional<MobileDevice> parseInfo(const std::string& output, const std::string& udid) {
    auto info = topDictionary(output);
    if (!info) return std::nullopt;
    MobileDevice device;
    device.id = udid;
    device.productType = stringAt(*info, "ProductType").value_or("");
    if (auto cls = stringAt(*info, "DeviceClass"))
        device.deviceClass = *cls;
    else if (device.productType.starts_with("iPad"))
        device.deviceClass = "iPad";
    else if (device.productType.starts_with("iPod"))
        device.deviceClass = "iPod";
    else
        device.deviceClass = "iPhone";
    device.name = stringAt(*info, "DeviceName").value_or(device.deviceClass);
    device.osVersion = stringAt(*info, "ProductVersion").value_or("");
    return device;
}

std::optional<DeviceStorage> parseStorage(const std::string& output) {
    auto usage = topDictionary(output);
    if (!usage) return std::nullopt;
    auto total = number(member(*usage, "TotalDiskCapacity"));
    // A total below 1 makes the whole reading useless, so nothing is returned instead of a storage
    // of zero size.
    if (!total || *total < 1) return std::nullopt;
    auto free = number(member(*usage, "TotalDataAvailable"));
    if (!free) free = number(member(*usage, "AmountDataAvailable"));
    if (!free) return std::nullopt;
    // Free space is held between 0 and the total, so the used part can't come out negative: 70
    // free of 64 becomes 64.
    return DeviceStorage{*total, std::clamp<int64_t>(*free, 0, *total)};
}

// The two texts are independent, and either may be missing or unreadable: the first gives charge
// and power state, the second cycles, capacities, health and temperature.
std::optional<DeviceBattery> parseBattery(const std::optional<std::string>& levelText,
                                          const std::optional<std::string>& registryText) {
    DeviceBattery battery;
    if (levelText)
        if (auto info = topDictionary(*levelText)) {
            if (auto level = number(member(*info, "BatteryCurrentCapacity")))
                battery.level = std::clamp<int64_t>(*level, 0, 100);
            auto charging = member(*info, "BatteryIsCharging");
            battery.isCharging = charging && charging->is_boolean() && charging->get<bool>();
            auto external = member(*info, "ExternalConnected");
            // Without a usable flag for external power, a charging battery is taken as plugged in.
            battery.isPluggedIn =
                external && external->is_boolean() ? external->get<bool>() : battery.isCharging;
        }
    if (registryText)
        if (auto registry = plist(*registryText)) {
            battery.cycleCount = number(find("CycleCount", registry));
            battery.designCapacity = number(find("DesignCapacity", registry));
            battery.fullChargeCapacity = number(find("NominalChargeCapacity", registry));
            if (!battery.fullChargeCapacity)
                battery.fullChargeCapacity = number(find("AppleRawMaxCapacity", registry));
            auto percent = number(find("MaximumCapacityPercent", registry));
            // A reported percentage from 1 to 110 is preferred and capped at full health, so 104
            // gives 1.0. Otherwise the capacities decide: 2900 of 3200 gives about 0.91. Both must
            // be at least 1, which also rules out a division by zero.
            if (percent && *percent >= 1 && *percent <= 110) {
                battery.health = std::min(double(*percent) / 100.0, 1.0);
            } else if (battery.designCapacity && battery.fullChargeCapacity && *battery.designCapacity >= 1 &&
                       *battery.fullChargeCapacity >= 1) {
                battery.health =
                    std::min(double(*battery.fullChargeCapacity) / double(*battery.designCapacity), 1.0);
            }
            if (auto raw = number(find("Temperature", registry)); raw && *raw >= 1) {
                // Values up to 200 are read as whole degrees, larger ones as hundredths: 31 gives
                // 31.0 and 3120 gives 31.2. A result above 80, such as 90 from 9000, is dropped as
                // implausible.
                double degrees = *raw <= 200 ? double(*raw) : double(*raw) / 100.0;
                if (degrees <= 80.0) battery.temperature = degrees;
            }
        }
    // If neither text gave a usable value, the caller gets no battery at all instead of an empty
    // one.
    if (!battery.level && !battery.isCharging && !battery.isPluggedIn && !battery.cycleCount &&
        !battery.designCapacity && !battery.fullChargeCapacity && !battery.health && !battery.temperature)
        return std::nullopt;
    return battery;
}

// The first run decides: without a parsed device the result is a sentence made from the error
// output, or from the normal output if that is empty. The later runs add details, and a failure
// there just leaves its field unset.
Reading read(const std::string& udid, MobileDevice::Connection connection, Date now) {
    auto info = Shell::run("ideviceinfo", withTarget(udid, connection, {"-x"}), detailsTimeout);
    std::optional<MobileDevice> device;
    if (info.status == 0) device = parseInfo(info.stdoutText, udid);
    if (!device) return {std::nullopt, problem(info.stderrText.empty() ? info.stdoutText : info.stderrText)};
    device->connection = connection;
    device->lastSeen = now;

    auto disk = Shell::run("ideviceinfo", withTarget(udid, connection, {"-q", "com.apple.disk_usage", "-x"}),
                           detailsTimeout);
    if (disk.status == 0) device->storage = parseStorage(disk.stdoutText);

    std::optional<std::string> levelText, registryText;
    auto level =
        Shell::run("ideviceinfo", withTarget(udid, connection, {"-q", "com.apple.mobile.battery", "-x"}),
                   detailsTimeout);
    if (level.status == 0) levelText = level.stdoutText;
    for (const char* entry : {"AppleSmartBattery", "AppleARMPMUCharger"}) {
        auto run = Shell::run("idevicediagnostics", withTarget(udid, connection, {"ioregentry", entry}),
                              detailsTimeout);
        // A zero status isn't enough, since the entry may hold no battery figures. The second
        // entry is asked only when the first shows neither key.
        if (run.status == 0 && (run.stdoutText.find("DesignCapacity") != std::string::npos ||
                                run.stdoutText.find("CycleCount") != std::string::npos)) {
            registryText = run.stdoutText;
            break;
        }
    }
    device->battery = parseBattery(levelText, registryText);
    return {device, std::nullopt};
}

std::optional<std::vector<DeviceApp>> parseApps(const std::string& output) {
    auto list = plist(output);
    if (!list || !list->is_array()) return std::nullopt;
    // One element that isn't a dictionary means this is no app list, so the whole output is
    // refused. A dictionary without an identifier is just skipped further down.
    for (const auto& item : *list)
        if (!item.is_object()) return std::nullopt;
    std::vector<DeviceApp> apps;
    for (const auto& item : *list) {
        auto id = stringAt(item, "CFBundleIdentifier");
        if (!id) continue;
        DeviceApp app;
        app.id = *id;
        app.name = *id;
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"})
            if (auto name = stringAt(item, key); name && !name->empty()) {
                app.name = *name;
                break;
            }
        app.version = stringAt(item, "CFBundleShortVersionString");
        // A missing or negative size counts as 0, which keeps the sums used for sorting
        // meaningful.
        app.appSize = std::max<int64_t>(0, number(member(item, "StaticDiskUsage")).value_or(0));
        app.dataSize = std::max<int64_t>(0, number(member(item, "DynamicDiskUsage")).value_or(0));
        apps.push_back(std::move(app));
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const DeviceApp& a, const DeviceApp& b) { return a.totalSize() > b.totalSize(); });
    return apps;
}

std::optional<std::vector<DeviceApp>> apps(const std::string& udid, MobileDevice::Connection connection) {
    auto run = Shell::run(
        "ideviceinstaller",
        withTarget(udid, connection,
                   {"list", "--user", "--xml", "-a", "CFBundleIdentifier", "-a", "CFBundleDisplayName", "-a",
                    "CFBundleName", "-a", "CFBundleShortVersionString", "-a", "StaticDiskUsage", "-a",
                    "DynamicDiskUsage"}),
        appsTimeout);
    // Version 1.1 of the tool knows only its older options and answers the newer ones with its usage.
    if (run.status != 0) {
        // Both streams are searched for the usage text. Any other failure is final, which spares a
        // second long wait for a device that doesn't answer.
        std::string said = run.stderrText + run.stdoutText;
        std::transform(said.begin(), said.end(), said.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (said.find("usage") != std::string::npos)
            run =
                Shell::run("ideviceinstaller",
                           withTarget(udid, connection, {"-l", "-o", "list_user", "-o", "xml"}), appsTimeout);
    }
    if (run.status != 0) return std::nullopt;
    return parseApps(run.stdoutText);
}

const std::vector<std::string>& skippedPrefixes() {
    static const std::vector<std::string> prefixes = {
        "Analytics",   "log-",       "LowBatteryLog",      "powerlog",      "stacks",
        "sysdiagnose", "xp_amp",     "SiriSearchFeedback", "ProxiedDevice", "WiFi",
        "Bluetooth",   "com.apple.", "OTAUpdate",          "ResetCounter",  "SFA-"};
    return prefixes;
}

// Name and date come from the file name, and the kind from the first rule that fits.
// "Maps-2024-05-01-101530.ips" gives "Maps" and its time. Nothing is returned for a name without a
// readable stamp or for a report of no interest here.
std::optional<DeviceReport> parseReport(const std::string& fileName,
                                        const std::optional<std::string>& header) {
    std::string base = fileName.substr(0, fileName.find(".ips"));
    UErrorCode status = U_ZERO_ERROR;
    // The pattern is compiled on the first call and then shared. The lazy first group ends at the
    // first dash followed by a full stamp, so "My-App-2024-05-01-101530" keeps "My-App" whole.
    static const std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("^(.+?)-(\\d{4}-\\d{2}-\\d{2}-\\d{6})"), 0, status));
    if (!pattern) return std::nullopt;
    status = U_ZERO_ERROR;
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(base);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher->lookingAt(status)) return std::nullopt;
    std::string name, stamp;
    matcher->group(1, status).toUTF8String(name);
    matcher->group(2, status).toUTF8String(stamp);
    if (U_FAILURE(status)) return std::nullopt;
    auto date = reportDate(stamp);
    if (!date) return std::nullopt;

    std::optional<Json> headerObject;
    std::optional<std::string> bugType;
    if (header) {
        // The last argument turns off exceptions: a header that isn't JSON comes back as
        // discarded, and the report is then judged by its name alone.
        Json parsed = Json::parse(*header, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            headerObject = parsed;
            bugType = stringAt(parsed, "bug_type");
        }
    }
    DeviceReport report;
    report.id = fileName;
    report.date = *date;
    auto cut = [&](const char* marker) -> std::optional<std::string> {
        size_t at = name.find(marker);
        if (at == std::string::npos) return std::nullopt;
        return name.substr(0, at);
    };
    using Kind = DeviceReport::Kind;
    // The name rules stand before the bug type, so a memory event or a resource report keeps its
    // kind whatever its header says.
    if (name.starts_with("JetsamEvent")) {
        report.kind = Kind::memory;
        report.process = "iOS";
    } else if (name.starts_with("panic")) {
        report.kind = Kind::restart;
        report.process = "iOS";
    } else if (auto p = cut(".cpu_resource")) {
        report.kind = Kind::cpu;
        report.process = *p;
    } else if (auto p = cut(".diskwrites_resource")) {
        report.kind = Kind::diskWrites;
        report.process = *p;
    } else if (auto p = cut(".wakeups_resource")) {
        report.kind = Kind::wakeups;
        report.process = *p;
    } else if (name.starts_with("ExcUserFault_")) {
        report.kind = Kind::crash;
        // 13 is the length of "ExcUserFault_", so "ExcUserFault_Maps" leaves "Maps".
        report.process = name.substr(13);
    } else if (bugType) {
        if (*bugType != "309" && *bugType != "109") return std::nullopt;
        report.kind = Kind::crash;
        report.process = name;
    } else {
        // With no bug type the name is the last clue, and names that start like known logs are
        // left out.
        for (const auto& prefix : skippedPrefixes())
            if (name.starts_with(prefix)) return std::nullopt;
        if (fileName.ends_with(".synced")) return std::nullopt;
        report.kind = Kind::crash;
        report.process = name;
    }
    // The header's app name replaces the one cut from the file name, except for memory and restart
    // reports, which stay with the system.
    if (report.kind != Kind::memory && report.kind != Kind::restart && headerObject)
        if (auto app = stringAt(*headerObject, "app_name"); app && !app->empty()) report.process = *app;
    return report;
}

std::optional<std::vector<DeviceReport>> reports(const std::string& udid, MobileDevice::Connection connection,
                                                 const std::string& folder) {
    // The tool fills a fresh folder beside the old one; the old reports are replaced only after it
    // succeeded, so a failed run leaves the previous reports where the model's list points.
    std::error_code error;
    fs::path target(folder);
    fs::create_directories(target.parent_path(), error);
    // mkdtemp changes the six X's in place, so it needs a writable buffer ending in NUL. A folder
    // beside the target also keeps the later rename within one file system.
    std::string pattern = folder + ".new-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return std::nullopt;
    std::string fresh = buffer.data();
    // --keep leaves the reports on the device, so a later run can copy them again.
    auto run =
        Shell::run("idevicecrashreport", withTarget(udid, connection, {"--keep", fresh}), reportsTimeout);
    if (run.status != 0) {
        fs::remove_all(fresh, error);
        return std::nullopt;
    }
    // rename() can't replace a folder that has contents, so the old one has to go first.
    fs::remove_all(target, error);
    if (::rename(fresh.c_str(), folder.c_str()) != 0) {
        fs::remove_all(fresh, error);
        return std::nullopt;
    }
    std::vector<DeviceReport> found;
    fs::recursive_directory_iterator it(target, fs::directory_options::none, error), end;
    if (error) return found;
    for (; it != end; it.increment(error)) {
        if (error) break;
        std::string name = it->path().filename().string();
        if (name.starts_with(".")) {
            // This must happen before the iterator moves on, or the walk would enter the hidden
            // folder.
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        std::string extension = it->path().extension().string();
        if (extension != ".ips" && extension != ".crash" && extension != ".panic") continue;
        if (auto report = parseReport(name, firstLine(it->path().string()))) found.push_back(*report);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const DeviceReport& a, const DeviceReport& b) { return a.date > b.date; });
    return found;
}

} // namespace ostrilan::DeviceLink

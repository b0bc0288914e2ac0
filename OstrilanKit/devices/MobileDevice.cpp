/*
 * Turns readings of attached devices into JSON and back. On the way out, toJson() builds one
 * object per device from the helpers for storage, battery, apps and reports, and leaves out what
 * was not read; listJson() and encodeList() gather these into one array and its text. On the way
 * back, decodeList() parses the text and runs fromJson() on each entry, which checks members and
 * types and throws on the first bad one. Only decodeList() catches that, and it then gives up the
 * whole list. The two directions share their key names and enum texts, so a change on one side
 * needs the same change on the other.
 */
#include "devices/MobileDevice.h"

#include "foundation/Checked.h"

namespace ostrilan {

int64_t DeviceApp::totalSize() const {
    return Checked::saturatedSum(appSize, dataSize);
}

namespace {

using namespace json;

Json storageJson(const DeviceStorage& s) {
    return {{"total", s.total}, {"free", s.free}};
}

Json batteryJson(const DeviceBattery& b) {
    // The two flags are written in every case; an absent reading gets no key at all, so that
    // decoding gives it back as absent rather than as 0.
    Json j = {{"isCharging", b.isCharging}, {"isPluggedIn", b.isPluggedIn}};
    if (b.level) j["level"] = *b.level;
    if (b.cycleCount) j["cycleCount"] = *b.cycleCount;
    if (b.designCapacity) j["designCapacity"] = *b.designCapacity;
    if (b.fullChargeCapacity) j["fullChargeCapacity"] = *b.fullChargeCapacity;
    if (b.health) j["health"] = *b.health;
    if (b.temperature) j["temperature"] = *b.temperature;
    return j;
}

Json appJson(const DeviceApp& a) {
    Json j = {{"id", a.id}, {"name", a.name}, {"appSize", a.appSize}, {"dataSize", a.dataSize}};
    if (a.version) j["version"] = *a.version;
    return j;
}

Json reportJson(const DeviceReport& r) {
    return {{"id", r.id},
            {"kind", DeviceReport::toString(r.kind)},
            {"process", r.process},
            {"date", toReferenceSeconds(r.date)}};
}

DeviceStorage storageFrom(const Json& j) {
    requireObjectValue(j, "storage");
    // The values fill the struct by position, so their order has to follow the declaration: total,
    // then free.
    return {requireInt64(j, "total"), requireInt64(j, "free")};
}

DeviceBattery batteryFrom(const Json& j) {
    requireObjectValue(j, "battery");
    DeviceBattery b;
    b.isCharging = requireBool(j, "isCharging");
    b.isPluggedIn = requireBool(j, "isPluggedIn");
    b.level = optionalInt64(j, "level");
    b.cycleCount = optionalInt64(j, "cycleCount");
    b.designCapacity = optionalInt64(j, "designCapacity");
    b.fullChargeCapacity = optionalInt64(j, "fullChargeCapacity");
    b.health = optionalDouble(j, "health");
    b.temperature = optionalDouble(j, "temperature");
    return b;
}

DeviceApp appFrom(const Json& j) {
    requireObjectValue(j, "app");
    DeviceApp a;
    a.id = requireString(j, "id");
    a.name = requireString(j, "name");
    a.version = optionalString(j, "version");
    a.appSize = requireInt64(j, "appSize");
    a.dataSize = requireInt64(j, "dataSize");
    return a;
}

DeviceReport reportFrom(const Json& j) {
    requireObjectValue(j, "report");
    DeviceReport r;
    r.id = requireString(j, "id");
    auto kind = DeviceReport::kindFromString(requireString(j, "kind"));
    // An unknown kind throws instead of falling back to the default crash, which would show the
    // report as something it is not.
    if (!kind) throw DecodeError("unknown report kind");
    r.kind = *kind;
    r.process = requireString(j, "process");
    r.date = requireDate(j, "date");
    return r;
}

// Decodes the items in order. When one throws, the items decoded so far are dropped with `out`, so
// a caller never gets part of a list.
template <typename T, typename F> std::vector<T> listFrom(const Json& array, F decode) {
    std::vector<T> out;
    for (const auto& item : array)
        out.push_back(decode(item));
    return out;
}

} // namespace

// kindFromString() searches this list, so a new kind must be added here as well as in toString();
// otherwise its reports would be written but refused when read back.
const std::vector<DeviceReport::Kind>& DeviceReport::allKinds() {
    static const std::vector<Kind> kinds = {Kind::crash,      Kind::memory,  Kind::cpu,
                                            Kind::diskWrites, Kind::wakeups, Kind::restart};
    return kinds;
}

// These texts are the stored form of a kind: renaming one makes lists saved with the old text fail
// to decode.
std::string DeviceReport::toString(Kind kind) {
    switch (kind) {
    case Kind::crash:
        return "crash";
    case Kind::memory:
        return "memory";
    case Kind::cpu:
        return "cpu";
    case Kind::diskWrites:
        return "diskWrites";
    case Kind::wakeups:
        return "wakeups";
    case Kind::restart:
        return "restart";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::optional<DeviceReport::Kind> DeviceReport::kindFromString(const std::string& text) {
    for (Kind kind : allKinds())
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

std::string MobileDevice::toString(Connection connection) {
    // Whatever is not usb is written as "network", so a third connection would need a branch of
    // its own here.
    return connection == Connection::usb ? "usb" : "network";
}

std::optional<MobileDevice::Connection> MobileDevice::connectionFromString(const std::string& text) {
    if (text == "usb") return Connection::usb;
    if (text == "network") return Connection::network;
    return std::nullopt;
}

Json MobileDevice::toJson() const {
    Json j = {{"id", id},
              {"name", name},
              {"deviceClass", deviceClass},
              {"productType", productType},
              {"osVersion", osVersion},
              {"lastSeen", toReferenceSeconds(lastSeen)}};
    if (connection) j["connection"] = toString(*connection);
    if (storage) j["storage"] = storageJson(*storage);
    if (battery) j["battery"] = batteryJson(*battery);
    // An empty list is still written, as []: it means the apps were read and there were none,
    // while a missing key means they were never read. The reports below keep the same difference.
    if (apps) {
        Json list = Json::array();
        for (const auto& a : *apps)
            list.push_back(appJson(a));
        j["apps"] = list;
    }
    if (reports) {
        Json list = Json::array();
        for (const auto& r : *reports)
            list.push_back(reportJson(r));
        j["reports"] = list;
    }
    return j;
}

MobileDevice MobileDevice::fromJson(const Json& j) {
    requireObjectValue(j, "device");
    MobileDevice d;
    d.id = requireString(j, "id");
    d.name = requireString(j, "name");
    d.deviceClass = requireString(j, "deviceClass");
    d.productType = requireString(j, "productType");
    d.osVersion = requireString(j, "osVersion");
    d.lastSeen = requireDate(j, "lastSeen");
    // No connection is valid and means not attached; a text other than "usb" or "network" fails
    // the device.
    if (auto text = optionalString(j, "connection")) {
        d.connection = connectionFromString(*text);
        if (!d.connection) throw DecodeError("unknown connection");
    }
    // A null member counts as absent. The contains() test has to come first, since indexing a
    // const object with a missing key is undefined.
    auto present = [&](const char* key) { return j.contains(key) && !j[key].is_null(); };
    if (present("storage")) d.storage = storageFrom(j["storage"]);
    if (present("battery")) d.battery = batteryFrom(j["battery"]);
    if (present("apps")) d.apps = listFrom<DeviceApp>(requireArray(j, "apps"), appFrom);
    if (present("reports")) d.reports = listFrom<DeviceReport>(requireArray(j, "reports"), reportFrom);
    return d;
}

Json MobileDevice::listJson(const std::vector<MobileDevice>& devices) {
    Json list = Json::array();
    for (const auto& d : devices)
        list.push_back(d.toJson());
    return list;
}

std::string MobileDevice::encodeList(const std::vector<MobileDevice>& devices) {
    return listJson(devices).dump();
}

std::optional<std::vector<MobileDevice>> MobileDevice::decodeList(std::string_view text) {
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line turns into nothing.
    Json list = Json::parse(text.begin(), text.end(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) return std::nullopt;
    // One bad entry loses the list: of three devices where the second has no name, none is
    // returned. An empty array is valid and gives an empty list, not nothing.
    try {
        return listFrom<MobileDevice>(list, fromJson);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace ostrilan

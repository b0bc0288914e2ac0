/*
 * Builds a made-up set of device readings in memory, without running a tool or asking a device.
 * Small helpers turn an age in days into a date and into a report name, and the two public
 * functions assemble devices and backups from them. Both sets share the same two identifiers, so
 * each backup belongs to one of the devices. Records are filled by position, so values must follow
 * the field order of their structs. DevicesModel::loadSample takes the result and relies on the
 * device list not being empty and on the attached phone coming first.
 */
#include "devices/DeviceSamples.h"

#include <algorithm>
#include <cstdio>

namespace ostrilan::DeviceSamples {

namespace {

// Both identifiers have 8 + 1 + 16 = 25 characters, hexadecimal digits and one dash, so they pass
// DeviceLink::isWellFormedUDID, which DevicesModel requires before it forms a reports folder.
constexpr const char* phoneID = "00008140-001A2B3C4D5E801E";
constexpr const char* padID = "00008103-000E3D1A0C11001E";

// Fractions of a day survive because the product is formed in floating-point seconds before the
// cast to clock ticks: 0.2 days is 17,280 seconds, or 4 hours 48 minutes.
Date daysBefore(Date now, double days) {
    return now - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(days * 86'400.0));
}

// "0.2", "2.0", "11.0": the shortest decimal form with at least one digit after the point.
std::string dayText(double days) {
    char buffer[32];
    // Fifteen significant digits hide the binary rounding of a double, so 0.2 does not print as
    // 0.20000000000000001. The format also drops trailing zeros: 2.0 prints as 2, and the check
    // below adds the ".0".
    std::snprintf(buffer, sizeof buffer, "%.15g", days);
    std::string text = buffer;
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Rows keep their order; sorting is left to the caller. The age goes into the name as well as the
// date, so rows of the same kind and process stay distinct while their ages differ, as with iOS
// memory at 0.2 and 0.9 days.
std::vector<DeviceReport>
reports(Date now, const std::vector<std::tuple<DeviceReport::Kind, const char*, double>>& rows) {
    std::vector<DeviceReport> out;
    for (const auto& [kind, process, days] : rows)
        out.push_back({std::string(process) + "-" + DeviceReport::toString(kind) + "-" + dayText(days), kind,
                       process, daysBefore(now, days)});
    return out;
}

} // namespace

std::vector<MobileDevice> devices(Date now) {
    using Kind = DeviceReport::Kind;
    MobileDevice phone;
    phone.id = phoneID;
    phone.name = "My iPhone";
    phone.deviceClass = "iPhone";
    phone.productType = "iPhone17,1";
    phone.osVersion = "26.1";
    phone.connection = MobileDevice::Connection::usb;
    phone.storage = DeviceStorage{256'000'000'000, 31'400'000'000};
    // The figures agree with each other: 3152 / 3582 rounds to 0.88, the seventh value. Changing
    // one means adjusting the others; the tablet's 5880 / 7538 gives 0.78 in the same way.
    phone.battery = DeviceBattery{64, true, true, 412, 3582, 3152, 0.88, 31.4};
    std::vector<DeviceApp> phoneApps = {
        {"com.burbn.instagram", "Instagram", "402.0", 420'000'000, 9'800'000'000},
        {"com.spotify.client", "Spotify", "9.0.84", 210'000'000, 6'100'000'000},
        {"net.whatsapp.WhatsApp", "WhatsApp", "25.28", 340'000'000, 5'300'000'000},
        {"com.google.Maps", "Google Maps", "6.141", 390'000'000, 2'200'000'000},
        {"com.netflix.Netflix", "Netflix", "18.40", 110'000'000, 2'400'000'000},
        {"com.apple.mobilegarageband", "GarageBand", "2.3.15", 1'900'000'000, 400'000'000},
        {"com.toyopagroup.picaboo", "Snapchat", "13.62", 430'000'000, 1'500'000'000},
        {"com.zhiliaoapp.musically", "TikTok", "41.8", 520'000'000, 1'100'000'000},
        {"com.microsoft.Office.Outlook", "Outlook", "5.2539", 290'000'000, 900'000'000},
        {"com.apple.iMovie", "iMovie", "3.0.4", 710'000'000, 20'000'000},
        {"com.duolingo.DuolingoMobile", "Duolingo", "7.94", 310'000'000, 400'000'000},
        {"com.strava.stravaride", "Strava", "418.0", 240'000'000, 300'000'000},
        {"com.airbnb.app", "Airbnb", "25.38", 260'000'000, 200'000'000},
        {"com.ubercab.UberClient", "Uber", "3.672", 330'000'000, 100'000'000},
    };
    // Largest first, with equal totals left in written order, so a new entry can go anywhere in
    // the list above.
    std::stable_sort(phoneApps.begin(), phoneApps.end(),
                     [](const DeviceApp& a, const DeviceApp& b) { return a.totalSize() > b.totalSize(); });
    phone.apps = phoneApps;
    auto phoneReports = reports(now, {{Kind::memory, "iOS", 0.2},
                                      {Kind::crash, "Instagram", 0.5},
                                      {Kind::memory, "iOS", 0.9},
                                      {Kind::cpu, "Google Maps", 1.1},
                                      {Kind::memory, "iOS", 1.4},
                                      {Kind::memory, "iOS", 2.0},
                                      {Kind::memory, "iOS", 2.2},
                                      {Kind::memory, "iOS", 3.0},
                                      {Kind::crash, "Instagram", 4.0},
                                      {Kind::memory, "iOS", 5.0},
                                      {Kind::memory, "iOS", 6.5},
                                      {Kind::crash, "Safari", 8.0},
                                      {Kind::memory, "iOS", 9.0},
                                      {Kind::crash, "Instagram", 11.0},
                                      {Kind::memory, "iOS", 12.0},
                                      {Kind::memory, "iOS", 13.0},
                                      {Kind::cpu, "Google Maps", 15.0},
                                      {Kind::diskWrites, "Photos", 18.0},
                                      {Kind::memory, "iOS", 20.0}});
    // Newest first. The rows above already run from 0.2 to 20 days, so the sort matters only when
    // one is added out of place.
    std::stable_sort(phoneReports.begin(), phoneReports.end(),
                     [](const DeviceReport& a, const DeviceReport& b) { return a.date > b.date; });
    phone.reports = phoneReports;
    phone.lastSeen = now;

    // The connection is not set here, unlike for the phone, which makes this the device that is
    // not attached.
    MobileDevice pad;
    pad.id = padID;
    pad.name = "iPad Pro";
    pad.deviceClass = "iPad";
    pad.productType = "iPad13,4";
    pad.osVersion = "18.6.2";
    pad.storage = DeviceStorage{128'000'000'000, 12'900'000'000};
    pad.battery = DeviceBattery{81, false, false, 689, 7538, 5880, 0.78, 27.0};
    pad.apps = std::vector<DeviceApp>{
        {"com.adobe.lrmobile", "Lightroom", "10.1", 600'000'000, 21'400'000'000},
        {"com.netflix.Netflix", "Netflix", "18.40", 110'000'000, 14'200'000'000},
        {"com.procreate.Procreate", "Procreate", "5.4", 540'000'000, 8'900'000'000},
    };
    pad.reports =
        reports(now, {{Kind::memory, "iOS", 3.0}, {Kind::memory, "iOS", 9.0}, {Kind::restart, "iOS", 6.0}});
    pad.lastSeen = daysBefore(now, 3);
    return {phone, pad};
}

// The second entry repeats the phone's identifier under a dated folder name, so the phone has two
// backups, 2 and 172 days old, for markLatest to choose between. The last value is false in each
// row because that mark is set afterwards, in DevicesModel::loadSample. The folders are only named
// here, not created.
std::vector<DeviceBackup> backups(Date now) {
    std::string root = DeviceBackups::root();
    return {
        {root + "/" + phoneID, "My iPhone", "iPhone17,1", "26.1", phoneID, daysBefore(now, 2), true,
         61'300'000'000, false},
        {root + "/" + phoneID + "-20250411-093012", "My iPhone", "iPhone17,1", "18.4", phoneID,
         daysBefore(now, 172), true, 48'700'000'000, false},
        {root + "/" + padID, "iPad Pro", "iPad13,4", "17.2", padID, daysBefore(now, 610), false,
         22'100'000'000, false},
    };
}

} // namespace ostrilan::DeviceSamples

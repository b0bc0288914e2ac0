/*
 * Prints what the attached devices and the device backups on this computer have to tell, line by
 * line on standard output. `devicesReport` first names missing tools, then reads each device in
 * turn through `DeviceLink`, and lists the backups last. A part that couldn't be read leaves out
 * its line and a device that couldn't be read gets one line with the problem, so the rest still
 * appears. Crash reports take a detour through a temporary folder, which `collectReports` makes
 * and removes itself.
 */
#include "cli/DevicesReport.h"

#include "cli/DiskReport.h"
#include "devices/DeviceBackups.h"
#include "devices/DeviceLink.h"
#include "foundation/Fmt.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace ostrilan::OstrilanCLI {

namespace {

using DiskReport::writeLine;

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : "") + parts[i];
    return out;
}

// Without a default case, a compiler that checks switches can point out a kind added later; the
// empty text is for a value outside the list.
std::string kindTitle(DeviceReport::Kind kind) {
    switch (kind) {
    case DeviceReport::Kind::crash:
        return "app crashes";
    case DeviceReport::Kind::memory:
        return "ran out of memory";
    case DeviceReport::Kind::cpu:
        return "heavy cpu use";
    case DeviceReport::Kind::diskWrites:
        return "heavy storage writes";
    case DeviceReport::Kind::wakeups:
        return "too many wake-ups";
    case DeviceReport::Kind::restart:
        return "unexpected restarts";
    }
    return {};
}

// A dash stands for each figure the device didn't give, so the line keeps its shape. A level of
// 80, not charging and with nothing else known, gives "Battery: 80% · health — · cycles — · —".
std::string batteryLine(const DeviceBattery& b) {
    // Holds the dash from the start and is overwritten only when there is a temperature; the size
    // passed to snprintf keeps the text inside the 32 bytes.
    char temperature[32] = "\u2014";
    if (b.temperature) std::snprintf(temperature, sizeof temperature, "%.1f \u00b0C", *b.temperature);
    std::string text = "  Battery: " + (b.level ? std::to_string(*b.level) + "%" : std::string("\u2014"));
    if (b.isCharging) text += " charging";
    text += " \u00b7 health " + (b.health ? Fmt::percent(*b.health, 0) : std::string("\u2014"));
    text += " \u00b7 " +
            (b.cycleCount ? std::to_string(*b.cycleCount) + " cycles" : std::string("cycles \u2014"));
    text += " \u00b7 " + std::string(temperature);
    return text;
}

// The crash reports are copied into a private folder of ours, removed afterwards.
std::optional<std::vector<DeviceReport>> collectReports(const DeviceLink::Attached& device) {
    // TMPDIR counts only as an absolute path; unset, empty or relative, it gives way to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/ostrilan-reports-XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so it needs a writable buffer that ends
    // in a zero byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // With no folder there are no reports to count, and the caller leaves out the device's "Last
    // 30 days" line instead of claiming no problems.
    if (!::mkdtemp(buffer.data())) return std::nullopt;
    std::string parent = buffer.data();
    // The identifier becomes a folder name here, so the caller must have checked it with
    // `isWellFormedUDID` first.
    auto found = DeviceLink::reports(device.udid, device.connection, parent + "/" + device.udid);
    std::error_code ignored;
    // The overload with an error code doesn't throw for a file that can't be deleted, so the
    // reports already read are still returned.
    std::filesystem::remove_all(parent, ignored);
    return found;
}

} // namespace

void devicesReport() {
    auto missing = DeviceLink::missingTools();
    // Missing tools don't end the run: the backups below are listed either way.
    if (!missing.empty())
        writeLine(stdout,
                  "Missing " + join(missing, ", ") +
                      ". Install with: sudo apt install libimobiledevice-utils ideviceinstaller usbmuxd");

    auto attached = DeviceLink::connected();
    if (attached.empty())
        writeLine(stdout, "No iPhone or iPad connected. Plug one in, unlock it and tap Trust.");
    for (const auto& device : attached) {
        // Only well-formed identifiers ever reach a tool's arguments or a folder name.
        if (!DeviceLink::isWellFormedUDID(device.udid)) continue;
        // Taken once per device, so that the reading and the 30-day count below measure from the
        // same moment.
        auto now = std::chrono::system_clock::now();
        auto reading = DeviceLink::read(device.udid, device.connection, now);
        if (!reading.device) {
            writeLine(stdout, device.udid + ": " + reading.problem.value_or("couldn't be read"));
            continue;
        }
        const MobileDevice& d = *reading.device;
        writeLine(stdout,
                  d.name + " \u00b7 " + d.productType + " \u00b7 " +
                      (d.deviceClass == "iPad" ? "iPadOS" : "iOS") + " " + d.osVersion + " \u00b7 " +
                      (device.connection == MobileDevice::Connection::network ? "Wi\u2011Fi" : "USB"));
        if (d.storage)
            writeLine(stdout, "  Storage: " + Fmt::bytes(d.storage->free) + " free of " +
                                  Fmt::bytes(d.storage->total));
        if (d.battery) writeLine(stdout, batteryLine(*d.battery));
        if (auto apps = DeviceLink::apps(device.udid, device.connection)) {
            std::vector<std::string> biggest;
            // Takes the first five as they come, so the order `DeviceLink::apps` returns decides
            // which apps are named.
            for (size_t i = 0; i < apps->size() && i < 5; ++i)
                biggest.push_back((*apps)[i].name + " " + Fmt::bytes((*apps)[i].totalSize()));
            writeLine(stdout,
                      "  Apps: " + std::to_string(apps->size()) + ", biggest: " + join(biggest, ", "));
        }
        if (auto reports = collectReports(device)) {
            std::map<DeviceReport::Kind, int> counts;
            // The limit is 30 × 86,400 = 2,592,000 seconds. A report exactly that old is left out;
            // one dated after `now` has a negative age and is counted.
            for (const auto& r : *reports)
                if (std::chrono::duration<double>(now - r.date).count() < 2'592'000) ++counts[r.kind];
            std::vector<std::string> entries;
            for (const auto& [kind, count] : counts)
                entries.push_back(std::to_string(count) + " " + kindTitle(kind));
            std::sort(entries.begin(), entries.end());
            writeLine(stdout, "  Last 30 days: " +
                                  (entries.empty() ? std::string("no problems") : join(entries, ", ")));
        }
    }

    auto listing = DeviceBackups::list(DeviceBackups::roots());
    // Has a message of its own and returns, because the line below would otherwise say "none"
    // about a folder nobody could look into.
    if (listing.unreadable) {
        writeLine(
            stdout,
            "Backups: the backup folder can't be read by this user; run as its owner or as root to list "
            "them.");
        return;
    }
    writeLine(stdout, "Backups on this computer: " + std::string(listing.backups.empty() ? "none" : ""));
    for (const auto& b : listing.backups) {
        std::string text = "  " + b.deviceName + " \u00b7 " +
                           (b.date ? Fmt::ago(*b.date) : std::string("unknown date")) + " \u00b7 " +
                           Fmt::bytes(b.size);
        if (b.isLatest) text += " \u00b7 newest";
        if (b.isEncrypted) text += " \u00b7 encrypted";
        writeLine(stdout, text);
    }
}

} // namespace ostrilan::OstrilanCLI

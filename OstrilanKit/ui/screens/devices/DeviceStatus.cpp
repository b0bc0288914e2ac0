/*
 * Derives the devices screen's judgements from a device reading, keeping no state between calls.
 * Report rules work in two steps: recent() first cuts the list to the time window, then count()
 * and topCrasher() tally what they are given without looking at dates again. Storage rules rest on
 * used(), which usedShare() and breakdown() share, so the full warning and the parts agree on what
 * is used. worry() joins both sides and stops at the first rule that applies.
 */
#include "ui/screens/devices/DeviceStatus.h"

#include <chrono>
#include <cmath>
#include <map>

#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui::DeviceStatus {

using Kind = DeviceReport::Kind;

std::vector<DeviceReport> recent(const std::vector<DeviceReport>& reports, Date now) {
    std::vector<DeviceReport> out;
    for (const auto& r : reports) {
        const double age = std::chrono::duration<double>(now - r.date).count();
        // A report dated after now has a negative age and passes. One exactly 30 days old is
        // dropped.
        if (age < recentWindow) out.push_back(r);
    }
    return out;
}

int64_t used(const DeviceStorage& storage) {
    // More free than total space reads as nothing used, not as a negative amount.
    return storage.free > storage.total ? 0 : Checked::saturatedDifference(storage.total, storage.free);
}

double usedShare(const DeviceStorage& storage) {
    // Keeps a zero or negative total out of the division below.
    if (storage.total < 1) return 0;
    return double(used(storage)) / double(storage.total);
}

int count(const std::vector<DeviceReport>& recent, Kind kind) {
    int n = 0;
    for (const auto& r : recent)
        if (r.kind == kind) ++n;
    return n;
}

// Counts crashes by process name; other kinds of report are ignored. Without a crash the result is
// empty.
std::optional<std::pair<std::string, int>> topCrasher(const std::vector<DeviceReport>& recent) {
    std::map<std::string, int> groups;
    for (const auto& r : recent)
        if (r.kind == Kind::crash) ++groups[r.process];
    std::optional<std::pair<std::string, int>> top;
    // The map runs in name order and only a strictly larger count replaces the leader, so a tie
    // goes to the name that sorts first: "Mail" 3 and "Maps" 3 give "Mail".
    for (const auto& [process, n] : groups)
        if (!top || n > top->second) top = {process, n};
    return top;
}

long percent(double fraction) {
    // 0.125 becomes 12.5 and rounds to 13.
    return std::lround(fraction * 100);
}

// The order of the tests is the order of urgency: storage, restarts, battery, memory, crashes.
// Each returns at once, so a nearly full device that also restarted reports only the storage.
// Unknown storage, battery or reports skip their rules.
std::optional<std::string> worry(const MobileDevice& device, Date now) {
    const std::string& name = device.name;
    if (device.storage && device.storage->total >= 1 && usedShare(*device.storage) > 0.9)
        return name + " is nearly full: " + Fmt::bytes(device.storage->free) + " left.";
    const auto list = recent(device.reports.value_or(std::vector<DeviceReport>{}), now);
    if (int n = count(list, Kind::restart); n > 0)
        return n == 1 ? name + " restarted on its own once this month."
                      : name + " restarted on its own " + std::to_string(n) + " times this month.";
    // A health of exactly 0.8 is not worn. At 0.74 the sentence says 74%.
    if (device.battery && device.battery->health && *device.battery->health < 0.8)
        return name + "'s battery is worn: it holds " + std::to_string(percent(*device.battery->health)) +
               "% of its original charge.";
    // Starts at 20 memory reports within the window.
    if (count(list, Kind::memory) > 19) return "Apps on " + name + " keep running out of memory.";
    // The limit applies to one process, not to the total: two apps that crashed twice each give no
    // sentence.
    if (auto top = topCrasher(list); top && top->second >= 3)
        return top->first + " crashed " + std::to_string(top->second) + " times on " + name + " this month.";
    return std::nullopt;
}

// There is no default case. Restart leaves the switch and shares the final return with any value
// outside the listed kinds, so each path returns a tone; title() and explanation() are built the
// same way.
MissionTone color(Kind kind) {
    switch (kind) {
    case Kind::crash:
        return MissionTone::orange;
    case Kind::memory:
        return MissionTone::yellow;
    case Kind::cpu:
        return MissionTone::violet;
    case Kind::diskWrites:
        return MissionTone::cyan;
    case Kind::wakeups:
        return MissionTone::blue;
    case Kind::restart:
        break;
    }
    return MissionTone::red;
}

std::string title(Kind kind) {
    switch (kind) {
    case Kind::crash:
        return "App crashes";
    case Kind::memory:
        return "Ran out of memory";
    case Kind::cpu:
        return "Heavy CPU use";
    case Kind::diskWrites:
        return "Heavy storage writes";
    case Kind::wakeups:
        return "Too many wake-ups";
    case Kind::restart:
        break;
    }
    return "Unexpected restarts";
}

std::string explanation(Kind kind) {
    switch (kind) {
    case Kind::crash:
        return "An app quit unexpectedly.";
    case Kind::memory:
        return "Memory ran short, so iOS closed apps in the background. A few a week is normal; several a "
               "day means apps are fighting for memory.";
    case Kind::cpu:
        return "An app kept the processor busy for a long time, which drains the battery and warms the "
               "device.";
    case Kind::diskWrites:
        return "An app wrote an unusual amount of data to storage.";
    case Kind::wakeups:
        return "An app woke the device in the background too often, which drains the battery.";
    case Kind::restart:
        break;
    }
    return "The device restarted on its own. One is usually a fluke; repeated ones can point to an iOS or "
           "hardware problem.";
}

std::vector<Part> breakdown(const MobileDevice& device, const DeviceStorage& storage) {
    const int64_t usedBytes = used(storage);
    // An unknown app list differs from an empty one: unknown gives the single part, while an empty
    // list gives all three parts with both app sizes at 0.
    if (!device.apps) return {{"Used", MissionTone::violet, usedBytes, "Everything on the device."}};
    int64_t apps = 0, data = 0;
    for (const auto& app : *device.apps) {
        // Saturating sums hold at the limit of int64_t where plain addition would overflow, which
        // is undefined for signed integers.
        apps = Checked::saturatedSum(apps, app.appSize);
        data = Checked::saturatedSum(data, app.dataSize);
    }
    const std::string system = systemWord(device.deviceClass);
    // The last part is the remainder: 100 used, 40 for apps and 25 for data leave 35. If the apps
    // report more than the used space, it stops at 0, and the parts then add up to more than
    // used().
    return {{"Apps", MissionTone::blue, apps, "The apps themselves. Offloading an app frees this part."},
            {"App data", MissionTone::cyan, data,
             "Documents, caches and downloads the apps keep. Offloading keeps them."},
            {system + ", photos, other", MissionTone::dull,
             std::max<int64_t>(
                 0, Checked::saturatedDifference(Checked::saturatedDifference(usedBytes, apps), data)),
             system + " itself, photos, messages and everything outside the apps."}};
}

} // namespace ostrilan::ui::DeviceStatus

/*
 * Turns the two JSON listings from xcrun simctl into at most two findings: installed simulator
 * runtimes, and devices marked unavailable. Control runs from simulators through the decoders,
 * whose from_json overloads fill the records, to one builder per listing. The runtime builder
 * depends on its order: sort by version, pick the newest ready runtime of each platform, move
 * ready entries forward, then judge each entry. Deletion is offered per runtime, but as a single
 * command for the whole device finding.
 */
#include "tools/SimulatorFindings.h"

#include <algorithm>
#include <set>

#include "foundation/Fmt.h"
#include "platform/Paths.h"
#include "tools/ProviderText.h"

namespace ostrilan::Providers {

namespace {

constexpr double unusedForMonths = 7'776'000; // 90 days, in seconds

std::optional<Json> parsed(const std::string& output) {
    // With exceptions switched off, malformed output comes back as a discarded value, which
    // becomes an empty optional.
    Json value = Json::parse(output, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// "lastUsedAt": an internet date-time (date, time and zone, no fractional seconds).
std::optional<Date> internetDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return text::parseDate(*text, "yyyy-MM-dd'T'HH:mm:ssXXX");
}

// Builds the item as if its runtime stood alone, at the review level; runtimeFinding then adjusts
// it by comparing it with the other entries.
FindingItem runtimeItem(const RuntimeJSON& runtime, const std::string& platform, Date now) {
    FindingItem item;
    item.id = "runtime-" + runtime.identifier;
    item.title =
        platform + " " + runtime.version.value_or("?") + (runtime.build ? " (" + *runtime.build + ")" : "");
    item.lastUsed = internetDate(runtime.lastUsedAt);
    item.detail = item.lastUsed ? "Last used " + Fmt::ago(item.lastUsed, now) : std::string("Never used");
    // A runtime that reports no size counts as zero bytes.
    item.size = runtime.sizeBytes.value_or(0);
    if (runtime.identifier.starts_with("-")) {
        // An identifier xcrun would read as an option is never handed to it.
        item.blockedReason =
            "This runtime's identifier begins with \"-\", so Ostrilan won't pass it to xcrun.";
    } else {
        item.command =
            CommandSpec{"Delete the " + platform + " " + runtime.version.value_or("") + " simulator runtime",
                        "xcrun",
                        {"simctl", "runtime", "delete", runtime.identifier},
                        {},
                        false,
                        std::nullopt};
    }
    item.safety = SafetyLevel::review;
    return item;
}

std::optional<Finding> runtimeFinding(std::vector<RuntimeJSON> runtimes, Date now) {
    // Newest version first, with numeric runs compared as numbers, so 17.10 comes before 17.9. A
    // missing version compares as empty text and goes last.
    std::stable_sort(runtimes.begin(), runtimes.end(), [](const RuntimeJSON& a, const RuntimeJSON& b) {
        return text::compareNumerically(a.version.value_or(""), b.version.value_or("")) > 0;
    });
    auto isReady = [](const RuntimeJSON& runtime) { return runtime.state == "Ready"; };

    std::map<std::string, std::string> newestOfPlatform; // platform name to identifier
    // The list is in descending order and try_emplace keeps the first value, so each platform name
    // maps to its highest ready version. Runtimes in other states cannot become the newest.
    for (const auto& runtime : runtimes)
        if (isReady(runtime))
            newestOfPlatform.try_emplace(platformName(runtime.platformIdentifier), runtime.identifier);

    // Ready entries must come first because the loop below lets the first entry with a given path
    // own its files. If a ready and an unready entry share a path, the ready one keeps its size
    // and command, whatever their versions. Version order survives within both groups.
    std::stable_partition(runtimes.begin(), runtimes.end(), isReady);

    std::set<std::string> seenPaths;
    std::vector<FindingItem> items;
    for (const auto& runtime : runtimes) {
        const std::string platform = platformName(runtime.platformIdentifier);
        FindingItem item = runtimeItem(runtime, platform, now);
        // An entry without a path can be neither a duplicate nor the owner of one.
        if (runtime.path && seenPaths.contains(*runtime.path)) {
            // A second registration of the same files.
            item.size = 0;
            // Deleting this registration could affect the files the earlier entry stands for, so
            // no command is offered.
            item.command.reset();
            item.safety = SafetyLevel::keep;
            item.blockedReason =
                "Another entry uses the same files, so this takes no extra space. Leave it alone.";
            item.notes.push_back("Duplicate registration (" + runtime.state.value_or("unknown state") + ")");
        } else {
            if (runtime.path) seenPaths.insert(*runtime.path);
            auto newest = newestOfPlatform.find(platform);
            // Tested before the age rule, so the newest runtime stays at review even if it was
            // last used a year ago.
            if (newest != newestOfPlatform.end() && newest->second == runtime.identifier) {
                item.notes.push_back("Newest " + platform + " runtime installed");
            } else if (item.lastUsed &&
                       std::chrono::duration<double>(now - *item.lastUsed).count() > unusedForMonths) {
                // Reaching this takes a known last use more than 90 days back: 91 days qualifies,
                // exactly 90 does not. An entry without a readable date stays at review.
                item.safety = SafetyLevel::safe;
                item.notes.push_back("Older than your newest " + platform + " runtime and unused for months");
            }
        }
        // Only an explicit false blocks deletion; an absent value does not. It runs last so that
        // it overrides the command and any reason set above.
        if (runtime.deletable == false) {
            item.command.reset();
            item.blockedReason = "Xcode says this runtime can't be deleted.";
        }
        items.push_back(std::move(item));
    }
    // Sorting by size has to wait until here, since the loop relies on the earlier order and sets
    // duplicates to zero.
    text::sortBySizeDescending(items);
    if (items.empty()) return std::nullopt;

    Finding finding;
    finding.id = "simulator-runtimes";
    finding.title = "Simulator runtimes";
    finding.explanation =
        "Each runtime is a full copy of iOS, watchOS or tvOS for the Simulator. Keep the ones "
        "you test on; older ones can go. You can reinstall any of them from Xcode \u25B8 "
        "Settings \u25B8 Components.";
    finding.category = StorageCategory::developer;
    finding.safety = SafetyLevel::review;
    finding.items = std::move(items);
    finding.quitApps = {"Simulator"};
    finding.source = "Xcode";
    return finding;
}

std::optional<Finding> deviceFinding(const DeviceListJSON& list, const ScanNode::Ptr& tree) {
    std::vector<FindingItem> items;
    for (const auto& [runtimeID, devices] : list.devices) {
        std::string label = text::replacingAll(runtimeID, "com.apple.CoreSimulator.SimRuntime.", "");
        std::replace(label.begin(), label.end(), '-', ' ');
        for (const auto& device : devices) {
            // Only devices explicitly reported as unavailable are listed; a missing flag counts as
            // available.
            if (device.isAvailable != false) continue;
            // The data path lies inside the device's folder, so its parent is the folder to look
            // up. Without a path, the folder is built from the udid under the home folder.
            const std::string folder =
                device.dataPath ? text::deletingLastPathComponent(*device.dataPath)
                                : Paths::expand("~/Library/Developer/CoreSimulator/Devices/" + device.udid);
            int64_t size = 0;
            // The size simctl reports wins, even when it is zero. The scan tree is asked only if
            // there is none, and a folder it does not hold leaves the size at zero.
            if (device.dataPathSize) {
                size = *device.dataPathSize;
            } else if (tree) {
                if (auto node = tree->find(folder)) size = node->size;
            }
            FindingItem item;
            item.id = "device-" + device.udid;
            item.title = device.name;
            item.detail = label + " (not installed)";
            item.size = size;
            item.safety = SafetyLevel::safe;
            items.push_back(std::move(item));
        }
    }
    text::sortBySizeDescending(items);
    if (items.empty()) return std::nullopt;

    Finding finding;
    finding.id = "simulator-devices-unavailable";
    finding.title = "Simulators without a runtime";
    finding.explanation =
        "Simulated devices for iOS versions that aren't installed anymore. They can't run, so "
        "their data is dead weight.";
    finding.category = StorageCategory::developer;
    finding.safety = SafetyLevel::safe;
    finding.items = std::move(items);
    // The command names no device: simctl itself picks the unavailable ones when it runs, so the
    // items carry no commands of their own.
    finding.command = CommandSpec{"Delete simulators whose runtime is gone",
                                  "xcrun",
                                  {"simctl", "delete", "unavailable"},
                                  {},
                                  false,
                                  std::nullopt};
    finding.quitApps = {"Simulator"};
    finding.source = "Xcode";
    return finding;
}

} // namespace

// Only the identifier is required, because the delete command and the item id are built from it;
// the other fields may be absent.
void from_json(const Json& j, RuntimeJSON& runtime) {
    json::requireObjectValue(j, "runtime");
    runtime.identifier = json::requireString(j, "identifier");
    runtime.version = json::optionalString(j, "version");
    runtime.build = json::optionalString(j, "build");
    runtime.state = json::optionalString(j, "state");
    runtime.deletable = json::optionalBool(j, "deletable");
    runtime.lastUsedAt = json::optionalString(j, "lastUsedAt");
    runtime.path = json::optionalString(j, "path");
    runtime.sizeBytes = json::optionalInt64(j, "sizeBytes");
    runtime.platformIdentifier = json::optionalString(j, "platformIdentifier");
}

void from_json(const Json& j, DeviceListJSON::Device& device) {
    json::requireObjectValue(j, "device");
    device.udid = json::requireString(j, "udid");
    device.name = json::requireString(j, "name");
    device.isAvailable = json::optionalBool(j, "isAvailable");
    device.dataPath = json::optionalString(j, "dataPath");
    device.dataPathSize = json::optionalInt64(j, "dataPathSize");
}

void from_json(const Json& j, DeviceListJSON& list) {
    const Json& devices = json::requireObject(j, "devices");
    // Clearing first keeps entries of a reused target from mixing with the new ones.
    list.devices.clear();
    for (const auto& [runtimeID, entries] : devices.items()) {
        if (!entries.is_array()) throw DecodeError("devices of \"" + runtimeID + "\" are not a list");
        auto& target = list.devices[runtimeID];
        for (const auto& entry : entries)
            target.push_back(entry.get<DeviceListJSON::Device>());
    }
}

// All or nothing: one record that fails to decode discards the whole list. The outer keys are
// ignored, since each record carries its own identifier. An empty object gives an empty list,
// which later yields no finding.
std::optional<std::vector<RuntimeJSON>> decodeRuntimeList(const std::string& output) {
    auto value = parsed(output);
    if (!value || !value->is_object()) return std::nullopt;
    try {
        std::vector<RuntimeJSON> runtimes;
        for (const auto& [key, record] : value->items())
            runtimes.push_back(record.get<RuntimeJSON>());
        return runtimes;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

std::optional<DeviceListJSON> decodeDeviceList(const std::string& output) {
    auto value = parsed(output);
    if (!value || !value->is_object()) return std::nullopt;
    try {
        return value->get<DeviceListJSON>();
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// Matches a lower-case fragment, so "com.apple.platform.iphonesimulator" gives "iOS". Absent and
// unrecognized identifiers all become "Simulator" and therefore share one newest runtime in
// runtimeFinding.
std::string platformName(const std::optional<std::string>& platformIdentifier) {
    const std::string identifier = platformIdentifier.value_or("");
    if (identifier.find("iphone") != std::string::npos) return "iOS";
    if (identifier.find("watch") != std::string::npos) return "watchOS";
    if (identifier.find("appletv") != std::string::npos) return "tvOS";
    if (identifier.find("xr") != std::string::npos) return "visionOS";
    return "Simulator";
}

std::vector<Finding> simulators(const std::optional<Shell::Result>& runtimes,
                                const std::optional<Shell::Result>& devices, const ScanNode::Ptr& tree,
                                Date now) {
    std::vector<Finding> result;
    // Both answers must be present, but after that each stands alone: a non-zero status or
    // undecodable output drops only its own finding.
    if (!runtimes || !devices) return result;
    if (runtimes->status == 0) {
        if (auto list = decodeRuntimeList(runtimes->stdoutText))
            if (auto finding = runtimeFinding(std::move(*list), now)) result.push_back(std::move(*finding));
    }
    if (devices->status == 0) {
        if (auto list = decodeDeviceList(devices->stdoutText))
            if (auto finding = deviceFinding(*list, tree)) result.push_back(std::move(*finding));
    }
    return result;
}

} // namespace ostrilan::Providers

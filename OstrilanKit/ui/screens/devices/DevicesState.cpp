/*
 * Copies what the devices screen needs out of the application model into one plain value, and
 * answers small questions about it. of() is where the live model is read; the lookups work on the
 * copied fields, so they agree with each other even if the model changes later.
 */
#include "ui/screens/devices/DevicesState.h"

#include <algorithm>

#include "app/AppModel.h"

namespace ostrilan::ui {

DevicesState DevicesState::of(const AppModel& model, Date now) {
    const DevicesModel& d = model.devices();
    DevicesState s;
    s.devices = d.devices();
    s.selectedID = d.selectedID();
    s.missingTools = d.missingTools();
    s.problems = d.problems();
    s.loading = d.loading();
    s.isRefreshing = d.isRefreshing();
    s.refreshedAt = d.refreshedAt();
    s.backups = d.backups();
    s.backupsLoaded = d.backupsLoaded();
    s.backupsUnreadable = d.backupsUnreadable();
    s.isSample = d.isSample();
    s.muxerRunning = d.muxerRunning();
    // An unknown service manager counts as running, while muxerRunning keeps its unknown state.
    s.serviceManagerRunning = d.serviceManagerRunning().value_or(true);
    // Checks just the listed backups, so other entries of the review queue don't enter the set.
    for (const auto& backup : s.backups)
        if (model.cleanup().contains(reviewID(backup))) s.queued.insert(reviewID(backup));
    s.now = now;
    return s;
}

std::optional<MobileDevice> DevicesState::selected() const {
    if (devices.empty()) return std::nullopt;
    // An id whose device has left the list matches nothing and falls through to the first device.
    if (selectedID)
        for (const auto& d : devices)
            if (d.id == *selectedID) return d;
    return devices.front();
}

bool DevicesState::coreToolMissing() const {
    return std::any_of(missingTools.begin(), missingTools.end(),
                       [](const std::string& t) { return t == "idevice_id" || t == "ideviceinfo"; });
}

bool DevicesState::isLoading(DevicesModel::Part part, const std::string& id) const {
    auto it = loading.find(id);
    return it != loading.end() && it->second.count(part) > 0;
}

// The pointer leads into this state's own map, so it must not outlive the state. Null means the
// device has no problem.
const std::string* DevicesState::problem(const std::string& id) const {
    auto it = problems.find(id);
    return it == problems.end() ? nullptr : &it->second;
}

std::string systemWord(const std::string& deviceClass) {
    return deviceClass == "iPad" ? "iPadOS" : "iOS";
}

} // namespace ostrilan::ui

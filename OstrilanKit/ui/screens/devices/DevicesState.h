#pragma once
// What the devices screen reads of the application model at one moment: the devices model's
// fields, which backups are in the review queue, and the time the texts are measured from. Every
// presenter of the screen takes it, so a test builds any state without a display.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/DevicesModel.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

struct DevicesState {
    std::vector<MobileDevice> devices;
    std::optional<std::string> selectedID;
    std::vector<std::string> missingTools;
    std::map<std::string, std::string> problems;
    std::map<std::string, std::set<DevicesModel::Part>> loading;
    bool isRefreshing = false;
    std::optional<Date> refreshedAt;
    std::vector<DeviceBackup> backups;
    bool backupsLoaded = false;
    bool backupsUnreadable = false;
    bool isSample = false;
    std::optional<bool> muxerRunning;
    bool serviceManagerRunning = true; // systemd runs the machine (it starts usbmuxd)
    std::set<std::string> queued;      // the backups' review ids ("trash:" + path) in the review queue
    Date now;

    static DevicesState of(const AppModel& model, Date now);

    // The device whose id is `selectedID`, else the first, else none.
    std::optional<MobileDevice> selected() const;
    // "idevice_id" or "ideviceinfo" is missing: nothing can be listed or read.
    bool coreToolMissing() const;
    bool isLoading(DevicesModel::Part part, const std::string& id) const;
    const std::string* problem(const std::string& id) const;
    bool isQueued(const DeviceBackup& backup) const { return queued.count(reviewID(backup)) > 0; }
    static std::string reviewID(const DeviceBackup& backup) { return "trash:" + backup.path; }
};

// "iPadOS" for an iPad, "iOS" for every other device class.
std::string systemWord(const std::string& deviceClass);

// The install command of the device tools here, shown and copied.
inline constexpr const char* installCommand =
    "sudo apt install libimobiledevice-utils ideviceinstaller usbmuxd";
inline constexpr const char* copiedToast = "Copied the command. Paste it into a terminal.";

} // namespace ostrilan::ui

#pragma once
// The devices screen's model: the devices attached now and seen before, what could not be read,
// what is being read, the backups on this computer, and "devices.json". Lives on the main thread;
// every tool run and the backups walk run off it, one at a time per operation.
#include <QFuture>
#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cleanup/SnapshotWriter.h"
#include "concurrency/MainClock.h"
#include "devices/DeviceBackups.h"
#include "devices/DeviceLink.h"
#include "devices/MobileDevice.h"

namespace ostrilan {

class DevicesModel : public QObject {
    Q_OBJECT
  public:
    enum class Part { details, apps, reports };

    // The device link and the backups lister; `live()` runs the real tools.
    struct Dependencies {
        std::function<std::vector<std::string>()> missingTools;
        std::function<std::vector<DeviceLink::Attached>()> connected;
        std::function<DeviceLink::Reading(const std::string&, MobileDevice::Connection, Date)> read;
        std::function<std::optional<std::vector<DeviceApp>>(const std::string&, MobileDevice::Connection)>
            apps;
        std::function<std::optional<std::vector<DeviceReport>>(const std::string&, MobileDevice::Connection,
                                                               const std::string&)>
            reports;
        std::function<DeviceBackups::Listing()> listBackups;
        // Whether the device multiplexer (usbmuxd) answers; unset: never asked.
        std::function<bool()> muxerRunning;
        // Whether systemd runs this machine (so usbmuxd is started through it); unset: never asked.
        std::function<bool()> serviceManagerRunning;
        std::function<void(const std::string& folder)> reveal;
        std::function<Date()> now;
        std::string reportsRoot;  // "Ostrilan/Device reports" under the caches folder
        double watchInterval = 6; // seconds between watch ticks, counted across suspend
    };
    static Dependencies live();
    static std::string defaultReportsRoot();

    explicit DevicesModel(std::string saveURL, Dependencies dependencies = live(), QObject* parent = nullptr);

    const std::vector<MobileDevice>& devices() const { return devices_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<std::string> id);
    const std::vector<std::string>& missingTools() const { return missingTools_; }
    const std::map<std::string, std::string>& problems() const { return problems_; }
    const std::map<std::string, std::set<Part>>& loading() const { return loading_; }
    bool isRefreshing() const { return isRefreshing_; }
    std::optional<Date> refreshedAt() const { return refreshedAt_; }
    const std::vector<DeviceBackup>& backups() const { return backups_; }
    bool backupsUnreadable() const { return backupsUnreadable_; }
    bool backupsLoaded() const { return backupsLoaded_; }
    bool isLoadingBackups() const { return isLoadingBackups_; }
    bool isSample() const { return isSample_; }
    // Whether usbmuxd answered at the last refresh; absent before the first one (and for samples).
    std::optional<bool> muxerRunning() const { return muxerRunning_; }
    // Whether systemd ran this machine at the last refresh; absent before the first one.
    std::optional<bool> serviceManagerRunning() const { return serviceManagerRunning_; }
    const std::vector<std::string>& connectedIDs() const { return connectedIDs_; }

    std::optional<MobileDevice> selected() const;
    int connectedCount() const;
    bool isLoading(Part part, const std::string& udid) const;

    // Reads backups and devices, then looks for changes every interval until the future is cancelled.
    QFuture<void> watch();
    QFuture<void> refresh();
    QFuture<void> refreshBackups();
    void forget(const std::string& udid);
    std::optional<std::string> reportsFolder(const std::string& udid) const;
    void revealReports(const std::string& udid);
    void loadSample(Date now);

    // Blocks until the saves started so far are written (for the command line and tests).
    void waitForSaves() const { writer_.wait(); }

  signals:
    void changed();

  private:
    struct RefreshRun;
    void finishRefresh(const std::shared_ptr<RefreshRun>& run);
    void readDetails(const std::shared_ptr<RefreshRun>& run, size_t index);
    void readExtras(const std::shared_ptr<RefreshRun>& run, size_t index);
    void scheduleTick(const std::shared_ptr<QPromise<void>>& promise);
    void tick(const std::shared_ptr<QPromise<void>>& promise);
    void merge(MobileDevice reading);
    void save();
    // The device's reports folder when it resolves inside the reports folder; nothing otherwise.
    std::optional<std::string> ownReportsFolder(const std::string& udid) const;
    void setLoading(const std::string& udid, Part part, bool on);
    template <typename T> void assign(T& field, T value);

    std::vector<MobileDevice> devices_;
    std::optional<std::string> selectedID_;
    std::vector<std::string> missingTools_;
    std::map<std::string, std::string> problems_;
    std::map<std::string, std::set<Part>> loading_;
    bool isRefreshing_ = false;
    std::shared_ptr<MainClock::Timer> watchTimer_; // the next watch tick
    std::optional<Date> refreshedAt_;
    std::vector<DeviceBackup> backups_;
    bool backupsUnreadable_ = false;
    bool backupsLoaded_ = false;
    bool isLoadingBackups_ = false;
    bool isSample_ = false;
    std::optional<bool> muxerRunning_;
    std::optional<bool> serviceManagerRunning_;
    std::vector<std::string> connectedIDs_;
    std::string saveURL_;
    Dependencies dependencies_;
    SnapshotWriter writer_;
};

} // namespace ostrilan

#pragma once
// The model behind the apps screen: the installed apps with the data each keeps in the user's
// folders, which of them count as unused, the related items chosen to go with an app, and the
// snapshot "apps.json" that brings the list back at the next start. Lives on the main thread;
// `changed` is emitted when an observed property takes a different value (and on every progress
// report). The inventory runs off the main thread, and so does the restore's reading.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QFuture>
#include <QObject>

#include "actions/CleanedItems.h"
#include "actions/LedgerEntry.h"
#include "appindex/AppIndex.h"
#include "appindex/InstalledApp.h"
#include "cleanup/CleanupItem.h"
#include "cleanup/SnapshotWriter.h"

namespace ostrilan {

class AppsModel : public QObject {
    Q_OBJECT

  public:
    // The record of "apps.json".
    struct Saved {
        Date date; // when the apps were scanned
        std::vector<InstalledApp> apps;
        bool operator==(const Saved&) const = default;
    };

    struct Progress {
        int done = 0;
        int total = 0;
        bool operator==(const Progress&) const = default;
    };

    // Called from the inventory's worker threads with (done, total).
    using ProgressCallback = std::function<void(int done, int total)>;

    // What the model asks of the rest of the system; tests pass their own.
    struct Dependencies {
        // Blocking; runs off the main thread. Gives the apps largest first.
        std::function<std::vector<InstalledApp>(const AppIndex&, const ProgressCallback&)> inventory;
        std::function<std::vector<std::string>()> workspace; // see workspaceBundlePaths()
        std::function<Date()> now;
        static Dependencies live();
    };

    explicit AppsModel(QObject* parent = nullptr); // "apps.json" in the app's data folder
    // `saveURL` stands in for "apps.json"; touches no file.
    explicit AppsModel(std::string saveURL, Dependencies dependencies = Dependencies::live(),
                       QObject* parent = nullptr);
    ~AppsModel() override;

    const std::vector<InstalledApp>& apps() const { return apps_; }
    bool isScanning() const { return isScanning_; }
    const Progress& progress() const { return progress_; }
    bool hasScanned() const { return hasScanned_; }
    int thresholdDays() const { return thresholdDays_; }
    void setThresholdDays(int days);
    const std::string& search() const { return search_; }
    void setSearch(std::string text);
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<std::string> path);
    const std::map<std::string, std::set<std::string>>& chosenRelated() const { return chosenRelated_; }
    const std::set<std::string>& runningBundlePaths() const { return runningBundlePaths_; }
    void setRunningBundlePaths(std::set<std::string> paths);
    const std::optional<Date>& scannedAt() const { return scannedAt_; }
    const std::string& saveURL() const { return saveURL_; }

    // Lists the installed apps and saves the snapshot; a second call while one runs returns at once,
    // and so does a call without an index.
    QFuture<void> scan(std::shared_ptr<AppIndex> index);
    // Loads the snapshot once, without what the history cleaned after it was taken and what no
    // longer exists. Does nothing once a scan has started or a snapshot has been restored.
    QFuture<void> restore(std::vector<LedgerEntry> history);
    // The same, with what was cleaned since the save read (on the worker) from `cleanedSince`.
    QFuture<void> restoreWith(CleanedSince cleanedSince);
    // Drops what a cleanup removed and saves again with the unchanged scan date; the snapshot keeps
    // the apps as listed, so that a put-back or a restart after one brings an app back.
    void removeCleaned(const CleanedItems& cleaned);
    // Lists again the apps (and related items) a cleanup took that the history no longer counts as
    // cleaned (they were put back) and that exist again; `history` gives what the history counts
    // now each time it is asked.
    QFuture<void> returnPutBack(std::function<CleanedSince()> history);

    // The apps the screen shows, and the bytes they and their data take; computed on every call.
    std::vector<InstalledApp> filtered() const;
    int64_t filteredBytes() const;

    void toggleRelated(const std::string& path, const InstalledApp& app);
    std::vector<CleanupItem> uninstallItems(const InstalledApp& app) const;

    // Each app without the paths `gone` marks: an app whose path is gone drops out, the others lose
    // the related items and desktop entries that are gone. Uses no model state; any thread.
    static std::vector<InstalledApp> pruned(std::vector<InstalledApp> apps,
                                            const std::function<bool(const std::string&)>& gone);
    // What the cleanup removed of the listed apps: the paths it covers, and the paths of the apps
    // whose uninstall command ran.
    static std::function<bool(const std::string&)> cleanedTest(const CleanedItems& cleaned,
                                                               const std::vector<InstalledApp>& apps);
    // The paths of the running applications, as the platform lists them.
    static std::vector<std::string> workspaceBundlePaths();
    // The app's path is in `bundles`, or some path of `workspace` is the app's path or lies inside it.
    static bool isRunning(const InstalledApp& app, const std::set<std::string>& bundles,
                          const std::vector<std::string>& workspace);

    // Blocks until the snapshot writes started so far have finished.
    void flush() const { writer_.wait(); }

    static Json encode(const Saved& saved);
    static Saved decode(const Json& json); // throws DecodeError

  signals:
    void changed();

  private:
    void chooseDefaults();
    void save();
    const std::vector<InstalledApp>& listed() const { return found_ ? *found_ : apps_; }

    std::vector<InstalledApp> apps_;
    // The apps as listed before cleanups took some away; absent while nothing was taken.
    std::optional<std::vector<InstalledApp>> found_;
    uint64_t generation_ = 0; // grows whenever the list is replaced or pruned
    bool isScanning_ = false;
    Progress progress_;
    bool hasScanned_ = false;
    int thresholdDays_ = 90;
    std::string search_;
    std::optional<std::string> selectedID_;
    std::map<std::string, std::set<std::string>> chosenRelated_;
    std::set<std::string> runningBundlePaths_;
    std::optional<Date> scannedAt_;
    std::string saveURL_;
    Dependencies dependencies_;
    SnapshotWriter writer_;
};

} // namespace ostrilan

#pragma once
// The application's root model: it owns every feature model for the life of the process, holds the
// state the screens share, starts the monitors and background loops, runs, saves and restores the
// disk scan and the weekly scheduled scan, routes findings into the review queue, keeps the settings
// and the login item, the helper's state and the toasts. Lives on the main thread; every change
// signal is emitted only when its value changes (by identity for the outcome, nodes and app index).
// Blocking work runs on the blocking-work queue and comes back through MainThread::then.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QPromise>

#include "apps/AppsModel.h"
#include "apps/BackgroundModel.h"
#include "assistant/AIExplainer.h"
#include "assistant/AssistantPort.h"
#include "briefings/BriefingSource.h"
#include "cleanup/CleanupQueue.h"
#include "cleanup/DuplicatesModel.h"
#include "cleanup/TrashLedger.h"
#include "concurrency/MainClock.h"
#include "devices/DevicesModel.h"
#include "engine/ScanEngine.h"
#include "foundation/AppSection.h"
#include "helper/HelperClient.h"
#include "memory/MemoryServices.h"
#include "memory/Notifier.h"
#include "readings/MachineInfo.h"
#include "readings/VolumeInfo.h"
#include "scan/ScanNode.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanProgress.h"
#include "telemetry/TelemetryMonitor.h"
#include "update/UpdateModel.h"

namespace ostrilan {

class AppIndex;
struct DeviceBackup;
struct LaunchdLeftover;

enum class AppearancePreference { dark, light, system };
std::string_view toString(AppearancePreference appearance);
std::optional<AppearancePreference> appearanceFromString(std::string_view text);

// The colour scheme a window is forced to; none follows the system.
enum class ColorScheme { dark, light };

class AppModel final : public QObject, public BriefingSource {
    Q_OBJECT

  public:
    using Date = std::chrono::system_clock::time_point;
    // Blocking: runs one scan off the main thread; `stage` may be called from any thread.
    using ScanFunction = std::function<std::shared_ptr<ScanOutcome>(
        ScanProgress&, const AppIndex&, const std::function<void(ScanEngine::Stage)>&)>;

    // The helper's registration as the system does it; tests pass their own.
    struct Helper {
        std::function<bool()> isBundled;
        // The installed helper's state (blocking), or a sentence saying why it cannot be known.
        std::function<std::optional<PrivilegedHelper::ServiceStatus>(std::string& why)> status;
        std::function<void()> install;             // throws with a sentence
        std::function<std::future<void>()> remove; // the future holds the failure
        static Helper system();
    };

    // What the model reads and acts through. Empty members take the machine's own.
    struct Dependencies {
        std::string appFolder; // default: Paths::appSupport()
        ScanFunction scanEngine;
        std::function<std::shared_ptr<AppIndex>()> buildAppIndex;
        std::function<VolumeInfo()> readVolume;
        std::function<VolumeInfo(const std::optional<VolumeInfo>&)> quickVolume;
        std::function<MachineInfo()> machine;
        std::function<Date()> now;
        // One-shot main-thread timers: `continuous` counts across suspend (the hourly check).
        std::function<std::shared_ptr<MainClock::Timer>(double seconds, bool continuous,
                                                        std::function<void()>)>
            after;
        // Notifications.
        std::function<bool()> canUseSystemNotifications;
        std::function<void(const std::string& title, const std::string& body)> post;
        std::function<QFuture<Notifier::Status>()> notificationStatus;
        std::function<void()> requestNotifications;
        Helper helper;
        // The login item: the autostart folder and the program it starts.
        std::string autostartFolder; // default: ~/.config/autostart
        std::string program;         // default: this process's executable
        // The theme layer, which lives above the model: applies a theme id process-wide, and tells
        // whether a theme has a light variant. None: no theme is applied and every theme has both.
        std::function<void(const std::string& themeID)> applyTheme;
        std::function<bool(const std::string& themeID)> themeHasLight;
        std::function<std::unique_ptr<AssistantPort>()> makeAssistant; // none: no assistant yet
        // The feature models' own seams.
        std::optional<MemoryServices::Dependencies> memory;
        std::optional<TelemetryMonitor::Sources> telemetry;
        std::optional<AppsModel::Dependencies> apps;
        BackgroundModel::Scanner backgroundScanner;
        std::optional<CleanupQueue::Services> cleanup;
        std::optional<TrashLedger::Environment> ledger;
        bool openHistoryInBackground = false; // the desktop program reads its history on a worker
        std::optional<DevicesModel::Dependencies> devices;
        std::optional<UpdateModel::Dependencies> updates;
    };

    static constexpr const char* showsMenuBarIconKey = "showsMenuBarIcon";
    static constexpr double toastSeconds = 2.6;
    static constexpr double pollSeconds = 0.2;
    static constexpr double volumeSeconds = 4;
    static constexpr double scheduleSeconds = 3600;
    static constexpr double scheduleInterval = 604'800; // a week
    static constexpr int64_t gainThreshold = 50'000'000;

    AppModel();
    explicit AppModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AppModel() override;

    // BriefingSource.
    const MachineInfo& machine() const override { return machine_; }
    const std::optional<VolumeInfo>& volume() const override { return volume_; }
    const ScanOutcome* outcome() const override { return outcome_.get(); }
    MemoryMonitor& memory() const override { return memoryServices_->memory(); }
    TelemetryMonitor& telemetry() const override { return *telemetry_; }
    OllamaMonitor& ollama() const override { return memoryServices_->ollama(); }
    DuplicatesModel& duplicates() const override { return *duplicates_; }
    AppsModel& apps() const override { return *apps_; }
    TrashLedger& ledger() const override { return *ledger_; }
    std::optional<std::string> preferredAIModel() const override;

    // The other feature models.
    MemoryRelief& relief() const { return memoryServices_->relief(); }
    BackgroundModel& background() const { return *background_; }
    CleanupQueue& cleanup() const { return *cleanup_; }
    DevicesModel& devices() const { return *devices_; }
    UpdateModel& updates() const { return *updates_; }
    AssistantPort* assistant() const { return assistant_.get(); } // null until the assistant exists

    // State.
    const std::shared_ptr<ScanOutcome>& currentOutcome() const { return outcome_; }
    bool isScanning() const { return isScanning_; }
    const std::optional<ScanProgress::Snapshot>& scanProgress() const { return scanProgress_; }
    ScanEngine::Stage scanStage() const { return scanStage_; }
    // The stage's line as the scan status shows it: the tools stage names the tools this computer has.
    const std::string& scanStageTitle() const { return scanStageTitle_; }
    const std::shared_ptr<AppIndex>& appIndex() const { return appIndex_; }
    const std::shared_ptr<ScanProgress>& activeScan() const { return activeScan_; }
    const std::map<std::string, AIExplanation>& aiExplanations() const { return aiExplanations_; }
    const std::set<std::string>& aiRunning() const { return aiRunning_; }
    const std::map<std::string, std::string>& aiErrors() const { return aiErrors_; }
    // Folder explanations by the local model, by the scan node's path; none when there is none.
    std::optional<AIExplanation> explanation(const std::string& path) const;
    std::optional<std::string> aiError(const std::string& path) const;
    int64_t recentGain() const { return recentGain_; }
    const std::optional<Date>& recentGainDate() const { return recentGainDate_; }
    bool hasFullDiskAccess() const { return hasFullDiskAccess_; }
    PrivilegedHelper::Availability helperAvailability() const { return helperAvailability_; }
    const std::optional<std::string>& helperMessage() const { return helperMessage_; }
    bool opensAtLogin() const { return opensAtLogin_; }
    bool loginItemNeedsApproval() const { return loginItemNeedsApproval_; }
    const std::optional<std::string>& loginItemError() const { return loginItemError_; }
    Notifier::Status notificationStatus() const { return notificationStatus_; }
    void setNotificationStatus(Notifier::Status status);
    const std::vector<std::string>& keptPaths() const { return keptPaths_; }

    // Navigation.
    AppSection section() const { return section_; }
    void setSection(AppSection section);
    const std::vector<ScanNode::Ptr>& storageStack() const { return storageStack_; }
    void setStorageStack(std::vector<ScanNode::Ptr> stack);
    const ScanNode::Ptr& selectedNode() const { return selectedNode_; }
    void setSelectedNode(ScanNode::Ptr node);
    const std::set<std::string>& expandedFindings() const { return expandedFindings_; }
    void setExpandedFindings(std::set<std::string> ids);
    // The group of findings the System Data screen shows, by its raw value; none lets it choose.
    const std::optional<std::string>& systemDataGroup() const { return systemDataGroup_; }
    void setSystemDataGroup(std::optional<std::string> group);
    bool inspectorVisible() const { return inspectorVisible_; }
    void setInspectorVisible(bool visible);
    const std::optional<std::string>& toast() const { return toast_; }
    void setToast(std::optional<std::string> toast);
    ScanNode::Ptr currentStorageNode() const;
    void drill(const ScanNode::Ptr& node);
    void navigate(int depth);
    void toggleSidebar();
    void showToast(const std::string& message);
    // Clears the toast at once and stops the timer that would have cleared it.
    void dismissToast();
    bool canScanCurrentScreen() const;
    QFuture<void> scanCurrentScreen();

    // Settings, read from and written to the user defaults at every access.
    bool sidebarCollapsed() const;
    void setSidebarCollapsed(bool collapsed);
    AppearancePreference appearance() const;
    void setAppearance(AppearancePreference appearance);
    std::string themeID() const;
    void setThemeID(const std::string& id);
    std::optional<ColorScheme> effectiveColorScheme() const;
    void setPreferredAIModel(std::optional<std::string> name);
    bool showsMenuBarIcon() const;
    void setShowsMenuBarIcon(bool shows);
    bool scheduledScans() const;
    void setScheduledScans(bool on);
    std::optional<Date> lastScheduledScan() const;
    void setLastScheduledScan(std::optional<Date> date);

    // Start-up: hooks the monitors together and starts them and the loops; only the first call acts.
    void start();
    bool isStarted() const { return started_; }

    // Volume.
    QFuture<void> refreshVolume();
    // Ostrilan's own work freed up to `bytes` since the container's free space was `freeBefore`: the
    // next volume reading notes a gain of the growth since then, up to `bytes`. Only such a claim
    // makes a gain, so space other programs free never reads as Ostrilan's.
    void noteFreed(int64_t freeBefore, int64_t bytes);

    // Scans.
    QFuture<void> scan();
    QFuture<void> scanIfDue();
    QFuture<void> restoreSavedResults();
    std::string savedScanPath() const;
    // Blocks until the scan saves started so far have finished (for the command line and tests).
    void flush() const;

    // Review routing and cleanup runs.
    void queue(const Finding& finding, bool onlySafe);
    void queue(const FindingItem& item, const Finding& finding);
    void queueSafe(const std::vector<Finding>& findings);
    void keep(const std::string& path);
    void offerAgain(const std::string& path);
    // Toasts the number of items newly queued; `alreadyQueuedToast` when every one was queued already.
    void queueLeftovers(const LaunchdLeftover* leftover);
    static constexpr const char* alreadyQueuedToast = "Nothing was added: those items are already in Review.";
    void queue(const std::vector<DeviceBackup>& backups);
    // Makes `path` the keeper of the duplicate set `groupID`; copies of that set already in Review
    // are replaced by the ones chosen under the new keeper (those `offered` accepts, when given), so
    // the copy kept is never moved.
    void chooseKeeper(const std::string& path, const std::string& groupID,
                      const std::function<bool(const CleanupItem&)>& offered = {});
    bool isQueued(const Finding& finding) const;
    QFuture<void> runCleanup();
    // Empties the Trash, then reads the volume again (the space it held is Ostrilan's gain).
    QFuture<void> emptyTrash();
    QFuture<void> forgetCleaned(std::vector<LedgerEntry> entries);

    // Asks the local model server's model what the node's folder is, and keeps the answer or the
    // error sentence under its path. While a request for the path runs, a second call joins it
    // (its future ends with the first one) instead of starting another.
    QFuture<void> explainWithAI(const ScanNode::Ptr& node);

    // Permissions, login item and helper.
    void checkFullDiskAccess();
    void openFullDiskAccessSettings();
    void openNotificationSettings();
    void refreshLoginItem();
    void setOpensAtLogin(bool on);
    std::string loginItemPath() const;
    QFuture<void> refreshHelperStatus();
    QFuture<void> installHelper();
    QFuture<void> removeHelper();
    QFuture<void> handleLaunchArguments(const std::vector<std::string>& arguments);
    static std::string_view label(PrivilegedHelper::Availability availability);

    // The saved scan with the keep list and the history since it applied, and what no longer exists
    // removed; null when there is none. Blocking; any thread.
    static std::shared_ptr<ScanOutcome> loadSavedScan(const std::string& path,
                                                      const std::vector<LedgerEntry>& history);
    // The same of an outcome already read (unfiltered), what was cleaned read from `cleanedSince`.
    static std::shared_ptr<ScanOutcome> filterSavedScan(std::shared_ptr<ScanOutcome> outcome,
                                                        const CleanedSince& cleanedSince);

  signals:
    void sectionChanged();
    void volumeChanged();
    void outcomeChanged();
    void isScanningChanged();
    void scanProgressChanged();
    void scanStageChanged();
    void appIndexChanged();
    void storageStackChanged();
    void selectedNodeChanged();
    void expandedFindingsChanged();
    void systemDataGroupChanged();
    void aiExplanationsChanged();
    void aiRunningChanged();
    void aiErrorsChanged();
    void inspectorVisibleChanged();
    void recentGainChanged();
    void recentGainDateChanged();
    void hasFullDiskAccessChanged();
    void helperAvailabilityChanged();
    void helperMessageChanged();
    void toastChanged();
    void opensAtLoginChanged();
    void loginItemNeedsApprovalChanged();
    void loginItemErrorChanged();
    void notificationStatusChanged();
    void keptPathsChanged();
    void sidebarCollapsedChanged();
    void appearanceChanged();
    void themeIDChanged();
    void preferredAIModelChanged();
    void showsMenuBarIconChanged();
    void scheduledScansChanged();
    void lastScheduledScanChanged();

  private:
    template <typename T> void assign(T& field, T value, void (AppModel::*signal)());
    std::shared_ptr<MainClock::Timer> after(double seconds, bool continuous, std::function<void()> action);
    Date now() const;
    void setVolume(VolumeInfo volume);
    void noteGain(const std::optional<VolumeInfo>& old, const VolumeInfo& reading);
    QFuture<void> refreshVolumeQuick();
    void setOutcome(std::shared_ptr<ScanOutcome> outcome);
    void publishOutcome();
    QFuture<void> performRestore();
    void onSample(const MemorySnapshot& snapshot);
    void volumeLoop();
    void scheduleLoop();
    void pollProgress(std::shared_ptr<ScanProgress> progress, std::shared_ptr<bool> running);
    void reloadKeptPaths();
    bool helperEnabled() const;
    // Clears the helper's message, runs `change` off the main thread, words its failure after
    // `failurePrefix`, then refreshes the status and has the review queue checked again.
    QFuture<void> changeHelper(std::function<void()> change, std::string failurePrefix);
    void explainChecked(const ScanNode::Ptr& node, std::shared_ptr<QPromise<void>> promise);
    void setAIError(const std::string& path, std::optional<std::string> error);
    void endExplanation(const std::string& path, const std::shared_ptr<QPromise<void>>& promise);

    Dependencies dependencies_;
    // Stored state, in declaration order.
    AppSection section_ = AppSection::overview;
    MachineInfo machine_;
    std::optional<VolumeInfo> volume_;
    std::shared_ptr<ScanOutcome> outcome_;
    bool isScanning_ = false;
    std::optional<ScanProgress::Snapshot> scanProgress_;
    ScanEngine::Stage scanStage_ = ScanEngine::Stage::measuring;
    std::string scanStageTitle_ = std::string(ScanEngine::toString(ScanEngine::Stage::measuring));
    std::shared_ptr<AppIndex> appIndex_;
    std::shared_ptr<ScanProgress> activeScan_;
    std::shared_ptr<QFuture<void>> saveTask_;
    std::optional<QFuture<void>> restoreTask_;
    std::vector<ScanNode::Ptr> storageStack_;
    ScanNode::Ptr selectedNode_;
    std::set<std::string> expandedFindings_;
    std::optional<std::string> systemDataGroup_;
    std::map<std::string, AIExplanation> aiExplanations_;
    std::set<std::string> aiRunning_;
    std::map<std::string, std::string> aiErrors_;
    std::map<std::string, QFuture<void>> aiRequests_; // from a request's start to its end, by path
    bool inspectorVisible_ = true;
    int64_t recentGain_ = 0;
    std::optional<Date> recentGainDate_;
    struct FreedClaim {
        int64_t freeBefore = 0;
        int64_t bytes = 0;
    };
    std::optional<FreedClaim> freedClaim_; // until the next volume reading takes it
    bool hasFullDiskAccess_ = false;
    PrivilegedHelper::Availability helperAvailability_ = PrivilegedHelper::Availability::notBundled;
    std::optional<std::string> helperMessage_;
    std::optional<std::string> toast_;
    std::shared_ptr<MainClock::Timer> toastTimer_;
    std::unique_ptr<TelemetryMonitor> telemetry_;
    std::unique_ptr<DuplicatesModel> duplicates_;
    std::unique_ptr<AppsModel> apps_;
    std::unique_ptr<BackgroundModel> background_;
    std::unique_ptr<CleanupQueue> cleanup_;
    std::unique_ptr<TrashLedger> ledger_;
    std::unique_ptr<AssistantPort> assistant_;
    std::unique_ptr<DevicesModel> devices_;
    std::unique_ptr<UpdateModel> updates_;
    std::unique_ptr<MemoryServices> memoryServices_; // memory, ollama and relief, in that order
    bool opensAtLogin_ = false;
    bool loginItemNeedsApproval_ = false;
    std::optional<std::string> loginItemError_;
    Notifier::Status notificationStatus_ = Notifier::Status::unavailable;
    bool started_ = false;
    std::shared_ptr<MainClock::Timer> volumeTimer_;
    std::shared_ptr<MainClock::Timer> scheduleTimer_;
    std::vector<std::string> keptPaths_;
};

} // namespace ostrilan

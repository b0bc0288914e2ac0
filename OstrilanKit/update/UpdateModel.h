#pragma once
// The app side's updater: where this copy stands against the feed, the quiet daily check, checks on
// request, installing in place with progress, and the relaunch. Lives on the main thread; feed
// fetches and installations run off it and report back through `changed`.
#include <QFuture>
#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Json.h"
#include "update/UpdateError.h"
#include "update/UpdateFeed.h"
#include "update/UpdateInstaller.h"

namespace ostrilan {

class UpdateModel : public QObject {
    Q_OBJECT
  public:
    struct State {
        enum class Kind { idle, checking, upToDate, available, downloading, installing, failed };
        Kind kind = Kind::idle;
        std::optional<UpdateFeed> feed; // available, downloading, installing
        double fraction = 0;            // downloading
        std::string message;            // failed: a full sentence
        bool operator==(const State&) const = default;

        static State idle() { return {}; }
        static State of(Kind kind) { return {kind, std::nullopt, 0, {}}; }
        static State available(UpdateFeed feed) { return {Kind::available, std::move(feed), 0, {}}; }
        static State downloading(UpdateFeed feed, double fraction) {
            return {Kind::downloading, std::move(feed), fraction, {}};
        }
        static State installing(UpdateFeed feed) { return {Kind::installing, std::move(feed), 0, {}}; }
        static State failed(std::string message) {
            return {Kind::failed, std::nullopt, 0, std::move(message)};
        }
    };

    // What the model does to the world; `live()` is the real thing, tests pass their own.
    struct Dependencies {
        std::function<std::string()> feedURL;
        // Blocks until the feed is read or `cancellation` is cancelled.
        std::function<std::expected<UpdateFeed, UpdateError>(const std::string& url,
                                                             const Cancellation& cancellation)>
            fetchFeed;
        std::function<std::string()> currentVersion;
        // The version this build carries (a build setting), shown where no installed copy runs.
        std::function<std::string()> buildVersion;
        std::function<std::optional<std::string>()> bundlePath; // the running copy's tree, if installed
        // Whether the running copy's files belong to the package manager; unset: they don't.
        std::function<bool()> packageManaged;
        std::function<bool(const std::string& bundle)> canReplace;
        std::function<std::expected<std::string, UpdateError>(const UpdateFeed&, const std::string& feedURL,
                                                              const std::string& over,
                                                              const UpdateInstaller::Progress&)>
            install;
        std::function<void(const std::string& url)> openURL;
        std::function<void(const std::string& bundle)> relaunch;
        std::function<Date()> now;
    };
    static Dependencies live();

    explicit UpdateModel(Dependencies dependencies = live(), QObject* parent = nullptr);
    // Cancels a feed check under way and waits for its work to end, so none outlives the model.
    ~UpdateModel() override;

    const State& state() const { return state_; }
    std::optional<Date> lastChecked() const { return lastChecked_; }
    bool automaticChecks() const;
    void setAutomaticChecks(bool on);
    std::optional<UpdateFeed> available() const;
    std::string displayVersion() const;
    // Whether installing replaces this copy in place (else it opens the download).
    bool replacesInPlace() const;
    // Whether updates come through the package manager (its files are the package manager's): then
    // the model installs nothing, opens no download and makes no automatic check.
    bool managedByPackageManager() const;

    // The automatic check: at most once a day, quietly.
    QFuture<void> checkIfDue();
    // One feed check; a quiet one leaves no trace when it fails.
    QFuture<void> check(bool quietly);
    // Installs the available update in place (then relaunches), or opens its download when this copy
    // can't be replaced; nothing for a copy the package manager updates.
    QFuture<void> install();

    static constexpr const char* lastCheckedKey = "updates.lastChecked";
    static constexpr const char* automaticKey = "updates.automatic";

  signals:
    void changed();

  private:
    void setState(State state);
    void setLastChecked(std::optional<Date> date);

    Dependencies dependencies_;
    std::shared_ptr<Cancellation> checking_; // the feed check under way
    QFuture<void> checkWork_;
    State state_;
    std::optional<Date> lastChecked_;
    mutable std::optional<bool> packageManaged_; // asked once
};

} // namespace ostrilan

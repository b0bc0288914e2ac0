/*
 * Drives the updater's state machine: a check moves the state through checking to available,
 * upToDate or failed, and an install takes an available feed through downloading and installing to
 * a relaunch. Blocking work goes to BlockingWork with copies of what it needs, and its
 * continuation comes back through MainThread::then to change the state. `state_` is both what
 * observers read and the guard that keeps checks and installs from overlapping. Outside effects
 * other than the stored settings go through `dependencies_`, which `live()` fills with the real
 * ones.
 */
#include "update/UpdateModel.h"

#include "concurrency/BlockingFuture.h"
#include "concurrency/MainThread.h"
#include "platform/FileManager.h"
#include "platform/InstallTree.h"
#include "platform/Spawn.h"
#include "platform/UserDefaults.h"
#include "update/AppVersion.h"

#include <QCoreApplication>
#include <QPointer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrilan {

namespace {

// While one of these states holds, `check` and `checkIfDue` return a finished future without doing
// anything.
bool busy(const UpdateModel::State& state) {
    using Kind = UpdateModel::State::Kind;
    return state.kind == Kind::checking || state.kind == Kind::downloading || state.kind == Kind::installing;
}

// Waits for this process to end, then starts the desktop program of the copy now at `tree`.
void relaunchProcess(const std::string& tree) {
    // `kill -0` sends no signal and only tests that the process exists, so the loop ends once this
    // program is gone. The program's path is passed as the argument after the script, which `sh
    // -c` makes `$0`; a path with spaces or quotes thus needs no escaping. `exec` then puts the
    // new copy in the shell's place.
    std::string script = "while /bin/kill -0 " + std::to_string(::getpid()) +
                         " 2>/dev/null; do /bin/sleep 0.2; done; exec \"$0\"";
    std::string program = tree + "/bin/ostrilan";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), program.c_str(), nullptr};
    platform::Spawn::Plan plan;
    plan.ownSession = true;
    plan.defaultSignals = false;
    pid_t pid = 0;
    // A failure to start the waiter is ignored: the new copy is in place and opens at the next start.
    // It starts with the open-file limit this program started with, as the new copy then does.
    platform::Spawn::start(pid, "/bin/sh", const_cast<char* const*>(argv), environ, plan);
    // Queued, so the continuation that asked for the relaunch returns to the event loop before
    // quitting begins.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

UpdateModel::Dependencies UpdateModel::live() {
    Dependencies d;
    d.feedURL = [] { return UpdateInstaller::feedURL(); };
    // The installer gets a pointer to the token, so the token must outlive the fetch; `check`
    // ensures that by capturing its shared pointer in the work.
    d.fetchFeed = [](const std::string& url, const Cancellation& cancellation) {
        return UpdateInstaller::fetchFeed(url, UpdateTrust::current(), &cancellation);
    };
    d.currentVersion = [] { return AppVersion::current(); };
    d.buildVersion = [] { return std::string(OSTRILAN_VERSION); };
    d.bundlePath = [] { return platform::InstallTree::running(); };
    d.packageManaged = [] { return platform::InstallTree::managedByPackageManager(); };
    d.canReplace = [](const std::string& bundle) { return UpdateInstaller::canReplace(bundle); };
    d.install = [](const UpdateFeed& feed, const std::string& feedURL, const std::string& over,
                   const UpdateInstaller::Progress& progress) {
        return UpdateInstaller::install(feed, feedURL, over, progress, UpdateTrust::current());
    };
    d.openURL = [](const std::string& url) { platform::FileManager::openURL(url); };
    d.relaunch = relaunchProcess;
    d.now = [] { return std::chrono::system_clock::now(); };
    return d;
}

UpdateModel::UpdateModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
    std::optional<Date> stored;
    if (auto seconds = platform::UserDefaults::number(lastCheckedKey))
        stored = json::fromReferenceSeconds(*seconds);
    // Written back at once, so a stored value that isn't a date is removed.
    lastChecked_ = stored;
    if (stored)
        platform::UserDefaults::setNumber(lastCheckedKey, json::toReferenceSeconds(*stored));
    else
        platform::UserDefaults::remove(lastCheckedKey);
}

UpdateModel::~UpdateModel() {
    // The fetch blocks a worker in the network layer, whose statics a process's exit destroys.
    if (checking_) checking_->cancel();
    // Comes after the cancel, or closing could last as long as a silent server does. With no check
    // ever started the future is a default one and this returns at once.
    checkWork_.waitForFinished();
}

// On until the user has stored a choice.
bool UpdateModel::automaticChecks() const {
    return platform::UserDefaults::boolean(automaticKey).value_or(true);
}

void UpdateModel::setAutomaticChecks(bool on) {
    platform::UserDefaults::setBoolean(automaticKey, on);
    emit changed();
    if (on)
        QMetaObject::invokeMethod(
            this, [this] { checkIfDue(); }, Qt::QueuedConnection);
}

// Empty while a check runs, even if an update was known before it began.
std::optional<UpdateFeed> UpdateModel::available() const {
    using Kind = State::Kind;
    if (state_.kind == Kind::available || state_.kind == Kind::downloading || state_.kind == Kind::installing)
        return state_.feed;
    return std::nullopt;
}

std::string UpdateModel::displayVersion() const {
    // "dev" only for a build that carries no version; one run from its build folder shows its own.
    auto bundle = dependencies_.bundlePath ? dependencies_.bundlePath() : std::nullopt;
    std::string version;
    if (bundle && dependencies_.currentVersion)
        version = dependencies_.currentVersion();
    else if (dependencies_.buildVersion)
        version = dependencies_.buildVersion();
    return version.empty() ? "dev" : version;
}

bool UpdateModel::replacesInPlace() const {
    if (managedByPackageManager()) return false;
    auto bundle = dependencies_.bundlePath ? dependencies_.bundlePath() : std::nullopt;
    return bundle && dependencies_.canReplace && dependencies_.canReplace(*bundle);
}

bool UpdateModel::managedByPackageManager() const {
    // The answer is kept for the model's lifetime; an unset dependency counts as false.
    if (!packageManaged_) packageManaged_ = dependencies_.packageManaged && dependencies_.packageManaged();
    return *packageManaged_;
}

void UpdateModel::setState(State state) {
    // An equal state emits nothing, so a progress report that repeats the same fraction doesn't
    // notify observers.
    if (state == state_) return;
    state_ = std::move(state);
    emit changed();
}

void UpdateModel::setLastChecked(std::optional<Date> date) {
    if (date)
        platform::UserDefaults::setNumber(lastCheckedKey, json::toReferenceSeconds(*date));
    else
        platform::UserDefaults::remove(lastCheckedKey);
    // The stored value is written above even when the date is unchanged; only the signal is
    // skipped.
    if (date == lastChecked_) return;
    lastChecked_ = date;
    emit changed();
}

QFuture<void> UpdateModel::checkIfDue() {
    if (!automaticChecks() || busy(state_) || managedByPackageManager()) return QtFuture::makeReadyFuture();
    if (!lastChecked_) return check(true);
    double elapsed = std::chrono::duration<double>(dependencies_.now() - *lastChecked_).count();
    // One day in seconds: 86,399 elapsed returns here, 86,400 checks. Only a successful fetch
    // moves the date, so after a failed one the next call is due again.
    if (elapsed < 86'400) return QtFuture::makeReadyFuture();
    return check(true);
}

QFuture<void> UpdateModel::check(bool quietly) {
    if (busy(state_)) return QtFuture::makeReadyFuture();
    // Taken before the state turns to checking, so a quiet failure can put it back, for example to
    // an available update with its feed. The guard above means it is never a busy state.
    State before = state_;
    setState(State::of(State::Kind::checking));
    std::string url = dependencies_.feedURL();
    auto fetch = dependencies_.fetchFeed;
    auto cancellation = std::make_shared<Cancellation>();
    // Shared by the model, which cancels it on destruction, and the worker, which reads it during
    // the fetch.
    checking_ = cancellation;
    auto work = BlockingWork::future([fetch, url, cancellation] { return fetch(url, *cancellation); });
    checkWork_ = QFuture<void>(work);
    return MainThread::then(
        this, work, [this, before, quietly](std::expected<UpdateFeed, UpdateError> result) {
            checking_.reset();
            if (result) {
                setLastChecked(dependencies_.now());
                // A feed with the same version as this copy, or an older one, ends as upToDate.
                if (AppVersion::isNewer(result->version, dependencies_.currentVersion()))
                    setState(State::available(*result));
                else
                    setState(State::of(State::Kind::upToDate));
            } else if (quietly) {
                setState(before);
            } else {
                // A transport error's sentence already says the server couldn't be reached.
                const UpdateError& error = result.error();
                setState(State::failed(error.kind == UpdateError::Kind::transport
                                           ? error.description()
                                           : "Couldn't reach the update server. " + error.description()));
            }
        });
}

QFuture<void> UpdateModel::install() {
    if (state_.kind != State::Kind::available || !state_.feed || managedByPackageManager())
        return QtFuture::makeReadyFuture();
    // A copy, since the state changes below replace the feed held in `state_`.
    UpdateFeed feed = *state_.feed;
    auto bundle = dependencies_.bundlePath ? dependencies_.bundlePath() : std::nullopt;
    // Without an installed tree that can be replaced, the download is opened instead and the state
    // stays available, so the user can ask again.
    if (!bundle || !dependencies_.canReplace(*bundle)) {
        auto address = feed.secureDownloadURL(dependencies_.feedURL());
        if (!address)
            setState(State::failed(UpdateError::of(UpdateError::Kind::insecureDownload).description()));
        else
            dependencies_.openURL(*address);
        return QtFuture::makeReadyFuture();
    }
    setState(State::downloading(feed, 0));
    QPointer<UpdateModel> self(this);
    // Called on the installer's thread: the model is checked on the main thread only.
    UpdateInstaller::Progress progress = [self, feed](double fraction) {
        MainThread::post([self, feed, fraction] {
            // Posted reports can arrive late. One that comes after the state has left downloading,
            // or that belongs to another feed, is dropped, so it can't turn a failure back into a
            // download.
            if (self && self->state_.kind == State::Kind::downloading && self->state_.feed == feed)
                self->setState(State::downloading(feed, fraction));
        });
    };
    auto installer = dependencies_.install;
    std::string url = dependencies_.feedURL();
    std::string over = *bundle;
    auto work = BlockingWork::future(
        [installer, feed, url, over, progress] { return installer(feed, url, over, progress); });
    return MainThread::then(this, work, [this, feed, over](std::expected<std::string, UpdateError> result) {
        if (!result) {
            setState(State::failed(result.error().description()));
            return;
        }
        // The install work covers everything from the download to the swap, so the new tree is
        // already in place here. This state lasts until the program quits and keeps further checks
        // from starting meanwhile.
        setState(State::installing(feed));
        dependencies_.relaunch(over);
    });
}

} // namespace ostrilan

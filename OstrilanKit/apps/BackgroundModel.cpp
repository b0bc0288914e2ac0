/*
 * Runs the scan on a worker thread and hands its report back to the main thread, where a log
 * reading can follow as a second background step. The scan is guarded by isScanning_, so one runs
 * at a time; log readings may overlap, and logGeneration_ decides whose result counts. The private
 * setters emit `changed` when their value differs, while a new or pruned report is announced
 * without a comparison. Cleanups edit the stored report in place of a rescan.
 */
#include "apps/BackgroundModel.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "concurrency/MainThread.h"

namespace ostrilan {

// An empty std::function tests false, so the default argument selects the machine's scan here and
// scan() can call scanner_ without a check.
BackgroundModel::BackgroundModel(Scanner scanner, QObject* parent)
    : QObject(parent),
      scanner_(scanner ? std::move(scanner) : Scanner([] { return BackgroundScanner::scan(); })) {}

void BackgroundModel::setScanning(bool on) {
    if (isScanning_ == on) return;
    isScanning_ = on;
    emit changed();
}

void BackgroundModel::setLogState(LogState state) {
    // The comparison includes date and warning, so two finished readings with different times
    // count as different states and both are announced.
    if (logState_ == state) return;
    logState_ = std::move(state);
    emit changed();
}

void BackgroundModel::setCrashLoops(std::vector<CrashLoop> loops) {
    if (crashLoops_ == loops) return;
    crashLoops_ = std::move(loops);
    emit changed();
}

// The future of a call made during a scan is finished already: it doesn't wait for the running
// scan, and its readingLog wish is dropped. Otherwise the future covers the scan and the start of
// the log reading, not the reading's end.
QFuture<void> BackgroundModel::scan(bool readingLog) {
    if (isScanning_) return QtFuture::makeReadyFuture();
    // Set before the worker starts, so a second call finds the flag already up.
    setScanning(true);
    // The run works on a copy of scanner_, so the worker doesn't touch the model.
    auto work = QtConcurrent::run(scanner_);
    return MainThread::then(this, work, [this, readingLog](BackgroundReport report) {
        // The report is stored before the flag falls: listeners first see the new report with
        // isScanning() still true, then the end of the scan. The log reading comes last because it
        // needs the new plists.
        report_ = std::move(report);
        emit changed();
        setScanning(false);
        if (readingLog) readLog(report_->plists);
    });
}

// The worker gets its own copy of the plists, since a later scan or cleanup may replace report_
// while the log is still being read.
void BackgroundModel::readLog(const std::vector<LaunchdPlist>& plists, Reader read) {
    if (!read) read = [](const std::vector<LaunchdPlist>& list) { return CrashLoops::read(list); };
    // If reading 1 is still running when reading 2 starts, the counter stands at 2, and the result
    // carrying 1 is dropped on arrival.
    const uint64_t generation = ++logGeneration_;
    setLogState(LogState::reading());
    // Becomes null when the model is destroyed, which the callback checks before it touches any
    // member.
    QPointer<BackgroundModel> self(this);
    // The reader runs to its end even when a newer reading starts; the generation drops its result.
    auto work = QtConcurrent::run([read, plists] { return read(plists); });
    MainThread::then(this, work, [self, generation](std::expected<LogReport, Shell::Failure> result) {
        if (!self || self->logGeneration_ != generation) return;
        // After a failure the loops of the previous reading stay; just the state tells that this
        // one failed.
        if (!result) {
            self->setLogState(LogState::failed(result.error().message));
            return;
        }
        // The loops go in before the state turns to done, so whoever reacts to done already finds
        // them.
        self->setCrashLoops(result->loops);
        std::optional<std::string> warning;
        if (result->truncated)
            warning = result->fromJournal ? LaunchdLog::journalTruncationWarning()
                                          : LaunchdLog::truncationWarning();
        // The date is the moment the result arrived, not the start of the reading.
        self->setLogState(LogState::done(std::chrono::system_clock::now(), std::move(warning)));
    });
}

void BackgroundModel::removeCleaned(const CleanedItems& cleaned) {
    if (cleaned.isEmpty() || !report_) return;
    BackgroundReport copy = *report_;
    // Each leftover carries its own plist record, so both lists must be filtered or a cleaned file
    // would remain in one of them. `changed` follows even if nothing matched.
    std::erase_if(copy.leftovers,
                  [&](const LaunchdLeftover& leftover) { return cleaned.covers(leftover.plist.path); });
    std::erase_if(copy.plists, [&](const LaunchdPlist& plist) { return cleaned.covers(plist.path); });
    report_ = std::move(copy);
    emit changed();
}

void BackgroundModel::loadSample(Date now) {
    auto plist = [](std::string path, LaunchdFolder folder, std::optional<std::string> label,
                    std::optional<std::string> program, bool atLoad, int64_t size) {
        LaunchdPlist record;
        record.path = std::move(path);
        record.folder = folder;
        record.label = std::move(label);
        record.program = std::move(program);
        record.schedule.runAtLoad = atLoad;
        record.size = size;
        return record;
    };
    BackgroundReport sample;
    sample.date = now - std::chrono::seconds(20);
    // The order matters: the first four entries are picked by index below as the leftovers.
    sample.plists = {
        plist(
            "/home/sample/Library/LaunchAgents/com.google.keystone.agent.plist", LaunchdFolder::userAgents,
            "com.google.keystone.agent",
            "/home/sample/Library/Google/GoogleSoftwareUpdate/GoogleSoftwareUpdate.bundle/Contents/Resources/"
            "GoogleSoftwareUpdateAgent.app/Contents/MacOS/GoogleSoftwareUpdateAgent",
            true, 612),
        plist("/Library/LaunchAgents/com.adobe.ARMDCHelper.plist", LaunchdFolder::systemAgents,
              "com.adobe.ARMDCHelper",
              "/Library/Application Support/Adobe/ARMDC/Application/Adobe Acrobat Updater.app/Contents/MacOS/"
              "Adobe Acrobat Updater",
              true, 612),
        plist("/Library/LaunchDaemons/com.microsoft.autoupdate.helper.plist", LaunchdFolder::daemons,
              "com.microsoft.autoupdate.helper",
              "/Library/Application Support/Microsoft/MAU2.0/Microsoft AutoUpdate.app/Contents/MacOS/"
              "Microsoft Update Assistant.app/Contents/MacOS/Microsoft Update Assistant",
              false, 612),
        plist("/home/sample/Library/LaunchAgents/com.example.updater.plist", LaunchdFolder::userAgents,
              std::nullopt, std::nullopt, false, 181),
        plist("/home/sample/Library/LaunchAgents/com.spotify.webhelper.plist", LaunchdFolder::userAgents,
              "com.spotify.webhelper", "/Applications/Spotify.app/Contents/MacOS/SpotifyWebHelper", true,
              612),
        plist("/Library/LaunchAgents/com.logi.optionsplus.plist", LaunchdFolder::systemAgents,
              "com.logi.optionsplus",
              "/Applications/logioptionsplus.app/Contents/MacOS/logioptionsplus_agent", true, 612),
        plist("/Library/LaunchDaemons/com.docker.vmnetd.plist", LaunchdFolder::daemons, "com.docker.vmnetd",
              "/Library/PrivilegedHelperTools/com.docker.vmnetd", true, 612),
        plist("/Library/LaunchDaemons/org.ostrilan.helper.plist", LaunchdFolder::daemons,
              "org.ostrilan.helper", "/Library/PrivilegedHelperTools/org.ostrilan.helper", false, 612),
        plist("/Library/LaunchDaemons/us.zoom.ZoomDaemon.plist", LaunchdFolder::daemons, "us.zoom.ZoomDaemon",
              "/Library/PrivilegedHelperTools/us.zoom.ZoomDaemon", true, 612),
    };
    for (size_t i = 0; i < 3; ++i)
        sample.leftovers.push_back({sample.plists[i], LaunchdLeftover::Reason::programGone, std::nullopt});
    // Entry 3 has neither label nor program, which is what the emptyStub note describes.
    sample.leftovers.push_back({sample.plists[3], LaunchdLeftover::Reason::emptyStub, std::nullopt});
    report_ = std::move(sample);
    emit changed();

    CrashLoop loop;
    loop.label = "com.example.sync.agent";
    loop.domain = "gui";
    loop.spawns = 4378;
    loop.program = "/Applications/Sync.app/Contents/MacOS/SyncAgent";
    loop.appName = "Sync";
    loop.appPath = "/Applications/Sync.app";
    // Exit code 0 together with keepAlive shows a job that ends normally and is started again each
    // time.
    loop.lastExitCode = 0;
    loop.keepAlive = true;
    setCrashLoops({loop});
    setLogState(LogState::done(now, std::nullopt));
}

} // namespace ostrilan

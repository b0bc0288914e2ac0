#pragma once
// The state behind the background screen: the last scan, whether one runs, the restart loops read
// from the log and where that slow reading stands. Lives on the main thread; the scan and the log
// reading run off it and report back through `changed`. Only the latest log reading may write.
#include <QFuture>
#include <QObject>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actions/CleanedItems.h"
#include "apps/BackgroundScanner.h"
#include "apps/CrashLoop.h"

namespace ostrilan {

class BackgroundModel : public QObject {
    Q_OBJECT
  public:
    struct LogState {
        enum class Kind { idle, reading, done, failed };
        Kind kind = Kind::idle;
        std::optional<Date> date;           // done
        std::optional<std::string> warning; // done, when the log was cut short
        std::string message;                // failed
        bool operator==(const LogState&) const = default;

        static LogState idle() { return {}; }
        static LogState reading() { return {Kind::reading, std::nullopt, std::nullopt, {}}; }
        static LogState done(Date date, std::optional<std::string> warning) {
            return {Kind::done, date, std::move(warning), {}};
        }
        static LogState failed(std::string message) {
            return {Kind::failed, std::nullopt, std::nullopt, std::move(message)};
        }
    };

    using Scanner = std::function<BackgroundReport()>;
    using Reader = std::function<std::expected<LogReport, Shell::Failure>(const std::vector<LaunchdPlist>&)>;

    // The scanner defaults to this machine's scan; tests pass their own.
    explicit BackgroundModel(Scanner scanner = {}, QObject* parent = nullptr);

    const std::optional<BackgroundReport>& report() const { return report_; }
    bool isScanning() const { return isScanning_; }
    const LogState& logState() const { return logState_; }
    const std::vector<CrashLoop>& crashLoops() const { return crashLoops_; }

    // Scans the folders and, when asked, reads the log afterwards; a call while a scan runs does nothing.
    QFuture<void> scan(bool readingLog);
    // Returns at once; the reading goes on off the main thread. The reader defaults to the machine's.
    void readLog(const std::vector<LaunchdPlist>& plists, Reader read = {});
    // Drops from the report what the cleanup history shows as cleaned.
    void removeCleaned(const CleanedItems& cleaned);
    // Made-up contents for screenshots.
    void loadSample(Date now);

  signals:
    void changed();

  private:
    void setScanning(bool on);
    void setLogState(LogState state);
    void setCrashLoops(std::vector<CrashLoop> loops);

    Scanner scanner_;
    std::optional<BackgroundReport> report_;
    bool isScanning_ = false;
    LogState logState_;
    std::vector<CrashLoop> crashLoops_;
    uint64_t logGeneration_ = 0;
};

} // namespace ostrilan

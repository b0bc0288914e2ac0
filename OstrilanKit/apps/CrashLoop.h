#pragma once
// Jobs started again and again over the last 24 hours: read from launchd's log where it exists, and
// from the service manager's journal (system and user) here. Counting is pure; the readings block
// their caller (the log tool for up to 600 s, each status query for up to 10 s).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "apps/BackgroundScanner.h"
#include "foundation/Json.h"
#include "platform/Shell.h"

namespace ostrilan {

// One start of a job: from a launchd spawn line, or a restart or failed start in the journal.
struct LaunchdSpawn {
    Date date{};
    std::string domain; // "gui", "system", or "user" for the user's service manager
    std::string label;
    bool operator==(const LaunchdSpawn&) const = default;
};

struct CrashLoop {
    std::string label;
    std::string domain;
    int spawns = 0;
    std::optional<LaunchdPlist> plist;
    std::optional<std::string> program;
    std::optional<std::string> appName;
    std::optional<std::string> appPath;
    std::optional<int> lastExitCode;
    bool keepAlive = false;
    bool isUnit = false; // counted from the service manager's journal

    std::string id() const { return domain + "/" + label; }
    std::string title() const;
    std::string cause() const;
    std::string service() const;
    std::string frequency() const;
    std::optional<std::string> disableCommands() const;

    bool operator==(const CrashLoop&) const = default;
};

namespace LaunchdLog {

inline constexpr int windowHours = 24;

struct Reading {
    std::vector<LaunchdSpawn> spawns;
    bool truncated = false;
};

const std::string& truncationWarning();
const std::string& journalTruncationWarning();

// launchd's log through "/usr/bin/log show".
std::expected<Reading, Shell::Failure> spawns(const std::string& tool = "/usr/bin/log");
std::expected<Reading, Shell::Failure> reading(const Shell::Result& result);
std::vector<LaunchdSpawn> parse(const std::string& text);

// The service manager's journal as JSON lines: each scheduled restart and each failed start of a
// unit is one start; `domain` is "system" or "user". A journal the user may not read in full fails.
std::expected<Reading, Shell::Failure> journalReading(const Shell::Result& result, const std::string& domain);
std::vector<LaunchdSpawn> parseJournal(const std::string& text, const std::string& domain);

// (domain, label, count), most first, equal counts by label.
std::vector<std::tuple<std::string, std::string, int>> counts(const std::vector<LaunchdSpawn>& spawns);

} // namespace LaunchdLog

struct LogReport {
    std::vector<CrashLoop> loops;
    bool truncated = false;
    bool fromJournal = false;
};

namespace CrashLoops {

// The loops among the counted starts, matched to the files of a scan; not yet asked about.
std::vector<CrashLoop> find(const std::vector<LaunchdSpawn>& spawns, const std::vector<LaunchdPlist>& plists,
                            int threshold, bool fromJournal = false);
// The whole reading with the threshold 100: the journal when a service manager runs, else launchd's
// log; a failure when neither can be read.
std::expected<LogReport, Shell::Failure> read(const std::vector<LaunchdPlist>& plists);
std::expected<LogReport, Shell::Failure> read(const std::vector<LaunchdPlist>& plists,
                                              const BackgroundEnvironment& environment);

} // namespace CrashLoops

} // namespace ostrilan

#pragma once
// The `background` sub-command: the jobs that start on their own, the leftovers of removed apps, the
// files that can't be read and, when asked, the jobs restarted over and over. Read-only.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "apps/BackgroundScanner.h"
#include "apps/CrashLoop.h"

namespace ostrilan {

namespace OstrilanCLI {
// Prints the report of this machine to standard output, one line at a time.
void backgroundReport(bool readingLog);
} // namespace OstrilanCLI

namespace BackgroundReportText {
// The summary, the leftovers and the unreadable files, without line ends.
std::vector<std::string> lines(const BackgroundReport& report);
// The line said when no service manager runs, so that nothing could be asked of it.
std::optional<std::string> managerLine(const BackgroundEnvironment& environment);
// The line printed before the slow reading of the log; none when there is no log to read.
std::optional<std::string> readingLine(const BackgroundEnvironment& environment);
// The lines after it.
std::vector<std::string> logLines(const std::expected<LogReport, Shell::Failure>& result);
} // namespace BackgroundReportText

} // namespace ostrilan

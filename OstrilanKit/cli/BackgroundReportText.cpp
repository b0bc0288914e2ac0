/*
 * Prints the report on services and startup items for the command line, and on request what the
 * log says about crash loops. The text functions only turn results into lines or an optional
 * sentence; `backgroundReport` does the scanning and printing. One environment value serves the
 * scan, the log reading and both sentences, and the log reading takes the scan's plists, so the
 * scan has to come first.
 */
#include "cli/BackgroundReportText.h"

#include <cstdio>
#include <future>

#include "apps/BackgroundNames.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "platform/PathDisplay.h"

namespace ostrilan {

namespace BackgroundReportText {

// The "fine" figure is what remains: 40 plists with 3 leftovers and 2 unreadable give 35. The
// subtraction is unsigned, so it relies on leftovers and unreadable ones being separate parts of
// `plists`; an overlap could make it wrap.
std::vector<std::string> lines(const BackgroundReport& report) {
    std::vector<std::string> out;
    auto unreadable = report.unreadable();
    size_t total = report.plists.size(), leftovers = report.leftovers.size();
    out.push_back(std::to_string(total) + " services and startup items · " + std::to_string(leftovers) +
                  " leftovers · " + std::to_string(unreadable.size()) + " unreadable · " +
                  std::to_string(total - leftovers - unreadable.size()) + " fine");
    for (const auto& leftover : report.leftovers) {
        std::string word = leftover.needsReview() ? "Review" : "Safe";
        // Pads the word to seven characters so the titles line up. With two spaces before and one
        // after, the title starts at column ten, which is also the indent of the note below it.
        word.resize(7, ' ');
        out.push_back(
            "  " + word + " " + Text::lineSafe(leftover.title()) + " · " +
            Text::lineSafe(Fmt::path(leftover.plist.path)) + " · " +
            (leftover.plist.isEnabled ? "enabled · " : "") +
            (isUserFolder(leftover.plist.folder) ? "Ostrilan can remove it" : "needs an administrator"));
        out.push_back("          " + Text::lineSafe(leftover.note()));
    }
    for (const auto& plist : unreadable)
        out.push_back((plist.isMalformed ? "  broken  " : "  locked  ") +
                      Text::lineSafe(Fmt::path(plist.path)));
    return out;
}

// Gives nothing when a service manager is running, so the caller prints this sentence only where
// running states couldn't be asked.
std::optional<std::string> managerLine(const BackgroundEnvironment& environment) {
    if (environment.manager.isRunning()) return std::nullopt;
    return "No service manager runs this computer (its first process isn't systemd), so the services "
           "were read from their files only: whether they run couldn't be asked.";
}

// Announces the slow step, or gives nothing when there is neither a running service manager nor
// the log program `environment.log` to ask.
std::optional<std::string> readingLine(const BackgroundEnvironment& environment) {
    std::string hours = std::to_string(LaunchdLog::windowHours);
    if (environment.manager.isRunning())
        return "Reading " + hours + " hours of the service manager's journal (about a minute)…";
    // Without a service manager there is no journal to read; the failure line says so.
    if (!Shell::which(environment.log)) return std::nullopt;
    return "Reading " + hours + " hours of launchd's log (about a minute)…";
}

// A failed reading becomes a single line in place of the report. For a truncated log the warning
// comes first, so that "No crash loops" below it is read with that limit in mind.
std::vector<std::string> logLines(const std::expected<LogReport, Shell::Failure>& result) {
    if (!result) return {"  couldn't read the log: " + result.error().message};
    std::vector<std::string> out;
    if (result->truncated)
        out.push_back("  warning: " + (result->fromJournal ? LaunchdLog::journalTruncationWarning()
                                                           : LaunchdLog::truncationWarning()));
    if (result->loops.empty())
        out.push_back("  No crash loops: nothing was started more than a hundred times.");
    for (const auto& loop : result->loops) {
        out.push_back("  " + Text::lineSafe(loop.title()) + " · " + Text::lineSafe(loop.service()) +
                      " · started " + loop.frequency() + " " + loop.cause());
        if (loop.program) out.push_back("          " + Text::lineSafe(Fmt::path(*loop.program)));
    }
    return out;
}

} // namespace BackgroundReportText

void OstrilanCLI::backgroundReport(bool readingLog) {
    // The scan blocks on the service manager's answers; it runs off the calling thread.
    auto environment = BackgroundEnvironment::current();
    // `get` waits within this same statement, so the worker's reference to `environment` stays
    // valid. An exception thrown by the scan comes out here, on the calling thread.
    auto report = std::async(std::launch::async, [&] { return BackgroundScanner::scan(environment); }).get();
    for (const auto& line : BackgroundReportText::lines(report))
        std::printf("%s\n", line.c_str());
    if (auto line = BackgroundReportText::managerLine(environment)) std::printf("%s\n", line->c_str());
    if (!readingLog) return;
    if (auto line = BackgroundReportText::readingLine(environment)) std::printf("%s\n", line->c_str());
    // Standard output may be buffered, as when it goes to a pipe; without the flush the "Reading"
    // line could appear only after the long wait it announces.
    std::fflush(stdout);
    auto result =
        std::async(std::launch::async, [&] { return CrashLoops::read(report.plists, environment); }).get();
    for (const auto& line : BackgroundReportText::logLines(result))
        std::printf("%s\n", line.c_str());
}

} // namespace ostrilan

/*
 * Turns a day of service starts into a list of jobs that keep being started again, with the
 * wording shown for each. CrashLoops::read picks one source, the journal or launchd's log; the
 * LaunchdLog functions reduce its text to LaunchdSpawn records and tally them by domain and label.
 * CrashLoops::find keeps the tallies that reach the threshold and attaches a matching plist. Only
 * then is each remaining job's status queried, for the exit code, the keep-alive flag and a
 * program the plist didn't give. CrashLoop's text methods work from those fields, so cause() says
 * little before read has filled them.
 */
#include "apps/CrashLoop.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unistd.h>

#include <unicode/regex.h>

#include "apps/BackgroundNames.h"
#include "foundation/Checked.h"
#include "foundation/DateParser.h"
#include "foundation/Fmt.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"

namespace ostrilan {

namespace {

// An entry whose MESSAGE_ID equals this counts as a restart whatever its wording.
constexpr const char* restartMessageID = "5eb03494b6584870a536b337290809b3";
// Looked for in stderr even when journalctl exits with status 0, because a partial answer
// otherwise looks like a complete one.
constexpr const char* partialJournalHint = "not seeing messages from other users and the system";

// Prefers the tool's own words. With an empty stderr the message is made from the name and status,
// for example "log show failed (64)."
Shell::Failure toolFailure(const Shell::Result& result, const std::string& tool) {
    if (!result.stderrText.empty()) return {std::string(Text::trimmed(result.stderrText))};
    return {tool + " failed (" + std::to_string(result.status) + ")."};
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// One compiled expression and one date parser for every parse; ICU's matchers are made per call.
struct LogParser {
    // Null when the expression didn't compile; parse checks for that before using it.
    std::unique_ptr<icu::RegexPattern> pattern;
    DateParser date{"yyyy-MM-dd HH:mm:ss", DateParser::Zone::local};
};

LogParser& logParser() {
    // Built on first use and never deleted, so the returned reference stays valid for the whole
    // run, static destruction included.
    static LogParser* parser = [] {
        auto* made = new LogParser;
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        // Groups 1 to 3 are the time without its fraction, the domain and the label; a number
        // between domain and label is skipped. A line that starts "2030-01-02 03:04:05.678 Df
        // launchd[1:2a] [gui/501/org.example.sync" gives "gui" and "org.example.sync".
        // "[system/org.example.sync" has no number and matches too.
        made->pattern.reset(icu::RegexPattern::compile(
            u"^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\.\\d+ \\S+ launchd\\[[^\\]]*\\] "
            u"\\[(\\w+)/(?:\\d+/)?([^\\s\\[\\]]+)",
            0, where, status));
        if (U_FAILURE(status)) made->pattern.reset();
        return made;
    }();
    return *parser;
}

// The first ".app/" wins, so a helper nested in another bundle is credited to the outermost app:
// "/Applications/Foo.app/Contents/Bar.app/Contents/MacOS/Bar" gives "/Applications/Foo.app".
std::optional<std::string> appOf(const std::string& program) {
    if (size_t app = program.find(".app/"); app != std::string::npos) return program.substr(0, app) + ".app";
    if (program.ends_with(".app")) return program;
    return std::nullopt;
}

// The app a loop's program lies in, and its name, when the program is inside one.
void setApp(CrashLoop& loop) {
    // Without a program nothing changes, so read can call this again once a status query has
    // supplied one.
    if (!loop.program) return;
    auto app = appOf(*loop.program);
    if (!app) return;
    loop.appPath = *app;
    std::string last = PathText::lastPathComponent(*app);
    // appOf only returns paths that end in ".app", which is what makes dropping four characters
    // valid: "Foo.app" becomes "Foo".
    loop.appName = last.substr(0, last.size() - 4); // without ".app"
}

// The same label may exist in several folders, so the domain decides which plist files can
// describe a counted job. Whatever isn't "system" or "gui" is taken as the user's service manager;
// find lets only "user" get that far.
bool matchesDomain(LaunchdFolder folder, const std::string& domain) {
    if (domain == "system")
        return folder == LaunchdFolder::daemons || folder == LaunchdFolder::systemUnits ||
               folder == LaunchdFolder::vendorUnits;
    if (domain == "gui") return folder == LaunchdFolder::userAgents || folder == LaunchdFolder::systemAgents;
    return folder == LaunchdFolder::userUnits || folder == LaunchdFolder::vendorUserUnits;
}

std::string manager(const CrashLoop& loop) {
    return loop.isUnit ? "the service manager" : "launchd";
}

} // namespace

const std::string& LaunchdLog::truncationWarning() {
    static const std::string text =
        "launchd's log for the last " + std::to_string(windowHours) +
        " hours was longer than Ostrilan reads, so only its first part was counted. A helper may be "
        "restarting even "
        "more often than shown, and one that started looping later in the day may be missing.";
    return text;
}

const std::string& LaunchdLog::journalTruncationWarning() {
    static const std::string text =
        "The journal for the last " + std::to_string(windowHours) +
        " hours was longer than Ostrilan reads, so only its first part was counted. A service may be "
        "restarting "
        "even more often than shown, and one that started looping later in the day may be missing.";
    return text;
}

// The predicate makes the log tool itself pick out launchd's spawn messages, so the limited output
// is spent on lines that parse can use.
std::expected<LaunchdLog::Reading, Shell::Failure> LaunchdLog::spawns(const std::string& tool) {
    auto result = Shell::runAsync(tool,
                                  {"show", "--last", std::to_string(windowHours) + "h", "--style", "compact",
                                   "--predicate",
                                   "process == \"launchd\" AND eventMessage CONTAINS \"xpcproxy spawned\""},
                                  600)
                      .get();
    return reading(result);
}

// Works on a finished run and starts no process itself. A nonzero status is a failure even if some
// output arrived. A truncated run is still parsed, and its flag is passed on because the counts
// are then only a lower bound.
std::expected<LaunchdLog::Reading, Shell::Failure> LaunchdLog::reading(const Shell::Result& result) {
    if (result.status != 0) return std::unexpected(toolFailure(result, "log show"));
    return Reading{parse(result.stdoutText), result.truncated};
}

// Goes line by line and passes over whatever doesn't match, such as a column header or a line cut
// off before its label. The records keep the order of the log.
std::vector<LaunchdSpawn> LaunchdLog::parse(const std::string& text) {
    std::vector<LaunchdSpawn> result;
    auto& parser = logParser();
    if (!parser.pattern) return result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline. It then runs to the end of the text, and start moves
        // past that end, which stops the loop.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString input =
            icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), int32_t(line.size())));
        std::unique_ptr<icu::RegexMatcher> matcher(parser.pattern->matcher(input, status));
        // lookingAt anchors the match at the start of the line but doesn't need it to reach the
        // end, so the text after the label is ignored.
        if (U_FAILURE(status) || !matcher->lookingAt(status) || U_FAILURE(status)) continue;
        std::string stamp = utf8(matcher->group(1, status));
        std::string domain = utf8(matcher->group(2, status));
        std::string label = utf8(matcher->group(3, status));
        if (U_FAILURE(status)) continue;
        auto date = parser.date.parse(stamp);
        if (!date) continue;
        result.push_back({*date, std::move(domain), std::move(label)});
    }
    return result;
}

std::expected<LaunchdLog::Reading, Shell::Failure> LaunchdLog::journalReading(const Shell::Result& result,
                                                                              const std::string& domain) {
    if (result.status != 0) return std::unexpected(toolFailure(result, "journalctl"));
    // Without read access the journal answers with the user's own lines and a hint: counting those
    // would report a quiet machine that may not be quiet.
    if (result.stderrText.find(partialJournalHint) != std::string::npos)
        return std::unexpected(Shell::Failure{std::string(Text::trimmed(result.stderrText))});
    return Reading{parseJournal(result.stdoutText, domain), result.truncated};
}

std::vector<LaunchdSpawn> LaunchdLog::parseJournal(const std::string& text, const std::string& domain) {
    std::vector<LaunchdSpawn> result;
    // The system journal and a user manager's journal name the unit in different fields, so the
    // domain selects which one is read.
    const char* unitField = domain == "user" ? "USER_UNIT" : "UNIT";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // With exceptions off, malformed text yields a discarded value. That is no object and is
        // skipped below, so one broken or cut line costs only itself.
        Json entry = Json::parse(line, nullptr, false);
        if (!entry.is_object()) continue;
        // A missing key and a value that isn't a string both read as empty; journalctl's JSON may
        // hold null or an array of bytes in place of text.
        auto field = [&](const char* key) -> std::string {
            auto found = entry.find(key);
            return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
        };
        std::string unit = field(unitField);
        if (unit.empty()) continue;
        std::string message = field("MESSAGE");
        // Either sign of a restart is enough, and an entry that shows both still adds a single
        // record.
        bool restart = field("MESSAGE_ID") == restartMessageID ||
                       message.find("Scheduled restart job") != std::string::npos;
        // Both fields must fit: a failed stop job is no start, and a start that went through is no
        // failure.
        bool failedStart = field("JOB_TYPE") == "start" && field("JOB_RESULT") == "failed";
        if (!restart && !failedStart) continue;
        std::string micros = field("__REALTIME_TIMESTAMP");
        // Keeps its zero value when the timestamp is missing or isn't all digits. Such a line
        // still counts, because the tally uses only domain and label.
        Date date{};
        if (!micros.empty() &&
            std::all_of(micros.begin(), micros.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // A time the clock cannot hold is not one the journal wrote: the line is passed over.
            auto count = Checked::number<uint64_t>(micros);
            auto read =
                count ? Checked::date(std::chrono::duration<uint64_t, std::micro>(*count)) : std::nullopt;
            if (!read) continue;
            date = *read;
        }
        result.push_back({date, domain, std::move(unit)});
    }
    return result;
}

std::vector<std::tuple<std::string, std::string, int>>
LaunchdLog::counts(const std::vector<LaunchdSpawn>& spawns) {
    // The key joins both parts, so one label in two domains is tallied twice: three starts of
    // gui/a and one of system/a give counts of 3 and 1.
    std::map<std::string, int> tally;
    for (const auto& spawn : spawns)
        ++tally[spawn.domain + "/" + spawn.label];
    std::vector<std::tuple<std::string, std::string, int>> result;
    for (const auto& [key, count] : tally) {
        // The first slash is the right place to split, because a domain holds none: it is a run of
        // word characters in launchd's log and "system" or "user" for the journal. A label may
        // hold slashes and keeps them.
        size_t slash = key.find('/');
        result.emplace_back(key.substr(0, slash), key.substr(slash + 1), count);
    }
    // The map hands over its keys sorted and the sort is stable, so entries equal in count and
    // label stay ordered by domain.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        if (std::get<2>(a) != std::get<2>(b)) return std::get<2>(a) > std::get<2>(b);
        return std::get<1>(a) < std::get<1>(b);
    });
    return result;
}

std::string CrashLoop::title() const {
    if (appName) return *appName + "'s background helper";
    return BackgroundNames::title(label);
}

// The order of the checks matters: lastExitCode is dereferenced only after the first one. The last
// text is reached only with exit code 0 and keepAlive set, the case where the restart setting
// itself explains the loop.
std::string CrashLoop::cause() const {
    if (!lastExitCode) return manager(*this) + " keeps restarting it; it hasn't said why.";
    if (*lastExitCode != 0)
        return "It fails every time (exit code " + std::to_string(*lastExitCode) + ") and " + manager(*this) +
               " restarts it.";
    if (!keepAlive)
        return "It exits cleanly each time, and something asks " + manager(*this) +
               " for it again right away.";
    return "It isn't crashing: it exits cleanly as soon as it starts, and its " +
           std::string(isUnit ? "Restart=always" : "KeepAlive") + " setting tells " + manager(*this) +
           " to start it again. That usually means " + appName.value_or("its app") +
           " is already open, so each copy hands off and quits.";
}

// A gui job's target carries the user's id, as in "gui/501/org.example.sync"; the other two
// domains are written without a number.
std::string CrashLoop::service() const {
    if (domain == "system" || domain == "user") return domain + "/" + label;
    return "gui/" + std::to_string(::getuid()) + "/" + label;
}

std::string CrashLoop::frequency() const {
    // Average seconds between starts, rounded down: 100 starts give 864, 288 give 300. The max
    // prevents a division by zero, and counts above 86400 are set to 1 because the division would
    // give 0. The 86400 is 24 hours in seconds and must change along with windowHours.
    int64_t every = spawns > 86400 ? 1 : 86400 / std::max(spawns, 1);
    return Fmt::count(spawns) + " times in the last " + std::to_string(LaunchdLog::windowHours) +
           " hours, about every " + LaunchdSchedule::span(every) + ".";
}

std::optional<std::string> CrashLoop::disableCommands() const {
    // The label can come straight from a log and would end up in a command line, so a name that
    // doesn't pass gets no commands at all.
    if (!isPassableName(label, isUnit)) return std::nullopt;
    if (isUnit) return unitDisableCommand(label, domain == "system");
    std::string prefix = domain == "system" ? "sudo " : "";
    // disable keeps launchd from loading the job again, and bootout then ends the loaded one. Each
    // command is its own line, so a system job needs sudo on both.
    return prefix + "launchctl disable " + service() + "\n" + prefix + "launchctl bootout " + service();
}

std::vector<CrashLoop> CrashLoops::find(const std::vector<LaunchdSpawn>& spawns,
                                        const std::vector<LaunchdPlist>& plists, int threshold,
                                        bool fromJournal) {
    std::vector<CrashLoop> loops;
    for (const auto& [domain, label, count] : LaunchdLog::counts(spawns)) {
        // A count equal to the threshold is kept. Labels starting with "com.apple." are left out
        // however often they start.
        if (count < threshold || (domain != "gui" && domain != "system" && domain != "user") ||
            label.starts_with("com.apple."))
            continue;
        CrashLoop loop;
        loop.label = label;
        loop.domain = domain;
        loop.spawns = count;
        loop.isUnit = fromJournal;
        // The first match wins, so the order of the scan decides between two files with the same
        // label and domain. A job without a match is still reported, only without plist and
        // program.
        for (const auto& plist : plists)
            if (plist.label == label && matchesDomain(plist.folder, domain)) {
                loop.plist = plist;
                loop.program = plist.program;
                break;
            }
        // The system's own services are the distribution's to mend, not the user's.
        if (loop.plist && isVendorFolder(loop.plist->folder)) continue;
        setApp(loop);
        loops.push_back(std::move(loop));
    }
    return loops;
}

std::expected<LogReport, Shell::Failure> CrashLoops::read(const std::vector<LaunchdPlist>& plists) {
    return read(plists, BackgroundEnvironment::current());
}

std::expected<LogReport, Shell::Failure> CrashLoops::read(const std::vector<LaunchdPlist>& plists,
                                                          const BackgroundEnvironment& environment) {
    LogReport report;
    std::vector<LaunchdSpawn> spawns;
    // A running service manager takes precedence over the log tool. The two sources are never
    // mixed, so fromJournal holds for the whole report.
    if (environment.manager.isRunning()) {
        report.fromJournal = true;
        using Scope = platform::ServiceManager::Scope;
        auto system = LaunchdLog::journalReading(environment.manager.journal(Scope::system), "system");
        // Both journals must be readable: a failure of either one ends the reading and drops what
        // the other gave.
        if (!system) return std::unexpected(system.error());
        auto user = LaunchdLog::journalReading(environment.manager.journal(Scope::user), "user");
        if (!user) return std::unexpected(user.error());
        spawns = std::move(system->spawns);
        spawns.insert(spawns.end(), user->spawns.begin(), user->spawns.end());
        report.truncated = system->truncated || user->truncated;
    } else if (Shell::which(environment.log)) {
        auto log = LaunchdLog::spawns(environment.log);
        if (!log) return std::unexpected(log.error());
        spawns = std::move(log->spawns);
        report.truncated = log->truncated;
    } else {
        return std::unexpected(Shell::Failure{"No service manager runs this machine, so there is no journal "
                                              "of restarts for Ostrilan to read."});
    }
    // Narrowing down comes first because each loop left over costs a status query.
    report.loops = find(spawns, plists, 100, report.fromJournal);
    for (auto& loop : report.loops) {
        loop.keepAlive = loop.plist && loop.plist->schedule.keepAlive;
        // A name read from the log is only passed on when it is a plain name.
        std::string domain = loop.domain == "gui" ? "gui/" + std::to_string(environment.uid) : loop.domain;
        auto status = BackgroundScanner::status(loop.label, loop.isUnit, domain, environment);
        // A job without a status stays in the report with what find gave it: no exit code, and
        // keepAlive from its plist alone.
        if (!status) continue;
        loop.lastExitCode = status->lastExitCode;
        // The status can only add keepAlive; it never clears what the plist says.
        loop.keepAlive = loop.keepAlive || status->keepAlive;
        // The plist's program wins over the one in the status. setApp then gets a second try for
        // loops that still have no app name.
        if (!loop.program) loop.program = status->program;
        if (!loop.appName) setApp(loop);
    }
    return report;
}

} // namespace ostrilan

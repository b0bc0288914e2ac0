/*
 * Walks the launchd, systemd unit and desktop autostart folders, turns the files found there into
 * uniform job records, and flags jobs whose program is gone, cannot run or was never set. A scan
 * takes its folders, tools and mount tables from one BackgroundEnvironment, has plists() read the
 * files through parse, parseUnit or readAutostart, then asks launchctl or the service manager
 * about jobs that name a program. A file that gives nothing still yields a record, so later steps
 * check isUnreadable before they judge a missing label or program.
 */
#include "apps/BackgroundScanner.h"

#include "apps/BackgroundNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OstrilanPrivileged/PrivilegedRules.h"
#include "foundation/Checked.h"
#include "foundation/PathText.h"
#include "platform/DesktopEntry.h"
#include "platform/Directory.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"
#include "platform/Plist.h"
#include "platform/ProcFs.h"
#include "platform/Shell.h"

namespace ostrilan {

namespace {

// 4 MiB, handed as the same limit to the unit reader and the property list reader.
constexpr size_t fileLimit = 4'194'304;

using Plist::boolean;
using Plist::integer;
using Plist::text;

// Folds an empty string into "absent", so the fallbacks in LaunchdPlist::parse move on to the next
// key when one is present but blank.
std::optional<std::string> nonEmpty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Accepts a null node, so callers can pass a dictionary lookup straight in. One item that isn't
// text rejects the whole list, and so does an empty array.
bool isNonEmptyTextList(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY || plist_array_get_size(node) == 0) return false;
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
        if (!text(plist_array_get_item(node, i))) return false;
    return true;
}

// Pads to at least two digits without cutting longer values: 5 gives "05" and 123 gives "123". The
// buffer has room for the 20 characters of the longest 64-bit number plus the terminator.
std::string twoDigits(int64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(value));
    return buffer;
}

// Words one StartCalendarInterval dictionary. Hour 9 alone gives "09:00", Minute 30 alone gives
// "every hour at :30", and Minute 0 or neither key gives "every hour". calendarTimes() uses the
// same wording for units, so both kinds of job read alike.
std::string calendarEntry(plist_t entry) {
    auto hour = integer(plist_dict_get_item(entry, "Hour"));
    auto minute = integer(plist_dict_get_item(entry, "Minute"));
    if (hour) return twoDigits(*hour) + ":" + twoDigits(minute.value_or(0));
    if (minute && *minute != 0) return "every hour at :" + twoDigits(*minute);
    return "every hour";
}

// Compares against '0' to '9' directly, so the locale plays no part and a sign or a space fails.
// Empty text is not a number here.
bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A time span as the service manager writes one ("90", "5min", "1h 30min", "2d"); nothing for a span
// below a second or one that doesn't read.
std::optional<int64_t> timespan(const std::string& value) {
    // Unit names are matched by exact case. The empty name stands for a bare number, which counts
    // as seconds.
    static const std::vector<std::pair<std::string, int64_t>> units = {
        {"", 1},         {"s", 1},       {"sec", 1},       {"second", 1},    {"seconds", 1},
        {"m", 60},       {"min", 60},    {"minute", 60},   {"minutes", 60},  {"h", 3600},
        {"hr", 3600},    {"hour", 3600}, {"hours", 3600},  {"d", 86400},     {"day", 86400},
        {"days", 86400}, {"w", 604800},  {"week", 604800}, {"weeks", 604800}};
    // Adds up number and unit pairs: "1h 30min" adds 1 × 3600, then 30 × 60, and returns 5400.
    int64_t total = 0;
    size_t i = 0;
    bool any = false;
    while (i < value.size()) {
        while (i < value.size() && value[i] == ' ')
            ++i;
        if (i == value.size()) break;
        size_t start = i;
        while (i < value.size() && value[i] >= '0' && value[i] <= '9')
            ++i;
        // No digit where a number must start, as in "abc" or at the dot in "1.5h", makes the whole
        // span unreadable rather than keeping the part already summed.
        if (start == i) return std::nullopt;
        const std::string_view digits = std::string_view(value).substr(start, i - start);
        while (i < value.size() && value[i] == ' ')
            ++i;
        size_t unitStart = i;
        while (i < value.size() &&
               ((value[i] >= 'a' && value[i] <= 'z') || (value[i] >= 'A' && value[i] <= 'Z')))
            ++i;
        std::string unit = value.substr(unitStart, i - unitStart);
        auto found =
            std::find_if(units.begin(), units.end(), [&](const auto& row) { return row.first == unit; });
        // Parts in milliseconds or microseconds are dropped without setting `any`. So "5min 500ms"
        // gives 300, while "500ms" alone ends with nothing.
        if (found == units.end()) {
            if (unit == "ms" || unit == "us" || unit == "msec" || unit == "usec") continue;
            return std::nullopt;
        }
        // A span past what 64 bits hold does not read, like any other span that doesn't.
        auto number = Checked::number<int64_t>(digits);
        // Each step runs only if the one before it fitted, so an overflow in the number, the
        // product or the running total ends in the single check on `sum`.
        auto span = number ? Checked::product<int64_t>(*number, found->second) : std::nullopt;
        auto sum = span ? Checked::sum<int64_t>(total, *span) : std::nullopt;
        if (!sum) return std::nullopt;
        total = *sum;
        any = true;
    }
    // A zero span such as "0" is refused too, which keeps LaunchdSchedule::interval above zero
    // whenever it is set.
    if (!any || total <= 0) return std::nullopt;
    return total;
}

// A calendar expression worded like a launchd calendar start: "09:00", "every hour at :30",
// "every hour"; anything else is shown as written.
std::vector<std::string> calendarTimes(const std::string& expression) {
    if (expression == "hourly") return {"every hour"};
    // These shorthands start at midnight; only the time of day is kept, not the day or the month.
    for (const char* whole :
         {"daily", "weekly", "monthly", "yearly", "annually", "quarterly", "semiannually"})
        if (expression == whole) return {"00:00"};
    // The last word holding a colon is taken as the clock, so "Mon *-*-* 09:00:00" leaves
    // "09:00:00". An expression with dates but no clock means midnight.
    std::string clock;
    for (const auto word : ProcFs::words(expression))
        if (word.find(':') != std::string::npos) clock = word;
    if (clock.empty()) return {"00:00"};
    size_t colon = clock.find(':');
    std::string hours = clock.substr(0, colon);
    std::string rest = clock.substr(colon + 1);
    // Seconds are cut off at a second colon. A minute that isn't one or two digits, such as "0/15"
    // in "*:0/15", cannot be worded, so the expression is returned whole.
    std::string minute = rest.substr(0, rest.find(':'));
    if (!isDigits(minute) || minute.size() > 2) return {expression};
    int64_t minuteValue = Checked::number<int64_t>(minute).value_or(0);
    if (hours == "*") return {minuteValue == 0 ? "every hour" : "every hour at :" + twoDigits(minuteValue)};
    std::vector<std::string> result;
    // One entry is made per hour in a comma list: "8,20:30" gives "08:30" and "20:30". A range, a
    // step or an empty item discards the entries made so far and returns the expression as
    // written.
    size_t start = 0;
    while (start <= hours.size()) {
        size_t comma = hours.find(',', start);
        std::string hour =
            hours.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!isDigits(hour) || hour.size() > 2) return {expression};
        result.push_back(twoDigits(Checked::number<int64_t>(hour).value_or(0)) + ":" +
                         twoDigits(minuteValue));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return result;
}

// The program of ExecStart=: its first word without the prefixes that change how it is run.
std::optional<std::string> execProgram(const std::string& line) {
    auto all = ProcFs::words(line);
    if (all.empty()) return std::nullopt;
    std::string program(all.front());
    // Several prefixes may stand together, so "-@/usr/bin/foo" becomes "/usr/bin/foo". A word made
    // of prefixes alone names no program.
    size_t skip = program.find_first_not_of("-@:+!");
    if (skip == std::string::npos) return std::nullopt;
    program = program.substr(skip);
    // Quotes come off only after the prefixes, since a prefix stands before the opening quote. The
    // length check keeps a lone quote character from being taken as a pair.
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
        program = program.substr(1, program.size() - 2);
    if (program.empty()) return std::nullopt;
    return program;
}

// Follows symbolic links, so for a link this is the size of its target. Zero also stands for a
// file that cannot be examined.
int64_t fileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_size;
}

// Uses lstat, so a symbolic link is not regular even when its target is. plists() relies on this
// to leave out links in unit folders.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The suffix must end the name, which leaves out the *.wants folders beside the units and drop-in
// folders such as "foo.service.d".
bool isUnitFileName(const std::string& name) {
    if (name.starts_with(".")) return false;
    for (std::string_view suffix : {".service", ".timer", ".socket", ".path"})
        if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
    return false;
}

// Stands in for a file whose reader gave nothing. Label and program stay unset, which would look
// like an empty stub, so scan() has to test isUnreadable first.
LaunchdPlist unreadableRecord(const std::string& path, LaunchdFolder folder) {
    LaunchdPlist record;
    record.path = path;
    record.folder = folder;
    record.isUnreadable = true;
    // A file this user may read that still gave nothing is malformed, not private to its owner.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    record.isMalformed = fd >= 0;
    if (fd >= 0) ::close(fd);
    record.size = fileSize(path);
    return record;
}

// The label is the full file name including ".desktop". It serves display only, as status()
// returns early for autostart folders. An entry that is off keeps its record, with runAtLoad false
// and isOff true.
LaunchdPlist readAutostart(const std::string& path, const std::string& name, LaunchdFolder folder) {
    auto entry = platform::DesktopEntry::read(path);
    if (!entry) return unreadableRecord(path, folder);
    LaunchdPlist record;
    record.path = path;
    record.folder = folder;
    record.label = name;
    record.program = entry->program;
    record.description = entry->name;
    record.schedule.isOff = entry->isOff();
    record.schedule.runAtLoad = !entry->isOff();
    record.size = fileSize(path);
    return record;
}

// `systemctl enable` links a unit into a *.wants/ folder beside it.
bool isEnabledIn(const std::string& location, const std::string& name) {
    for (const auto& folder : Directory::names(location)) {
        if (!folder.ends_with(".wants")) continue;
        struct stat info {};
        // lstat finds the link itself, so a dangling link still counts as enabled.
        if (::lstat((location + "/" + folder + "/" + name).c_str(), &info) == 0) return true;
    }
    return false;
}

// An absolute path is checked with lstat, so a symbolic link counts as present whatever it points
// to. Other names go through the command lookup, which suits bare names like "python3"; scan()
// filters out relative paths with a slash before calling this.
bool programPresent(const std::string& program) {
    if (program.starts_with("/")) {
        struct stat info {};
        return ::lstat(program.c_str(), &info) == 0;
    }
    return Shell::which(program).has_value();
}

} // namespace

// This list sets what a full scan covers and the order of its report. A new LaunchdFolder value
// has to be added here by hand, or scan() passes over it.
const std::vector<LaunchdFolder>& allLaunchdFolders() {
    static const std::vector<LaunchdFolder> folders = {
        LaunchdFolder::userAgents,      LaunchdFolder::systemAgents, LaunchdFolder::daemons,
        LaunchdFolder::userUnits,       LaunchdFolder::systemUnits,  LaunchdFolder::userAutostart,
        LaunchdFolder::systemAutostart, LaunchdFolder::vendorUnits,  LaunchdFolder::vendorUserUnits};
    return folders;
}

std::string toString(LaunchdFolder folder) {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // this spot when one is added. The return after it covers values outside the enum.
    switch (folder) {
    case LaunchdFolder::userAgents:
        return "userAgents";
    case LaunchdFolder::systemAgents:
        return "systemAgents";
    case LaunchdFolder::daemons:
        return "daemons";
    case LaunchdFolder::userUnits:
        return "userUnits";
    case LaunchdFolder::systemUnits:
        return "systemUnits";
    case LaunchdFolder::userAutostart:
        return "userAutostart";
    case LaunchdFolder::systemAutostart:
        return "systemAutostart";
    case LaunchdFolder::vendorUnits:
        return "vendorUnits";
    case LaunchdFolder::vendorUserUnits:
        return "vendorUserUnits";
    }
    return "userAgents";
}

// The exact strings matter: status() chooses the user's manager by comparing with "user", and the
// launchctl target is built as domain, slash, label, for example "gui/501/com.example.agent".
std::string domain(LaunchdFolder folder, uint32_t uid) {
    switch (folder) {
    case LaunchdFolder::daemons:
    case LaunchdFolder::systemUnits:
    case LaunchdFolder::vendorUnits:
        return "system";
    case LaunchdFolder::userAgents:
    case LaunchdFolder::systemAgents:
        return "gui/" + std::to_string(uid);
    case LaunchdFolder::userUnits:
    case LaunchdFolder::vendorUserUnits:
        return "user";
    case LaunchdFolder::userAutostart:
    case LaunchdFolder::systemAutostart:
        return "session";
    }
    return "system";
}

// Includes the vendor folders, so their files are read as units and their jobs are asked about
// through the service manager.
bool isUnitFolder(LaunchdFolder folder) {
    return folder == LaunchdFolder::userUnits || folder == LaunchdFolder::systemUnits ||
           isVendorFolder(folder);
}

bool isAutostartFolder(LaunchdFolder folder) {
    return folder == LaunchdFolder::userAutostart || folder == LaunchdFolder::systemAutostart;
}

bool isVendorFolder(LaunchdFolder folder) {
    return folder == LaunchdFolder::vendorUnits || folder == LaunchdFolder::vendorUserUnits;
}

// Must pass before a name goes into a service manager or launchctl call. Units and launchd labels
// follow different rules, so isUnit has to match the folder the job came from.
bool isPassableName(const std::string& label, bool isUnit) {
    return isUnit ? PrivilegedRules::isUnitName(label) : PrivilegedRules::isPlainLabel(label);
}

// For the unit "foo.timer" in the user's manager this gives: systemctl --user disable --now
// 'foo.timer'.
std::string unitDisableCommand(const std::string& unit, bool system) {
    // Quoted though the name is plain: what is pasted stays one word whatever the name checks allow.
    return std::string(system ? "sudo systemctl" : "systemctl --user") + " disable --now '" + unit + "'";
}

// Vendor user units are left out: they run in the user's domain, but their files are not in the
// user's folders.
bool isUserFolder(LaunchdFolder folder) {
    return folder == LaunchdFolder::userAgents || folder == LaunchdFolder::userUnits ||
           folder == LaunchdFolder::userAutostart;
}

// scan() compares this with the last exit code. Autostart folders fall to 78 as well, which has no
// effect because status() gives nothing for them.
int cannotRunExitCode(LaunchdFolder folder) {
    return isUnitFolder(folder) ? 203 : 78;
}

// Nodes got from the dictionary stay owned by it, so nothing is freed here, and the results are
// copied into plain strings and numbers.
LaunchdSchedule LaunchdSchedule::parse(plist_t dictionary) {
    LaunchdSchedule schedule;
    schedule.runAtLoad = boolean(plist_dict_get_item(dictionary, "RunAtLoad")).value_or(false);
    plist_t keepAlive = plist_dict_get_item(dictionary, "KeepAlive");
    // KeepAlive may be a boolean or a dictionary of conditions. A dictionary counts as true
    // whatever it holds. The fallback is computed even when the boolean reads, hence the null test
    // before the node's type is asked.
    schedule.keepAlive =
        boolean(keepAlive).value_or(keepAlive && plist_get_node_type(keepAlive) == PLIST_DICT);
    // Zero and negative intervals are treated as absent, which keeps the field's rule that a set
    // interval is above zero.
    if (auto interval = integer(plist_dict_get_item(dictionary, "StartInterval")); interval && *interval > 0)
        schedule.interval = *interval;
    plist_t calendar = plist_dict_get_item(dictionary, "StartCalendarInterval");
    if (calendar && plist_get_node_type(calendar) == PLIST_DICT) {
        schedule.times.push_back(calendarEntry(calendar));
    } else if (calendar && plist_get_node_type(calendar) == PLIST_ARRAY) {
        // Items of the array that aren't dictionaries are skipped, and the remaining starts keep
        // their order.
        for (uint32_t i = 0; i < plist_array_get_size(calendar); ++i) {
            plist_t entry = plist_array_get_item(calendar, i);
            if (plist_get_node_type(entry) == PLIST_DICT) schedule.times.push_back(calendarEntry(entry));
        }
    }
    schedule.watchesPaths = isNonEmptyTextList(plist_dict_get_item(dictionary, "WatchPaths")) ||
                            isNonEmptyTextList(plist_dict_get_item(dictionary, "QueueDirectories"));
    // Only the presence of a key counts here, not its value.
    schedule.onDemand =
        plist_dict_get_item(dictionary, "MachServices") || plist_dict_get_item(dictionary, "Sockets");
    return schedule;
}

// Picks the largest unit that divides the span evenly, so nothing is rounded: 172800 gives "2
// days", 5400 gives "90 minutes" and 90 gives "90 seconds". One whole unit drops its number, so
// that description() reads "Runs every hour".
std::string LaunchdSchedule::span(int64_t seconds) {
    if (seconds > 0 && seconds % 86400 == 0)
        return seconds == 86400 ? "day" : std::to_string(seconds / 86400) + " days";
    if (seconds > 0 && seconds % 3600 == 0)
        return seconds == 3600 ? "hour" : std::to_string(seconds / 3600) + " hours";
    if (seconds > 0 && seconds % 60 == 0)
        return seconds == 60 ? "minute" : std::to_string(seconds / 60) + " minutes";
    return std::to_string(seconds) + " seconds";
}

std::string LaunchdSchedule::description() const {
    // Being off hides the other settings, so this test has to come first.
    if (isOff) return "Turned off";
    std::vector<std::string> sentences;
    const char* moment = atStartup ? "start-up" : "login";
    // The combined case comes before the single ones, otherwise a job with both flags would be
    // worded as running only once.
    if (runAtLoad && keepAlive)
        sentences.push_back(std::string("Starts at ") + moment + " and stays running");
    else if (runAtLoad)
        sentences.push_back(std::string("Runs once at ") + moment);
    else if (keepAlive)
        sentences.push_back("Kept running");
    if (interval) sentences.push_back("Runs every " + span(*interval));
    if (!times.empty()) {
        std::string joined;
        for (const auto& time : times)
            joined += (joined.empty() ? "" : ", ") + time;
        sentences.push_back("Runs at " + joined);
    }
    if (watchesPaths) sentences.push_back("Runs when a watched file changes");
    // On-demand start is mentioned only when nothing else was said. A socket unit that is also
    // wanted by default.target is therefore described by its login start alone.
    if (sentences.empty())
        sentences.push_back(onDemand ? "Runs when another program asks for it" : "Runs when asked");
    std::string result;
    for (const auto& sentence : sentences)
        result += (result.empty() ? "" : " · ") + sentence;
    return result;
}

// Looks for the program in Program, then the first of ProgramArguments, then BundleProgram, and
// stops at the first that isn't blank. When label and program both stay unset, scan() reports the
// file as an empty stub.
LaunchdPlist LaunchdPlist::parse(plist_t dictionary, const std::string& path, LaunchdFolder folder) {
    LaunchdPlist record;
    record.path = path;
    record.folder = folder;
    record.label = nonEmpty(text(plist_dict_get_item(dictionary, "Label")));
    record.program = nonEmpty(text(plist_dict_get_item(dictionary, "Program")));
    if (!record.program) {
        plist_t arguments = plist_dict_get_item(dictionary, "ProgramArguments");
        if (isNonEmptyTextList(arguments))
            record.program = nonEmpty(text(plist_array_get_item(arguments, 0)));
    }
    if (!record.program) {
        if (auto bundled = nonEmpty(text(plist_dict_get_item(dictionary, "BundleProgram")))) {
            if (bundled->starts_with("/"))
                record.program = bundled;
            else if (size_t app = path.find(".app/"); app != std::string::npos)
                record.program = path.substr(0, app + 5) + *bundled;
        }
    }
    record.schedule = LaunchdSchedule::parse(dictionary);
    return record;
}

LaunchdPlist LaunchdPlist::parseUnit(const platform::UnitFile& unit, const std::string& path,
                                     LaunchdFolder folder) {
    LaunchdPlist record;
    record.path = path;
    record.folder = folder;
    std::string name = PathText::lastPathComponent(path);
    // A unit file without settings gets no label, and having no ExecStart= either, it is reported
    // by scan() as an empty stub. A timer or socket keeps its label and is merely passed over
    // there for lack of a program.
    if (!unit.isEmpty()) record.label = name;
    if (auto description = unit.value("Unit", "Description"); description && !description->empty())
        record.description = *description;
    auto starts = unit.values("Service", "ExecStart");
    // With several ExecStart= lines only the first one's program is recorded and later checked for
    // presence.
    if (!starts.empty()) record.program = execProgram(starts.front());

    LaunchdSchedule& schedule = record.schedule;
    // The folder decides the wording first: the machine's units start at start-up, the user's at
    // login. A timer may still change this below.
    schedule.atStartup = folder == LaunchdFolder::systemUnits || folder == LaunchdFolder::vendorUnits;
    for (const char* key : {"WantedBy", "RequiredBy"})
        for (const auto& line : unit.values("Install", key))
            for (const auto target : ProcFs::words(line))
                if (target == "default.target" || target == "graphical.target" ||
                    target == "multi-user.target")
                    schedule.runAtLoad = true;
    // Only "always" counts; a value such as "on-failure" leaves the job described as not kept
    // running.
    schedule.keepAlive = unit.value("Service", "Restart") == "always";
    if (name.ends_with(".timer")) {
        // The second key is tried when the first is missing and also when its span doesn't read,
        // since the interval is then still unset.
        for (const char* key : {"OnUnitActiveSec", "OnUnitInactiveSec"})
            if (!schedule.interval)
                if (auto every = unit.value("Timer", key)) schedule.interval = timespan(*every);
        // OnBootSec= counts from the machine's boot, so it sets atStartup even for a unit in the
        // user's folder. OnStartupSec= counts from the start of the manager, so it keeps what the
        // folder decided.
        if (unit.value("Timer", "OnBootSec") || unit.value("Timer", "OnStartupSec")) {
            schedule.runAtLoad = true;
            schedule.atStartup = schedule.atStartup || unit.value("Timer", "OnBootSec").has_value();
        }
        for (const auto& expression : unit.values("Timer", "OnCalendar"))
            for (auto& time : calendarTimes(expression))
                schedule.times.push_back(std::move(time));
    }
    schedule.onDemand = name.ends_with(".socket");
    schedule.watchesPaths = name.ends_with(".path");
    return record;
}

// Indentation is stripped from a line before its key is matched, so nesting plays no part. When a
// key repeats, the later line replaces the earlier value. Missing keys leave the defaults.
LaunchdStatus LaunchdStatus::parse(const std::string& output) {
    LaunchdStatus status;
    size_t start = 0;
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string_view line(output.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty()) continue;
        auto rest = [&](std::string_view prefix) -> std::optional<std::string> {
            if (!line.starts_with(prefix)) return std::nullopt;
            return std::string(line.substr(prefix.size()));
        };
        if (rest("state = ")) {
            // Compares the whole trimmed line, so a longer state that merely begins with "running"
            // doesn't count.
            status.isRunning = line == "state = running";
        } else if (auto runs = rest("runs = ")) {
            status.runs = isDigits(*runs) ? Checked::number<int>(*runs).value_or(0) : 0;
        } else if (auto code = rest("last exit code = ")) {
            // Takes the leading digits and minus signs, so "78: EX_CONFIG" yields 78. The cast
            // matters because isdigit is undefined for negative char values.
            size_t length = 0;
            while (length < code->size() &&
                   (std::isdigit(uint8_t((*code)[length])) || (*code)[length] == '-'))
                ++length;
            std::string run = code->substr(0, length);
            // A code past what an int holds reads like any other code that doesn't.
            if (auto number = Checked::number<int>(run))
                status.lastExitCode = *number;
            else if (code->find("never") != std::string::npos)
                status.lastExitCode.reset();
            else
                status.lastExitCode = -1;
        } else if (auto program = rest("program = ")) {
            status.program = *program;
        } else if (auto path = rest("path = ")) {
            if (path->starts_with("/")) status.path = *path;
        } else if (auto parent = rest("parent bundle identifier = ")) {
            status.parentBundleID = *parent;
        } else if (auto properties = rest("properties = ")) {
            // Properties are split at '|', and a piece must equal "keepalive" once trimmed. In
            // "keepalive | runatload" the first piece matches; a longer word containing it would
            // not.
            status.keepAlive = false;
            size_t from = 0;
            while (from <= properties->size()) {
                size_t bar = properties->find('|', from);
                if (bar == std::string::npos) bar = properties->size();
                std::string_view piece(properties->data() + from, bar - from);
                while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
                    piece.remove_prefix(1);
                while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
                    piece.remove_suffix(1);
                if (piece == "keepalive") status.keepAlive = true;
                from = bar + 1;
            }
        }
    }
    return status;
}

// Gathers the fields first and judges them afterwards, so the order in which the manager prints
// them doesn't matter.
std::optional<LaunchdStatus> LaunchdStatus::parseUnitShow(const std::string& output) {
    std::string active, sub, fragment;
    int64_t exitStatus = 0, restarts = 0, pid = 0;
    auto number = [](const std::string& value) -> int64_t {
        return isDigits(value) ? Checked::number<int64_t>(value).value_or(0) : 0;
    };
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        // Splits at the first '=', so a value may contain further ones. Lines without '=' are
        // ignored.
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "ActiveState")
            active = value;
        else if (key == "SubState")
            sub = value;
        else if (key == "FragmentPath")
            fragment = value;
        else if (key == "ExecMainStatus")
            exitStatus = number(value);
        else if (key == "NRestarts")
            restarts = number(value);
        else if (key == "ExecMainPID")
            pid = number(value);
    }
    if (!fragment.starts_with("/")) return std::nullopt;
    LaunchdStatus status;
    status.path = fragment;
    // A one-shot service can stay "active" after its process has ended, with the sub-state
    // "exited", so the active state alone doesn't prove that it runs.
    status.isRunning = active == "active" && sub != "exited" && sub != "dead";
    // Any one of these signs is enough to show that the unit was started. Without one, runs stays
    // 0 and the exit code stays unset, so that the initial zero status isn't taken for a clean
    // exit.
    bool ran = pid != 0 || exitStatus != 0 || restarts > 0 || active == "active" || active == "failed" ||
               active == "activating" || active == "deactivating";
    if (ran) {
        // The first start isn't a restart, so 2 restarts make 3 runs. The cap is applied before
        // adding 1, which keeps the result within an int.
        status.runs = int(std::min<int64_t>(restarts, 1'000'000'000) + 1);
        // While the unit runs, no exit code is stored.
        if (!status.isRunning) status.lastExitCode = int(exitStatus);
    }
    return status;
}

std::string LaunchdLeftover::name() const {
    if (plist.label) return *plist.label;
    return PathText::deletingPathExtension(PathText::lastPathComponent(plist.path));
}

// Falls back to a title made from name(), which itself falls back to the file name, so a stub
// without label or description still gets one.
std::string LaunchdLeftover::title() const {
    if (plist.description) return *plist.description;
    return BackgroundNames::title(name());
}

bool LaunchdLeftover::needsReview() const {
    return reason == Reason::cannotRun || programOnDetachableDisk();
}

// A leftover without a program is never on a detachable disk, whatever the flag says. The
// "/Volumes/" test works from the path alone, so it holds even when no mount tables were read.
bool LaunchdLeftover::programOnDetachableDisk() const {
    return plist.program && (onDetachableDisk || plist.program->starts_with("/Volumes/"));
}

// Leaves root empty, so the launchd paths built from it start at "/". The tool paths keep their
// defaults.
BackgroundEnvironment BackgroundEnvironment::current() {
    BackgroundEnvironment environment;
    environment.home = Paths::home();
    environment.manager = platform::ServiceManager::current();
    environment.uid = ::getuid();
    environment.mountTable = platform::defaultMountTable;
    environment.mountList = platform::defaultMountList;
    return environment;
}

// Only the launchd folders are built from home and root here; the unit and autostart paths come
// from the manager. A test environment therefore needs its own manager as well as its own home and
// root.
std::vector<std::string> BackgroundEnvironment::paths(LaunchdFolder folder) const {
    switch (folder) {
    case LaunchdFolder::userAgents:
        return {home + "/Library/LaunchAgents"};
    case LaunchdFolder::systemAgents:
        return {root + "/Library/LaunchAgents"};
    case LaunchdFolder::daemons:
        return {root + "/Library/LaunchDaemons"};
    case LaunchdFolder::userUnits:
        return {manager.userUnits()};
    case LaunchdFolder::systemUnits:
        return {manager.systemUnits()};
    case LaunchdFolder::userAutostart:
        return {manager.userAutostart()};
    case LaunchdFolder::systemAutostart:
        return {manager.systemAutostart()};
    case LaunchdFolder::vendorUnits:
        return manager.vendorSystemUnits();
    case LaunchdFolder::vendorUserUnits:
        return manager.vendorUserUnits();
    }
    return {};
}

std::vector<LaunchdPlist> BackgroundScanner::plists(const std::vector<LaunchdFolder>& folders) {
    return plists(folders, BackgroundEnvironment::current());
}

// Records follow the order of the folders given, then their locations, then the names as the
// listing returns them.
std::vector<LaunchdPlist> BackgroundScanner::plists(const std::vector<LaunchdFolder>& folders,
                                                    const BackgroundEnvironment& environment) {
    std::vector<LaunchdPlist> result;
    for (auto folder : folders) {
        for (const auto& location : environment.paths(folder)) {
            for (const auto& name : Directory::names(location)) {
                std::string path = location + "/" + name;
                if (isUnitFolder(folder)) {
                    // A link in a unit folder is an alias or an enabling link: the file it names is listed
                    // where it lies.
                    if (!isUnitFileName(name) || !isRegularFile(path)) continue;
                    auto unit = platform::UnitFile::read(path, fileLimit);
                    if (!unit) {
                        result.push_back(unreadableRecord(path, folder));
                        continue;
                    }
                    auto record = LaunchdPlist::parseUnit(*unit, path, folder);
                    record.size = fileSize(path);
                    // Only the *.wants folders in the unit's own location are searched, so a
                    // vendor unit enabled by a link elsewhere isn't marked here.
                    record.isEnabled = isEnabledIn(location, name);
                    result.push_back(std::move(record));
                } else if (isAutostartFolder(folder)) {
                    // The suffix is matched exactly, so a file renamed to something like
                    // "foo.desktop.bak" is left out.
                    if (name.starts_with(".") || !name.ends_with(".desktop")) continue;
                    result.push_back(readAutostart(path, name, folder));
                } else {
                    if (name.starts_with(".") || !name.ends_with(".plist")) continue;
                    auto dictionary = Plist::readDictionary(path, fileLimit);
                    if (!dictionary) {
                        result.push_back(unreadableRecord(path, folder));
                        continue;
                    }
                    auto record = LaunchdPlist::parse(dictionary.get(), path, folder);
                    record.size = fileSize(path);
                    result.push_back(std::move(record));
                }
            }
        }
    }
    return result;
}

std::optional<LaunchdStatus> BackgroundScanner::status(const LaunchdPlist& plist,
                                                       const BackgroundEnvironment& environment) {
    // Unreadable records and empty stubs have no label to ask about, and autostart entries have no
    // manager to ask.
    if (!plist.label || isAutostartFolder(plist.folder)) return std::nullopt;
    return status(*plist.label, isUnitFolder(plist.folder), domain(plist.folder, environment.uid),
                  environment);
}

std::optional<LaunchdStatus> BackgroundScanner::status(const std::string& label, bool isUnit,
                                                       const std::string& domain,
                                                       const BackgroundEnvironment& environment) {
    if (!isPassableName(label, isUnit)) return std::nullopt;
    if (isUnit) {
        auto scope = domain == "user" ? platform::ServiceManager::Scope::user
                                      : platform::ServiceManager::Scope::system;
        auto result = environment.manager.show(label, scope);
        // A failed query gives nothing rather than an empty status, so scan() doesn't mistake it
        // for a job that is known but idle.
        if (result.status != 0) return std::nullopt;
        return LaunchdStatus::parseUnitShow(result.stdoutText);
    }
    auto result = Shell::run(environment.launchctl, {"print", domain + "/" + label}, 10);
    if (result.status != 0) return std::nullopt;
    return LaunchdStatus::parse(result.stdoutText);
}

BackgroundReport BackgroundScanner::scan() {
    return scan(BackgroundEnvironment::current());
}

BackgroundReport BackgroundScanner::scan(const BackgroundEnvironment& environment) {
    BackgroundReport report;
    report.plists = plists(allLaunchdFolders(), environment);
    // Taken once the files are read and before the status queries, which can be slow, so it dates
    // the listing.
    report.date = std::chrono::system_clock::now();
    for (const auto& plist : report.plists) {
        // The system's own units are listed, never offered for removal.
        if (plist.isUnreadable || isVendorFolder(plist.folder)) continue;
        // Both must be missing. A job with a label but no program is passed over below, because
        // there is nothing to check on disk.
        if (!plist.label && !plist.program) {
            report.leftovers.push_back({plist, LaunchdLeftover::Reason::emptyStub, std::nullopt});
            continue;
        }
        if (!plist.program) continue;
        const std::string& program = *plist.program;
        // A relative path with a slash, like "bin/tool", depends on a working directory that isn't
        // known here, so no verdict is given. A bare name goes on to the command lookup.
        if (!program.starts_with("/") && program.find('/') != std::string::npos) continue;
        bool present = programPresent(program);
        // The qualified name is needed: the variable `status` is already in scope in its own
        // initializer and would hide the function.
        auto status = BackgroundScanner::status(plist, environment);
        if (!present) {
            // Recorded so that needsReview() can tell a program that may return with its disk from
            // one that is gone. A bare command name has no path to place on a disk, so it stays
            // false.
            const bool detachable =
                program.starts_with("/") &&
                platform::onDetachableDisk(program, environment.mountTable, environment.mountList);
            report.leftovers.push_back({plist, LaunchdLeftover::Reason::programGone, status, detachable});
        } else if (status && status->lastExitCode == cannotRunExitCode(plist.folder) && !status->isRunning) {
            report.leftovers.push_back({plist, LaunchdLeftover::Reason::cannotRun, status});
        }
    }
    return report;
}

} // namespace ostrilan

/*
 * Groups ledger entries into local calendar days and, separately, into runs, both newest first. A
 * day is keyed by its local midnight, so the same entries can fall differently once the time zone
 * changes. Days count their runs with the key that run grouping uses, and a run crossing midnight
 * counts in both days.
 */
#include "cleanup/LedgerDay.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace ostrilan {

Date localDayStart(Date date) {
    time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    struct tm local {};
    localtime_r(&t, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Midnight may have another UTC offset than `date` when the clocks change that day; -1 makes
    // mktime work it out, where the copied flag could land an hour off.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(mktime(&local));
}

std::string localDayText(Date start) {
    time_t t = std::chrono::system_clock::to_time_t(start);
    struct tm local {};
    localtime_r(&t, &local);
    char text[16];
    strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

Date LedgerDay::first() const {
    if (entries.empty()) return date;
    return std::min_element(entries.begin(), entries.end(),
                            [](const auto& a, const auto& b) { return a.date < b.date; })
        ->date;
}

Date LedgerDay::last() const {
    if (entries.empty()) return date;
    return std::max_element(entries.begin(), entries.end(),
                            [](const auto& a, const auto& b) { return a.date < b.date; })
        ->date;
}

std::vector<LedgerDay> LedgerDay::group(const std::vector<LedgerEntry>& entries) {
    // localtime_r need not reread the zone itself.
    tzset();
    std::map<Date, std::vector<LedgerEntry>> byDay;
    for (const auto& entry : entries)
        byDay[localDayStart(entry.date)].push_back(entry);
    std::vector<LedgerDay> days;
    for (auto& [start, members] : byDay) {
        // Newest first; entries with equal dates keep their input order.
        std::stable_sort(members.begin(), members.end(),
                         [](const LedgerEntry& a, const LedgerEntry& b) { return a.date > b.date; });
        std::set<std::string> runs;
        for (const auto& entry : members)
            runs.insert(LedgerRun::key(entry));
        days.push_back({localDayText(start), start, std::move(members), int(runs.size())});
    }
    std::reverse(days.begin(), days.end()); // distinct starts, so newest first is the map reversed
    return days;
}

// Without a run id, entries of one clock minute share a key: 60 and 119 seconds after the epoch
// both give "t-1", 120 gives "t-2".
std::string LedgerRun::key(const LedgerEntry& entry) {
    if (entry.runID) return entry.runID->toString();
    auto minutes = std::chrono::duration_cast<std::chrono::minutes>(entry.date.time_since_epoch()).count();
    return "t-" + std::to_string(minutes);
}

std::vector<LedgerRun> LedgerRun::group(const std::vector<LedgerEntry>& entries, Date now) {
    std::vector<LedgerRun> runs;
    std::map<std::string, size_t> index;
    for (const auto& entry : entries) {
        auto key = LedgerRun::key(entry);
        // Holds a position, not a pointer, since `runs` may reallocate as it grows; a repeated key
        // keeps its first position.
        auto [it, isNew] = index.emplace(key, runs.size());
        if (isNew) runs.push_back({key, now, {}});
        runs[it->second].entries.push_back(entry);
    }
    // The earliest entry dates the run, replacing the provisional `now`.
    for (auto& run : runs)
        if (!run.entries.empty())
            run.date =
                std::min_element(run.entries.begin(), run.entries.end(), [](const auto& a, const auto& b) {
                    return a.date < b.date;
                })->date;
    std::stable_sort(runs.begin(), runs.end(),
                     [](const LedgerRun& a, const LedgerRun& b) { return a.date > b.date; });
    return runs;
}

// tzset must come first: it fills `tzname` and `timezone`, the latter in seconds west of UTC.
std::string currentTimeZone() {
    tzset();
    const char* tz = std::getenv("TZ");
    return std::string(tz ? tz : "") + "|" + tzname[0] + "|" + tzname[1] + "|" + std::to_string(timezone);
}

} // namespace ostrilan

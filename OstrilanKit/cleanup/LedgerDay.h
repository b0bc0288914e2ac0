#pragma once
// The history by local day and by cleanup run. A run is everything one "Move to Trash" (or one
// `clean`) cleaned; records without a run id form one run per minute. Days are in the user's time
// zone. Every sort here is stable.
#include <string>
#include <vector>

#include "actions/LedgerEntry.h"

namespace ostrilan {

struct LedgerDay {
    std::string id;                   // the day's start as "yyyy-MM-dd", local time
    Date date;                        // the day's start
    std::vector<LedgerEntry> entries; // newest first
    int runCount = 0;

    Date first() const; // earliest record; the day's start with none
    Date last() const;

    // Days newest first, in the current local time zone.
    static std::vector<LedgerDay> group(const std::vector<LedgerEntry>& entries);

    bool operator==(const LedgerDay&) const = default;
};

struct LedgerRun {
    std::string id;                   // the run key of its records
    Date date;                        // earliest record
    std::vector<LedgerEntry> entries; // ledger order

    // The record's runID as upper-case text, else "t-" + whole minutes since 1970.
    static std::string key(const LedgerEntry& entry);
    // Runs newest first; a run without records is dated `now`.
    static std::vector<LedgerRun> group(const std::vector<LedgerEntry>& entries, Date now);

    bool operator==(const LedgerRun&) const = default;
};

struct LedgerGroups {
    std::vector<LedgerDay> days;
    std::vector<LedgerRun> runs;
};

// The start of the local day holding `date` (the first second whose local date is that day), and
// that day as "yyyy-MM-dd".
Date localDayStart(Date date);
std::string localDayText(Date start);

// Names the current local time zone, so a change of zone can be noticed.
std::string currentTimeZone();

} // namespace ostrilan

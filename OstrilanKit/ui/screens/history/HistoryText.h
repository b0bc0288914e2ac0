#pragma once
// What the History screen shows for a state of the history ledger, without a display: the header's
// counts, takeaway and detail and its Empty Trash question; the filter tabs; each day's title,
// summary and put-back; the category blocks with their headings; each entry's status row; and the
// flat list of rows the screen's lazy column draws. Statuses come in through a function (the
// ledger's `status`), so nothing here touches the disk.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/LedgerDay.h"
#include "cleanup/TrashLedger.h"
#include "ui/components/ThemedDialog.h"
#include "ui/theme/Color.h"
#include "ui/theme/Tint.h"

namespace ostrilan::ui::HistoryText {

using StatusOf = std::function<LedgerStatus(const LedgerEntry&)>;

// The ledger's status of a record, against a Trash check already made: a screen asking of many
// records looks at the Trash folders once per redraw rather than once per record.
LedgerStatus status(const LedgerEntry& entry, const TrashCheck& check);

constexpr const char* allFilter = "All";
// The six categories in the order blocks and tabs follow.
const std::vector<std::string>& categoryOrder();

// Empty history.
constexpr const char* emptySymbol = "clock.arrow.circlepath";
constexpr const char* emptyTitle = "Nothing cleaned yet";
constexpr const char* emptyMessage =
    "Everything you clean up from Review shows up here, by day. While it's still "
    "in the Trash, you can put it back with one click.";
// The history emptied by another program writing over its file, its records lost (the ledger's
// `lostRecords` is the message).
constexpr const char* lostTitle = "The history was lost";

// The line above the days: the ledger's last message, then what the history's store says (records
// lost with a file written over, a history that couldn't be saved just now).
std::optional<std::string> message(const std::optional<std::string>& ledgerMessage,
                                   const std::optional<std::string>& lost, bool behind);

// Header.
constexpr const char* headerHelp =
    "Freed: space you have back. In the Trash: counts as recovered, but the space "
    "only comes back once the Trash is emptied.";
constexpr const char* openTrashHelp =
    "Opens the Trash in your file manager, where you can look through it before emptying.";
constexpr const char* emptyTrashHelp =
    "Empties the Trash. Everything in it goes for good, so Ostrilan asks first.";
std::string countsLine(size_t runs, int64_t items); // "History · 3 cleanups · 1 item"
std::string takeaway(int64_t recovered, int64_t inTrash);
std::string detail(int64_t inTrash, int64_t restored, int64_t restoredCount, int64_t items);
// The Trash buttons show from one byte of the history in the Trash.
inline bool showsTrashButtons(int64_t inTrash) {
    return inTrash >= 1;
}
// The question before emptying; button 0 empties, button 1 cancels.
DialogContent emptyTrashQuestion(int64_t inTrash);

// While a long history is still being read and its newest days are shown from a first look: the
// header says so in place of the totals, the tabs hold only "All" without a count, nothing offers a
// put-back, and the oldest day read, when the rest may add to it, says what is read of it so far.
constexpr const char* readingLine = "History \u00B7 reading every record";
constexpr const char* readingTitle = "Your newest cleanups, while the rest is read.";
constexpr const char* readingDetail =
    "The totals, the other days and putting things back follow in a moment, once the whole history "
    "is read.";
std::string readingSummary(size_t shown); // "2,000 items so far · reading the rest"

// Filter tabs: "All", then each present category, with counts that ignore the filter.
struct Tab {
    std::string name;
    int64_t count = 0;
    bool selected = false;
    bool operator==(const Tab&) const = default;
};
std::vector<Tab> tabs(const std::vector<LedgerEntry>& entries, const std::string& filter);
// The same from counts already made: `counts` in `categoryOrder`, `total` every record.
std::vector<Tab> tabs(const std::vector<int64_t>& counts, int64_t total, const std::string& filter);
bool passes(const LedgerEntry& entry, const std::string& filter);
bool dayShown(const LedgerDay& day, const std::string& filter);

// Expanded state: `changed` holds the ids whose state differs from their default.
bool isExpanded(const std::set<std::string>& changed, const std::string& id, bool byDefault);
void setExpanded(std::set<std::string>& changed, const std::string& id, bool byDefault, bool value);

// Dates, through ICU in the current locale and time zone.
std::string dayTitle(Date day, Date now); // "Today", "Yesterday", "Monday, March 3", with the year otherwise
std::string time(Date date);              // the short time style
std::string dateTime(Date date);          // the abbreviated date with the short time

// Day.
Color categoryColor(const std::string& category);
// "3 items · 1.2 GB · 2 cleanups, 09:14–17:40"; the size leaves out what is put back.
std::string summary(const std::vector<const LedgerEntry*>& shown, const LedgerDay& day,
                    const StatusOf& status);
// The same from a day's counts: `size` is the shown records' size not put back.
std::string summary(size_t shown, int64_t size, int runCount, Date first, Date last);
struct PutBack {
    std::string title;
    std::string help;
    bool operator==(const PutBack&) const = default;
};
std::optional<PutBack> dayPutBack(size_t restorable);
inline const char* toggleHelp(bool expanded) {
    return expanded ? "Hide this day" : "Show this day";
}

// A day's blocks: its categories in order, each largest first, only the filter's under a filter.
struct Block {
    std::string name;
    std::vector<const LedgerEntry*> entries;
};
std::vector<Block> blocks(const LedgerDay& day, const std::string& filter);
constexpr size_t blockLimit = 6;
struct BlockHeading {
    std::string name;
    std::string facts;              // "4 · 1.2 GB"
    std::optional<PutBack> putBack; // from two restorable entries up
    bool operator==(const BlockHeading&) const = default;
};
BlockHeading blockHeading(const Block& block, size_t restorable, const StatusOf& status);
// The same from a block's counts: `size` is its records' size not put back.
BlockHeading blockHeading(const std::string& name, size_t count, int64_t size, size_t restorable);
std::string showAllTitle(size_t count); // "Show all 7"

// One entry's row.
struct EntryLook {
    std::string symbol;
    std::string title;
    std::string detail;
    bool monospacedDetail = false;
    std::string time;
    std::string timeHelp;
    std::string word;
    Tint wordTint;
    std::string wordHelp;
    Tint titleTint;
    std::string size;
    bool canPutBack = false;
    bool operator==(const EntryLook&) const = default;
};
constexpr const char* putBackHelp = "Moves it out of the Trash, back where it was.";
EntryLook entryLook(const LedgerEntry& entry, LedgerStatus status);

// The rows of the screen's column, top to bottom.
struct Row {
    enum class Kind { header, tabs, message, day, blockHeading, entry, showAll } kind;
    // Narrow, for the hundred thousand rows of a block shown whole.
    uint32_t day = 0;   // index into the days
    uint32_t block = 0; // index into the day's blocks
    uint32_t entry = 0; // index into the block's entries
    bool firstInPanel = false;
    bool lastInPanel = false;
    bool operator==(const Row&) const = default;
};
struct DayRows {
    std::vector<Block> blocks;
    bool expanded = false;
};
// `days` are the shown days with their blocks; `showAll` holds "<day id>|<category>" of the
// blocks that list every entry.
std::vector<Row> rows(const std::vector<const LedgerDay*>& days, const std::vector<DayRows>& dayRows,
                      bool hasMessage, const std::set<std::string>& showAll);
// The same from the days' shapes alone: each block's name and count.
struct DayShape {
    std::string id;
    bool expanded = false;
    std::vector<std::pair<std::string, size_t>> blocks; // name, count
};
std::vector<Row> rows(const std::vector<DayShape>& days, bool hasMessage,
                      const std::set<std::string>& showAll);
std::string showAllKey(const std::string& dayID, const std::string& category);

} // namespace ostrilan::ui::HistoryText

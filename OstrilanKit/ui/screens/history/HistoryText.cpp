/*
 * Turns ledger entries into the words, tints and row list of the History screen. For an open day
 * `blocks` groups the entries by category, `rows` flattens days and blocks into a list of indexes,
 * and `entryLook`, `summary` and `blockHeading` supply the texts for those rows. Several functions
 * come in two forms: one takes the entries and reduces them to counts, then calls the other, which
 * needs only the counts. The functions keep no screen state; the filter and the opened or closed
 * ids are passed in, and only formatted times are cached.
 */
#include "ui/screens/history/HistoryText.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>

#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "foundation/FmtDates.h"
#include "foundation/Text.h"
#include "platform/PathDisplay.h"

namespace ostrilan::ui::HistoryText {

namespace {

// Counts grouped as everywhere else ("300,000 items").
std::string plural(int64_t n, const char* word) {
    // Only exactly 1 is singular, so 0 gives "0 items". The word passed in must form its plural
    // with a plain "s".
    return Fmt::count(n) + " " + word + (n == 1 ? "" : "s");
}

// Items put back take up their space again, so they don't count: sizes 100, 50 (put back) and 30
// give 130. The sum saturates instead of wrapping round on huge sizes.
int64_t notPutBack(const std::vector<const LedgerEntry*>& entries, const StatusOf& status) {
    int64_t sum = 0;
    for (const LedgerEntry* e : entries)
        if (status(*e) != LedgerStatus::restored) sum = Checked::saturatedSum(sum, e->size);
    return sum;
}

} // namespace

// The order of the tests matters: the record's own mark wins without a look at the Trash, and the
// path is read only after the second test has shown that there is one. A command has nothing in
// the Trash to return, so it counts as freed.
LedgerStatus status(const LedgerEntry& entry, const TrashCheck& check) {
    if (entry.restored) return LedgerStatus::restored;
    if (entry.kind == LedgerEntry::Kind::command || !entry.trashedPath) return LedgerStatus::freed;
    if (check.contains(*entry.trashedPath)) return LedgerStatus::inTrash;
    // An item no longer in the Trash may have been moved back outside the record, so the check is
    // asked before it is called freed.
    return check.isBackInPlace(entry) ? LedgerStatus::restored : LedgerStatus::freed;
}

// The names must equal what `LedgerEntry::category()` returns, since they are compared as strings.
// Their positions matter too: `tabs` matches its counts to them by index, and `blocks` uses index
// 0 for unknown categories.
const std::vector<std::string>& categoryOrder() {
    static const std::vector<std::string> order{"System Data", "Tool cleanups", "Apps",
                                                "Background",  "Duplicates",    "Device backups"};
    return order;
}

std::string countsLine(size_t runs, int64_t items) {
    return "History \u00B7 " + plural(int64_t(runs), "cleanup") + " \u00B7 " + plural(items, "item");
}

std::string takeaway(int64_t recovered, int64_t inTrash) {
    std::string text = Fmt::bytesFine(recovered) + " recovered so far.";
    if (inTrash >= 1) text += " " + Fmt::bytesFine(inTrash) + " is still in the Trash.";
    return text;
}

// With 3 items, none in the Trash and 3 put back, the first sentence is returned alone; with only
// 1 of the 3 put back, the text says the rest is freed and adds the one put back. Requiring at
// least one restored item keeps an empty history, where 0 >= 0 holds, out of the first case.
std::string detail(int64_t inTrash, int64_t restored, int64_t restoredCount, int64_t items) {
    // Nothing was freed when every item went back: the Trash was never emptied of them.
    if (inTrash < 1 && restoredCount >= 1 && restoredCount >= items)
        return "Everything here has been put back where it was: " + plural(restoredCount, "item") + " (" +
               Fmt::bytesFine(restored) + ").";
    std::string text = inTrash < 1
                           ? "Everything here is freed: the Trash has been emptied, so it can't be put back."
                           : "Anything still in the Trash can be put back where it was. Empty the Trash "
                             "to get that space.";
    if (restoredCount >= 1)
        text += " You've put back " + plural(restoredCount, "item") + " (" + Fmt::bytesFine(restored) + ").";
    return text;
}

// Joins the parts that have words with single spaces, in the order ledger message, lost, behind.
// An absent or empty part leaves no stray space, and the result is null rather than an empty
// string when nothing is left to say.
std::optional<std::string> message(const std::optional<std::string>& ledgerMessage,
                                   const std::optional<std::string>& lost, bool behind) {
    std::string text;
    for (const std::optional<std::string>& part :
         {ledgerMessage, lost,
          behind ? std::optional<std::string>(TrashLedger::behindSentence) : std::nullopt})
        if (part && !part->empty()) text += (text.empty() ? "" : " ") + *part;
    if (text.empty()) return std::nullopt;
    return text;
}

// The size covers only what Ostrilan moved, while emptying takes the whole Trash, so the message
// has to mention both.
DialogContent emptyTrashQuestion(int64_t inTrash) {
    DialogContent content;
    content.title = "Empty the Trash?";
    content.message = "Everything in the Trash is deleted permanently: the " + Fmt::bytesFine(inTrash) +
                      " Ostrilan moved there, and anything else in it. Nothing can be put back afterwards.";
    content.buttons = {{"Empty Trash", DialogButton::Role::accept, true, true},
                       {"Cancel", DialogButton::Role::decline, false, false}};
    return content;
}

std::string readingSummary(size_t shown) {
    return plural(int64_t(shown), "item") + " so far \u00B7 reading the rest";
}

std::vector<Tab> tabs(const std::vector<LedgerEntry>& entries, const std::string& filter) {
    std::map<std::string, int64_t> counts;
    for (const auto& e : entries)
        ++counts[e.category()];
    // A category without entries still gets its 0, because the overload below matches counts to
    // names by position. Two Apps and one Duplicates give 0, 0, 2, 0, 1, 0 and a total of 3, which
    // become three tabs: the unfiltered one, Apps and Duplicates.
    std::vector<int64_t> ordered;
    for (const auto& name : categoryOrder())
        ordered.push_back(counts.contains(name) ? counts[name] : 0);
    return tabs(ordered, int64_t(entries.size()), filter);
}

// The unfiltered tab is there even when the total is 0; a category's tab appears only with a count
// above 0. A list of counts shorter than the order simply ends the tabs early.
std::vector<Tab> tabs(const std::vector<int64_t>& counts, int64_t total, const std::string& filter) {
    std::vector<Tab> out{{allFilter, total, filter == allFilter}};
    const auto& order = categoryOrder();
    for (size_t i = 0; i < order.size() && i < counts.size(); ++i)
        if (counts[i] > 0) out.push_back({order[i], counts[i], filter == order[i]});
    return out;
}

bool passes(const LedgerEntry& entry, const std::string& filter) {
    return filter == allFilter || entry.category() == filter;
}

bool dayShown(const LedgerDay& day, const std::string& filter) {
    if (filter == allFilter) return true;
    return std::any_of(day.entries.begin(), day.entries.end(),
                       [&](const LedgerEntry& e) { return e.category() == filter; });
}

// `changed` holds only the ids that differ from their default, not the open ones: an id in it
// whose default is open reads as closed.
bool isExpanded(const std::set<std::string>& changed, const std::string& id, bool byDefault) {
    return changed.contains(id) ? !byDefault : byDefault;
}

// Going back to the default removes the id, so the set holds exceptions only. The `byDefault`
// given here must be the one `isExpanded` gets for the same id, or the stored choice reads
// inverted.
void setExpanded(std::set<std::string>& changed, const std::string& id, bool byDefault, bool value) {
    if (value == byDefault)
        changed.erase(id);
    else
        changed.insert(id);
}

std::string dayTitle(Date day, Date now) {
    return Fmt::dayTitle(day, now);
}

namespace {

// A long history's rows share their minutes, and each text is a round of the locale's formatter:
// the last texts made, by minute (both styles show no seconds, and every zone's offset from
// universal time is a whole number of minutes nowadays).
template <std::string (*format)(Date)> const std::string& byMinute(Date date) {
    struct Slot {
        int64_t minute = 0;
        bool set = false;
        std::string text;
    };
    // Each thread has its own slots, so no lock is needed, and each format instantiates its own
    // array, so times and full dates don't overwrite each other.
    thread_local std::array<Slot, 64> recent;
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    // Rounds down on both sides of 1970: -1 s gives (-1 - 59) / 60 = -1 and -61 s gives -2. Plain
    // division would put the seconds just before and just after the epoch into the same minute 0.
    const int64_t minute = seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
    // The unsigned cast keeps the index in range for negative minutes: -1 lands in slot 63.
    // Minutes 64 apart share a slot, so 5 and 69 replace each other.
    Slot& slot = recent[size_t(uint64_t(minute) % recent.size())];
    // `set` tells an unused slot from one that really holds minute 0.
    if (!slot.set || slot.minute != minute) slot = {minute, true, format(date)};
    // The reference holds only until another minute takes the slot; `time` and `dateTime` return
    // copies for that reason.
    return slot.text;
}

} // namespace

std::string time(Date date) {
    return byMinute<Fmt::time>(date);
}

std::string dateTime(Date date) {
    return byMinute<Fmt::dateTime>(date);
}

// System Data, Device backups and unknown names share the last colour.
Color categoryColor(const std::string& category) {
    if (category == "Duplicates") return Color::rgb(0x36C9B0);
    if (category == "Apps") return Color::rgb(0x2499FF);
    if (category == "Background") return Color::rgb(0x7C8198);
    if (category == "Tool cleanups") return Color::rgb(0xB07CFF);
    return Color::rgb(0x8B87F7);
}

std::string summary(const std::vector<const LedgerEntry*>& shown, const LedgerDay& day,
                    const StatusOf& status) {
    // The count and the size cover only the entries shown, which a filter may have reduced, while
    // the number of cleanups and the times are those of the whole day.
    return summary(shown.size(), notPutBack(shown, status), day.runCount, day.first(), day.last());
}

std::string summary(size_t shown, int64_t size, int runCount, Date first, Date last) {
    std::string text = plural(int64_t(shown), "item");
    text += " \u00B7 " + Fmt::bytesFine(size);
    // One cleanup has a single time to show; from two on, the text gives their number and the span
    // from first to last.
    if (runCount < 2)
        text += " \u00B7 at " + time(first);
    else
        text += " \u00B7 " + plural(runCount, "cleanup") + ", " + time(first) + "\u2013" + time(last);
    return text;
}

// Null means there is nothing to offer. A single item gets its own wording, because "all 1" would
// read badly.
std::optional<PutBack> dayPutBack(size_t restorable) {
    if (restorable == 0) return std::nullopt;
    const std::string n = Fmt::count(int64_t(restorable));
    return PutBack{restorable == 1 ? "Put back 1 item" : "Put back all " + n,
                   "Moves the " + plural(int64_t(restorable), "item") +
                       " from this day still in the Trash back where they were."};
}

// The blocks point into `day.entries`, so the day must outlive them and its entries must not be
// added to, removed or moved meanwhile.
std::vector<Block> blocks(const LedgerDay& day, const std::string& filter) {
    const auto& order = categoryOrder();
    std::vector<Block> out(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        out[i].name = order[i];
    for (const auto& e : day.entries) {
        const std::string category = e.category();
        auto at = std::find(order.begin(), order.end(), category);
        const size_t index = at == order.end() ? 0 : size_t(at - order.begin()); // unknown: System Data
        out[index].entries.push_back(&e);
    }
    // Empty and filtered-out blocks go only after the grouping, which relies on a block's position
    // being its category's position in the order.
    std::erase_if(
        out, [&](const Block& b) { return b.entries.empty() || (filter != allFilter && b.name != filter); });
    // Largest first; the stable sort leaves entries of equal size in the order the day lists them.
    for (auto& b : out)
        std::stable_sort(b.entries.begin(), b.entries.end(),
                         [](const LedgerEntry* a, const LedgerEntry* c) { return a->size > c->size; });
    return out;
}

BlockHeading blockHeading(const Block& block, size_t restorable, const StatusOf& status) {
    return blockHeading(block.name, block.entries.size(), notPutBack(block.entries, status), restorable);
}

BlockHeading blockHeading(const std::string& name, size_t count, int64_t size, size_t restorable) {
    BlockHeading heading{name, Fmt::count(int64_t(count)) + " \u00B7 " + Fmt::bytesFine(size), std::nullopt};
    // A block-wide button is offered from two items on; a single one can be put back from its own
    // row. The number on it counts the restorable items and may be lower than the heading's count,
    // as some may be freed or put back already.
    if (restorable >= 2)
        heading.putBack =
            PutBack{"Put back " + Fmt::count(int64_t(restorable)),
                    "Moves these " + Fmt::count(int64_t(restorable)) + " items back where they were."};
    return heading;
}

std::string showAllTitle(size_t count) {
    return "Show all " + Fmt::count(int64_t(count));
}

EntryLook entryLook(const LedgerEntry& entry, LedgerStatus status) {
    EntryLook look;
    switch (entry.kind) {
    case LedgerEntry::Kind::trash:
        look.symbol = "trash";
        break;
    case LedgerEntry::Kind::clone:
        look.symbol = "square.on.square";
        break;
    case LedgerEntry::Kind::command:
        look.symbol = "terminal";
        break;
    }
    // The record keeps every byte of its title and path; the row shows bytes that are not UTF-8 as U+FFFD.
    look.title = Text::validUtf8(entry.title);
    // A command takes precedence over a path and is set in the monospaced font. With neither, the
    // detail stays empty and the row draws nothing there.
    if (entry.command) {
        look.detail = *entry.command;
        look.monospacedDetail = true;
    } else if (entry.originalPath) {
        look.detail = Text::validUtf8(Fmt::path(*entry.originalPath));
    }
    look.time = time(entry.date);
    // The row shows only the time of day, so the full date goes into the help.
    look.timeHelp = dateTime(entry.date);
    look.size = Fmt::bytesFine(entry.size);
    switch (status) {
    case LedgerStatus::inTrash:
        look.word = "In Trash";
        look.wordTint = &ThemeColors::warning;
        look.wordHelp =
            "Still in the Trash. The space comes back when you empty it; until then you can put it back.";
        look.titleTint = &ThemeColors::ink;
        // Set for this status alone, as only an item still in the Trash can be moved back.
        look.canPutBack = true;
        break;
    case LedgerStatus::freed:
        look.word = "Freed";
        look.wordTint = &ThemeColors::success;
        look.wordHelp = "Gone for good: the Trash was emptied, so the space is back.";
        look.titleTint = &ThemeColors::ink;
        break;
    // Title and size are faint here, since `titleTint` colours both, which sets finished entries
    // apart from the rest.
    case LedgerStatus::restored:
        look.word = "Put back";
        look.wordTint = &ThemeColors::inkFaint;
        look.wordHelp = "You put this back.";
        look.titleTint = &ThemeColors::inkFaint;
        break;
    }
    return look;
}

// The set of fully shown blocks must be filled with keys made here, because `rows` looks them up
// through the same function. The day is part of the key so that opening a category on one day
// leaves the others short.
std::string showAllKey(const std::string& dayID, const std::string& category) {
    return dayID + "|" + category;
}

std::vector<Row> rows(const std::vector<const LedgerDay*>& days, const std::vector<DayRows>& dayRows,
                      bool hasMessage, const std::set<std::string>& showAll) {
    std::vector<DayShape> shapes;
    // The two lists run in parallel, and a surplus in either is ignored. Only ids, names and
    // counts are carried over, since the layout below needs no entries.
    for (size_t d = 0; d < days.size() && d < dayRows.size(); ++d) {
        DayShape shape{days[d]->id, dayRows[d].expanded, {}};
        for (const Block& block : dayRows[d].blocks)
            shape.blocks.emplace_back(block.name, block.entries.size());
        shapes.push_back(std::move(shape));
    }
    return rows(shapes, hasMessage, showAll);
}

// A row holds indexes of day, block and entry rather than pointers, so the list must be built
// again whenever the days, their blocks or the filter change. The header and the tabs come first
// even when there are no days.
std::vector<Row> rows(const std::vector<DayShape>& days, bool hasMessage,
                      const std::set<std::string>& showAll) {
    using K = Row::Kind;
    std::vector<Row> out{{K::header}, {K::tabs}};
    if (hasMessage) out.push_back({K::message});
    for (size_t d = 0; d < days.size(); ++d) {
        out.push_back({K::day, uint32_t(d)});
        // A closed day is just its own row.
        if (!days[d].expanded) continue;
        const auto& blocksOfDay = days[d].blocks;
        // A day with a single block gets no heading.
        const bool headings = blocksOfDay.size() > 1;
        const size_t panelStart = out.size();
        for (size_t b = 0; b < blocksOfDay.size(); ++b) {
            const auto& [name, count] = blocksOfDay[b];
            if (headings) out.push_back({K::blockHeading, uint32_t(d), uint32_t(b)});
            const bool all = showAll.contains(showAllKey(days[d].id, name));
            // A block of exactly `blockLimit` entries is listed whole; one entry more gives
            // `blockLimit` rows followed by a "Show all" row.
            const size_t limit = all ? count : std::min(count, blockLimit);
            out.reserve(out.size() + limit + 1);
            for (size_t i = 0; i < limit; ++i)
                out.push_back({K::entry, uint32_t(d), uint32_t(b), uint32_t(i)});
            if (limit < count) out.push_back({K::showAll, uint32_t(d), uint32_t(b)});
        }
        // An open day without blocks adds no rows. Without this test `panelStart` would lie past
        // the end and the last flag would fall on the day's own row. In a panel of one row, that
        // row gets both flags.
        if (out.size() > panelStart) {
            out[panelStart].firstInPanel = true;
            out.back().lastInPanel = true;
        }
    }
    return out;
}

} // namespace ostrilan::ui::HistoryText

#include "cleanup/HistoryFold.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "cleanup/FoldLock.h"
#include "cleanup/HistoryShared.h"
#include "platform/Log.h"
#include "platform/PathDisplay.h"
#include "platform/Trash.h"

namespace ostrilan {

namespace {

using history::canBePutBack;
using history::existsNoFollow;
using history::parentOf;

// True when the item a written-ahead record names is in the Trash as the record says: the move was
// made even though the record that follows it never got written.
bool movedAsRecorded(const LedgerEntry& entry) {
    if (!entry.trashedPath || !entry.originalPath || !existsNoFollow(*entry.trashedPath)) return false;
    auto recorded = platform::Trash::recordedPath(*entry.trashedPath);
    return recorded && historyText(*recorded) == historyText(*entry.originalPath);
}

// A move stopped between writing its .trashinfo and the rename leaves the .trashinfo alone in the
// Trash: it goes when it names the record's original and nothing is in the Trash under its name.
void removeOrphanInfo(const LedgerEntry& entry) {
    if (!entry.trashedPath || !entry.originalPath || existsNoFollow(*entry.trashedPath)) return;
    const std::string files = parentOf(*entry.trashedPath);
    if (files.size() < 6 || !files.ends_with("/files")) return;
    auto recorded = platform::Trash::recordedPath(*entry.trashedPath);
    if (!recorded || historyText(*recorded) != historyText(*entry.originalPath)) return;
    const std::string name = entry.trashedPath->substr(files.size() + 1);
    ::unlink((parentOf(files) + "/info/" + name + ".trashinfo").c_str());
}

} // namespace

HistoryFold::SortedIDs::SortedIDs(const LedgerRecords& entries) {
    ids.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        ids.push_back(entries.id(i));
    std::sort(ids.begin(), ids.end());
}

bool HistoryFold::SortedIDs::contains(const Uuid& id) const {
    return std::binary_search(ids.begin(), ids.end(), id);
}

std::optional<size_t> HistoryFold::Places::find(const Uuid& id) {
    if (at_.empty() && !records_.empty()) {
        at_.reserve(records_.size());
        for (size_t i = 0; i < records_.size(); ++i)
            at_.emplace_back(records_.id(i), i);
        std::sort(at_.begin(), at_.end());
    }
    auto it = std::lower_bound(at_.begin(), at_.end(), std::pair<Uuid, size_t>(id, 0));
    if (it == at_.end() || it->first != id) return std::nullopt;
    return it->second;
}

std::vector<JournalReplay::Ahead> HistoryFold::settleAhead(JournalReplay& replay,
                                                           const std::map<Uuid, LedgerEntry>& inFlight,
                                                           const std::function<bool(const Uuid&)>& known,
                                                           std::string& kept) {
    const int64_t self = ::getpid();
    std::vector<JournalReplay::Ahead> late;
    for (auto& [id, ahead] : replay.ahead) {
        // A move another ledger may still make stays open; one that is over counts only when its
        // item is in the Trash as the record says.
        if (inFlight.contains(id) || (ahead.writer != self && processIsRunning(ahead.writer)))
            kept += HistoryJournal::line("ahead", ahead.entry, ahead.writer);
        else if (!known(id) && movedAsRecorded(ahead.entry)) {
            // Written before the rename, its change time isn't the one the item has in the Trash
            // (journals of earlier versions carry one): not known, so not read as an edit.
            if (ahead.entry.identity) ahead.entry.identity->changed = 0;
            late.push_back(std::move(ahead));
        } else if (!known(id))
            removeOrphanInfo(ahead.entry);
    }
    decltype(replay.ahead)().swap(replay.ahead);
    std::sort(late.begin(), late.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    return late;
}

std::vector<LedgerEntry> HistoryFold::newer(JournalReplay& replay, std::vector<JournalReplay::Ahead> late,
                                            const SortedIDs& history, const LedgerRecords* own,
                                            size_t& lost) {
    std::vector<LedgerEntry> newer = std::move(replay.added); // oldest first
    if (!late.empty()) {
        std::vector<LedgerEntry> woven;
        woven.reserve(newer.capacity());
        size_t next = 0;
        for (auto& ahead : late) {
            for (; next < ahead.position && next < newer.size(); ++next)
                woven.push_back(std::move(newer[next]));
            replay.addedIDs.insert(ahead.entry.id);
            woven.push_back(std::move(ahead.entry));
        }
        for (; next < newer.size(); ++next)
            woven.push_back(std::move(newer[next]));
        newer.swap(woven);
    }
    std::vector<JournalReplay::Ahead>().swap(late);
    // What the history holds already is taken from there.
    newer.erase(std::remove_if(newer.begin(), newer.end(),
                               [&](const LedgerEntry& entry) { return history.contains(entry.id); }),
                newer.end());
    if (own) {
        // Records of this ledger that no line holds (a write that failed) are kept all the same.
        for (size_t i = own->size(); i-- > 0;)
            if (!history.contains(own->id(i)) && replay.addedIDs.insert(own->id(i))) {
                // One whose text can no longer be read was read from a history file since written over
                // where it stood, where no copy of it could be kept.
                if (auto entry = own->read(i))
                    newer.push_back(std::move(*entry));
                else
                    ++lost;
            }
    }
    replay.addedIDs.clear();
    return newer;
}

bool HistoryFold::mark(LedgerRecords& merged, Places& places, const LedgerRecords* own,
                       const JournalReplay& replay) {
    bool changed = false;
    auto markRestored = [&](size_t place) {
        if (merged.restored(place)) return;
        merged.setRestored(place);
        changed = true;
    };
    auto markLeft = [&](size_t place) {
        if (!merged.hasTrashedPath(place)) return;
        merged.clearTrashedPath(place);
        changed = true;
    };
    if (own) {
        for (size_t i = 0; i < own->size(); ++i) {
            const bool restored = own->restored(i), left = !own->hasTrashedPath(i);
            if (restored || left)
                if (auto place = places.find(own->id(i))) {
                    if (restored) markRestored(*place);
                    if (left) markLeft(*place);
                }
        }
    }
    for (const auto& id : replay.restored)
        if (auto place = places.find(id)) markRestored(*place);
    for (const auto& id : replay.left)
        if (auto place = places.find(id)) markLeft(*place);
    return changed;
}

bool HistoryFold::settleRestoring(LedgerRecords& merged, Places& places, const JournalReplay& replay,
                                  const std::set<Uuid>& inFlight, std::string& kept) {
    const int64_t self = ::getpid();
    bool changed = false;
    for (const auto& [id, writer] : replay.restoring) {
        if (replay.restored.contains(id)) continue;
        if (inFlight.contains(id) || (writer != self && processIsRunning(writer))) {
            kept += HistoryJournal::line("restoring", id.toString(), writer);
            continue;
        }
        // A put-back that was written ahead and then cut off: it happened when the item left the
        // Trash and is back where it was.
        const auto place = places.find(id);
        if (!place) continue;
        const LedgerEntry entry = merged[*place];
        if (canBePutBack(entry) && entry.originalPath && !existsNoFollow(*entry.trashedPath) &&
            existsNoFollow(*entry.originalPath) && !merged.restored(*place)) {
            merged.setRestored(*place);
            changed = true;
        }
    }
    return changed;
}

HistoryFold::Output HistoryFold::run(Input input) {
    HistoryJournal& journal = *input.journal;
    Output output;
    // 1. The base: the ledger's records while the file is still the one they are, else the file.
    // A history still missing is the ledger's records when it has some: written all the same, the
    // records need not be read back from the lines. With none, only records a line adds write it.
    bool held = input.opening;
    if (!held && input.asFile)
        if (const auto now = HistoryFile::stampOf(input.path))
            held = *now == *input.asFile && (*now != HistoryFile::Stamp{} || !input.records.empty());
    LedgerRecords merged;
    if (held) {
        merged = std::move(input.records);
        output.stamp = input.asFile;
    } else {
        output.read = HistoryFile::read(input.path);
        if (!output.read->records) {
            output.records = std::move(input.records);
            return output;
        }
        merged = std::move(*output.read->records);
        output.read->records.reset();
        output.stamp = output.read->stamp;
        input.damaged = input.damaged || output.read->damaged;
    }
    const LedgerRecords* own = held ? nullptr : &input.records;
    // On a failure before the end the ledger's records are given back.
    auto giveBack = [&] {
        output.records = held ? std::move(merged) : std::move(input.records);
        return std::move(output);
    };
    // The history's ids, and beside them the ids the journal adds (kept by the replay).
    const SortedIDs history(merged);
    // 2. The lines.
    // A line adding a record the history holds already is left unread: step 4 would drop it.
    auto taken =
        journal.take(own ? own->size() : 0, [&history](const Uuid& id) { return history.contains(id); });
    if (!taken) return giveBack();
    JournalReplay& replay = taken->replay;
    // 3. The moves written ahead.
    std::string kept; // lines still open, written to the new journal
    auto known = [&](const Uuid& id) { return replay.addedIDs.contains(id) || history.contains(id); };
    auto late = settleAhead(replay, taken->ahead, known, kept);
    // 4. The records added. The records in memory already hold what this ledger's lines say: the
    // lines' mere presence is what makes the file out of date.
    bool changed = held && !input.opening && taken->lines > 0;
    std::vector<LedgerEntry> added = newer(replay, std::move(late), history, own, output.lost);
    if (!added.empty()) {
        // Newest first, then the history as it was.
        changed = true;
        merged.prepend(std::make_move_iterator(added.rbegin()), std::make_move_iterator(added.rend()));
        std::vector<LedgerEntry>().swap(added);
    }
    // 5. The marks, and 6. the put-backs written ahead.
    Places places(merged);
    changed = mark(merged, places, own, replay) || changed;
    changed = settleRestoring(merged, places, replay, taken->restoring, kept) || changed;
    // 7. The file, then the journal. Records lost all the same leave the file they were missing from
    // beside the new one, as an unreadable file is kept.
    if (output.lost > 0) {
        output.setAside = HistoryFile::setAside(input.path);
        Log::error("history",
                   std::to_string(output.lost) +
                       " history records were lost with a history file written over; it is kept as " +
                       output.setAside);
    }
    output.saved = true;
    if (changed || input.unsaved || (input.damaged && !input.opening)) {
        output.wrote = true;
        output.saved = HistoryFile::write(input.path, merged);
        output.stamp = output.saved ? HistoryFile::stampOf(input.path) : std::nullopt;
    }
    if (output.saved) output.saved = journal.finish(*taken, kept);
    output.folded = true;
    output.records = std::move(merged);
    return output;
}

} // namespace ostrilan

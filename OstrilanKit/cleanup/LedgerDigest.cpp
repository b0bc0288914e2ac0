/*
 * Turns a list of reduced ledger records into the totals, the status of every record and the
 * per-day lists of the history. The steps of make() build on one another: folders are stamped and
 * trashed paths looked at, then the records get their statuses and enter the totals, then they are
 * sorted into local days whose tallies read those statuses. Records are named by their place in
 * the item list, so a digest is meaningful only beside the list it was made of. The helper threads
 * live only during the look at the Trash and are joined before any answer is read.
 */
#include "cleanup/LedgerDigest.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "cleanup/CleanupExecutor.h"
#include "cleanup/HistoryShared.h"
#include "cleanup/LedgerDay.h"
#include "foundation/Checked.h"

namespace ostrilan {

namespace {

// The result is a view into `path`, so it lives no longer than that string. "/t/files/x" gives
// "/t/files", "/x" gives "/", and a bare "x" gives ".".
std::string_view parentView(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

using history::existsNoFollow;

// A run's key as numbers: the run id's two halves, or the whole minute of a record without one.
struct RunKey {
    uint64_t a = 0, b = 0;
    // Keeps the two kinds of key apart: a minute number that happens to equal the bytes of a run
    // id still compares as a different run.
    bool id = false;
    auto operator<=>(const RunKey&) const = default;
};

RunKey runKey(const LedgerDigest::Item& item) {
    RunKey key;
    if (item.hasRun) {
        // The halves are copied as raw bytes. Their numeric order depends on the machine, which
        // does no harm because the keys are sorted only to bring equal ones together.
        std::memcpy(&key.a, item.run.bytes.data(), 8);
        std::memcpy(&key.b, item.run.bytes.data() + 8, 8);
        key.id = true;
    } else {
        key.a =
            uint64_t(std::chrono::duration_cast<std::chrono::minutes>(item.date.time_since_epoch()).count());
    }
    return key;
}

// Sorts the caller's list and leaves it with meaningless entries at its end, so the list is good
// for nothing but being dropped afterwards.
size_t distinct(std::vector<RunKey>& keys) {
    std::sort(keys.begin(), keys.end());
    return size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
}

} // namespace

const std::array<std::string, LedgerDigest::categoryCount>& LedgerDigest::categories() {
    // The position in this list is the index into the tallies and category counts, and it also
    // sets the order of `byBlock`.
    static const std::array<std::string, categoryCount> order{
        "System Data", "Tool cleanups", "Apps", "Background", "Duplicates", "Device backups"};
    return order;
}

size_t LedgerDigest::categoryOf(const LedgerEntry& entry) {
    const std::string name = entry.category();
    const auto& order = categories();
    auto at = std::find(order.begin(), order.end(), name);
    return at == order.end() ? 0 : size_t(at - order.begin());
}

LedgerDigest::Tally LedgerDigest::Day::shown(const std::string& filter) const {
    if (filter != "All") {
        const auto& order = categories();
        auto at = std::find(order.begin(), order.end(), filter);
        // A filter name that isn't in the list gives an empty tally, unlike categoryOf(), which
        // puts an unknown category in the first place.
        return at == order.end() ? Tally{} : tallies[size_t(at - order.begin())];
    }
    Tally sum;
    for (const Tally& t : tallies) {
        sum.count += t.count;
        sum.size = Checked::saturatedSum(sum.size, t.size);
        sum.restorable += t.restorable;
    }
    return sum;
}

LedgerDigest::Item LedgerDigest::Item::of(const LedgerEntry& entry) {
    Item item;
    item.date = entry.date;
    item.size = entry.size;
    item.restored = entry.restored;
    item.trashKind = entry.kind == LedgerEntry::Kind::trash;
    item.category = uint8_t(categoryOf(entry));
    if (entry.runID) {
        item.run = *entry.runID;
        item.hasRun = true;
    }
    // Restored records and commands keep `trashed` empty, and make() takes an empty path as "no
    // look needed".
    if (!entry.restored && entry.kind != LedgerEntry::Kind::command && entry.trashedPath) {
        item.trashed = *entry.trashedPath;
        if (item.trashKind && entry.identity && entry.originalPath) {
            item.original = *entry.originalPath;
            item.identity = entry.identity;
        }
    }
    return item;
}

LedgerDigest LedgerDigest::make(const std::vector<Item>& items, int revision, uint64_t generation) {
    LedgerDigest digest;
    digest.generation = generation;
    digest.zone = currentTimeZone();
    digest.check.revision = revision;
    LedgerTotals& totals = digest.check.totals;
    digest.statuses.assign(items.size(), LedgerStatus::freed);

    // The Trash, one look per trashed path; an item gone from it but back where it was is put back.
    struct Look {
        bool present = false;
        bool returned = false;
    };
    // The keys are views into the items' own strings, so the items must stay put while the map
    // lives. The pointers in `wanted` survive later insertions because this map never moves its
    // elements.
    std::unordered_map<std::string_view, Look> looks;
    looks.reserve(items.size());
    {
        // Every folder is stamped before the paths in it are looked at, so that a change after the
        // look makes the digest stale. The looks, a system call each, are shared among a few threads.
        std::vector<std::pair<const std::string*, Look*>> wanted;
        std::string_view lastFolder;
        bool stamped = false;
        for (const Item& item : items) {
            if (item.restored || item.trashed.empty()) continue;
            const std::string_view folder = parentView(item.trashed);
            // Neighbouring records often share a folder; comparing with the last one saves
            // building a string and searching the stamps each time.
            if (!stamped || folder != lastFolder) {
                std::string name(folder);
                if (!digest.check.folders.contains(name))
                    digest.check.folders.emplace(name, FolderStamp::of(name));
                lastFolder = folder;
                stamped = true;
            }
            // Two records with the same trashed path share one look, so the path is queued once.
            if (auto [it, isNew] = looks.try_emplace(item.trashed); isNew)
                wanted.emplace_back(&item.trashed, &it->second);
        }
        // Each call writes the `present` flags of its own range, and every entry of `wanted`
        // points to a different Look, so the threads need no lock.
        auto lookAt = [&wanted](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                wanted[i].second->present = existsNoFollow(*wanted[i].first);
        };
        // Under 4096 paths the calling thread does it all. hardware_concurrency() may return 0,
        // which the clamp turns into 1.
        const size_t threads =
            wanted.size() < 4096 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
        std::vector<std::thread> helpers;
        // Rounded up so that no path is left over: 10001 paths on 4 threads give shares of 2501,
        // and the last range is cut to 7503 up to 10001.
        const size_t share = (wanted.size() + threads - 1) / threads;
        for (size_t t = 1; t < threads; ++t)
            helpers.emplace_back(lookAt, std::min(wanted.size(), t * share),
                                 std::min(wanted.size(), (t + 1) * share));
        lookAt(0, std::min(wanted.size(), share));
        for (auto& helper : helpers)
            helper.join();
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        ++totals.items;
        ++digest.categoryCounts[item.category];
        if (item.restored) {
            totals.restored = Checked::saturatedSum(totals.restored, item.size);
            ++totals.restoredCount;
            digest.statuses[i] = LedgerStatus::restored;
            continue;
        }
        if (item.trashed.empty()) {
            totals.freed = Checked::saturatedSum(totals.freed, item.size);
            continue;
        }
        // Always found: the loop above added every record that is neither restored nor without a
        // trashed path.
        auto it = looks.find(item.trashed);
        if (it->second.present) {
            totals.inTrash = Checked::saturatedSum(totals.inTrash, item.size);
            digest.statuses[i] = LedgerStatus::inTrash;
            continue;
        }
        // The original place is examined until one record of this trashed path proves the return;
        // later records of the path reuse that answer.
        if (!it->second.returned && item.identity && !item.original.empty()) {
            auto now = CleanupExecutor::identityOf(item.original);
            it->second.returned = now && now->matches(*item.identity);
        }
        if (it->second.returned) {
            totals.restored = Checked::saturatedSum(totals.restored, item.size);
            ++totals.restoredCount;
            digest.statuses[i] = LedgerStatus::restored;
        } else {
            totals.freed = Checked::saturatedSum(totals.freed, item.size);
        }
    }
    // A path found back in its place through one record reads as put back for every record of it
    // (the totals count each record as it was looked at, as the Trash check does).
    for (size_t i = 0; i < items.size(); ++i)
        if (digest.statuses[i] == LedgerStatus::freed && !items[i].trashed.empty())
            if (auto it = looks.find(items[i].trashed); it != looks.end() && it->second.returned)
                digest.statuses[i] = LedgerStatus::restored;

    // The days. Every time zone's offset is a whole number of quarter hours, so records in the
    // same quarter hour share their day: the local calendar is asked once per quarter hour.
    std::map<Date, size_t> dayAt;
    std::vector<Day> days;
    std::vector<std::vector<RunKey>> dayRuns;
    std::vector<RunKey> allRuns;
    allRuns.reserve(items.size());
    int64_t lastQuarter = INT64_MIN;
    size_t lastDay = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const int64_t minute = std::chrono::floor<std::chrono::minutes>(item.date).time_since_epoch().count();
        // Division rounding down for times before 1970 too: minute -1 and minute -15 both give
        // quarter -1, and minute -16 gives -2. Plain division would put -14 to 14 into one
        // quarter.
        const int64_t quarter = minute >= 0 ? minute / 15 : -((14 - minute) / 15);
        if (quarter != lastQuarter || days.empty()) {
            const Date start = localDayStart(item.date);
            // The value stored for a new day is the index that the push_back below will give it,
            // so `days` and `dayRuns` must grow together.
            auto [it, isNew] = dayAt.try_emplace(start, days.size());
            if (isNew) {
                Day day;
                day.id = localDayText(start);
                day.date = start;
                day.first = day.last = item.date;
                days.push_back(std::move(day));
                dayRuns.emplace_back();
            }
            lastDay = it->second;
            lastQuarter = quarter;
        }
        Day& day = days[lastDay];
        day.entries.push_back(uint32_t(i));
        day.first = std::min(day.first, item.date);
        day.last = std::max(day.last, item.date);
        Tally& tally = day.tallies[item.category];
        ++tally.count;
        // Put-back records still count in the tally but add no size, so this has to run after the
        // statuses are final.
        if (digest.statuses[i] != LedgerStatus::restored)
            tally.size = Checked::saturatedSum(tally.size, item.size);
        if (digest.statuses[i] == LedgerStatus::inTrash) ++tally.restorable;
        const RunKey key = runKey(item);
        dayRuns[lastDay].push_back(key);
        allRuns.push_back(key);
    }
    for (size_t d = 0; d < days.size(); ++d) {
        days[d].runCount = int(distinct(dayRuns[d]));
        // Swapping with an empty vector gives the memory back at once, which clear() would not do.
        std::vector<RunKey>().swap(dayRuns[d]);
        auto& places = days[d].entries;
        std::stable_sort(places.begin(), places.end(),
                         [&](uint32_t a, uint32_t b) { return items[a].date > items[b].date; });
        places.shrink_to_fit();
        auto& listed = days[d].byBlock;
        // Starts from the list already sorted by date; the stable sort then leaves records of
        // equal category and size newest first.
        listed = places;
        std::stable_sort(listed.begin(), listed.end(), [&](uint32_t a, uint32_t b) {
            if (items[a].category != items[b].category) return items[a].category < items[b].category;
            return items[a].size > items[b].size;
        });
    }
    digest.runs = distinct(allRuns);
    digest.days.reserve(days.size());
    // The map runs from the oldest day to the newest, so walking it backwards gives the promised
    // order.
    for (auto it = dayAt.rbegin(); it != dayAt.rend(); ++it)
        digest.days.push_back(std::move(days[it->second]));
    return digest;
}

} // namespace ostrilan

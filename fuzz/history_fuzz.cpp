// The history's readers on any bytes, as the history file or as its journal, and what the History
// screen makes of the records they give: the totals, the header's sentences, each day's summary,
// blocks, block headings and rows, every entry's look, and the digest the screen draws from. Nothing may
// crash or overflow (the sanitizers stop at a signed overflow or a time cast past the clock). Properties:
// no record read has a size below 0 (such a record is damage and skipped); sums of sizes saturate: each
// total is at or above 0, at most the true sum of every size, and together they reach the true sum (held
// at 2^63-1); the digest's totals are the ledger's, and each day's tallies add up to no more than it.
//
// Input: the first byte chooses the file (even: the history, odd: the journal); the rest is its bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>

#include "Property.h"
#include "cleanup/LedgerDay.h"
#include "cleanup/LedgerDigest.h"
#include "cleanup/TrashLedger.h"
#include "foundation/Checked.h"
#include "ui/screens/history/HistoryText.h"
using namespace ostrilan;
namespace H = ostrilan::ui::HistoryText;

namespace {

std::string folder;

void writeWhole(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(fd >= 0);
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        require(n > 0);
        at += size_t(n);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv); // the ledger posts to the main thread's loop
    // In memory where there is a tmpfs: the ledger syncs every file it writes, which on a disk costs
    // tens of milliseconds a run.
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/ostrilan-history-fuzz-XXXXXX";
    require(::mkdtemp(pattern.data()));
    folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string history = folder + "/history.json", journal = folder + "/history.journal";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    writeWhole(data[0] % 2 == 0 ? history : journal, bytes);

    // Put-backs refuse and the Trash is a folder that holds nothing: only the reading is fuzzed.
    TrashLedger::Environment environment{[](const LedgerEntry&) { throw std::runtime_error("no put-back"); },
                                         [] { return std::vector<std::string>{}; }};
    LedgerRecords records;
    {
        TrashLedger ledger(history, environment);
        records = ledger.entries();
    }
    const std::vector<LedgerEntry> entries = records.unpacked();
    __int128 all = 0;
    for (const auto& entry : entries) {
        require(entry.size >= 0);
        all += entry.size;
    }
    const __int128 held = std::min<__int128>(all, std::numeric_limits<int64_t>::max());

    const TrashCheck check(records, 0);
    const LedgerTotals& totals = check.totals;
    require(totals.items == int64_t(entries.size()));
    for (int64_t total : {totals.freed, totals.inTrash, totals.restored})
        require(total >= 0 && total <= held);
    require(__int128(totals.freed) + totals.inTrash + totals.restored >= held);
    (void)H::takeaway(Checked::saturatedSum(check.totals.freed, check.totals.inTrash), check.totals.inTrash);
    (void)H::detail(check.totals.inTrash, check.totals.restored, check.totals.restoredCount,
                    int64_t(entries.size()));
    (void)H::tabs(entries, "");
    const auto status = [&](const LedgerEntry& e) { return H::status(e, check); };
    const auto now = std::chrono::system_clock::now();
    std::vector<LedgerDay> days = LedgerDay::group(entries);
    std::vector<const LedgerDay*> shown;
    std::vector<H::DayRows> dayRows;
    for (const LedgerDay& day : days) {
        if (shown.size() == 64) break;
        (void)H::dayTitle(day.date, now);
        std::vector<const LedgerEntry*> pointers;
        for (const auto& e : day.entries)
            pointers.push_back(&e);
        (void)H::summary(pointers, day, status);
        H::DayRows rows{H::blocks(day, ""), true};
        for (const auto& block : rows.blocks) {
            (void)H::blockHeading(block, 0, status);
            for (const LedgerEntry* e : block.entries)
                (void)H::entryLook(*e, status(*e));
        }
        shown.push_back(&day);
        dayRows.push_back(std::move(rows));
    }
    (void)H::rows(shown, dayRows, false, {});

    // The digest the screen draws from: the same totals, and tallies that stay at or above 0.
    std::vector<LedgerDigest::Item> items;
    items.reserve(entries.size());
    for (const auto& entry : entries)
        items.push_back(LedgerDigest::Item::of(entry));
    const LedgerDigest digest = LedgerDigest::make(items, 0, 1);
    require(digest.check.totals.freed == check.totals.freed &&
            digest.check.totals.inTrash == check.totals.inTrash);
    for (const auto& day : digest.days)
        for (const auto& tally : day.tallies)
            require(tally.size >= 0 && tally.size <= held && tally.count >= 0);
    (void)H::tabs(std::vector<int64_t>(digest.categoryCounts.begin(), digest.categoryCounts.end()),
                  int64_t(digest.statuses.size()), "");
    return 0;
}

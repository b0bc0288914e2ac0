// The history's readers on any bytes, as the history file or as its journal, and what the History
// screen makes of the records they give: the totals, the header's sentences, each day's summary,
// blocks, block headings and rows, every entry's look, and the digest the screen draws from. Nothing may
// crash or overflow (the sanitizers stop at a signed overflow or a time cast past the clock). Properties:
// no record read has a size below 0 (such a record is damage and skipped); sums of sizes saturate: each
// total is at or above 0, at most the true sum of every size, and together they reach the true sum (held
// at 2^63-1); the digest's totals are the ledger's, and each day's tallies add up to no more than it;
// every text the screen shows for a record is well-formed UTF-8 whatever bytes its names hold; and
// records written as the ledger writes them read back the same (paths and titles to the byte).
//
// Input: the first byte chooses what the rest is. Below 0x80: a file's bytes (even: the history, odd:
// the journal). From 0x80: records, each made from the bytes that follow (its kind and marks, its size
// as 8 bytes, its time, its title, paths and texts as runs of any bytes), written as a history file.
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
#include "actions/LedgerEntry.h"
#include "cleanup/LedgerDay.h"
#include "cleanup/LedgerDigest.h"
#include "cleanup/TrashLedger.h"
#include "foundation/Checked.h"
#include "foundation/Json.h"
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

// Reads the records of the structured input off its bytes, front to back.
class Maker {
  public:
    explicit Maker(std::string_view bytes) : bytes_(bytes) {}
    bool more() const { return at_ < bytes_.size(); }
    uint8_t byte() { return at_ < bytes_.size() ? uint8_t(bytes_[at_++]) : 0; }
    template <typename T> T number() {
        uint64_t value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= uint64_t(byte()) << (8 * i);
        return T(value);
    }
    std::string text() {
        const size_t length = std::min<size_t>(byte() % 48, bytes_.size() - std::min(at_, bytes_.size()));
        std::string out(bytes_.substr(at_, length));
        at_ += length;
        return out;
    }

  private:
    std::string_view bytes_;
    size_t at_ = 0;
};

std::vector<LedgerEntry> makeEntries(std::string_view bytes) {
    static const char* const sources[] = {"Storage", "Duplicates", "Apps", "Devices", "Background", "Review"};
    Maker in(bytes);
    std::vector<LedgerEntry> out;
    while (in.more() && out.size() < 64) {
        const uint8_t marks = in.byte();
        LedgerEntry e;
        e.id.bytes[0] = uint8_t(out.size());
        e.id.bytes[6] = 0x40;
        e.id.bytes[8] = 0x80;
        e.kind = LedgerEntry::Kind(marks % 3);
        e.restored = marks & 0x04;
        e.size = in.number<int64_t>();
        e.date = json::fromReferenceSeconds(double(in.number<int32_t>()));
        e.title = in.text();
        if (marks & 0x08) e.originalPath = in.text();
        if (marks & 0x10) e.trashedPath = in.text();
        if (marks & 0x20) e.source = sources[in.byte() % std::size(sources)];
        if (marks & 0x40) {
            e.command = in.text();
            e.output = in.text();
        }
        if (marks & 0x80) {
            ItemIdentity identity;
            identity.device = in.number<uint64_t>();
            identity.inode = in.number<uint64_t>();
            identity.size = in.number<int64_t>();
            identity.modified = in.number<int64_t>();
            identity.born = in.number<int64_t>();
            identity.changed = in.number<int64_t>();
            e.identity = identity;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// What the history keeps of a record it wrote: every byte of the paths and the title, the other
// texts as UTF-8; a record with a size below 0 is damage and never read back.
std::vector<LedgerEntry> kept(std::vector<LedgerEntry> entries) {
    std::erase_if(entries, [](const LedgerEntry& e) { return e.size < 0; });
    for (auto& e : entries) {
        for (auto* text : {&e.command, &e.output, &e.source})
            if (*text) **text = historyText(**text);
    }
    return entries;
}

void readable(std::string_view text) {
    require(ostrilan::fuzz::isUtf8(text));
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
    std::optional<std::vector<LedgerEntry>> written;
    if (data[0] < 0x80) {
        writeWhole(data[0] % 2 == 0 ? history : journal, bytes);
    } else {
        written = makeEntries(bytes);
        writeWhole(history, encodeHistory(*written));
    }

    // Put-backs refuse and the Trash is a folder that holds nothing: only the reading is fuzzed.
    TrashLedger::Environment environment{[](const LedgerEntry&) { throw std::runtime_error("no put-back"); },
                                         [] { return std::vector<std::string>{}; }};
    LedgerRecords records;
    {
        TrashLedger ledger(history, environment);
        records = ledger.entries();
    }
    const std::vector<LedgerEntry> entries = records.unpacked();
    if (written) require(entries == kept(*written));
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
    (void)H::tabs(entries, H::allFilter);
    const auto status = [&](const LedgerEntry& e) { return H::status(e, check); };
    const auto now = std::chrono::system_clock::now();
    std::vector<LedgerDay> days = LedgerDay::group(entries);
    std::vector<const LedgerDay*> shown;
    std::vector<H::DayRows> dayRows;
    for (const LedgerDay& day : days) {
        if (shown.size() == 64) break;
        readable(H::dayTitle(day.date, now));
        std::vector<const LedgerEntry*> pointers;
        for (const auto& e : day.entries)
            pointers.push_back(&e);
        readable(H::summary(pointers, day, status));
        H::DayRows rows{H::blocks(day, H::allFilter), true};
        for (const auto& block : rows.blocks) {
            const H::BlockHeading heading = H::blockHeading(block, block.entries.size(), status);
            readable(heading.name);
            readable(heading.facts);
            for (const LedgerEntry* e : block.entries) {
                const H::EntryLook look = H::entryLook(*e, status(*e));
                for (const std::string* text :
                     {&look.title, &look.detail, &look.time, &look.word, &look.size})
                    readable(*text);
            }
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
                  int64_t(digest.statuses.size()), H::allFilter);
    return 0;
}

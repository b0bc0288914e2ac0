// Times a recorded cleanup against bare moves: <items> files moved to the Trash through the
// executor with each move's record written ahead and added to a history that already holds
// <history> records, then folded; against the same number of bare Trash moves and of plain renames.
// Usage: ledger_bench <scratch> [items] [history] — with HOME and XDG_DATA_HOME inside <scratch>.
// Prints "<step> <seconds> <seconds per item> <bytes written per item>".
// Or: ledger_bench <scratch> journal [records] — opening a history whose journal holds <records>
// records not yet folded (300,000): time and memory per record, beside the records' own size; then
// opening it again, the records now in the history file.
// Or: ledger_bench <scratch> history [records] — writes a history of <records> (300,000), then
//     ledger_bench <scratch> fold — in a process of its own, as the command line's clean does: opens
// it in place, records one move and folds it in; the time of each and the peak resident memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cleanup/CleanupExecutor.h"
#include "cleanup/TrashLedger.h"
#include "platform/AtomicFile.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ostrilan;

namespace {

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes this process handed to write calls so far.
long long written() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

std::vector<std::string> makeFiles(const std::string& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder + "/cache-" + std::to_string(i));
        std::ofstream(files.back()) << std::string(512, 'x');
    }
    return files;
}

void report(const char* step, double seconds, int items, long long bytes) {
    std::printf("%-16s %.3f s  %.3f ms/item  %lld bytes/item\n", step, seconds, 1000 * seconds / items,
                bytes / items);
}

// The peak resident size of this process so far, in bytes.
long long peakResident() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return (long long)usage.ru_maxrss * 1024;
}

// The time this process has spent on the processor so far, in its own code and the kernel's.
double processorSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What a record's own fields hold in memory.
long long recordBytes(const LedgerEntry& entry) {
    long long bytes = sizeof(LedgerEntry) + (long long)entry.title.capacity();
    for (const auto* text :
         {&entry.originalPath, &entry.trashedPath, &entry.source, &entry.command, &entry.output})
        if (*text) bytes += (long long)(*text)->capacity();
    return bytes;
}

int openJournal(const std::string& scratch, int records) {
    const std::string path = scratch + "/journal-history.json";
    {
        std::ofstream journal(scratch + "/journal-history.journal", std::ios::binary);
        for (int i = 0; i < records; ++i) {
            LedgerEntry entry;
            entry.id = Uuid::random();
            entry.date = std::chrono::system_clock::now();
            entry.title = "cache " + std::to_string(i);
            entry.originalPath = scratch + "/gone/cache-" + std::to_string(i);
            entry.trashedPath = scratch + "/gone/Trash/files/cache-" + std::to_string(i);
            entry.size = 4096;
            entry.source = "System Data";
            entry.runID = Uuid::random();
            Json ahead = Json::object(), add = Json::object();
            ahead["ahead"] = entry;
            ahead["pid"] = 1;
            add["add"] = entry;
            journal << ahead.dump() << "\n" << add.dump() << "\n";
        }
    }
    const long long before = peakResident();
    auto start = Clock::now();
    double processor = processorSeconds();
    long long own = 0;
    size_t count = 0;
    {
        TrashLedger ledger(path);
        const double seconds = since(start);
        count = ledger.entries().size();
        for (const auto& entry : ledger.entries())
            own += recordBytes(entry);
        const long long grown = peakResident() - before;
        std::printf("%-16s %.3f s  %.2f us/record  %.2f us/record on the processor  %lld bytes/record at "
                    "the peak, %lld of them the records' own (%zu records)\n",
                    "journal-open", seconds, 1e6 * seconds / double(records),
                    1e6 * (processorSeconds() - processor) / double(records), grown / records, own / records,
                    count);
    }
    // The same records again, now folded into the history file.
    start = Clock::now();
    processor = processorSeconds();
    size_t again = 0;
    {
        TrashLedger ledger(path);
        again = ledger.entries().size();
        const double seconds = since(start);
        std::printf("%-16s %.3f s  %.2f us/record  %.2f us/record on the processor  (%zu records)\n",
                    "history-open", seconds, 1e6 * seconds / double(records),
                    1e6 * (processorSeconds() - processor) / double(records), again);
    }
    return count == size_t(records) && again == count ? 0 : 1;
}

int writeHistory(const std::string& scratch, int records) {
    std::vector<LedgerEntry> entries;
    for (int i = 0; i < records; ++i) {
        LedgerEntry entry;
        entry.id = Uuid::random();
        entry.date = std::chrono::system_clock::now() - std::chrono::seconds(i);
        entry.title = "cache " + std::to_string(i);
        entry.originalPath = scratch + "/gone/cache-" + std::to_string(i);
        entry.trashedPath = scratch + "/gone/Trash/files/cache-" + std::to_string(i);
        entry.size = 4096;
        entry.source = "System Data";
        entry.runID = Uuid::random();
        entries.push_back(std::move(entry));
    }
    std::ofstream(scratch + "/fold-history.json", std::ios::binary) << encodeHistory(entries);
    return 0;
}

int foldOne(const std::string& scratch) {
    auto start = Clock::now();
    double processor = processorSeconds();
    TrashLedger ledger(scratch + "/fold-history.json");
    const size_t count = ledger.entries().size();
    std::printf("%-16s %.3f s  %.3f s on the processor  (%zu records)\n", "open-in-place", since(start),
                processorSeconds() - processor, count);
    // For comparison (BENCH_FOLD_READS=1): the file looks written meanwhile, so the fold reads it
    // again, as every fold did before.
    if (const char* reads = std::getenv("BENCH_FOLD_READS"); reads && std::string(reads) == "1")
        ::utimensat(AT_FDCWD, (scratch + "/fold-history.json").c_str(), nullptr, 0);
    LedgerEntry entry;
    entry.id = Uuid::random();
    entry.date = std::chrono::system_clock::now();
    entry.title = "one more";
    entry.size = 1;
    start = Clock::now();
    processor = processorSeconds();
    ledger.add(entry);
    ledger.flush();
    std::printf("%-16s %.3f s  %.3f s on the processor\n", "fold-one-more", since(start),
                processorSeconds() - processor);
    std::printf("%-16s %.0f MB at the peak (open and fold)\n", "resident", double(peakResident()) / 1e6);
    return ledger.entries().size() == count + 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[2]) == "history")
        return writeHistory(argv[1], argc > 3 ? std::stoi(argv[3]) : 300000);
    if (argc > 2 && std::string(argv[2]) == "fold") return foldOne(argv[1]);
    if (argc > 2 && std::string(argv[2]) == "journal")
        return openJournal(argv[1], argc > 3 ? std::stoi(argv[3]) : 300000);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ledger_bench <scratch> [items] [history]\n");
        return 2;
    }
    const std::string scratch = argv[1];
    const int items = argc > 2 ? std::stoi(argv[2]) : 5000;
    const int history = argc > 3 ? std::stoi(argv[3]) : 50000;

    // Plain renames into one folder: the floor.
    auto files = makeFiles(scratch + "/plain", items);
    fs::create_directories(scratch + "/renamed");
    long long bytes = written();
    auto start = Clock::now();
    for (int i = 0; i < items; ++i)
        if (::rename(files[size_t(i)].c_str(), (scratch + "/renamed/" + std::to_string(i)).c_str()) != 0)
            return 1;
    report("rename", since(start), items, written() - bytes);

    // Bare moves to the Trash, nothing recorded.
    files = makeFiles(scratch + "/bare", items);
    bytes = written();
    start = Clock::now();
    for (const auto& file : files)
        if (!platform::Trash::moveToTrash(file)) return 1;
    report("trash-bare", since(start), items, written() - bytes);

    // A history of `history` records, then a recorded run over it.
    std::vector<LedgerEntry> old;
    for (int i = 0; i < history; ++i) {
        LedgerEntry entry;
        entry.id = Uuid::random();
        entry.date = std::chrono::system_clock::now();
        entry.title = "old cache " + std::to_string(i);
        entry.originalPath = scratch + "/gone/old-cache-" + std::to_string(i);
        entry.trashedPath = scratch + "/gone/Trash/files/old-cache-" + std::to_string(i);
        entry.size = 4096;
        entry.source = "System Data";
        old.push_back(std::move(entry));
    }
    const std::string path = scratch + "/history.json";
    if (!AtomicFile::write(path, encodeHistory(old), 0600)) return 1;
    files = makeFiles(scratch + "/recorded", items);

    start = Clock::now();
    TrashLedger ledger(path);
    std::printf("%-16s %.3f s  (%d records)\n", "open", since(start), int(ledger.entries().size()));

    CleanupExecutor::Helper helperOff{[] { return false; },
                                      [](const PrivilegedOperation&, double) { return PrivilegedOutcome{}; }};
    const Uuid runID = Uuid::random();
    bytes = written();
    start = Clock::now();
    for (const auto& file : files) {
        CleanupItem item;
        item.id = CleanupItem::trashID(file);
        item.title = fs::path(file).filename().string();
        item.size = 512;
        item.source = "System Data";
        item.action = CleanupAction::trash(file);
        CleanupOutcome outcome =
            CleanupExecutor::runSync(item, helperOff, ledger.recorder(item.source, runID));
        if (!outcome.success || !outcome.ledger) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), outcome.message.c_str());
            return 1;
        }
        LedgerEntry entry = *outcome.ledger;
        entry.source = item.source;
        entry.runID = runID;
        ledger.add(std::move(entry));
    }
    report("trash-recorded", since(start), items, written() - bytes);
    bytes = written();
    start = Clock::now();
    ledger.flush();
    std::printf("%-16s %.3f s  %lld bytes (once per run)\n", "fold", since(start), written() - bytes);
    return ledger.entries().size() == size_t(items + history) ? 0 : 1;
}

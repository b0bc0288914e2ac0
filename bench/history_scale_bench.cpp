// Writes the history bench/history-scale opens in the desktop program:
//   history_scale_bench write <app folder> [records] [today]
// `records` records (300,000), newest first: `today` of them (100,000) cleaned today from one
// screen (one block of the day), the rest a thousand a day over the days before from five screens.
// Every tenth item is still in the Trash (an empty file there, its original folder in the home, so
// that it can be put back), yesterday's every fifth; the others are gone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/LedgerEntry.h"
#include "cleanup/CleanupExecutor.h"
#include "platform/Trash.h"

using namespace ostrilan;
namespace fs = std::filesystem;

namespace {

int write(const std::string& folder, int records, int today) {
    fs::create_directories(folder);
    const fs::path files = fs::path(platform::Trash::homeTrash()) / "files";
    fs::create_directories(files);
    const char* home = std::getenv("HOME");
    const fs::path originals = fs::path(home ? home : "/tmp") / ".cache/some-program";
    fs::create_directories(originals);
    const auto now = std::chrono::system_clock::now();
    // Today's records within the last quarter hour or so, the older ones a thousand a day from yesterday on.
    const auto midnight = std::chrono::floor<std::chrono::days>(now);
    const char* sources[] = {"Storage", "Apps", "Duplicates", "Background", "Tool cleanups"};
    std::vector<LedgerEntry> entries;
    entries.reserve(size_t(records));
    Uuid run = Uuid::random();
    for (int i = 0; i < records; ++i) {
        const std::string name = "item-" + std::to_string(i) + ".cache";
        const fs::path trashed = files / name;
        LedgerEntry e;
        if (i % 50 == 0) run = Uuid::random();
        e.id = Uuid::random();
        const bool isToday = i < today;
        const int older = i - today;
        e.date = isToday ? now - std::chrono::milliseconds(int64_t(i) * 10 + 1000)
                         : midnight - std::chrono::hours(24 * (older / 1000)) - std::chrono::hours(12) +
                               std::chrono::seconds((999 - older % 1000) * 40);
        // Yesterday every fifth, so that its day's put-back is the one button "Put back all 200".
        if (i % 10 == 0 || (!isToday && older < 1000 && i % 5 == 0)) {
            // As a move leaves it: the item in the Trash last modified before its record's date, and
            // recorded as it is there, so that a put-back finds it unchanged.
            ::close(::open(trashed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(e.date.time_since_epoch()).count() - 60;
            const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
            ::utimensat(AT_FDCWD, trashed.c_str(), times, 0);
            e.identity = CleanupExecutor::identityOf(trashed.string());
        }
        e.title = name;
        e.originalPath = (originals / name).string();
        e.trashedPath = trashed.string();
        e.size = 1'000'000 + i;
        e.source = isToday ? "Storage" : sources[i % 5];
        e.runID = run;
        entries.push_back(std::move(e));
    }
    std::ofstream(folder + "/history.json", std::ios::binary) << encodeHistory(entries);
    std::printf("history written %d records, %d of them today\n", records, today);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "write")
        return write(argv[2], argc > 3 ? std::stoi(argv[3]) : 300000, argc > 4 ? std::stoi(argv[4]) : 100000);
    std::fprintf(stderr, "usage: history_scale_bench write <app folder> [records] [today]\n");
    return 2;
}

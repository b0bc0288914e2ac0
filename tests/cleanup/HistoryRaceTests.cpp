// Two processes record into one history at once, as the desktop program and the command line do side
// by side: each moves its own items to the Trash with every record written ahead, adds the records and
// folds the journal as it goes. Whatever the interleaving, every item in the Trash is known to the
// history exactly once, and a put-back made while the other process cleans keeps its marks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CleanupTestHelpers.h"
#include "CleanupTestSupport.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/CleanupQueue.h"
#include "cleanup/FoldLock.h"
#include "cleanup/TrashLedger.h"
#include "platform/AtomicFile.h"

namespace {
// Set in a child that stands for a process on a file system without flock (an NFS mount whose lock
// service is down).
bool flockFails = false;
} // namespace

// The test program's own flock, found before the C library's.
extern "C" int flock(int fd, int operation) noexcept {
    if (flockFails) {
        errno = ENOLCK;
        return -1;
    }
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

using namespace ostrilan;
using namespace ostrilan::testing;
namespace fs = std::filesystem;

namespace {

constexpr int raceRounds = 8;
constexpr int itemsPerProcess = 150;
constexpr int foldEvery = 10;

using cleanuptest::noHelper;

std::vector<std::string> makeItems(const std::string& folder, int count) {
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(folder + "/item-" + std::to_string(i));
        writeFile(items.back(), "x");
    }
    return items;
}

// In a child process: moves `items` to the Trash through the executor, each record written ahead
// and added, folding every few items. Exits 0 when every move succeeded.
[[noreturn]] void cleanInChild(const std::string& history, const std::vector<std::string>& items) {
    int status = 0;
    {
        TrashLedger ledger(history);
        const Uuid run = Uuid::random();
        for (size_t i = 0; i < items.size(); ++i) {
            CleanupOutcome outcome =
                CleanupExecutor::runSync(trashItem(items[i]), noHelper(), ledger.recorder("Storage", run));
            if (!outcome.success || !outcome.ledger) {
                std::fprintf(stderr, "%s: %s\n", items[i].c_str(), outcome.message.c_str());
                status = 1;
                continue;
            }
            LedgerEntry entry = *outcome.ledger;
            entry.source = "Storage";
            entry.runID = run;
            ledger.add(std::move(entry));
            if (i % foldEvery == foldEvery - 1) ledger.flush();
        }
        ledger.flush();
    }
    ::_exit(status);
}

pid_t startCleaning(const std::string& history, const std::vector<std::string>& items,
                    bool withoutFlock = false) {
    pid_t child = ::fork();
    if (child == 0) {
        flockFails = withoutFlock;
        cleanInChild(history, items);
    }
    return child;
}

int childExitStatus(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The lock a process left when it ended while it held it, and while it broke another's.
void leaveDeadHoldersLock(const std::string& folder) {
    const std::string text = std::to_string(endedProcessID()) + " 1 " + thisHost() + " file\n";
    writeFile(folder + "/history.lock.held", text, 0600);
    writeFile(folder + "/history.lock.break", text, 0600);
}

// The history's records by original path, read by a fresh ledger.
std::map<std::string, std::vector<LedgerEntry>> recordsByOriginal(const std::string& history) {
    std::map<std::string, std::vector<LedgerEntry>> byOriginal;
    TrashLedger reader(history);
    for (const auto& entry : reader.entries())
        byOriginal[entry.originalPath.value_or("")].push_back(entry);
    return byOriginal;
}

} // namespace

TEST(HistoryRace, TwoProcessesRecordingAndFoldingAtOnceLoseNoRecord) {
    TestFolder folder;
    const std::string history = folder / "history.json";
    for (int round = 0; round < raceRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string base = folder / ("round-" + std::to_string(round));
        auto first = makeItems(base + "/first", itemsPerProcess);
        auto second = makeItems(base + "/second", itemsPerProcess);
        pid_t a = startCleaning(history, first);
        pid_t b = startCleaning(history, second);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        EXPECT_EQ(childExitStatus(a), 0);
        EXPECT_EQ(childExitStatus(b), 0);

        auto records = recordsByOriginal(history);
        int unrecorded = 0, doubled = 0;
        for (const auto& items : {first, second})
            for (const auto& item : items) {
                ASSERT_FALSE(existsNoFollow(item)) << item;
                auto found = records.find(item);
                if (found == records.end()) {
                    ++unrecorded;
                    continue;
                }
                if (found->second.size() > 1) ++doubled;
                EXPECT_TRUE(found->second.front().trashedPath &&
                            existsNoFollow(*found->second.front().trashedPath))
                    << item;
            }
        EXPECT_EQ(unrecorded, 0);
        EXPECT_EQ(doubled, 0);
    }
    TrashLedger reader(folder / "history.json");
    EXPECT_EQ(reader.entries().size(), size_t(raceRounds * 2 * itemsPerProcess));
}

// Where flock fails, for both processes or for one of them, the folds still take turns: each
// process's last fold leaves the history file itself holding every record once.
TEST(HistoryRace, TwoProcessesWhereFlockFailsStillFoldInTurnsAndLoseNoRecord) {
    struct Case {
        std::string name;
        bool firstWithoutFlock, secondWithoutFlock;
    };
    const Case cases[] = {{"neither has flock", true, true}, {"one has flock", false, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TestFolder folder;
        const std::string history = folder / "history.json";
        std::set<std::string> cleaned;
        for (int round = 0; round < raceRounds / 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const std::string base = folder / ("round-" + std::to_string(round));
            auto first = makeItems(base + "/first", itemsPerProcess);
            auto second = makeItems(base + "/second", itemsPerProcess);
            pid_t a = startCleaning(history, first, k.firstWithoutFlock);
            pid_t b = startCleaning(history, second, k.secondWithoutFlock);
            ASSERT_GT(a, 0);
            ASSERT_GT(b, 0);
            EXPECT_EQ(childExitStatus(a), 0);
            EXPECT_EQ(childExitStatus(b), 0);
            cleaned.insert(first.begin(), first.end());
            cleaned.insert(second.begin(), second.end());
            // The file as the processes left it, read without a fold.
            auto bytes = AtomicFile::read(history);
            ASSERT_TRUE(bytes);
            std::map<std::string, int> times;
            for (const auto& entry : Json::parse(*bytes).get<std::vector<LedgerEntry>>())
                ++times[entry.originalPath.value_or("")];
            int unrecorded = 0, doubled = 0;
            for (const auto& item : cleaned) {
                if (!times.contains(item)) ++unrecorded;
                if (times[item] > 1) ++doubled;
            }
            EXPECT_EQ(unrecorded, 0);
            EXPECT_EQ(doubled, 0);
            EXPECT_EQ(times.size(), cleaned.size());
            EXPECT_FALSE(existsNoFollow(folder / "history.lock.held"));
        }
    }
}

TEST(HistoryRace, APutBackWhileAnotherProcessCleansKeepsEveryMark) {
    application();
    TestFolder folder;
    const std::string history = folder / "history.json";
    for (int round = 0; round < raceRounds / 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string base = folder / ("round-" + std::to_string(round));
        auto earlier = makeItems(base + "/earlier", itemsPerProcess);
        ASSERT_EQ(childExitStatus(startCleaning(history, earlier)), 0);

        auto later = makeItems(base + "/later", itemsPerProcess);
        std::vector<LedgerEntry> toPutBack;
        {
            TrashLedger ledger(history);
            const std::set<std::string> wanted(earlier.begin(), earlier.end());
            for (const auto& entry : ledger.entries())
                if (entry.originalPath && wanted.contains(*entry.originalPath)) toPutBack.push_back(entry);
            ASSERT_EQ(toPutBack.size(), earlier.size());
            pid_t cleaner = startCleaning(history, later);
            ASSERT_GT(cleaner, 0);
            await(ledger.restoreAll(toPutBack));
            EXPECT_EQ(ledger.message(), TrashLedger::restoredMessage(itemsPerProcess, 0));
            ledger.flush();
            EXPECT_EQ(childExitStatus(cleaner), 0);
        }

        auto records = recordsByOriginal(history);
        int unmarked = 0, unrecorded = 0;
        for (const auto& item : earlier) {
            EXPECT_TRUE(existsNoFollow(item)) << item;
            auto found = records.find(item);
            if (found == records.end() || found->second.size() != 1 || !found->second.front().restored)
                ++unmarked;
        }
        for (const auto& item : later)
            if (!records.contains(item) || records[item].front().restored) ++unrecorded;
        EXPECT_EQ(unmarked, 0);
        EXPECT_EQ(unrecorded, 0);
    }
}

// The desktop program's review run records through its queue while the command line cleans.
TEST(HistoryRace, TheReviewQueueBesideACommandLineCleanLosesNoRecord) {
    application();
    TestFolder folder;
    const std::string history = folder / "history.json";
    CleanupQueue::Services services{[] { return RunningState{}; }, [] { return false; },
                                    [](const CleanupItem& item, CleanupExecutor::Recorder recorder) {
                                        return CleanupExecutor::run(item, noHelper(), std::move(recorder));
                                    }};
    for (int round = 0; round < raceRounds / 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string base = folder / ("round-" + std::to_string(round));
        auto reviewed = makeItems(base + "/reviewed", itemsPerProcess);
        auto cleaned = makeItems(base + "/cleaned", itemsPerProcess);
        {
            TrashLedger ledger(history);
            CleanupQueue queue(services);
            std::vector<CleanupItem> items;
            for (const auto& path : reviewed)
                items.push_back(trashItem(path));
            queue.add(items);
            pid_t cleaner = startCleaning(history, cleaned);
            ASSERT_GT(cleaner, 0);
            await(queue.run(ledger));
            EXPECT_EQ(childExitStatus(cleaner), 0);
            EXPECT_EQ(queue.outcomes().size(), reviewed.size());
        }
        auto records = recordsByOriginal(history);
        int unrecorded = 0;
        for (const auto& items : {reviewed, cleaned})
            for (const auto& item : items)
                if (existsNoFollow(item) || !records.contains(item) || records[item].size() != 1)
                    ++unrecorded;
        EXPECT_EQ(unrecorded, 0);
    }
}

// Processes on a file system without flock find a lock its holder left when it ended, and all break
// it at once, each waiting between judging a lock file and acting on it: one of them holds the lock
// at a time, whatever they find meanwhile, and no lock file is left behind.
TEST(HistoryRace, ProcessesBreakingADeadHoldersLockAtOnceNeverHoldItTogether) {
    FoldLockTiming timing("pause=40");
    for (int processes : {2, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        TestFolder folder;
        const std::string inside = folder / "inside";
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            leaveDeadHoldersLock(folder.path());
            std::vector<pid_t> children;
            for (int i = 0; i < processes; ++i) {
                pid_t child = ::fork();
                if (child == 0) {
                    flockFails = true;
                    int status = 0;
                    {
                        FoldLock lock = FoldLock::hold(folder / "history.lock");
                        if (!lock) ::_exit(2);
                        // Anyone else inside now holds the lock too.
                        int mark = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                        if (mark < 0) status = 3;
                        ::usleep(60'000);
                        if (mark >= 0) {
                            ::close(mark);
                            ::unlink(inside.c_str());
                        }
                    }
                    ::_exit(status);
                }
                children.push_back(child);
            }
            for (pid_t child : children)
                EXPECT_EQ(childExitStatus(child), 0) << "2: no lock, 3: held by two at once";
            for (const auto& file : fs::directory_iterator(folder.path())) {
                const std::string name = file.path().filename();
                EXPECT_TRUE(name == "history.lock" || name == "history.lock.break") << name;
            }
        }
    }
}

// The same with processes cleaning and folding beside the lock left: every move is recorded once.
TEST(HistoryRace, ProcessesCleaningBesideADeadHoldersLockLoseNoRecord) {
    FoldLockTiming timing("pause=40");
    for (int processes : {2, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        TestFolder folder;
        const std::string history = folder / "history.json";
        std::set<std::string> cleaned;
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            leaveDeadHoldersLock(folder.path());
            std::vector<pid_t> children;
            for (int i = 0; i < processes; ++i) {
                auto items =
                    makeItems(folder / ("round-" + std::to_string(round) + "/" + std::to_string(i)), 40);
                cleaned.insert(items.begin(), items.end());
                children.push_back(startCleaning(history, items, true));
            }
            for (pid_t child : children)
                EXPECT_EQ(childExitStatus(child), 0);
            auto records = recordsByOriginal(history);
            int unrecorded = 0, doubled = 0;
            for (const auto& item : cleaned) {
                if (!records.contains(item))
                    ++unrecorded;
                else if (records[item].size() > 1)
                    ++doubled;
            }
            EXPECT_EQ(unrecorded, 0);
            EXPECT_EQ(doubled, 0);
        }
    }
}

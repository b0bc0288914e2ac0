// A folder on the way to the chosen items is exchanged with a link to another folder, over and over,
// while the items are moved to the Trash and put back. Whatever the interleaving, nothing outside
// the chosen set moves, and each chosen item is either where it was or in the Trash with its record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CleanupTestHelpers.h"
#include "CleanupTestSupport.h"
#include "cleanup/CleanupExecutor.h"
#include "platform/Trash.h"

using namespace ostrilan;
using namespace ostrilan::testing;
namespace fs = std::filesystem;

namespace {

constexpr int rounds = 8;
constexpr int itemsPerRound = 250;

using cleanuptest::noHelper;

bool exchangeNames(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Exchanges the folder `folder` with the link `link` in a loop on its own thread until stopped,
// then leaves the folder back at its own name.
class Swapper {
  public:
    Swapper(std::string folder, std::string link) : folder_(std::move(folder)), link_(std::move(link)) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (!exchangeNames(folder_, link_)) {
                    failed_ = true;
                    break;
                }
                exchanges_.fetch_add(1);
            }
        });
        // The work starts only once the names are really moving.
        while (exchanges_.load() == 0 && !failed_.load())
            std::this_thread::yield();
    }
    ~Swapper() { stop(); }
    void stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
        if (exchanges_.load() % 2 == 1) exchangeNames(folder_, link_);
    }
    bool failed() const { return failed_.load(); }

  private:
    std::string folder_, link_;
    std::atomic<bool> stop_{false}, failed_{false};
    std::atomic<long> exchanges_{0};
    std::thread thread_;
};

size_t entries(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace

TEST(CleanupExecutorRace, AFolderSwappedForALinkNeverSendsOutsideFilesToTheTrashOrPutsBackThere) {
    TestFolder folder;
    const std::string race = folder / "race";
    const std::string chosen = race + "/d";
    const std::string outside = folder / "outside"; // same names as the chosen files
    const std::string empty = folder / "empty";     // where a put-back must never land
    fs::create_directories(chosen);
    fs::create_directories(empty);
    for (int i = 0; i < itemsPerRound; ++i)
        writeFile(outside + "/f" + std::to_string(i), "outside " + std::to_string(i));
    fs::create_symlink(outside, race + "/toOutside");
    fs::create_symlink(empty, race + "/toEmpty");
    if (!exchangeNames(chosen, race + "/toEmpty")) GTEST_SKIP() << "this file system can't exchange names";
    ASSERT_TRUE(exchangeNames(chosen, race + "/toEmpty"));

    int moved = 0, stayed = 0, putBack = 0, keptInTrash = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto contents = [&](int i) { return "chosen " + std::to_string(round) + " " + std::to_string(i); };
        for (int i = 0; i < itemsPerRound; ++i)
            writeFile(chosen + "/f" + std::to_string(i), contents(i));

        std::vector<CleanupOutcome> outcomes;
        {
            Swapper swapper(chosen, race + "/toOutside");
            for (int i = 0; i < itemsPerRound; ++i)
                outcomes.push_back(
                    CleanupExecutor::runSync(trashItem(chosen + "/f" + std::to_string(i)), noHelper()));
            swapper.stop();
            ASSERT_FALSE(swapper.failed());
        }
        ASSERT_FALSE(fs::is_symlink(chosen));

        // Nothing outside the chosen set moved.
        int outsideMoved = 0;
        for (int i = 0; i < itemsPerRound; ++i)
            if (readFile(outside + "/f" + std::to_string(i)) != "outside " + std::to_string(i))
                ++outsideMoved;
        ASSERT_EQ(outsideMoved, 0) << "files of the outside folder went to the Trash";

        // Each chosen file is in place, or in the Trash with a record that names it.
        std::vector<LedgerEntry> records;
        for (int i = 0; i < itemsPerRound; ++i) {
            const std::string path = chosen + "/f" + std::to_string(i);
            const CleanupOutcome& outcome = outcomes[size_t(i)];
            if (!outcome.success) {
                EXPECT_EQ(readFile(path), contents(i)) << outcome.message;
                // A component swapped on the way reads as the link it is, not as a failed move.
                EXPECT_EQ(outcome.message.find("Couldn't move it to the Trash"), std::string::npos)
                    << outcome.message;
                ++stayed;
                continue;
            }
            ++moved;
            ASSERT_TRUE(outcome.ledger && outcome.ledger->trashedPath);
            EXPECT_FALSE(existsNoFollow(path));
            EXPECT_EQ(outcome.ledger->originalPath, path);
            EXPECT_EQ(readFile(*outcome.ledger->trashedPath), contents(i));
            EXPECT_EQ(platform::Trash::recordedPath(*outcome.ledger->trashedPath), path);
            records.push_back(*outcome.ledger);
        }

        // Put back while the folder is swapped for a link to an empty folder.
        std::vector<bool> back;
        {
            Swapper swapper(chosen, race + "/toEmpty");
            for (const auto& record : records) {
                try {
                    CleanupExecutor::restore(record, noHelper());
                    back.push_back(true);
                } catch (const CleanupExecutor::RestoreError&) {
                    back.push_back(false);
                }
            }
            swapper.stop();
            ASSERT_FALSE(swapper.failed());
        }
        ASSERT_FALSE(fs::is_symlink(chosen));
        ASSERT_EQ(entries(empty), 0u) << "a put-back landed in the folder behind the link";
        for (size_t k = 0; k < records.size(); ++k) {
            const std::string& original = *records[k].originalPath;
            const std::string& trashed = *records[k].trashedPath;
            if (back[k]) {
                ++putBack;
                EXPECT_FALSE(existsNoFollow(trashed));
                EXPECT_TRUE(existsNoFollow(original));
            } else {
                ++keptInTrash;
                EXPECT_TRUE(existsNoFollow(trashed));
                EXPECT_FALSE(existsNoFollow(original));
            }
        }
        for (int i = 0; i < itemsPerRound; ++i)
            fs::remove(chosen + "/f" + std::to_string(i));
    }
    // How the interleaving fell varies from run to run; only the outcome above is asserted.
    RecordProperty("moved", moved);
    RecordProperty("stayed", stayed);
    RecordProperty("putBack", putBack);
    RecordProperty("keptInTrash", keptInTrash);
}

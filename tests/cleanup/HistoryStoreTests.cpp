// The history store whatever others do to its files: lock files and journal lines that can't be
// true, a lock another holder keeps, and a history file written over where it stands or emptied
// while a ledger holds its records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CleanupTestSupport.h"
#include "cleanup/FoldLock.h"
#include "cleanup/TrashLedger.h"
#include "platform/AtomicFile.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace ostrilan::testing {
namespace {

LedgerEntry record(const std::string& title, std::optional<std::string> trashed = {}, int64_t size = 10) {
    LedgerEntry e;
    e.id = Uuid::random();
    e.title = title;
    e.date = std::chrono::system_clock::now() - std::chrono::hours(2);
    e.originalPath = "/somewhere/" + title;
    e.trashedPath = std::move(trashed);
    e.size = size;
    return e;
}

std::string journalLine(const char* operation, const Json& value, std::optional<Json> pid = std::nullopt) {
    Json object = Json::object();
    object[operation] = value;
    if (pid) object["pid"] = *pid;
    return object.dump() + "\n";
}

std::vector<std::string> titles(const LedgerRecords& records) {
    std::vector<std::string> out;
    for (const auto& entry : records)
        out.push_back(entry.title);
    return out;
}

std::vector<LedgerEntry> saved(const std::string& history) {
    return Json::parse(readFile(history)).get<std::vector<LedgerEntry>>();
}

void setModified(const std::string& path, std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class HistoryStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { application(); }
    std::string history() const { return folder / "history.json"; }
    std::string journal() const { return folder / "history.journal"; }
    std::string lockFile() const { return folder / "history.lock.held"; }
    TestFolder folder;
};

// A lock file whose line can't be true is damage, not a holder: after a short grace (counted from
// when it was first seen, for one dated ahead of the clock) it is broken, and opening folds the
// journal as ever, the state said by nothing but the records it brings.
TEST_F(HistoryStoreTest, ALockFileThatCantBeTrueIsStaleAfterItsGrace) {
    FoldLockTiming timing("grace=300");
    const auto now = std::chrono::system_clock::now();
    const auto ahead = now + std::chrono::hours(1), past = now - std::chrono::minutes(1);
    const std::string host = " 1 " + thisHost() + " file\n";
    struct Case {
        std::string name, text;
        std::chrono::system_clock::time_point modified;
    };
    const Case cases[] = {
        {"damaged, dated ahead of the clock", "\x01garbage", ahead},
        {"another computer's, dated ahead of the clock",
         std::to_string(::getpid()) + " 1 elsewhere.example file\n", ahead},
        {"a live pid, dated ahead of the clock", std::to_string(::getpid()) + host, ahead},
        {"pid 0", "0" + host, past},
        {"pid -1", "-1" + host, past},
        {"pid 4294967295 (-1 as a pid)", "4294967295" + host, past},
        {"pid 4294967297 (1 as a pid)", "4294967297" + host, past},
        {"a pid in words", "init" + host, past},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove(history());
        const LedgerEntry journaled = record("in the journal", std::nullopt, 200'000'000);
        writeFile(journal(), journalLine("add", journaled), 0600);
        writeFile(lockFile(), k.text, 0600);
        setModified(lockFile(), k.modified);

        TrashLedger ledger(history());
        EXPECT_EQ(titles(ledger.entries()), std::vector<std::string>{"in the journal"});
        EXPECT_FALSE(ledger.isBehind());
        EXPECT_EQ(saved(history()).size(), 1u);
        EXPECT_EQ(readFile(journal()), "");
        EXPECT_FALSE(existsNoFollow(lockFile()));
    }
}

// A journal line naming a writer this computer can't have is settled at once, as one whose writer
// has ended: a move written ahead counts when its item is in the Trash as it says, a put-back cut off
// when its item is back where it was.
TEST_F(HistoryStoreTest, AJournalLineNamingAProcessThatCantBeIsSettledAtOnce) {
    const std::string trash = platform::Trash::homeTrash();
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    for (const Json& pid : {Json(0), Json(-1), Json(4294967295ll), Json(4294967297ll)}) {
        SCOPED_TRACE("pid " + pid.dump());
        fs::remove(history());
        const std::string name = "moved-" + Uuid::random().toString();
        LedgerEntry moved = record("moved", trash + "/files/" + name);
        moved.originalPath = folder / name;
        writeFile(*moved.trashedPath, "m");
        writeFile(trash + "/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=" + *moved.originalPath + "\nDeletionDate=2026-01-01T00:00:00\n");
        LedgerEntry cameBack = record("came back", trash + "/files/gone-" + name);
        cameBack.originalPath = folder / ("back-" + name);
        writeFile(*cameBack.originalPath, "b");
        ASSERT_TRUE(AtomicFile::write(history(), encodeHistory({cameBack}), 0600));
        writeFile(journal(),
                  journalLine("ahead", moved, pid) + journalLine("restoring", cameBack.id.toString(), pid),
                  0600);

        TrashLedger ledger(history());
        EXPECT_EQ(titles(ledger.entries()), (std::vector<std::string>{"moved", "came back"}));
        if (ledger.entries().size() == 2) {
            EXPECT_TRUE(ledger.entries()[1].restored);
        }
        EXPECT_EQ(readFile(journal()), "");
    }
}

// While another holder keeps the lock, a ledger that opens or folds can't fold: it says its history
// is behind, every record stays in the journal, and the next fold that has the lock brings the
// history up to date.
TEST_F(HistoryStoreTest, AFoldThatCantTakeTheLockSaysTheHistoryIsBehind) {
    FoldLockTiming timing("wait=300");
    const LedgerEntry journaled = record("in the journal");
    writeFile(journal(), journalLine("add", journaled), 0600);
    ASSERT_TRUE(AtomicFile::write(history(), encodeHistory({record("in the file")}), 0600));
    std::optional<TrashLedger> ledger;
    {
        FoldLock other = FoldLock::hold(folder / "history.lock");
        ASSERT_TRUE(other);
        ledger.emplace(history());
        EXPECT_TRUE(ledger->isBehind());
        EXPECT_EQ(titles(ledger->entries()), std::vector<std::string>{"in the file"});
        ledger->add(record("added"));
        ledger->flush();
        EXPECT_TRUE(ledger->isBehind());
        EXPECT_EQ(saved(history()).size(), 1u);
    }
    ledger->flush();
    EXPECT_FALSE(ledger->isBehind());
    EXPECT_EQ(titles(ledger->entries()),
              (std::vector<std::string>{"added", "in the journal", "in the file"}));
    EXPECT_EQ(saved(history()).size(), 3u);
}

} // namespace
} // namespace ostrilan::testing

// The history store whatever others do to its files: lock files and journal lines that can't be
// true, a lock another holder keeps, and a history file written over where it stands or emptied
// while a ledger holds its records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "CleanupTestHelpers.h"
#include "CleanupTestSupport.h"
#include "actions/LedgerText.h"
#include "cleanup/FoldLock.h"
#include "cleanup/HistoryFold.h"
#include "cleanup/TrashLedger.h"
#include "platform/AtomicFile.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace ostrilan::testing {
namespace {

LedgerEntry storedEntry(const std::string& title, std::optional<std::string> trashed = {},
                        int64_t size = 10) {
    LedgerEntry e;
    e.id = Uuid::random();
    e.title = title;
    // Whole seconds, which the history's text keeps exactly.
    e.date =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::hours(2);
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

std::vector<Uuid> entryIds(const std::vector<LedgerEntry>& entries) {
    std::vector<Uuid> out;
    for (const auto& entry : entries)
        out.push_back(entry.id);
    std::sort(out.begin(), out.end());
    return out;
}

using cleanuptest::waitUntil;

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
    // The record of "moved", an item `name` of the test folder that is in `trash` as the record says.
    LedgerEntry movedIntoTrash(const std::string& trash, const std::string& name) const {
        LedgerEntry moved = storedEntry("moved", trash + "/files/" + name);
        moved.originalPath = folder / name;
        writeFile(*moved.trashedPath, "m");
        writeFile(trash + "/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=" + *moved.originalPath + "\nDeletionDate=2026-01-01T00:00:00\n");
        return moved;
    }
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
        const LedgerEntry journaled = storedEntry("in the journal", std::nullopt, 200'000'000);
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
        LedgerEntry moved = movedIntoTrash(trash, name);
        LedgerEntry cameBack = storedEntry("came back", trash + "/files/gone-" + name);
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

// A move's line written ahead is read for its record only where no record followed it: a record
// beside it stands whichever line comes first, and a later line of it that can't be read leaves the
// one before it standing.
TEST_F(HistoryStoreTest, AMoveWrittenAheadCountsOnlyWhereNoRecordFollowedIt) {
    const std::string trash = platform::Trash::homeTrash();
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    using Lines = std::function<std::string(const LedgerEntry& ahead, const LedgerEntry& added)>;
    const std::vector<std::pair<const char*, Lines>> cases = {
        {"ahead, then its record",
         [](const auto& ahead, const auto& added) {
             return journalLine("ahead", ahead, 0) + journalLine("add", added);
         }},
        {"its record, then ahead",
         [](const auto& ahead, const auto& added) {
             return journalLine("add", added) + journalLine("ahead", ahead, 0);
         }},
        {"ahead, then ahead damaged",
         [](const auto&, const auto& added) {
             return journalLine("ahead", added, 0) + "{\"ahead\":{\"date\":1.0,\"id\":\"" +
                    added.id.toString() + "\",\"kind\":7}}\n";
         }},
    };
    for (const auto& [name, lines] : cases) {
        SCOPED_TRACE(name);
        fs::remove(history());
        const LedgerEntry added = movedIntoTrash(trash, "moved-" + Uuid::random().toString());
        LedgerEntry ahead = added;
        ahead.title = "written ahead";
        ahead.command = "a command";
        writeFile(journal(), lines(ahead, added), 0600);

        TrashLedger ledger(history());
        EXPECT_EQ(titles(ledger.entries()), std::vector<std::string>{"moved"});
        EXPECT_EQ(readFile(journal()), "");
    }
}

// While another holder keeps the lock, a ledger that opens or folds can't fold: it says its history
// is behind, every record stays in the journal, and the next fold that has the lock brings the
// history up to date.
TEST_F(HistoryStoreTest, AFoldThatCantTakeTheLockSaysTheHistoryIsBehind) {
    FoldLockTiming timing("wait=300");
    const LedgerEntry journaled = storedEntry("in the journal");
    writeFile(journal(), journalLine("add", journaled), 0600);
    ASSERT_TRUE(AtomicFile::write(history(), encodeHistory({storedEntry("in the file")}), 0600));
    std::optional<TrashLedger> ledger;
    {
        FoldLock other = FoldLock::hold(folder / "history.lock");
        ASSERT_TRUE(other);
        ledger.emplace(history());
        EXPECT_TRUE(ledger->isBehind());
        EXPECT_EQ(titles(ledger->entries()), std::vector<std::string>{"in the file"});
        ledger->add(storedEntry("added"));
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

// A history file written over where it stands while a ledger holds its records (a copy from a
// backup, an editor that keeps the file, `: > history.json`): every record the ledger held reads
// whole still, and the next fold, the one a change of the file brings when the records are read as
// much as the one after a move, writes them all, with what the file brings of its own.
TEST_F(HistoryStoreTest, AHistoryFileWrittenOverWhereItStandsLosesNoRecordTheLedgerHeld) {
    std::vector<LedgerEntry> held;
    for (int i = 0; i < 40; ++i)
        held.push_back(storedEntry("held " + std::to_string(i) + " " + std::string(20, 'h'),
                                   "/somewhere/Trash/files/held-" + std::to_string(i)));
    const LedgerEntry ownOfTheBackup = storedEntry("only in the backup");
    std::vector<LedgerEntry> backup(held.begin() + 3, held.end());
    backup.insert(backup.begin() + 10, ownOfTheBackup);
    std::vector<LedgerEntry> edited(held.begin(), held.end() - 5);
    struct Case {
        std::string name;
        std::function<void()> writeOver;
        std::vector<LedgerEntry> brings; // records of the new file's that the ledger didn't hold
    };
    const Case cases[] = {
        {"a copy from a backup",
         [&] { writeFile(history(), encodeHistory(backup), 0600); },
         {ownOfTheBackup}},
        {"an editor that keeps the file", [&] { writeFile(history(), encodeHistory(edited), 0600); }, {}},
        {"emptied", [&] { ASSERT_EQ(::truncate(history().c_str(), 0), 0); }, {}},
    };
    for (const bool afterAMove : {true, false})
        for (const auto& k : cases) {
            SCOPED_TRACE(k.name +
                         (afterAMove ? ", the fold after a move" : ", the fold when the records are read"));
            fs::remove(history());
            ASSERT_TRUE(AtomicFile::write(history(), encodeHistory(held), 0600));
            struct stat before {};
            ASSERT_EQ(::stat(history().c_str(), &before), 0);
            TrashLedger ledger(history());
            ASSERT_TRUE(ledger.entries() == held);
            k.writeOver();
            struct stat after {};
            ASSERT_EQ(::stat(history().c_str(), &after), 0);
            ASSERT_EQ(after.st_ino, before.st_ino); // where it stood

            // What the ledger shows meanwhile is whole.
            EXPECT_TRUE(ledger.entries() == held);
            std::vector<LedgerEntry> expected = held;
            expected.insert(expected.end(), k.brings.begin(), k.brings.end());
            if (afterAMove) {
                const LedgerEntry added = storedEntry("added after");
                ledger.add(added);
                ledger.flush();
                expected.push_back(added);
            } else {
                int changes = 0;
                QObject::connect(&ledger, &TrashLedger::changed, [&] { ++changes; });
                ledger.digest();
                ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
            }
            EXPECT_FALSE(ledger.isBehind());
            EXPECT_EQ(ledger.lostRecords(), std::nullopt);
            EXPECT_EQ(entryIds(ledger.entries().unpacked()), entryIds(expected));
            EXPECT_EQ(entryIds(saved(history())), entryIds(expected));
            for (const auto& entry : saved(history()))
                EXPECT_FALSE(entry.title.empty());
            const auto reopened = TrashLedger(history()).entries();
            for (const auto& entry : held) {
                const auto found =
                    std::find_if(reopened.begin(), reopened.end(),
                                 [&](const LedgerEntry& other) { return other.id == entry.id; });
                ASSERT_NE(found, reopened.end());
                EXPECT_TRUE(*found == entry) << entry.title;
            }
        }
}

// Where the records' texts could be kept nowhere but in the file itself and it was written over, the
// records the fold can't read are lost all the same: the file as found is set aside, as an
// unreadable one is, and the fold says so.
TEST_F(HistoryStoreTest, RecordsLostWithAFileWrittenOverLeaveItSetAsideAndSaid) {
    std::vector<LedgerEntry> held;
    for (int i = 0; i < 5; ++i)
        // Each longer than the piece of the file a reading keeps at hand.
        held.push_back(storedEntry("held " + std::to_string(i) + " " + std::string(200'000, 'h'),
                                   "/somewhere/Trash/files/held-" + std::to_string(i)));
    const std::string bytes = encodeHistory(held);
    ASSERT_TRUE(AtomicFile::write(history(), bytes, 0600));
    // Records as a list reading its texts from the history file itself.
    LedgerRecords records;
    for (const auto& entry : held) {
        std::string text;
        ledgertext::encodeRecord(entry, text);
        const size_t at = bytes.find(text);
        ASSERT_NE(at, std::string::npos);
        records.push_back(entry, at, uint32_t(text.size()));
    }
    records.readFrom(LedgerRecords::fileOf(::open(history().c_str(), O_RDONLY | O_CLOEXEC)));
    ASSERT_TRUE(records == held);
    const std::vector<LedgerEntry> theirs(held.begin() + 2, held.end());
    writeFile(history(), encodeHistory(theirs) + std::string(bytes.size(), ' '), 0600);

    auto journal = HistoryJournal::forPath(HistoryJournal::pathFor(history()));
    HistoryFold::Input input;
    input.path = history();
    input.journal = journal.get();
    input.records = std::move(records);
    FoldLock folding = FoldLock::hold(folder / "history.lock");
    ASSERT_TRUE(folding);
    const auto output = HistoryFold::run(std::move(input));
    EXPECT_TRUE(output.folded);
    EXPECT_EQ(output.lost, 2u);
    ASSERT_FALSE(output.setAside.empty());
    EXPECT_TRUE(output.setAside.starts_with(folder / "history.unreadable-"));
    EXPECT_EQ(readFile(output.setAside), encodeHistory(theirs) + std::string(bytes.size(), ' '));
    EXPECT_EQ(entryIds(saved(history())), entryIds(theirs));
    const std::string said = TrashLedger::lostSentence(output.lost, output.setAside);
    EXPECT_NE(said.find("2 records"), std::string::npos) << said;
    EXPECT_NE(said.find("history.unreadable-"), std::string::npos) << said;
}

} // namespace
} // namespace ostrilan::testing

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <fmt/format.h>

#include "../ImmutableFlag.h"
#include "../JournalGate.h"
#include "CleanupTestHelpers.h"
#include "CleanupTestSupport.h"
#include "OstrilanPrivileged/Descriptor.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/LedgerDay.h"
#include "cleanup/LedgerDigest.h"
#include "cleanup/TrashLedger.h"
#include "platform/AtomicFile.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace ostrilan::testing {
namespace {

LedgerEntry ledgerEntry(const std::string& title, double unixSeconds, std::optional<std::string> trashed = {},
                        int64_t size = 10) {
    LedgerEntry e;
    e.id = Uuid::random();
    e.title = title;
    e.date = json::fromUnixSeconds(unixSeconds);
    e.originalPath = "/somewhere/" + title;
    e.trashedPath = std::move(trashed);
    e.size = size;
    return e;
}

using cleanuptest::waitUntil;

// Sets TZ for the scope and puts the old value back.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> old_;
};

// A move's date after every file the test writes: nothing was changed in the Trash since.
const double movedLater = double(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count()) +
                          3600;

class HistoryLedgerTest : public ::testing::Test {
  protected:
    // The ledger hands its results to the main thread's event loop, which needs the application.
    void SetUp() override { application(); }
    std::string history() const { return folder / "history.json"; }
    std::string trashFiles() const { return folder / "Trash/files"; }

    // A ledger whose put-back removes the trashed file (or fails with `failure` for titles in `refused`).
    TrashLedger::Environment environment() {
        return {[this](const LedgerEntry& e) {
                    if (refused.contains(e.title))
                        throw std::runtime_error("\"" + e.title + "\" couldn't be put back.");
                    fs::remove(*e.trashedPath);
                },
                [this] { return std::vector<std::string>{trashFiles()}; }};
    }

    std::string trashed(const std::string& name) {
        writeFile(trashFiles() + "/" + name, "x");
        return trashFiles() + "/" + name;
    }

    TestFolder folder;
    std::set<std::string> refused;
};

TEST_F(HistoryLedgerTest, ALongHistoryReadInPiecesReadsAsTheWholeAndItsDamageIsStillSalvaged) {
    // Enough records, long enough, that the reader's pieces end inside several of them.
    std::vector<LedgerEntry> records;
    for (int i = 0; i < 12000; ++i)
        records.push_back(ledgerEntry(fmt::format("item {} {}", i, std::string(700, 'x')), 1e9 - i,
                                      "/somewhere/Trash/files/item-" + std::to_string(i)));
    const std::string whole = encodeHistory(records);
    ASSERT_GT(whole.size(), size_t(8) << 20);
    writeFile(history(), whole);
    EXPECT_EQ(TrashLedger(history(), environment()).entries(), records);
    EXPECT_EQ(readFile(history()), whole); // nothing to rewrite

    // One record past the first pieces that the quick reader can't take, and one the full reader
    // can't either: the file is read whole, the others are kept and the bytes set aside first.
    const size_t later = whole.find("\"kind\":\"trash\"", size_t(6) << 20);
    ASSERT_NE(later, std::string::npos);
    std::string damaged = whole;
    damaged.replace(later, 14, "\"kind\":\"shred\"");
    writeFile(history(), damaged);
    TrashLedger salvaged(history(), environment());
    EXPECT_EQ(salvaged.entries().size(), records.size() - 1);
    EXPECT_FALSE(salvaged.isReadOnly());
    bool setAside = false;
    for (const auto& file : fs::directory_iterator(folder.path()))
        setAside = setAside || (file.path().filename().string().starts_with("history.unreadable-") &&
                                readFile(file.path()) == damaged);
    EXPECT_TRUE(setAside);

    // A file cut off inside its last piece is damage too, never a crash or a partial quick read.
    writeFile(history(), whole.substr(0, whole.size() - 100));
    EXPECT_LT(TrashLedger(history(), environment()).entries().size(), records.size());
}

// The records read from the file keep their texts in a copy of it made as it was read, and read them
// again when asked for: a walk from the oldest reads as one from the newest. Should the file be
// written over where it stood, every record still reads whole; the ledger reads the file afresh, keeps
// the records of its own that the file lost, and what it writes then holds every record whole.
TEST_F(HistoryLedgerTest, RecordsReadTheirTextsFromACopyOfTheFileAndAFileWrittenOverIsReadAfreshLosingNone) {
    std::vector<LedgerEntry> mine;
    for (int i = 0; i < 3000; ++i)
        mine.push_back(ledgerEntry(fmt::format("mine {} {}", i, std::string(100, 'm')), 1e9 - i,
                                   "/somewhere/Trash/files/mine-" + std::to_string(i)));
    writeFile(history(), encodeHistory(mine));
    TrashLedger ledger(history(), environment());
    const auto& read = ledger.entries();
    ASSERT_EQ(read, mine);
    for (size_t i = mine.size(); i-- > 0;)
        ASSERT_EQ(read[i], mine[i]) << i;

    std::vector<LedgerEntry> theirs;
    for (int i = 0; i < 3000; ++i)
        theirs.push_back(ledgerEntry(fmt::format("theirs {}", i), 2e9 - i));
    writeFile(history(), encodeHistory(theirs)); // in place, the same file
    for (size_t i : {size_t(1500), size_t(0), mine.size() - 1})
        EXPECT_EQ(ledger.entries()[i], mine[i]);
    int changes = 0;
    QObject::connect(&ledger, &TrashLedger::changed, [&] { ++changes; });
    ledger.digest();
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
    std::vector<LedgerEntry> both = mine;
    both.insert(both.end(), theirs.begin(), theirs.end());
    EXPECT_EQ(ledger.entries(), both);

    // A record added now is folded with the others whole.
    const LedgerEntry added = ledgerEntry("added", 3e9);
    ledger.add(added);
    ledger.flush();
    both.insert(both.begin(), added);
    EXPECT_EQ(Json::parse(readFile(history())).get<std::vector<LedgerEntry>>(), both);
    EXPECT_EQ(ledger.entries(), both);
}

TEST_F(HistoryLedgerTest, AFoldFromTheRecordsInMemoryStillSavesEveryMarkAndTakesAnotherWritersRecords) {
    TrashLedger ledger(history(), environment());
    const LedgerEntry kept = ledgerEntry("kept", movedLater, trashed("kept"));
    ledger.add(kept);
    ledger.add(ledgerEntry("other", movedLater, trashed("other")));
    ledger.flush();
    // A put-back changes the record in memory and writes its line; the fold must still save it.
    await(ledger.restore(kept));
    ledger.flush();
    auto saved = TrashLedger(history(), environment()).entries();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[1].restored);
    EXPECT_FALSE(saved[0].restored);

    // Another writer replaces the file meanwhile: its records are read, not the ones in memory.
    std::vector<LedgerEntry> theirs = saved.unpacked();
    theirs.insert(theirs.begin(), ledgerEntry("theirs", movedLater));
    ASSERT_TRUE(AtomicFile::write(history(), encodeHistory(theirs), 0600));
    ledger.add(ledgerEntry("mine", movedLater));
    ledger.flush();
    std::vector<std::string> titles;
    TrashLedger reader(history(), environment());
    for (const auto& e : reader.entries())
        titles.push_back(e.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"mine", "theirs", "other", "kept"}));
    EXPECT_EQ(ledger.entries().size(), 4u);
}

TEST_F(HistoryLedgerTest, WhatWasCleanedSinceADateIsReadFromTheRecordsOnAnyThread) {
    TrashLedger ledger(history(), environment());
    ledger.add(ledgerEntry("before", 1000, trashed("before"), 5));
    ledger.add(ledgerEntry("after", 3000, trashed("after"), 7));
    LedgerEntry back = ledgerEntry("back", 3000, trashed("back"));
    back.restored = true;
    ledger.add(back);
    const CleanedSince since = ledger.cleanedSince();
    ledger.add(ledgerEntry("later", 4000, trashed("later"))); // added after: not among what it reads yet
    auto cleaned = QtConcurrent::run([since] { return since(json::fromUnixSeconds(2000)); }).result();
    EXPECT_EQ(cleaned.trashed, (std::map<std::string, int64_t>{{"/somewhere/after", 7}}));
    EXPECT_EQ(ledger.cleanedSince()(json::fromUnixSeconds(2000)),
              CleanedItems::after(json::fromUnixSeconds(2000), ledger.entries()));
}

TEST_F(HistoryLedgerTest, PutBackMessagesCountWhatCameBackAndWhatFailed) {
    struct Case {
        std::vector<std::string> present; // trashed items still there
        std::vector<std::string> gone;    // records whose item is no longer in the Trash
        std::vector<std::string> failing;
        std::string message;
    };
    const Case cases[] = {
        {{}, {}, {}, "Put back 0 items."},
        {{}, {"gone"}, {}, "Put back 0 items."},
        {{"one"}, {}, {}, "Put back 1 item."},
        {{"a", "b", "c"}, {}, {"c"}, "Put back 2; 1 couldn't be restored."},
        {{"a", "b"}, {"gone"}, {}, "Put back 2 items."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        fs::remove_all(folder.path());
        fs::create_directories(folder.path());
        refused = {k.failing.begin(), k.failing.end()};
        TrashLedger ledger(history(), environment());
        for (const auto& name : k.present)
            ledger.add(ledgerEntry(name, movedLater, trashed(name)));
        for (const auto& name : k.gone)
            ledger.add(ledgerEntry(name, movedLater, trashFiles() + "/" + name));
        const int before = ledger.revision();
        await(ledger.restoreAll(ledger.entries().unpacked()));
        EXPECT_EQ(ledger.message(), k.message);
        EXPECT_EQ(ledger.revision(), before + 1);
        for (const auto& e : ledger.entries())
            EXPECT_EQ(e.restored,
                      std::count(k.present.begin(), k.present.end(), e.title) && !refused.contains(e.title))
                << e.title;
        ledger.flush();
        EXPECT_EQ(TrashLedger(history()).entries(), ledger.entries()); // saved whatever the counts
    }
}

TEST_F(HistoryLedgerTest, OnePutBackReportsItsOwnSentence) {
    TrashLedger ledger(history(), environment());
    ledger.add(ledgerEntry("kept.txt", movedLater, trashed("kept.txt")));
    ledger.add(ledgerEntry("stuck.txt", movedLater, trashed("stuck.txt")));
    refused = {"stuck.txt"};
    const std::string savedBefore = (ledger.flush(), readFile(history()));

    await(ledger.restore(ledger.entries()[0]));
    EXPECT_EQ(ledger.message(), "\"stuck.txt\" couldn't be put back.");
    EXPECT_EQ(ledger.revision(), 1);
    EXPECT_FALSE(ledger.entries()[0].restored);
    ledger.flush();
    EXPECT_EQ(readFile(history()), savedBefore);

    await(ledger.restore(ledger.entries()[1]));
    EXPECT_EQ(ledger.message(), "Put back kept.txt.");
    EXPECT_EQ(ledger.revision(), 2);
    EXPECT_TRUE(ledger.entries()[1].restored);
    EXPECT_EQ(ledger.status(ledger.entries()[1]), LedgerStatus::restored);
    ledger.flush();
    EXPECT_TRUE(TrashLedger(history()).entries()[1].restored);
}

// A put-back's journal lines (written ahead, then what came of it) are written on its worker: the
// main thread's call returns while a write is held, the items move only once the line written ahead
// is in, and the message comes when the last write lands.
TEST_F(HistoryLedgerTest, APutBackWritesItsJournalLinesOffTheMainThread) {
    struct Case {
        std::vector<std::string> names;
        bool all;
        std::string message;
    };
    const Case cases[] = {
        {{"one.txt"}, false, "Put back one.txt."},
        {{"a", "b", "c"}, true, "Put back 3 items."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        fs::remove_all(folder.path());
        fs::create_directories(folder.path());
        TrashLedger ledger(history(), environment());
        std::vector<std::string> paths;
        for (const auto& name : k.names) {
            paths.push_back(trashed(name));
            ledger.add(ledgerEntry(name, movedLater, paths.back()));
        }
        JournalGate gate;
        const int revision = ledger.revision();

        QFuture<void> done =
            k.all ? ledger.restoreAll(ledger.entries().unpacked()) : ledger.restore(ledger.entries()[0]);
        ASSERT_FALSE(gate.onMainThread);
        ASSERT_TRUE(waitUntil([&] { return gate.held == 1; }));
        for (const auto& path : paths)
            EXPECT_TRUE(fs::exists(path)) << path; // written ahead before anything moves
        gate.open(1);
        ASSERT_TRUE(waitUntil([&] { return gate.held == 2; }));
        for (const auto& path : paths)
            EXPECT_FALSE(fs::exists(path)) << path;
        QCoreApplication::processEvents();
        EXPECT_FALSE(done.isFinished());
        EXPECT_EQ(ledger.message(), std::nullopt);
        EXPECT_EQ(ledger.revision(), revision);
        gate.open(2);
        await(done);
        EXPECT_FALSE(gate.onMainThread);
        EXPECT_EQ(ledger.message(), k.message);
        EXPECT_EQ(ledger.revision(), revision + 1);
        EXPECT_EQ(ledger.restoredRecords(), k.names.size());
        gate.close();
        // The marks are the journal's: a ledger that opens the files sees every record put back.
        for (const auto& e : TrashLedger(history(), environment()).entries())
            EXPECT_TRUE(e.restored) << e.title;
    }
}

TEST_F(HistoryLedgerTest, StatusFollowsTheTrashFolderWithoutAnyAction) {
    TrashLedger ledger(history(), environment());
    LedgerEntry command = ledgerEntry("brew cleanup", 1e9);
    command.kind = LedgerEntry::Kind::command;
    ledger.add(command);
    ledger.add(ledgerEntry("a.bin", 1e9, trashed("a.bin"), 100));
    ledger.add(ledgerEntry("b.bin", 1e9, trashed("b.bin"), 30));
    const auto& entries = ledger.entries();
    EXPECT_EQ(ledger.status(entries[2]), LedgerStatus::freed);
    EXPECT_EQ(ledger.status(entries[0]), LedgerStatus::inTrash);
    EXPECT_TRUE(ledger.canRestore(entries[0]));
    EXPECT_EQ(ledger.currentTrash().totals, (LedgerTotals{10, 130, 0, 0, 3}));
    EXPECT_TRUE(ledger.currentTrash().isCurrent());

    // Emptied from outside: the folder changed, so the next check looks again.
    fs::remove(trashFiles() + "/a.bin");
    EXPECT_EQ(ledger.status(entries[1]), LedgerStatus::freed);
    EXPECT_EQ(ledger.currentTrash().totals, (LedgerTotals{110, 30, 0, 0, 3}));
    EXPECT_FALSE(ledger.canRestore(entries[1]));
}

TEST_F(HistoryLedgerTest, EmptyTrashRemovesEverythingButFollowsNoLink) {
    TrashLedger ledger(history(), environment());
    const std::string outside = folder / "outside/keep.txt";
    writeFile(outside, "mine");
    writeFile(trashFiles() + "/deep/er/file", "x");
    writeFile(folder / "Trash/info/deep.trashinfo", "[Trash Info]\n");
    fs::create_directory_symlink(folder / "outside", trashFiles() + "/link");
    ::chmod((trashFiles() + "/deep/er").c_str(), 0500);
    ledger.add(ledgerEntry("deep", 1e9, trashFiles() + "/deep"));
    EXPECT_EQ(ledger.status(ledger.entries()[0]), LedgerStatus::inTrash);

    await(ledger.emptyTrash());
    EXPECT_TRUE(ledger.message()->starts_with("The Trash was emptied. It freed ")) << *ledger.message();
    EXPECT_EQ(ledger.message()->find("alone"), std::string::npos) << *ledger.message();
    EXPECT_EQ(ledger.revision(), 1);
    EXPECT_TRUE(fs::is_empty(trashFiles()));
    EXPECT_TRUE(fs::is_empty(folder / "Trash/info"));
    EXPECT_EQ(readFile(outside), "mine");
    EXPECT_EQ(ledger.status(ledger.entries()[0]), LedgerStatus::freed);
    EXPECT_FALSE(ledger.entries()[0].restored);
}

TEST_F(HistoryLedgerTest, RecordsWithoutARunFormOneRunPerMinute) {
    struct Case {
        std::vector<double> seconds;
        size_t runs;
    };
    const Case cases[] = {
        {{}, 0},
        {{1'700'000'041, 1'700'000'070}, 1}, // same minute since 1970
        {{1'700'000'025, 1'700'000'055}, 2}, // 30 s apart across a minute boundary
        {{1'700'000'000, 1'700'000'060}, 2}, // a minute apart
    };
    for (const auto& k : cases) {
        std::vector<LedgerEntry> entries;
        for (double s : k.seconds)
            entries.push_back(ledgerEntry("r", s));
        auto runs = LedgerRun::group(entries, std::chrono::system_clock::now());
        EXPECT_EQ(runs.size(), k.runs) << ::testing::PrintToString(k.seconds);
        for (size_t i = 1; i < runs.size(); ++i)
            EXPECT_GT(runs[i - 1].date, runs[i].date);
    }
    LedgerEntry a = ledgerEntry("a", 1'700'000'000), b = ledgerEntry("b", 1'700'090'000);
    a.runID = b.runID = Uuid::random();
    auto runs = LedgerRun::group({b, a}, std::chrono::system_clock::now());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, a.runID->toString());
    EXPECT_EQ(runs[0].date, a.date);
}

TEST_F(HistoryLedgerTest, DaysFollowTheLocalTimeZone) {
    ZoneScope zone("UTC");
    TrashLedger ledger(history(), environment());
    // 2023-11-14 23:59 and 2023-11-15 00:01 UTC, one run between them.
    LedgerEntry late = ledgerEntry("late", 1'700'006'340), early = ledgerEntry("early", 1'700'006'460);
    late.runID = early.runID = Uuid::random();
    ledger.add(late);
    ledger.add(early);
    auto days = ledger.groups().days;
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].id, "2023-11-15");
    EXPECT_EQ(days[1].id, "2023-11-14");
    EXPECT_EQ(days[0].runCount, 1);
    EXPECT_EQ(days[1].runCount, 1);
    EXPECT_EQ(ledger.groups().runs.size(), 1u);

    ZoneScope east("UTC-3"); // both now fall on the 15th
    days = ledger.groups().days;
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].id, "2023-11-15");
    EXPECT_EQ(days[0].entries[0].title, "early");
    EXPECT_EQ(days[0].first(), late.date);
    EXPECT_EQ(days[0].last(), early.date);
}

TEST_F(HistoryLedgerTest, CategoriesComeInTheirRankAndLargestFirst) {
    LedgerEntry tool = ledgerEntry("brew", 1e9, {}, 5);
    tool.kind = LedgerEntry::Kind::command;
    LedgerEntry small = ledgerEntry("a", 1e9, {}, 10), large = ledgerEntry("b", 1e9, {}, 20);
    small.source = large.source = "Apps";
    LedgerEntry storage = ledgerEntry("c", 1e9, {}, 1);
    storage.source = "Storage";
    auto pairs = LedgerEntry::byCategory({small, tool, large, storage});
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].first, "System Data");
    EXPECT_EQ(pairs[1].first, "Tool cleanups");
    EXPECT_EQ(pairs[2].first, "Apps");
    EXPECT_EQ(pairs[2].second[0].title, "b");
    EXPECT_TRUE(LedgerEntry::byCategory({}).empty());
}

TEST_F(HistoryLedgerTest, AnAdditionGoesToTheJournalOnDiskAndOpeningFoldsItIntoTheHistory) {
    const std::string journal = folder / "history.journal";
    {
        TrashLedger ledger(history(), environment());
        ledger.add(ledgerEntry("first", 1e9, trashed("first")));
        ledger.flush();
        const std::string folded = readFile(history());
        LedgerEntry second = ledgerEntry("second", 1e9, trashed("second"));
        EXPECT_EQ(ledger.recordAhead(second), std::nullopt);
        ledger.add(second);
        // The history file is not rewritten for a record; the journal holds it, on disk already.
        EXPECT_EQ(readFile(history()), folded);
        EXPECT_NE(readFile(journal).find(second.id.toString()), std::string::npos);

        TrashLedger reader(history(), environment());
        ASSERT_EQ(reader.entries().size(), 2u);
        EXPECT_EQ(reader.entries()[0].title, "second");
        EXPECT_EQ(readFile(journal), "");
        auto saved = Json::parse(readFile(history())).get<std::vector<LedgerEntry>>();
        EXPECT_EQ(saved, reader.entries());
    }
    EXPECT_EQ(TrashLedger(history()).entries().size(), 2u);
}

TEST_F(HistoryLedgerTest, ACutOffJournalCountsWhatHappenedAndIgnoresATornLastLine) {
    // Put-backs cut off after their write-ahead: one whose item came back, one that never moved.
    LedgerEntry cameBack = ledgerEntry("came back", 1e9, trashFiles() + "/came back");
    cameBack.originalPath = folder / "came back";
    writeFile(*cameBack.originalPath, "x");
    LedgerEntry stayed = ledgerEntry("stayed", 1e9, trashed("stayed"));
    stayed.originalPath = folder / "stayed";
    ASSERT_TRUE(AtomicFile::write(history(), encodeHistory({cameBack, stayed}), 0600));

    // A move written ahead and made, and one written ahead but never made.
    writeFile(folder / "moved", "m");
    auto moved = platform::Trash::moveToTrash(folder / "moved");
    ASSERT_TRUE(moved);
    LedgerEntry made = ledgerEntry("moved", 1e9, *moved);
    made.originalPath = folder / "moved";
    LedgerEntry notMade = ledgerEntry("not made", 1e9, trashFiles() + "/not made");
    notMade.originalPath = folder / "not made";
    writeFile(*notMade.originalPath, "n");
    LedgerEntry first = ledgerEntry("first", 1e9), second = ledgerEntry("second", 1e9),
                torn = ledgerEntry("torn", 1e9);
    auto line = [](const char* operation, const Json& value) {
        Json object = Json::object();
        object[operation] = value;
        return object.dump() + "\n";
    };
    std::string lines = line("add", first) + line("ahead", made) + line("ahead", notMade) +
                        line("add", second) + line("restoring", cameBack.id.toString()) +
                        line("restoring", stayed.id.toString()) + "{\"add\":{\"broken\n" + line("add", torn);
    lines.resize(lines.size() - 20); // the last line never finished
    writeFile(folder / "history.journal", lines, 0600);

    TrashLedger ledger(history(), environment());
    std::vector<std::string> titles;
    for (const auto& entry : ledger.entries())
        titles.push_back(entry.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"second", "moved", "first", "came back", "stayed"}));
    EXPECT_TRUE(ledger.entries()[3].restored);
    EXPECT_FALSE(ledger.entries()[4].restored);
    EXPECT_EQ(readFile(folder / "history.journal"), "");
    EXPECT_EQ(Json::parse(readFile(history())).get<std::vector<LedgerEntry>>(), ledger.entries());
    // Folding again changes nothing.
    EXPECT_EQ(TrashLedger(history()).entries(), ledger.entries());
}

// Lines another writer may give (keys in another order, spaces, escapes, a key of a later version)
// count as the journal's own lines do; a line that is no record is skipped.
TEST_F(HistoryLedgerTest, JournalLinesOfAnyJsonShapeCountLikeTheJournalsOwn) {
    LedgerEntry plain = ledgerEntry("plain", 1e9), spaced = ledgerEntry("spaced", 1e9),
                later = ledgerEntry("later", 1e9), escaped = ledgerEntry("escaped", 1e9),
                marked = ledgerEntry("marked", 1e9, trashFiles() + "/x");
    Json newer = Json(later);
    newer["addedLater"] = {1, 2};
    escaped.title = "caf\u00e9 \u00fc";
    const std::string escapedLine = Json{{"add", escaped}}.dump(-1, ' ', true); // non-ASCII written as \u
    std::string text = Json{{"add", plain}}.dump() + "\n";
    text += " { \"pid\" : 7 , " + Json{{"add", spaced}}.dump().substr(1) + " \n";
    text += Json{{"add", newer}}.dump() + "\n";
    text += escapedLine + "\n";
    text += Json{{"add", marked}}.dump() + "\n";
    text += "{\"pid\":1,\"restored\":\"" + marked.id.toString() + "\"}\n";
    text += "{\"add\":5}\n[1,2]\n{\"add\":{},\"ahead\":{}}\n";
    writeFile(folder / "history.journal", text, 0600);

    TrashLedger ledger(history(), environment());
    std::vector<std::string> titles;
    for (const auto& entry : ledger.entries())
        titles.push_back(entry.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"marked", escaped.title, "later", "spaced", "plain"}));
    EXPECT_TRUE(ledger.entries()[0].restored);
    EXPECT_EQ(ledger.entries()[3], spaced);
    EXPECT_EQ(Json::parse(readFile(history())).get<std::vector<LedgerEntry>>(), ledger.entries());
}

// A damaged history's sizes: one below 0 is no record (the full and the quick reader alike, in the
// history and in the journal), and two of the largest size add up to the largest, not past it.
TEST_F(HistoryLedgerTest, ASizeBelowZeroIsDamageAndTheTotalsStopAtTheLargest) {
    const LedgerEntry big = ledgerEntry("big", 1e9, {}, INT64_MAX),
                      bigger = ledgerEntry("bigger", 1e9, {}, INT64_MAX),
                      negative = ledgerEntry("negative", 1e9, {}, -1);
    for (bool inJournal : {false, true}) {
        SCOPED_TRACE(inJournal ? "journal" : "history");
        fs::remove(history());
        fs::remove(folder / "history.journal");
        if (inJournal)
            writeFile(folder / "history.journal",
                      Json{{"add", big}}.dump() + "\n" + Json{{"add", negative}}.dump() + "\n" +
                          Json{{"add", bigger}}.dump() + "\n",
                      0600);
        else
            writeFile(history(), Json(std::vector<LedgerEntry>{big, negative, bigger}).dump(), 0600);

        TrashLedger ledger(history(), environment());
        std::vector<std::string> titles;
        for (const auto& entry : ledger.entries())
            titles.push_back(entry.title);
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<std::string>{"big", "bigger"}));
        const TrashCheck check(ledger.entries(), 0);
        EXPECT_EQ(check.totals.freed, INT64_MAX);
        EXPECT_EQ(check.totals.items, 2);
    }
}

// Records whose ids differ only in their last bytes, each added twice and written ahead again after
// its addition: every one counts once, in the order of its first line.
TEST_F(HistoryLedgerTest, RecordsAddedTwiceCountOnceHoweverAlikeTheirIds) {
    std::string text;
    std::vector<Uuid> ids;
    for (int i = 0; i < 3000; ++i) {
        LedgerEntry entry = ledgerEntry("r" + std::to_string(i), 1e9);
        entry.id = *Uuid::fromString(fmt::format("00000000-0000-4000-8000-0000{:08X}", i * 257));
        ids.push_back(entry.id);
        const std::string add = Json{{"add", entry}}.dump() + "\n";
        text += add + add + Json{{"ahead", entry}, {"pid", 1}}.dump() + "\n";
    }
    writeFile(folder / "history.journal", text, 0600);
    TrashLedger ledger(history(), environment());
    ASSERT_EQ(ledger.entries().size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ledger.entries()[ids.size() - 1 - i].id, ids[i]);
}

TEST_F(HistoryLedgerTest, PuttingBackSaysWhenTheItemWasChangedInTheTrash) {
    TrashLedger ledger(history(), environment());
    ledger.add(ledgerEntry("untouched", movedLater, trashed("untouched")));
    ledger.add(ledgerEntry("edited", 1e9, trashed("edited"))); // written after it moved
    await(ledger.restore(ledger.entries()[1]));
    EXPECT_EQ(ledger.message(), "Put back untouched.");
    await(ledger.restore(ledger.entries()[0]));
    EXPECT_EQ(ledger.message(),
              "Put back edited. It was changed in the Trash after Ostrilan moved it there.");

    TrashLedger many(folder / "many.json", environment());
    many.add(ledgerEntry("a", 1e9, trashed("a")));
    many.add(ledgerEntry("b", 1e9, trashed("b")));
    many.add(ledgerEntry("c", movedLater, trashed("c")));
    await(many.restoreAll(many.entries().unpacked()));
    EXPECT_EQ(many.message(),
              "Put back 3 items. 2 of them were changed in the Trash after Ostrilan moved them there.");
}
} // namespace
} // namespace ostrilan::testing

namespace ostrilan::testing {
namespace {

using cleanuptest::noHelper;

TEST_F(HistoryLedgerTest, APutBackRefusedForAnotherItemMarksTheRecordNoLongerInTheTrash) {
    TrashLedger::Environment system{[](const LedgerEntry& e) { CleanupExecutor::restore(e, noHelper()); },
                                    [this] { return std::vector<std::string>{trashFiles()}; }};
    TrashLedger ledger(history(), system);
    writeFile(folder / "first/cache", "first");
    CleanupOutcome first = CleanupExecutor::runSync(trashItem(folder / "first/cache"), noHelper());
    ASSERT_TRUE(first.success);
    ledger.add(*first.ledger);
    const std::string trashed = *first.ledger->trashedPath;
    fs::rename(trashed, folder / "first/edited"); // taken out by hand, and its .trashinfo with it
    fs::remove(fs::path(trashed).parent_path().parent_path() / "info" /
               (fs::path(trashed).filename().string() + ".trashinfo"));
    writeFile(folder / "second/cache", "second");
    CleanupOutcome second = CleanupExecutor::runSync(trashItem(folder / "second/cache"), noHelper());
    ASSERT_TRUE(second.success);
    ASSERT_EQ(*second.ledger->trashedPath, trashed);

    const LedgerEntry stale = ledger.entries().front();
    EXPECT_EQ(ledger.status(stale), LedgerStatus::inTrash); // as far as the name tells
    await(ledger.restore(stale));
    EXPECT_EQ(ledger.message(), "This isn't the item Ostrilan moved there, so it left it in the Trash.");
    EXPECT_EQ(readFile(trashed), "second");
    EXPECT_FALSE(existsNoFollow(folder / "first/cache"));
    EXPECT_NE(ledger.status(ledger.entries().front()), LedgerStatus::inTrash);
    EXPECT_FALSE(ledger.canRestore(ledger.entries().front()));
    ledger.flush();
    TrashLedger reader(history(), system);
    ASSERT_EQ(reader.entries().size(), 1u);
    EXPECT_NE(reader.status(reader.entries().front()), LedgerStatus::inTrash);
}

// The journal is read a piece at a time, whatever its size: a record past 2 GiB still counts.
TEST_F(HistoryLedgerTest, AJournalPastTheOldReadLimitIsReadWhole) {
    const std::string journal = folder / "history.journal";
    LedgerEntry early = ledgerEntry("early", 1e9), late = ledgerEntry("late", 1e9);
    auto line = [](const LedgerEntry& entry) {
        Json object = Json::object();
        object["add"] = entry;
        return object.dump() + "\n";
    };
    {
        Descriptor file(::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
        ASSERT_TRUE(writeAll(file.get(), line(early) + "\n"));
        // A hole of zeros (one damaged line) up to past 2 GiB, then a whole record.
        ASSERT_EQ(::lseek(file.get(), off_t(2300) << 20, SEEK_SET), off_t(2300) << 20);
        ASSERT_TRUE(writeAll(file.get(), "\n" + line(late)));
    }
    TrashLedger ledger(history(), environment());
    std::vector<std::string> titles;
    for (const auto& entry : ledger.entries())
        titles.push_back(entry.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"late", "early"}));
    EXPECT_EQ(Json::parse(readFile(history())).get<std::vector<LedgerEntry>>(), ledger.entries());
    EXPECT_LT(fs::file_size(journal), 1u << 20);
    EXPECT_EQ(ledger.recordingProblem(), std::nullopt);
}

// What the journal's lines written ahead take once and keep: the writer's id (a child made by fork
// names itself, not its parent) and the history folder's look, which every new run takes again.
TEST_F(HistoryLedgerTest, AMovesLineNamesItsOwnProcessAndEachRunLooksAtTheFolder) {
    TrashLedger ledger(history(), environment());
    const Uuid run = Uuid::random();
    auto planned = [&](const std::string& title, const Uuid& runID) {
        LedgerEntry entry = ledgerEntry(title, 1e9, trashed(title));
        entry.runID = runID;
        return entry;
    };
    ASSERT_EQ(ledger.recordAhead(planned("parent's", run)), std::nullopt);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(ledger.recordAhead(planned("child's", run)) ? 1 : 0);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::map<std::string, int64_t> writers;
    std::istringstream lines(readFile(folder / "history.journal"));
    for (std::string line; std::getline(lines, line);) {
        const Json parsed = Json::parse(line);
        writers[parsed["ahead"]["title"].get<std::string>()] = parsed["pid"].get<int64_t>();
    }
    EXPECT_EQ(writers, (std::map<std::string, int64_t>{{"parent's", ::getpid()}, {"child's", child}}));

    if (!setImmutable(folder.path(), true)) GTEST_SKIP() << "no immutable flag on this file system";
    auto refused = ledger.recordAhead(planned("next run's", Uuid::random()));
    setImmutable(folder.path(), false);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with("Ostrilan couldn't record this move in its history (")) << *refused;
}

// A journal that can't be read hides records: nothing is recorded, so nothing is moved.
TEST_F(HistoryLedgerTest, AnUnreadableJournalRecordsAndMovesNothing) {
    const std::string journal = folder / "history.journal";
    fs::create_directories(journal + "/not a file");
    TrashLedger ledger(history(), environment());
    const std::string sentence = TrashLedger::unreadableSentence(journal);
    EXPECT_EQ(ledger.recordingProblem(), sentence);
    writeFile(folder / "keep", "x");
    CleanupOutcome outcome = CleanupExecutor::runSync(trashItem(folder / "keep"), noHelper(),
                                                      ledger.recorder("Storage", Uuid::random()));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, sentence);
    EXPECT_EQ(readFile(folder / "keep"), "x");
    // A ledger opened later finds the same.
    EXPECT_EQ(TrashLedger(history(), environment()).recordingProblem(), sentence);
}
} // namespace
} // namespace ostrilan::testing

namespace ostrilan::testing {
namespace {

// An edit in the Trash whose modification time was set back (touch -r) is still told, by the change
// time; the change time the move itself gave the item is not an edit.
TEST_F(HistoryLedgerTest, AnEditInTheTrashIsToldEvenWithItsModificationTimeSetBack) {
    TrashLedger::Environment system{[](const LedgerEntry& e) { CleanupExecutor::restore(e, noHelper()); },
                                    [this] { return std::vector<std::string>{trashFiles()}; }};
    TrashLedger ledger(history(), system);
    for (const char* name : {"untouched", "edited"}) {
        writeFile(folder / name, "contents");
        CleanupOutcome moved = CleanupExecutor::runSync(trashItem(folder / name), noHelper());
        ASSERT_TRUE(moved.success) << moved.message;
        ledger.add(*moved.ledger);
    }
    const LedgerEntry edited = ledger.entries()[0], untouched = ledger.entries()[1];
    struct stat before {};
    ASSERT_EQ(::stat(edited.trashedPath->c_str(), &before), 0);
    writeFile(*edited.trashedPath, "CONTENTS"); // the same size
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, edited.trashedPath->c_str(), times, 0), 0);

    await(ledger.restore(untouched));
    EXPECT_EQ(ledger.message(), "Put back untouched.");
    await(ledger.restore(edited));
    EXPECT_EQ(ledger.message(),
              "Put back edited. It was changed in the Trash after Ostrilan moved it there.");
    EXPECT_EQ(readFile(folder / "edited"), "CONTENTS");
}

// A move stopped between its .trashinfo and the rename leaves the .trashinfo alone; replaying the
// journal removes it, and only that one.
TEST_F(HistoryLedgerTest, ReplayRemovesTheTrashInfoOfAMoveThatNeverHappened) {
    const std::string trash = platform::Trash::homeTrash();
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    auto info = [&](const std::string& name, const std::string& original) {
        writeFile(trash + "/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=" + original + "\nDeletionDate=2026-01-01T00:00:00\n");
        return trash + "/info/" + name + ".trashinfo";
    };
    LedgerEntry stopped = ledgerEntry("stopped", 1e9, trash + "/files/stopped-1");
    stopped.originalPath = folder / "stopped";
    writeFile(*stopped.originalPath, "still here");
    const std::string orphan = info("stopped-1", *stopped.originalPath);
    const std::string someoneElses = info("other-1", folder / "other");
    Json line = Json::object();
    line["ahead"] = stopped;
    writeFile(folder / "history.journal", line.dump() + "\n", 0600);

    TrashLedger ledger(history(), environment());
    EXPECT_TRUE(ledger.entries().empty());
    EXPECT_FALSE(existsNoFollow(orphan));
    EXPECT_TRUE(existsNoFollow(someoneElses));
    EXPECT_EQ(readFile(*stopped.originalPath), "still here");
    fs::remove(someoneElses);
}

// The digest the History screen reads says of every record what the Trash check and the day groups
// say: the statuses (in the Trash, freed, put back by Ostrilan or elsewhere, a path shared by two
// records), the totals, and the days with their runs, times and records newest first, in time zones
// whose day starts off the hour and across a change of summer time.
TEST_F(HistoryLedgerTest, DigestAgreesWithTheTrashCheckAndTheDays) {
    for (const char* name : {"UTC", "Asia/Kathmandu", "America/St_Johns", "Europe/Berlin"}) {
        SCOPED_TRACE(name);
        ZoneScope zone(name);
        fs::remove_all(folder.path());
        fs::create_directories(folder.path());
        TrashLedger ledger(history(), environment());
        std::vector<LedgerEntry> made;
        // Around the spring change of 2026 (29 March in Europe, 8 March in America) and midnights.
        const double base = 1774742400; // 2026-03-29 00:00 UTC
        for (int i = 0; i < 40; ++i) {
            const double at = base - 86400.0 * (i % 5) + 900.0 * (i * 7 % 96) + (i % 3);
            LedgerEntry e = ledgerEntry("r" + std::to_string(i), at, std::nullopt, 100 + i);
            switch (i % 6) {
            case 0:
                e.trashedPath = trashed("r" + std::to_string(i));
                break;
            case 1:
                e.trashedPath = trashFiles() + "/gone-" + std::to_string(i);
                break;
            case 2:
                e.restored = true;
                break;
            case 3: {
                // Put back outside Ostrilan: gone from the Trash, back where it was.
                const std::string original = folder / ("back-" + std::to_string(i));
                writeFile(original, "back");
                e.originalPath = original;
                e.identity = CleanupExecutor::identityOf(original);
                e.trashedPath = trashFiles() + "/back-" + std::to_string(i);
                break;
            }
            case 4:
                e.kind = LedgerEntry::Kind::command;
                e.command = "tool --clean";
                break;
            case 5:
                e.trashedPath = trashFiles() + "/r0"; // shares the first record's path
                e.runID = Uuid::random();
                break;
            }
            e.source = i % 2 ? "Duplicates" : "Apps";
            made.push_back(e);
            ledger.add(e);
        }
        const auto digest = ledger.digest();
        ASSERT_NE(digest, nullptr);
        EXPECT_TRUE(ledger.isCurrent(*digest));
        const TrashCheck& check = ledger.currentTrash();
        EXPECT_EQ(digest->check.totals, check.totals);
        const auto& entries = ledger.entries();
        ASSERT_EQ(digest->statuses.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(digest->statuses[i], ledger.status(entries[i])) << entries[i].title;
        const auto& days = ledger.groups().days;
        ASSERT_EQ(digest->days.size(), days.size());
        for (size_t d = 0; d < days.size(); ++d) {
            const auto& mine = digest->days[d];
            EXPECT_EQ(mine.id, days[d].id);
            EXPECT_EQ(mine.date, days[d].date);
            EXPECT_EQ(mine.runCount, days[d].runCount) << mine.id;
            EXPECT_EQ(mine.first, days[d].first());
            EXPECT_EQ(mine.last, days[d].last());
            ASSERT_EQ(mine.entries.size(), days[d].entries.size()) << mine.id;
            for (size_t k = 0; k < mine.entries.size(); ++k)
                EXPECT_EQ(entries[mine.entries[k]].id, days[d].entries[k].id) << mine.id << " " << k;
            EXPECT_EQ(mine.shown("All").count, int64_t(days[d].entries.size()));
        }
        EXPECT_EQ(digest->runs, ledger.groups().runs.size());
        // A change to the records makes it stale.
        ledger.add(ledgerEntry("later", movedLater));
        EXPECT_FALSE(ledger.isCurrent(*digest));
        EXPECT_EQ(ledger.digest()->statuses.size(), entries.size() + 1);
    }
}

// Above a few records the digest is made on a worker: the first ask answers nothing and the digest
// lands through the event loop, current; a change to the Trash folder makes it stale again.
TEST_F(HistoryLedgerTest, ALongHistoryIsDigestedOnAWorker) {
    TrashLedger ledger(history(), environment());
    const size_t count = TrashLedger::digestInPlace + 50;
    for (size_t i = 0; i < count; ++i)
        ledger.add(ledgerEntry("r" + std::to_string(i), movedLater - double(i) * 600,
                               i == 0 ? std::optional(trashed("r0")) : std::nullopt));
    int landed = 0;
    QObject::connect(&ledger, &TrashLedger::digested, [&] { ++landed; });
    EXPECT_EQ(ledger.digest(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return landed > 0; }));
    auto digest = ledger.digest();
    ASSERT_NE(digest, nullptr);
    EXPECT_TRUE(ledger.isCurrent(*digest));
    EXPECT_EQ(digest->statuses.size(), count);
    EXPECT_EQ(digest->statuses.back(), LedgerStatus::inTrash); // the first added, last in the list
    EXPECT_EQ(digest->check.totals.inTrash, 10);
    fs::remove(trashFiles() + "/r0");
    EXPECT_FALSE(ledger.isCurrent(*digest));
    EXPECT_EQ(ledger.digest(), digest); // the old one until the new lands
    ASSERT_TRUE(waitUntil([&] { return landed > 1; }));
    EXPECT_EQ(ledger.digest()->check.totals.inTrash, 0);
}

// The count of records marked put back, which the model compares at each change of the history, is
// kept as the records change rather than counted over them: after additions, a put-back, a fold, and
// an open in the background with a record added (and put in the list) before the records are in.
TEST_F(HistoryLedgerTest, TheRestoredCountIsKeptAsTheRecordsChange) {
    auto counted = [](const TrashLedger& ledger) {
        const auto& all = ledger.entries();
        return size_t(std::count_if(all.begin(), all.end(), [](const LedgerEntry& e) { return e.restored; }));
    };
    LedgerEntry back = ledgerEntry("back", 1e9);
    back.restored = true;
    const LedgerEntry kept = ledgerEntry("kept", 1e9 + 1, trashed("kept"));
    {
        TrashLedger writer(history(), environment());
        EXPECT_EQ(writer.restoredRecords(), 0u);
        writer.add(back);
        writer.add(kept);
        writer.add(ledgerEntry("freed", 1e9 + 2));
        EXPECT_EQ(writer.restoredRecords(), 1u);
        writer.flush();
        EXPECT_EQ(writer.restoredRecords(), 1u);
    }
    {
        TrashLedger ledger(history(), environment());
        EXPECT_EQ(ledger.restoredRecords(), 1u);
        await(ledger.restore(kept));
        EXPECT_EQ(ledger.restoredRecords(), 2u);
        EXPECT_EQ(ledger.restoredRecords(), counted(ledger));
        ledger.flush();
        EXPECT_EQ(ledger.restoredRecords(), counted(ledger));
    }
    TrashLedger later(history(), environment(), TrashLedger::Open::inBackground);
    LedgerEntry meanwhile = ledgerEntry("meanwhile", 1e9 + 3);
    meanwhile.restored = true;
    later.add(meanwhile);
    EXPECT_EQ(later.entries().size(), 1u); // in the list before the records are in
    EXPECT_EQ(later.restoredRecords(), 1u);
    await(later.opened());
    ASSERT_EQ(later.entries().size(), 4u);
    EXPECT_EQ(later.entries().front().id, meanwhile.id); // kept, in front, once
    EXPECT_EQ(later.restoredRecords(), 3u);
    EXPECT_EQ(later.restoredRecords(), counted(later));
}

// A ledger opened in the background holds nothing until its worker has read the files; a record
// added meanwhile goes in front of those read, once, whether or not the worker met its line.
TEST_F(HistoryLedgerTest, OpeningInTheBackgroundKeepsWhatIsAddedMeanwhile) {
    {
        TrashLedger writer(history(), environment());
        for (int i = 0; i < 200; ++i)
            writer.add(ledgerEntry("old-" + std::to_string(i), 1e9 + i));
        writer.flush();
        writer.add(ledgerEntry("journal-only", 1e9 + 500)); // not folded: left in the journal
    }
    TrashLedger ledger(history(), environment(), TrashLedger::Open::inBackground);
    EXPECT_FALSE(ledger.isOpen());
    EXPECT_TRUE(ledger.entries().empty());
    EXPECT_EQ(ledger.digest(), nullptr);
    const LedgerEntry added = ledgerEntry("meanwhile", movedLater);
    ledger.add(added);
    await(ledger.opened());
    EXPECT_TRUE(ledger.isOpen());
    const auto& entries = ledger.entries();
    ASSERT_EQ(entries.size(), 202u);
    EXPECT_EQ(entries.front().id, added.id);
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(), [&](const LedgerEntry& e) { return e.id == added.id; }),
        1);
    ledger.flush();
    EXPECT_EQ(TrashLedger(history(), environment()).entries(), entries);
}

} // namespace
} // namespace ostrilan::testing

namespace ostrilan::testing {
namespace {

// A stale record whose original path was used again, by the next item there that another program
// moved to the same Trash name: the Trash's record names the same path, but the item isn't the one
// that was moved, so it stays in the Trash.
TEST_F(HistoryLedgerTest, AStaleRecordWhosePathWasUsedAgainLeavesTheNewerItemInTheTrash) {
    TrashLedger::Environment system{[](const LedgerEntry& e) { CleanupExecutor::restore(e, noHelper()); },
                                    [this] { return std::vector<std::string>{trashFiles()}; }};
    TrashLedger ledger(history(), system);
    const std::string path = folder / "work/cache";
    writeFile(path, "first");
    CleanupOutcome first = CleanupExecutor::runSync(trashItem(path), noHelper());
    ASSERT_TRUE(first.success) << first.message;
    ledger.add(*first.ledger);
    const std::string trashed = *first.ledger->trashedPath;
    // Put back by another program and renamed there; then the next item at that path is trashed
    // by another program, under the same name.
    ASSERT_TRUE(platform::Trash::putBack(trashed, path));
    fs::rename(path, folder / "work/cache.old");
    writeFile(path, "second");
    auto again = platform::Trash::moveToTrash(path);
    ASSERT_TRUE(again);
    ASSERT_EQ(*again, trashed);
    ASSERT_EQ(platform::Trash::recordedPath(trashed), path);

    await(ledger.restore(ledger.entries().front()));
    EXPECT_EQ(ledger.message(), CleanupExecutor::notTheItemSentence);
    EXPECT_EQ(readFile(trashed), "second");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(readFile(folder / "work/cache.old"), "first");
    EXPECT_FALSE(ledger.entries().front().restored);
}

// A run killed after a move and before the record that follows it leaves only the record written
// ahead; the record rebuilt from it puts the item back without calling it changed in the Trash.
TEST_F(HistoryLedgerTest, ARecordRebuiltAfterAKillPutsBackWithoutCallingTheItemChanged) {
    TrashLedger::Environment system{[](const LedgerEntry& e) { CleanupExecutor::restore(e, noHelper()); },
                                    [this] { return std::vector<std::string>{trashFiles()}; }};
    struct Case {
        std::string name;
        std::optional<int64_t> changed; // what the line says of the change time; nothing: as written
    };
    const Case cases[] = {
        {"as the executor writes ahead", std::nullopt},
        {"with a change time from before the move, as earlier versions wrote it", 1'000'000'000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove(history());
        const std::string path = folder / "inflight";
        writeFile(path, "contents");
        std::optional<LedgerEntry> ahead;
        CleanupOutcome moved =
            CleanupExecutor::runSync(trashItem(path), noHelper(), [&](const LedgerEntry& e) {
                ahead = e;
                return std::optional<std::string>();
            });
        ASSERT_TRUE(moved.success) << moved.message;
        ASSERT_TRUE(ahead && ahead->identity);
        if (k.changed) ahead->identity->changed = *k.changed;
        Json line = Json::object();
        line["ahead"] = *ahead;
        writeFile(folder / "history.journal", line.dump() + "\n", 0600);

        TrashLedger ledger(history(), system);
        ASSERT_EQ(ledger.entries().size(), 1u);
        EXPECT_EQ(ledger.status(ledger.entries()[0]), LedgerStatus::inTrash);
        await(ledger.restore(ledger.entries()[0]));
        EXPECT_EQ(ledger.message(), "Put back inflight.");
        EXPECT_EQ(readFile(path), "contents");
        ledger.flush();
        fs::remove(path);
    }
}

// Empty Trash says how much it freed and names every Trash folder it left alone, with why.
TEST_F(HistoryLedgerTest, EmptyTrashSaysWhatItFreedAndWhatItLeftAlone) {
    using platform::TrashEmptier::Result;
    struct Case {
        Result result;
        std::string message;
    };
    const Case cases[] = {
        {Result{}, "The Trash was emptied."},
        {Result{3, 0, 2'000'000, std::nullopt, {}, {}}, "The Trash was emptied. It freed 2 MB."},
        {Result{1, 2, 5000, std::string("Permission denied"), {}, {}},
         "The Trash couldn't be emptied completely: 2 items were left (Permission denied). It freed 5 KB."},
        {Result{0,
                0,
                0,
                std::nullopt,
                {{"/tmp/.Trash-1000", "a link"}, {"/srv/.Trash/1000", ".Trash has no sticky bit"}},
                {}},
         "The Trash was emptied. Ostrilan left /tmp/.Trash-1000 (a link) and /srv/.Trash/1000 (.Trash has "
         "no sticky bit) alone: it empties only Trash folders that are real folders of yours, never through "
         "a link."},
        // A file system mounted inside the Trash stays with all it holds, and each is named.
        {Result{2, 0, 9000, std::nullopt, {}, {"/srv/t/Trash/files/bound"}},
         "The Trash was emptied. It freed 9 KB. /srv/t/Trash/files/bound is a mount point, so Ostrilan left "
         "it."},
        {Result{0, 0, 0, std::nullopt, {}, {"/m/a", "/m/b", "/m/c"}},
         "The Trash was emptied. /m/a, /m/b and /m/c are mount points, so Ostrilan left them."},
    };
    for (const auto& k : cases)
        EXPECT_EQ(TrashLedger::emptiedMessage(k.result), k.message);
}

} // namespace
} // namespace ostrilan::testing

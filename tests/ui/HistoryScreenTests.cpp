// The History screen: the header's, tabs', days', blocks' and entries' texts as pure functions; the
// rows of the lazy column (six per block until "Show all"); a history of 10,000 entries over 300
// days; a day partly put back outside Ostrilan; the screen on a real ledger (put back one entry and
// a whole day, Empty Trash after its question); and renders of several days.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "../JournalGate.h"
#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "app/AppModel.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/TrashLedger.h"
#include "concurrency/BlockingWork.h"
#include "foundation/Fmt.h"
#include "foundation/FmtDates.h"
#include "platform/Trash.h"
#include "ui/components/Buttons.h"
#include "ui/components/LazyColumn.h"
#include "ui/screens/history/HistoryEntryRow.h"
#include "ui/screens/history/HistoryText.h"
#include "ui/screens/history/HistoryView.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanMainView.h"
#include "ui/windows/SidebarFooter.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using namespace std::chrono_literals;
using ostrilan::testing::await;
using ostrilan::testing::Bench;
using ostrilan::testing::JournalGate;
using ostrilan::testing::settle;
using ostrilan::testing::waitUntil;
namespace fs = std::filesystem;
namespace H = ostrilan::ui::HistoryText;

namespace {

using Clock = std::chrono::system_clock;

// A local time on a given day: `daysAgo` days before today at hh:mm.
Date localTime(int daysAgo, int hour, int minute = 0) {
    const std::time_t now = Clock::to_time_t(Clock::now());
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_mday -= daysAgo;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = 0;
    t.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&t));
}

LedgerEntry entry(const std::string& title, const std::string& source, int64_t size, Date date,
                  std::optional<std::string> trashed = std::nullopt) {
    LedgerEntry e;
    e.id = Uuid::random();
    e.date = date;
    e.title = title;
    e.kind = LedgerEntry::Kind::trash;
    e.originalPath = "/home/u/" + title;
    e.trashedPath = std::move(trashed);
    e.size = size;
    e.source = source;
    return e;
}

LedgerStatus plainStatus(const LedgerEntry& e) {
    if (e.restored) return LedgerStatus::restored;
    return e.trashedPath ? LedgerStatus::inTrash : LedgerStatus::freed;
}

std::vector<const LedgerEntry*> pointers(const std::vector<LedgerEntry>& entries) {
    std::vector<const LedgerEntry*> out;
    for (const auto& e : entries)
        out.push_back(&e);
    return out;
}

using uitest::showAt;

} // namespace

TEST(HistoryText, HeaderCountsTakeawayAndDetail) {
    EXPECT_EQ(H::countsLine(3, 1), "History \u00B7 3 cleanups \u00B7 1 item");
    EXPECT_EQ(H::countsLine(1, 2), "History \u00B7 1 cleanup \u00B7 2 items");
    EXPECT_EQ(H::countsLine(0, 0), "History \u00B7 0 cleanups \u00B7 0 items");

    EXPECT_EQ(H::takeaway(0, 0), "0 KB recovered so far.");
    EXPECT_EQ(H::takeaway(2'000'000, 0), Fmt::bytes(2'000'000) + " recovered so far.");
    EXPECT_EQ(H::takeaway(3'000'000, 1'000'000), Fmt::bytes(3'000'000) + " recovered so far. " +
                                                     Fmt::bytes(1'000'000) + " is still in the Trash.");

    EXPECT_EQ(H::detail(0, 0, 0, 3),
              "Everything here is freed: the Trash has been emptied, so it can't be put back.");
    EXPECT_TRUE(
        H::detail(1, 0, 0, 1).starts_with("Anything still in the Trash can be put back where it was."));
    EXPECT_EQ(H::detail(0, 5'000, 1, 2),
              "Everything here is freed: the Trash has been emptied, so it can't be put "
              "back. You've put back 1 item (" +
                  Fmt::bytes(5'000) + ").");
    EXPECT_TRUE(
        H::detail(10, 5'000, 2, 4).ends_with(" You've put back 2 items (" + Fmt::bytes(5'000) + ")."));
    // Every item put back and nothing emptied: that is what it says, not that the Trash was emptied.
    EXPECT_EQ(H::detail(0, 114, 1, 1), "Everything here has been put back where it was: 1 item (114 bytes).");
    EXPECT_EQ(H::detail(0, 5'000, 2, 2),
              "Everything here has been put back where it was: 2 items (" + Fmt::bytes(5'000) + ").");

    EXPECT_FALSE(H::showsTrashButtons(0));
    EXPECT_TRUE(H::showsTrashButtons(1));
}

TEST(HistoryText, TheEmptyTrashQuestionSaysEverythingInTheTrashGoes) {
    const DialogContent question = H::emptyTrashQuestion(4'200'000);
    EXPECT_EQ(question.title, "Empty the Trash?");
    EXPECT_EQ(question.message, "Everything in the Trash is deleted permanently: the " +
                                    Fmt::bytes(4'200'000) +
                                    " Ostrilan moved there, and anything else in it. Nothing can be put back "
                                    "afterwards.");
    ASSERT_EQ(question.buttons.size(), 2u);
    EXPECT_EQ(question.buttons[0].title, "Empty Trash");
    EXPECT_TRUE(question.buttons[0].destructive);
    EXPECT_EQ(question.buttons[1].title, "Cancel");
    EXPECT_EQ(question.buttons[1].role, DialogButton::Role::decline);
    EXPECT_EQ(dialogLook(question).focus, size_t(1)); // Return alone never empties it
}

TEST(HistoryText, TabsFollowTheCategoryOrderAndIgnoreTheFilter) {
    const Date now = Clock::now();
    std::vector<LedgerEntry> entries{entry("a", "Duplicates", 1, now), entry("b", "Storage", 1, now),
                                     entry("c", "Duplicates", 1, now), entry("d", "Apps", 1, now)};
    const auto all = H::tabs(entries, "All");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], (H::Tab{"All", 4, true}));
    EXPECT_EQ(all[1].name, "System Data");
    EXPECT_EQ(all[2], (H::Tab{"Apps", 1, false}));
    EXPECT_EQ(all[3], (H::Tab{"Duplicates", 2, false}));
    const auto filtered = H::tabs(entries, "Duplicates");
    EXPECT_EQ(filtered[0], (H::Tab{"All", 4, false}));
    EXPECT_TRUE(filtered[3].selected);
}

TEST(HistoryText, ExpandedStateKeepsOnlyExceptions) {
    std::set<std::string> changed;
    EXPECT_TRUE(H::isExpanded(changed, "2026-01-02", true));
    EXPECT_FALSE(H::isExpanded(changed, "2026-01-01", false));
    H::setExpanded(changed, "2026-01-02", true, false);
    EXPECT_FALSE(H::isExpanded(changed, "2026-01-02", true));
    // The day is no longer the newest: its default flips, and the exception now opens it.
    EXPECT_TRUE(H::isExpanded(changed, "2026-01-02", false));
    H::setExpanded(changed, "2026-01-02", true, true);
    EXPECT_TRUE(changed.empty());
}

TEST(HistoryText, DayTitlesUseRelativeWordsThenTheDateWithTheYearWhenOld) {
    const Date now = Clock::now();
    EXPECT_EQ(H::dayTitle(localTime(0, 0), now), "Today");
    EXPECT_EQ(H::dayTitle(localTime(1, 0), now), "Yesterday");
    // 2020-03-03 was a Tuesday.
    std::tm t{};
    t.tm_year = 120, t.tm_mon = 2, t.tm_mday = 3, t.tm_hour = 12, t.tm_isdst = -1;
    EXPECT_EQ(H::dayTitle(Clock::from_time_t(std::mktime(&t)), now), "Tuesday, March 3, 2020");
    // The same day in the current year has no year.
    const std::time_t n = Clock::to_time_t(now);
    std::tm current{};
    localtime_r(&n, &current);
    std::tm sameYear = t;
    sameYear.tm_year = current.tm_year;
    sameYear.tm_mon = current.tm_mon == 0 ? 0 : 0; // January 1st (never today or yesterday unless so)
    sameYear.tm_mday = 1;
    const Date first = Clock::from_time_t(std::mktime(&sameYear));
    const std::string title = H::dayTitle(first, now);
    if (title != "Today" && title != "Yesterday") {
        EXPECT_TRUE(title.ends_with("January 1")) << title;
    }
}

TEST(HistoryText, SummaryCountsShownEntriesSizesWhatIsNotPutBackAndNamesTheRuns) {
    LedgerEntry a = entry("a", "Storage", 1'000'000, localTime(3, 9, 14), "/t/a");
    LedgerEntry b = entry("b", "Storage", 2'000'000, localTime(3, 17, 40), "/t/b");
    b.restored = true;
    a.runID = Uuid::random();
    b.runID = Uuid::random();
    const auto days = LedgerDay::group({b, a});
    ASSERT_EQ(days.size(), 1u);
    const LedgerDay& day = days[0];
    ASSERT_EQ(day.runCount, 2);
    const std::string both = H::summary(pointers(day.entries), day, plainStatus);
    EXPECT_EQ(both, "2 items \u00B7 " + Fmt::bytes(1'000'000) + " \u00B7 2 cleanups, " +
                        Fmt::time(day.first()) + "\u2013" + Fmt::time(day.last()));
    // Only the put-back entry shown: its count stays, its size goes; the runs are the whole day's.
    const std::vector<const LedgerEntry*> onlyB{&day.entries[0]};
    EXPECT_TRUE(H::summary(onlyB, day, plainStatus).starts_with("1 item \u00B7 0 KB \u00B7 2 cleanups, "));
    // One run: "at" and one time.
    const auto single = LedgerDay::group({a});
    EXPECT_EQ(H::summary(pointers(single[0].entries), single[0], plainStatus),
              "1 item \u00B7 " + Fmt::bytes(1'000'000) + " \u00B7 at " + Fmt::time(a.date));
}

// Sizes of a damaged history add up to the largest size at most, never wrapping below it.
TEST(HistoryText, SumsOfTheLargestSizesStopThere) {
    LedgerEntry a = entry("a", "Storage", INT64_MAX, localTime(3, 9, 14), "/t/a");
    LedgerEntry b = entry("b", "Storage", INT64_MAX, localTime(3, 9, 14), "/t/b");
    const auto days = LedgerDay::group({a, b});
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(H::summary(pointers(days[0].entries), days[0], plainStatus),
              "2 items \u00B7 " + Fmt::bytes(INT64_MAX) + " \u00B7 at " + Fmt::time(a.date));
    LedgerTotals totals;
    totals.freed = INT64_MAX;
    totals.inTrash = INT64_MAX;
    const auto recovered = SidebarFooter::recovered(totals);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->total, "Recovered " + Fmt::bytesShort(INT64_MAX));
}

TEST(HistoryText, PutBackLabels) {
    EXPECT_FALSE(H::dayPutBack(0));
    EXPECT_EQ(*H::dayPutBack(1),
              (H::PutBack{"Put back 1 item",
                          "Moves the 1 item from this day still in the Trash back where they were."}));
    EXPECT_EQ(H::dayPutBack(3)->title, "Put back all 3");
    EXPECT_EQ(H::dayPutBack(3)->help,
              "Moves the 3 items from this day still in the Trash back where they were.");

    H::Block block{"Apps", {}};
    const std::vector<LedgerEntry> entries{entry("x", "Apps", 10, Clock::now(), "/t/x"),
                                           entry("y", "Apps", 0, Clock::now())};
    block.entries = pointers(entries);
    EXPECT_EQ(H::blockHeading(block, 1, plainStatus).facts, "2 \u00B7 10 bytes"); // under 1 KB, in bytes
    EXPECT_FALSE(H::blockHeading(block, 1, plainStatus).putBack);
    EXPECT_EQ(*H::blockHeading(block, 2, plainStatus).putBack,
              (H::PutBack{"Put back 2", "Moves these 2 items back where they were."}));
    H::Block none{"Apps", {}};
    EXPECT_EQ(H::blockHeading(none, 0, plainStatus).facts, "0 \u00B7 0 KB");
    EXPECT_EQ(H::showAllTitle(7), "Show all 7");
}

TEST(HistoryText, BlocksComeInTheFixedOrderLargestFirst) {
    const Date now = Clock::now();
    std::vector<LedgerEntry> entries{entry("dup", "Duplicates", 5, now), entry("sys1", "Storage", 1, now),
                                     entry("app", "Apps", 3, now), entry("sys2", "Storage", 9, now),
                                     entry("bg", "Background", 2, now)};
    const auto days = LedgerDay::group(entries);
    ASSERT_EQ(days.size(), 1u);
    const auto all = H::blocks(days[0], "All");
    std::vector<std::string> names;
    for (const auto& b : all)
        names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"System Data", "Apps", "Background", "Duplicates"}));
    ASSERT_EQ(all[0].entries.size(), 2u);
    EXPECT_EQ(all[0].entries[0]->title, "sys2");
    const auto apps = H::blocks(days[0], "Apps");
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "Apps");
    EXPECT_TRUE(H::dayShown(days[0], "Apps"));
    EXPECT_FALSE(H::dayShown(days[0], "Device backups"));
}

TEST(HistoryText, EachStatusHasItsWordColoursAndButton) {
    LedgerEntry trashed = entry("cache", "Storage", 0, Clock::now(), "/t/cache");
    struct Case {
        LedgerStatus status;
        std::string word, help;
        Tint word_, title;
        bool button;
    } cases[] = {
        {LedgerStatus::inTrash, "In Trash",
         "Still in the Trash. The space comes back when you empty it; until then you can put it back.",
         &ThemeColors::warning, &ThemeColors::ink, true},
        {LedgerStatus::freed, "Freed", "Gone for good: the Trash was emptied, so the space is back.",
         &ThemeColors::success, &ThemeColors::ink, false},
        {LedgerStatus::restored, "Put back", "You put this back.", &ThemeColors::inkFaint,
         &ThemeColors::inkFaint, false},
    };
    for (const auto& c : cases) {
        const auto look = H::entryLook(trashed, c.status);
        EXPECT_EQ(look.word, c.word);
        EXPECT_EQ(look.wordHelp, c.help);
        EXPECT_EQ(look.wordTint, c.word_);
        EXPECT_EQ(look.titleTint, c.title);
        EXPECT_EQ(look.canPutBack, c.button);
        EXPECT_EQ(look.symbol, "trash");
        EXPECT_EQ(look.size, "0 KB");
        EXPECT_FALSE(look.monospacedDetail);
    }
    // A 114-byte desktop entry reads as its bytes, not as "0 KB".
    LedgerEntry small = entry("app.desktop", "Apps", 114, Clock::now(), "/t/app.desktop");
    EXPECT_EQ(H::entryLook(small, LedgerStatus::inTrash).size, "114 bytes");
    LedgerEntry command = entry("journal", "Storage", 5, Clock::now());
    command.kind = LedgerEntry::Kind::command;
    command.command = "journalctl --vacuum-size=100M";
    const auto c = H::entryLook(command, LedgerStatus::freed);
    EXPECT_EQ(c.symbol, "terminal");
    EXPECT_EQ(c.detail, "journalctl --vacuum-size=100M");
    EXPECT_TRUE(c.monospacedDetail);
    LedgerEntry clone = entry("copy", "Duplicates", 5, Clock::now(), "/t/copy");
    clone.kind = LedgerEntry::Kind::clone;
    EXPECT_EQ(H::entryLook(clone, LedgerStatus::inTrash).symbol, "square.on.square");
    LedgerEntry bare = entry("bare", "Storage", 5, Clock::now());
    bare.originalPath.reset();
    EXPECT_EQ(H::entryLook(bare, LedgerStatus::freed).detail, "");
    // A name that is not UTF-8 is shown with U+FFFD; the record keeps its bytes for the put-back.
    LedgerEntry latin1 = entry("caf\xE9.txt", "Storage", 5, Clock::now(), "/t/caf\xE9.txt");
    const auto look = H::entryLook(latin1, LedgerStatus::inTrash);
    EXPECT_EQ(look.title, "caf\uFFFD.txt");
    EXPECT_TRUE(look.detail.ends_with("/caf\uFFFD.txt")) << look.detail;
    EXPECT_EQ(latin1.title, "caf\xE9.txt");
}

// The times are made once a minute and kept: each one, asked in any order, is the locale's text
// for its own minute (the seconds apart within a minute, the next minute, minutes that share a
// place among those kept, a time before 1970).
TEST(HistoryText, TimesKeptByTheMinuteAreEachTheirOwn) {
    const Date minute = Clock::from_time_t(Clock::to_time_t(Clock::now()) / 60 * 60);
    using std::chrono::minutes, std::chrono::seconds;
    const std::vector<Date> dates{minute,
                                  minute + seconds(59),
                                  minute + minutes(1),
                                  minute + minutes(64),
                                  minute + minutes(128) + seconds(1),
                                  minute - minutes(64),
                                  Clock::from_time_t(-90),
                                  Clock::from_time_t(-30)};
    for (int pass = 0; pass < 2; ++pass)
        for (const Date& date : dates) {
            EXPECT_EQ(H::time(date), Fmt::time(date));
            EXPECT_EQ(H::dateTime(date), Fmt::dateTime(date));
        }
}

TEST(HistoryText, RowsListSixPerBlockUntilShowAll) {
    const Date now = Clock::now();
    std::vector<LedgerEntry> entries;
    for (int i = 0; i < 7; ++i)
        entries.push_back(entry("s" + std::to_string(i), "Storage", 10 + i, now));
    const auto days = LedgerDay::group(entries);
    const std::vector<const LedgerDay*> shown{&days[0]};
    std::vector<H::DayRows> rows{{H::blocks(days[0], "All"), true}};
    using K = H::Row::Kind;
    auto kinds = [](const std::vector<H::Row>& list) {
        std::vector<K> out;
        for (const auto& r : list)
            out.push_back(r.kind);
        return out;
    };
    auto seven = H::rows(shown, rows, false, {});
    EXPECT_EQ(kinds(seven), (std::vector<K>{K::header, K::tabs, K::day, K::entry, K::entry, K::entry,
                                            K::entry, K::entry, K::entry, K::showAll}));
    EXPECT_TRUE(seven[3].firstInPanel);
    EXPECT_TRUE(seven.back().lastInPanel);
    auto all = H::rows(shown, rows, true, {H::showAllKey(days[0].id, "System Data")});
    EXPECT_EQ(all.size(), 2u + 1 + 1 + 7);
    EXPECT_EQ(all[2].kind, K::message);
    EXPECT_EQ(all.back().kind, K::entry);
    // Six entries: all six, no button.
    entries.pop_back();
    const auto six = LedgerDay::group(entries);
    std::vector<H::DayRows> sixRows{{H::blocks(six[0], "All"), true}};
    const auto listed = H::rows({&six[0]}, sixRows, false, {});
    EXPECT_EQ(listed.size(), 3u + 6);
    EXPECT_NE(listed.back().kind, K::showAll);
    // Two categories: a heading before each block; collapsed: the day alone.
    entries.push_back(entry("app", "Apps", 1, now));
    const auto two = LedgerDay::group(entries);
    std::vector<H::DayRows> twoRows{{H::blocks(two[0], "All"), true}};
    const auto headed = H::rows({&two[0]}, twoRows, false, {});
    EXPECT_EQ(headed[3].kind, K::blockHeading);
    EXPECT_EQ(std::count_if(headed.begin(), headed.end(),
                            [](const H::Row& r) { return r.kind == K::blockHeading; }),
              2);
    twoRows[0].expanded = false;
    EXPECT_EQ(H::rows({&two[0]}, twoRows, false, {}).size(), 3u);
}

// A long history: 10,000 entries over 300 days. The days group newest first, the tabs count
// everything, and the screen builds only the rows in view, with the newest day open.
TEST(HistoryScreen, TenThousandEntriesOverThreeHundredDays) {
    Bench bench;
    AppModel model(bench.dependencies());
    const char* sources[] = {"Storage", "Apps", "Duplicates", "Background", "Tool cleanups"};
    for (int i = 0; i < 10'000; ++i) {
        LedgerEntry e =
            entry("item-" + std::to_string(i), sources[i % 5], 1'000 + i, localTime(i % 300, 10, i % 60));
        // No trashed path: freed, nothing to look at on disk.
        model.ledger().add(e);
    }
    const auto& groups = model.ledger().groups();
    ASSERT_EQ(groups.days.size(), 300u);
    EXPECT_EQ(groups.days.front().entries.size(), 34u);
    const auto tabs = H::tabs(model.ledger().entries().unpacked(), "All");
    EXPECT_EQ(tabs.front().count, 10'000);
    int64_t sum = 0;
    for (size_t i = 1; i < tabs.size(); ++i)
        sum += tabs[i].count;
    EXPECT_EQ(sum, 10'000);

    HistoryView view(model);
    showAt(view, QSize(1000, 700));
    ASSERT_TRUE(waitUntil([&] { return view.isReady(); })); // a long history is digested on a worker
    ASSERT_FALSE(view.isEmpty());
    ASSERT_NE(view.column(), nullptr);
    EXPECT_TRUE(view.dayExpanded(groups.days.front().id));
    EXPECT_FALSE(view.dayExpanded(groups.days.back().id));
    const auto& rows = view.rows();
    EXPECT_GT(rows.size(), 300u);
    EXPECT_LT(view.column()->built().size(), 40u);
    // Under a filter the days without its category go; the newest keeps its open default, the
    // others open on a click.
    const size_t all = view.rows().size();
    view.selectFilter("System Data"); // every fifth day holds only storage entries
    EXPECT_LT(view.rows().size(), all);
    EXPECT_TRUE(view.dayExpanded(groups.days.front().id));
    EXPECT_FALSE(view.dayExpanded(groups.days[5].id));
    view.toggleDay(groups.days[5].id);
    EXPECT_TRUE(view.dayExpanded(groups.days[5].id));
    view.selectFilter("Apps"); // hides the newest day: every shown day starts collapsed
    EXPECT_FALSE(view.dayExpanded(groups.days[1].id));
}

// A history read in the background, as the desktop program reads it: the screen shows nothing until
// the digest is in, then makes widgets only for the rows in view and holds copies only of their
// records (a day's block lists six until "Show all"); opening a day copies the records of its rows
// made, closing it lets them go.
TEST(HistoryScreen, BuildsOnlyTheVisibleRowsOfALongHistory) {
    Bench bench;
    AppModel::Dependencies d = bench.dependencies();
    const char* sources[] = {"Storage", "Apps", "Duplicates", "Background", "Tool cleanups"};
    constexpr int days = 100, perDay = 30;
    {
        TrashLedger writer(d.appFolder + "/history.json");
        for (int i = 0; i < days * perDay; ++i)
            writer.add(entry("item-" + std::to_string(i), sources[i % 5], 1'000 + i,
                             localTime(i % days, 10, (i / days) % 60)));
        writer.flush();
    }
    d.openHistoryInBackground = true;
    AppModel model(std::move(d));
    HistoryView view(model);
    // Nothing is read on the main thread: the ledger hands its records over through the event loop.
    EXPECT_FALSE(model.ledger().isOpen());
    EXPECT_FALSE(view.isReady());
    EXPECT_TRUE(view.rows().empty());
    showAt(view, QSize(1000, 700));
    ASSERT_TRUE(waitUntil([&] { return view.isReady(); }));
    ASSERT_EQ(model.ledger().entries().size(), size_t(days * perDay));
    ASSERT_NE(view.column(), nullptr);

    size_t dayRows = 0, entryRows = 0;
    for (const auto& row : view.rows()) {
        dayRows += row.kind == H::Row::Kind::day;
        entryRows += row.kind == H::Row::Kind::entry;
    }
    EXPECT_EQ(dayRows, size_t(days));
    EXPECT_EQ(view.heldEntries(), H::blockLimit); // the newest day's block, open by default
    EXPECT_LE(entryRows, size_t(perDay));
    EXPECT_LT(view.column()->built().size(), 40u);

    const std::string second = model.ledger().groups().days[1].id;
    view.toggleDay(second);
    settle();
    EXPECT_EQ(view.heldEntries(), 2 * H::blockLimit);
    view.toggleDay(second);
    settle();
    EXPECT_EQ(view.heldEntries(), H::blockLimit);
    EXPECT_LT(view.column()->built().size(), 40u);
}

// A long history read in the background shows its newest days before the whole is read: while the
// worker's open waits (here behind the fold lock, which the open takes and the first look does not),
// the screen draws the ledger's first look, whole days read from the front of the history file with
// the journal's newer record, the header saying the rest is being read, the tabs without counts and
// no put-back; once the whole is in, every day is there with its totals and its put-backs.
TEST(HistoryScreen, ShowsTheNewestDaysBeforeTheWholeHistoryIsRead) {
    Bench bench;
    AppModel::Dependencies d = bench.dependencies();
    constexpr int days = 12, perDay = 400;
    static_assert(TrashLedger::firstLookRecords % perDay == 0);
    constexpr size_t lookDays = TrashLedger::firstLookRecords / perDay;
    const fs::path files = fs::path(platform::Trash::homeTrash()) / "files";
    fs::create_directories(files);
    {
        TrashLedger writer(d.appFolder + "/history.json");
        // Oldest first, so that the file holds the newest first; four of the newest still in the
        // Trash, and large, so that their rows are among the first.
        for (int i = days * perDay - 1; i >= 0; --i) {
            std::optional<std::string> trashed;
            if (i < 4) {
                trashed = (files / ("item-" + std::to_string(i))).string();
                ostrilan::testing::writeFile(*trashed, "x");
            }
            writer.add(entry("item-" + std::to_string(i), "Storage", i < 4 ? 1'000'000 : 1'000 + i,
                             localTime(i / perDay, 9 + (i % perDay) / 60, (i % perDay) % 60), trashed));
        }
        writer.flush();
    }
    // A newer record only in the journal, as another process left it.
    const LedgerEntry later = entry("later", "Storage", 2'000'000, localTime(0, 23, 30));
    {
        std::string record = encodeHistory({later});
        std::ofstream(d.appFolder + "/history.journal", std::ios::app)
            << "{\"add\":" << record.substr(1, record.size() - 2) << "}\n";
    }
    const int lock = ::open((d.appFolder + "/history.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0); // the open waits for it; the first look doesn't
    d.openHistoryInBackground = true;
    AppModel model(std::move(d));
    HistoryView view(model);
    showAt(view, QSize(1000, 700));
    ASSERT_TRUE(waitUntil([&] { return view.isFirstLook(); }));
    settle(); // the column made for the first rows is shown on the next turn
    EXPECT_FALSE(model.ledger().isOpen());
    EXPECT_FALSE(view.isReady());
    auto dayRows = [&] {
        size_t count = 0;
        for (const auto& row : view.rows())
            count += row.kind == H::Row::Kind::day;
        return count;
    };
    EXPECT_EQ(dayRows(), lookDays);               // whole days only
    EXPECT_EQ(view.heldEntries(), H::blockLimit); // the rows of the newest day, open
    // The labels' texts and the rows' names (an entry row is named after its record's title).
    auto labels = [&] {
        std::vector<std::string> texts;
        for (size_t index : view.column()->built())
            for (auto* widget : view.column()->rowWidget(index)->findChildren<QWidget*>()) {
                if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back(label->text().toStdString());
                if (auto* drawn = qobject_cast<HistoryEntryRow*>(widget))
                    for (size_t part = 0; part < HistoryEntryRow::partCount; ++part)
                        texts.push_back(drawn->text(HistoryEntryRow::Part(part)).toStdString());
                if (!widget->accessibleName().isEmpty())
                    texts.push_back(widget->accessibleName().toStdString());
            }
        return texts;
    };
    auto has = [](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    auto putBacks = [&] {
        size_t count = 0;
        for (size_t index : view.column()->built())
            for (auto* button : view.column()->rowWidget(index)->findChildren<HButton*>())
                count += button->text().startsWith("Put back") ? 1 : 0;
        return count;
    };
    const auto first = labels();
    EXPECT_TRUE(has(first, H::readingTitle));
    EXPECT_TRUE(has(first, "later"));
    EXPECT_TRUE(has(first, "In Trash"));
    EXPECT_EQ(putBacks(), 0u);
    EXPECT_LT(view.column()->built().size(), 40u);
    EXPECT_FALSE(uitest::render(view, QSize(1000, 700), "history-first-look").isNull());
    const std::weak_ptr<const std::vector<LedgerEntry>> lookRecords = model.ledger().firstLook()->records;

    ::close(lock); // the open goes on
    ASSERT_TRUE(waitUntil([&] { return view.isReady(); }));
    settle();
    EXPECT_TRUE(model.ledger().isOpen());
    EXPECT_EQ(model.ledger().firstLook(), nullptr);
    // The first look's records go once the whole is drawn (freed on a worker).
    ASSERT_TRUE(ostrilan::BlockingWork::waitIdle(std::chrono::seconds(30)));
    EXPECT_TRUE(lookRecords.expired());
    EXPECT_FALSE(view.isFirstLook());
    ASSERT_EQ(model.ledger().entries().size(), size_t(days * perDay) + 1);
    EXPECT_EQ(model.ledger().entries().front().id, later.id);
    EXPECT_EQ(dayRows(), size_t(days));
    const auto whole = labels();
    EXPECT_FALSE(has(whole, H::readingTitle));
    EXPECT_TRUE(has(whole, "later"));
    EXPECT_GT(putBacks(), 0u);
    EXPECT_FALSE(uitest::render(view, QSize(1000, 700), "history-whole-after-first-look").isNull());
}

namespace {

// An item moved into the test home's Trash as the cleanup does, and its record.
LedgerEntry trashItem(const std::string& name, const std::string& contents, Date date,
                      const std::string& source) {
    const fs::path home = std::getenv("HOME");
    const fs::path original = home / "history-items" / name;
    ostrilan::testing::writeFile(original.string(), contents);
    LedgerEntry e = entry(name, source, int64_t(contents.size()), date);
    e.originalPath = original.string();
    e.identity = CleanupExecutor::identityOf(original.string());
    const fs::path files = fs::path(platform::Trash::homeTrash()) / "files";
    fs::create_directories(files);
    const fs::path trashed = files / name;
    fs::rename(original, trashed);
    e.trashedPath = trashed.string();
    return e;
}

void clearTrash() {
    std::error_code ignored;
    fs::remove_all(fs::path(platform::Trash::homeTrash()) / "files", ignored);
    fs::remove_all(fs::path(platform::Trash::homeTrash()) / "info", ignored);
    fs::remove_all(fs::path(std::getenv("HOME")) / "history-items", ignored);
}

} // namespace

// Of one day's three items, one was put back with the file manager and one by Ostrilan: the day
// offers one put-back, sizes only the one left in the Trash, and the header counts two put back.
TEST(HistoryScreen, ADayPartlyPutBackOutsideOstrilan) {
    clearTrash();
    Bench bench;
    AppModel model(bench.dependencies());
    LedgerEntry a = trashItem("a.bin", std::string(3'000, 'a'), localTime(0, 9), "Storage");
    LedgerEntry b = trashItem("b.bin", std::string(5'000, 'b'), localTime(0, 10), "Storage");
    LedgerEntry c = trashItem("c.bin", std::string(7'000, 'c'), localTime(0, 11), "Storage");
    for (const auto& e : {a, b, c})
        model.ledger().add(e);
    // b goes back outside Ostrilan.
    fs::rename(*b.trashedPath, *b.originalPath);
    model.ledger().raiseRevision();
    HistoryView view(model);
    showAt(view, QSize(1000, 800));
    const TrashCheck& check = model.ledger().currentTrash();
    EXPECT_EQ(H::status(b, check), LedgerStatus::restored);
    EXPECT_EQ(check.totals.restoredCount, 1);
    EXPECT_EQ(check.totals.inTrash, 10'000);
    const auto& day = model.ledger().groups().days.front();
    const std::string summary = H::summary(
        pointers(day.entries), day, [&](const LedgerEntry& e) { return HistoryText::status(e, check); });
    EXPECT_TRUE(summary.starts_with("3 items \u00B7 " + Fmt::bytes(10'000) + " \u00B7 ")) << summary;

    // Ostrilan puts back a; then the day's button offers c alone.
    auto buttonTitled = [&](const std::string& title) -> HButton* {
        for (auto* button : view.findChildren<HButton*>())
            if (button->isVisible() && button->text().toStdString() == title) return button;
        return nullptr;
    };
    ASSERT_NE(buttonTitled("Put back all 2"), nullptr);
    const int revision = model.ledger().revision();
    bool found = false;
    for (auto* button : view.findChildren<HButton*>())
        if (button->isVisible() && button->accessibleName() == "Put back a.bin") {
            button->click();
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    ASSERT_TRUE(waitUntil([&] { return model.ledger().revision() > revision; }));
    settle();
    EXPECT_TRUE(fs::exists(*a.originalPath));
    ASSERT_TRUE(model.ledger().message());
    EXPECT_TRUE(model.ledger().message()->starts_with("Put back a.bin.")) << *model.ledger().message();
    HButton* rest = buttonTitled("Put back 1 item");
    ASSERT_NE(rest, nullptr);
    const int before = model.ledger().revision();
    rest->click();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(*c.originalPath); }));
    // The put-back's record and the screen's redraw land after the move, from workers.
    ASSERT_TRUE(waitUntil([&] { return model.ledger().revision() > before; }));
    EXPECT_TRUE(waitUntil([&] { return buttonTitled("Put back 1 item") == nullptr; }));
    EXPECT_EQ(model.ledger().currentTrash().totals.inTrash, 0);
    clearTrash();
}

// The fold at the end of a run replaces the records the screen was drawn from, taking in what another
// program (here a child process, as the command line would be) recorded meanwhile: the screen draws
// afresh from the folded history rather than from the records it replaced.
TEST(HistoryScreen, TheHistoryFoldedAtTheEndOfARunIsDrawnAfresh) {
    clearTrash();
    Bench bench;
    AppModel model(bench.dependencies());
    model.ledger().add(trashItem("mine.bin", std::string(3'000, 'm'), localTime(0, 9), "Storage"));
    HistoryView view(model);
    showAt(view, QSize(1000, 800));
    auto putBackOffered = [&](const std::string& title) {
        for (auto* button : view.findChildren<HButton*>())
            if (button->isVisible() && button->accessibleName().toStdString() == "Put back " + title)
                return true;
        return false;
    };
    ASSERT_TRUE(putBackOffered("mine.bin"));
    const LedgerEntry theirs = trashItem("theirs.bin", std::string(5'000, 't'), localTime(0, 10), "Storage");
    const std::string path = model.ledger().path();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            TrashLedger other(path);
            other.add(theirs);
        } // its fold writes the history file
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    model.ledger().flush();
    // The window resized at once: the rows are keyed and measured again from what the screen holds.
    view.resize(1100, 800);
    settle();
    EXPECT_EQ(model.ledger().entries().size(), 2u);
    EXPECT_TRUE(putBackOffered("theirs.bin"));
    EXPECT_TRUE(putBackOffered("mine.bin"));
    clearTrash();
}

// Empty Trash asks first; cancelling leaves the Trash, confirming empties it and every entry reads
// "Freed".
TEST(HistoryScreen, EmptyTrashAsksFirst) {
    clearTrash();
    Bench bench;
    AppModel model(bench.dependencies());
    model.ledger().add(trashItem("x.bin", "xxxx", localTime(0, 9), "Storage"));
    fs::path other = fs::path(platform::Trash::homeTrash()) / "files" / "not-ours.txt";
    ostrilan::testing::writeFile(other.string(), "mine");
    HistoryView view(model);
    showAt(view, QSize(1000, 700));
    std::optional<DialogContent> asked;
    bool answer = false;
    view.setAsk([&](const DialogContent& content, QWidget*) {
        asked = content;
        return answer;
    });
    view.askToEmptyTrash();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->message, H::emptyTrashQuestion(4).message);
    EXPECT_TRUE(fs::exists(other));
    answer = true;
    view.askToEmptyTrash();
    ASSERT_TRUE(waitUntil([&] {
        return model.ledger().message().value_or("").starts_with("The Trash was emptied. It freed ");
    }));
    settle();
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(model.ledger().currentTrash().totals.inTrash, 0);
    for (auto* button : view.findChildren<HButton*>()) {
        if (!button->isVisible()) continue;
        EXPECT_NE(button->text().toStdString(), "Empty Trash\u2026");
    }
    clearTrash();
}

// An entry row is drawn as one widget and reads as the labels it stands for: its texts as static
// texts (the time's and the word's help as their descriptions, a cut title whole), its "Put back"
// a real button with its name that Tab reaches, and the row an item of the list named with its figures.
TEST(HistoryScreen, AnEntryRowReadsAsItsTextsAndItsPutBackIsARealButton) {
    clearTrash();
    Bench bench;
    AppModel model(bench.dependencies());
    const std::string longTitle = "a-long-name-" + std::string(300, 'x') + ".bin";
    LedgerEntry kept = trashItem("kept.bin", "kkkk", localTime(0, 9, 5), "Storage");
    LedgerEntry gone = entry("gone.bin", "Storage", 7'000, localTime(0, 8, 30));
    LedgerEntry cut = entry(longTitle, "Storage", 9'000, localTime(0, 8, 10));
    for (const auto& e : {kept, gone, cut})
        model.ledger().add(e);
    HistoryView view(model);
    showAt(view, QSize(1000, 700));
    ASSERT_TRUE(waitUntil([&] { return view.isReady() && !view.isEmpty(); }));
    settle();
    struct Case {
        const LedgerEntry* entry;
        LedgerStatus status;
    };
    for (const Case& c : {Case{&kept, LedgerStatus::inTrash}, Case{&gone, LedgerStatus::freed},
                          Case{&cut, LedgerStatus::freed}}) {
        SCOPED_TRACE(c.entry->title.substr(0, 20));
        const H::EntryLook look = H::entryLook(*c.entry, c.status);
        HistoryEntryRow* row = nullptr;
        size_t index = 0;
        for (size_t i : view.column()->built())
            if (auto* drawn = view.column()->rowWidget(i)->findChild<HistoryEntryRow*>();
                drawn && drawn->accessibleName().toStdString() == look.title) {
                row = drawn;
                index = i;
            }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(view.column()->rowName(index).toStdString(),
                  look.title + ", " + look.size + ", " + look.word);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(read, nullptr);
        const std::vector<std::pair<std::string, std::string>> texts{{look.title, ""},
                                                                     {look.detail, ""},
                                                                     {look.time, look.timeHelp},
                                                                     {look.word, look.wordHelp},
                                                                     {look.size, ""}};
        ASSERT_EQ(read->childCount(), int(texts.size()) + (look.canPutBack ? 1 : 0));
        for (size_t i = 0; i < texts.size(); ++i) {
            QAccessibleInterface* text = read->child(int(i));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->role(), QAccessible::StaticText);
            EXPECT_EQ(text->text(QAccessible::Name).toStdString(), texts[i].first);
            EXPECT_EQ(read->indexOfChild(text), int(i));
            if (!texts[i].second.empty()) {
                EXPECT_EQ(text->text(QAccessible::Description).toStdString(), texts[i].second);
            }
            EXPECT_TRUE(row->rect().contains(row->partRect(HistoryEntryRow::Part(i)))) << i;
        }
        const bool isCut = c.entry == &cut;
        const QString shownTitle = row->shownText(HistoryEntryRow::Part::title);
        EXPECT_EQ(shownTitle.endsWith(QStringLiteral("\u2026")), isCut) << shownTitle.toStdString();
        EXPECT_EQ(row->help(HistoryEntryRow::Part::title).toStdString(), isCut ? look.title : "");
        if (!look.canPutBack) {
            EXPECT_EQ(row->putBack(), nullptr);
            continue;
        }
        QAccessibleInterface* button = read->child(int(texts.size()));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name).toStdString(), "Put back " + look.title);
        ASSERT_NE(row->putBack(), nullptr);
        EXPECT_TRUE(row->putBack()->isVisible());
        EXPECT_TRUE(row->putBack()->focusPolicy() & Qt::TabFocus);
        EXPECT_TRUE(row->rect().contains(row->putBack()->geometry()));
        // Pressed, it puts the item back where it was.
        row->putBack()->click();
        ASSERT_TRUE(waitUntil([&] { return fs::exists(*c.entry->originalPath); }));
    }
    clearTrash();
}

namespace {

// The visible buttons of the view whose text begins with `start`.
std::vector<HButton*> buttonsStarting(QWidget& view, const std::string& start) {
    std::vector<HButton*> out;
    for (auto* button : view.findChildren<HButton*>())
        if (button->isVisible() && button->text().toStdString().starts_with(start)) out.push_back(button);
    return out;
}

// The built row of the column that shows a label `text`.
std::optional<size_t> rowShowing(const LazyColumn& column, const std::string& text) {
    for (size_t index : column.built())
        for (auto* label : column.rowWidget(index)->findChildren<QLabel*>())
            if (label->isVisible() && label->text().toStdString() == text) return index;
    return std::nullopt;
}

} // namespace

// "Show all N" says the block's count as it is now: after the whole history lands on a first look
// that read part of the block, and after put-backs and a record added change the block. Counts are
// grouped as elsewhere.
TEST(HistoryScreen, ShowAllSaysTheBlocksCountAsItIsNow) {
    clearTrash();
    Bench bench;
    AppModel::Dependencies d = bench.dependencies();
    // Today's block is longer than the most a first look reads of one day.
    constexpr int today = 20'500, looked = int(TrashLedger::firstLookRecords) * 10;
    {
        TrashLedger writer(d.appFolder + "/history.json");
        writer.add(entry("older", "Storage", 5, localTime(3, 9)));
        for (int i = today - 1; i >= 0; --i)
            writer.add(entry("item-" + std::to_string(i), "Storage", 1'000 + i, localTime(0, 9, 0)));
        writer.flush();
    }
    const int lock = ::open((d.appFolder + "/history.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0); // the open waits for it; the first look doesn't
    d.openHistoryInBackground = true;
    AppModel model(std::move(d));
    HistoryView view(model);
    showAt(view, QSize(1000, 700));
    ASSERT_TRUE(waitUntil([&] { return view.isFirstLook(); }));
    settle();
    auto showAll = [&]() -> std::string {
        view.column()->scrollToRow(view.rows().size() - 1);
        settle();
        const auto found = buttonsStarting(view, "Show all");
        return found.size() == 1 ? found.front()->text().toStdString() : std::string();
    };
    EXPECT_EQ(showAll(), "Show all " + Fmt::count(looked));
    ::close(lock); // the open goes on
    ASSERT_TRUE(waitUntil([&] { return view.isReady(); }));
    settle();
    EXPECT_EQ(showAll(), "Show all " + Fmt::count(today));
    EXPECT_EQ(showAll(), "Show all 20,500"); // grouped, as elsewhere (the tests' locale is en_US)

    // A small block: 17 entries, 3 in the Trash. Two are put back, one record joins the block.
    clearTrash();
    Bench small;
    AppModel smallModel(small.dependencies());
    std::vector<LedgerEntry> inTrash;
    for (int i = 0; i < 17; ++i) {
        if (i < 3)
            inTrash.push_back(trashItem("kept-" + std::to_string(i), std::string(100 + i, 'k'),
                                        localTime(0, 10, i), "Storage"));
        smallModel.ledger().add(
            i < 3 ? inTrash.back()
                  : entry("freed-" + std::to_string(i), "Storage", 50 + i, localTime(0, 10, i)));
    }
    HistoryView smallView(smallModel);
    showAt(smallView, QSize(1000, 1400));
    ASSERT_TRUE(waitUntil([&] { return smallView.isReady(); }));
    ASSERT_EQ(buttonsStarting(smallView, "Show all").size(), 1u);
    EXPECT_EQ(buttonsStarting(smallView, "Show all").front()->text().toStdString(), "Show all 17");
    const int revision = smallModel.ledger().revision();
    await(smallModel.ledger().restoreAll({inTrash[0], inTrash[1]}));
    ASSERT_TRUE(waitUntil([&] { return smallModel.ledger().revision() > revision; }));
    smallModel.ledger().add(entry("joined", "Storage", 70, localTime(0, 11)));
    settle();
    ASSERT_EQ(buttonsStarting(smallView, "Show all").size(), 1u);
    EXPECT_EQ(buttonsStarting(smallView, "Show all").front()->text().toStdString(), "Show all 18");
    clearTrash();
}

// A category's put-back keeps the user's place: the block stays where it was in the view though the
// message line comes in above it, and the focus goes to the block's heading, not to the "Show all"
// below that a row going would hand it on to (scrolling the view to it).
TEST(HistoryScreen, ACategorysPutBackKeepsTheUsersPlace) {
    clearTrash();
    Bench bench;
    AppModel model(bench.dependencies());
    // Older days first, then today's blocks: Apps (4 in the Trash of 10) under Storage (10).
    for (int day = 5; day >= 1; --day)
        for (int i = 0; i < 8; ++i)
            model.ledger().add(entry("old-" + std::to_string(day) + "-" + std::to_string(i), "Storage",
                                     10 + i, localTime(day, 9, i)));
    for (int i = 0; i < 10; ++i)
        model.ledger().add(entry("storage-" + std::to_string(i), "Storage", 500 + i, localTime(0, 9, i)));
    std::vector<LedgerEntry> apps;
    for (int i = 0; i < 10; ++i) {
        apps.push_back(i < 4 ? trashItem("app-" + std::to_string(i), std::string(200 + i, 'a'),
                                         localTime(0, 10, i), "Apps")
                             : entry("app-" + std::to_string(i), "Apps", 100 + i, localTime(0, 10, i)));
        model.ledger().add(apps.back());
    }
    HistoryView view(model);
    showAt(view, QSize(1000, 420));
    ASSERT_TRUE(waitUntil([&] { return view.isReady(); }));
    settle();
    LazyColumn& column = *view.column();
    // Apps' heading in the middle of the view.
    std::optional<size_t> heading;
    for (int step = 0; step < 60 && !(heading = rowShowing(column, "Apps")); ++step) {
        column.verticalScrollBar()->setValue(column.verticalScrollBar()->value() + 40);
        settle();
    }
    ASSERT_TRUE(heading);
    column.verticalScrollBar()->setValue(column.rowTop(*heading) - 150);
    settle();
    heading = rowShowing(column, "Apps");
    ASSERT_TRUE(heading);
    const int before = column.rowTop(*heading) - column.verticalScrollBar()->value();
    std::vector<HButton*> putBack;
    for (auto* button : column.rowWidget(*heading)->findChildren<HButton*>())
        if (button->text() == "Put back 4") putBack.push_back(button);
    ASSERT_EQ(putBack.size(), 1u);
    putBack.front()->setFocus(Qt::MouseFocusReason); // as the click gives it
    const int revision = model.ledger().revision();
    {
        // The click returns while the put-back's line written ahead is held; nothing moves till it lands.
        JournalGate gate;
        putBack.front()->click();
        ASSERT_FALSE(gate.onMainThread);
        ASSERT_TRUE(waitUntil([&] { return gate.held == 1; }));
        settle();
        EXPECT_EQ(model.ledger().message(), std::nullopt);
        EXPECT_EQ(model.ledger().revision(), revision);
        EXPECT_FALSE(fs::exists(*apps.front().originalPath));
        gate.close();
    }
    ASSERT_TRUE(waitUntil([&] {
        return model.ledger().revision() > revision &&
               std::all_of(apps.begin(), apps.begin() + 4,
                           [](const LedgerEntry& e) { return fs::exists(*e.originalPath); }) &&
               model.ledger().message();
    }));
    settle();

    ASSERT_TRUE(model.ledger().message());
    EXPECT_TRUE(model.ledger().message()->starts_with("Put back 4 items")) << *model.ledger().message();
    heading = rowShowing(column, "Apps");
    ASSERT_TRUE(heading);
    EXPECT_EQ(column.rowTop(*heading) - column.verticalScrollBar()->value(), before);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->accessibleName().startsWith("Apps, ")) << focus->accessibleName().toStdString();
    EXPECT_TRUE(column.rowWidget(*heading)->isAncestorOf(focus));
    EXPECT_TRUE(buttonsStarting(view, "Show all").empty() ||
                buttonsStarting(view, "Show all").front() != focus);
    clearTrash();
}

// Records another program's writing over the history file took with it are said above the days, and
// a history left with none says that, never "Nothing cleaned yet"; a history the last fold couldn't
// save says so too.
TEST(HistoryText, TheStoresTroublesAreSaidAboveTheDays) {
    EXPECT_EQ(H::message(std::nullopt, std::nullopt, false), std::nullopt);
    EXPECT_EQ(H::message(std::string("Put back a.bin."), std::nullopt, false), "Put back a.bin.");
    const std::string lost = TrashLedger::lostSentence(2006, "/h/history.unreadable-1.json");
    EXPECT_NE(lost.find("2,006 records"), std::string::npos) << lost;
    EXPECT_EQ(H::message(std::string("Put back a.bin."), lost, true),
              "Put back a.bin. " + lost + " " + TrashLedger::behindSentence);
    EXPECT_EQ(H::message(std::nullopt, std::nullopt, true), TrashLedger::behindSentence);
}

// A history whose fold couldn't have the lock (another holder keeps it past the wait) says above the
// days that it is behind, as the command line and Review do.
TEST(HistoryScreen, AHistoryThatCouldntBeSavedSaysSo) {
    Bench bench;
    AppModel::Dependencies d = bench.dependencies();
    {
        TrashLedger writer(d.appFolder + "/history.json");
        writer.add(entry("kept", "Storage", 10, localTime(0, 9)));
    }
    const int lock = ::open((d.appFolder + "/history.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    ::setenv("OSTRILAN_TEST_FOLD_LOCK", "wait=300", 1);
    d.openHistoryInBackground = true;
    AppModel model(std::move(d));
    HistoryView view(model);
    showAt(view, QSize(1000, 700));
    const bool ready = waitUntil([&] { return view.isReady(); });
    ::unsetenv("OSTRILAN_TEST_FOLD_LOCK");
    ::close(lock);
    ASSERT_TRUE(ready);
    settle();
    EXPECT_TRUE(model.ledger().isBehind());
    auto* message = view.findChild<QLabel*>("historyMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text().toStdString(), TrashLedger::behindSentence);
}

TEST(HistoryScreen, AnEmptyHistoryShowsOnlyTheEmptyStateAndRaisesNothing) {
    Bench bench;
    AppModel model(bench.dependencies());
    const int revision = model.ledger().revision();
    HistoryView view(model);
    showAt(view, QSize(800, 600));
    EXPECT_TRUE(view.isEmpty());
    EXPECT_NE(view.emptyState(), nullptr);
    EXPECT_EQ(view.column(), nullptr);
    EXPECT_EQ(model.ledger().revision(), revision);
}

// The main window on History with several days (today's open, with three categories), at the
// minimum and a wide size, dark and light.
TEST(HistoryRender, SeveralDays) {
    clearTrash();
    for (Appearance scheme : {Appearance::dark, Appearance::light})
        for (QSize size : {QSize(1040, 680), QSize(1600, 1000)}) {
            const std::string file = std::string("history-") +
                                     (scheme == Appearance::dark ? "dark" : "light") + "-" +
                                     std::to_string(size.width());
            SCOPED_TRACE(file);
            uitest::ThemeScope theme("ostrilan", scheme);
            Bench bench;
            auto deps = bench.dependencies();
            OstrilanMainView::useThemes(deps);
            AppModel model(std::move(deps));
            model.setAppearance(scheme == Appearance::dark ? AppearancePreference::dark
                                                           : AppearancePreference::light);
            const std::string tag = file;
            model.ledger().add(
                trashItem(tag + "-old-cache", std::string(9'000, 'o'), localTime(40, 15), "Storage"));
            for (int i = 0; i < 4; ++i) {
                LedgerEntry e = entry("npm cache " + std::to_string(i), "Tool cleanups", 80'000'000 + i,
                                      localTime(1, 11, i));
                e.kind = LedgerEntry::Kind::command;
                e.command = "npm cache clean --force";
                model.ledger().add(e);
            }
            model.ledger().add(trashItem(tag + "-photo copy.jpg", std::string(20'000, 'p'),
                                         localTime(0, 9, 5), "Duplicates"));
            model.ledger().add(
                trashItem(tag + "-Slack", std::string(60'000, 's'), localTime(0, 9, 6), "Apps"));
            LedgerEntry back =
                trashItem(tag + "-thumbnails", std::string(4'000, 't'), localTime(0, 9, 7), "Storage");
            back.restored = true;
            model.ledger().add(back);
            model.setSection(AppSection::history);
            OstrilanMainView view(model);
            showAt(view, size);
            auto* screen = dynamic_cast<HistoryView*>(view.panel()->screen());
            ASSERT_NE(screen, nullptr);
            EXPECT_FALSE(screen->isEmpty());
            const QImage image = uitest::render(view, size, file);
            EXPECT_FALSE(image.isNull());
            clearTrash();
        }
}

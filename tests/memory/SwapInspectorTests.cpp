/*
 * Checks how swapped-out memory becomes a list of holders, from parsing a single size up to the
 * whole report. Sizes and listing rows are tested on plain text, while grouping and the report
 * read a ProcFixture tree instead of the running machine's processes. Rows pair a pid with bytes;
 * holders merges them into named entries, and report adds the system's swap totals.
 */
#include "memory/SwapInspector.h"

#include "ProcFixture.h"

#include <gtest/gtest.h>

using namespace ostrilan;
using ostrilan::testing::ProcFixture;

// Units are powers of 1024 and a trailing + or - is dropped, so 340M- gives 340 * 1,048,576 =
// 356,515,840. Text without a number gives nullopt, as does 9e30G, which int64_t can't hold.
TEST(SwapInspectorSize, ListingSizes) {
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    } cases[] = {
        {"512K+", 524288},
        {"1.5G", 1610612736},
        {"340M-", 356515840},
        {"77", 77},
        {"2T", 2},
        {"", std::nullopt},
        {"+-", std::nullopt},
        {"12B", 12},
        {"abc", std::nullopt},
        {"9e30G", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SwapInspector::parseSize(c.text), c.expected) << c.text;
}

TEST(SwapInspectorListing, RowsAfterTheHeaderAboveTheThreshold) {
    const char* output = "Processes: 400 total\n"
                         "77 5G\n" // before the header: never counted
                         "\n"
                         "PID    CMPRS\n"
                         "101    2M+\n"
                         "102    1000000\n"
                         "103    1000001\n"
                         "104    0B\n"
                         "x1     9M\n"
                         "105\n"
                         "106  3G-\n";
    // The threshold is exclusive: 1,000,000 bytes is left out, 1,000,001 stays. A bad pid or a
    // missing size skips only that row, so 106 still comes through.
    EXPECT_EQ(SwapInspector::rowsFromListing(output),
              (std::vector<SwapInspector::Row>{{101, 2097152}, {103, 1000001}, {106, 3221225472}}));
    EXPECT_TRUE(SwapInspector::rowsFromListing("101 5G\n").empty());
}

TEST(SwapInspectorHolders, GroupedByTheCallersEntriesElseByExecutable) {
    ProcFixture tree;
    tree.add({.pid = 10, .exe = "/opt/Big.app/Contents/MacOS/Big"});
    tree.add({.pid = 11, .exe = "/opt/Big.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner"});
    tree.add({.pid = 12, .exe = "/usr/bin/mydaemon"});
    tree.add({.pid = 13, .exe = "/Library/Python.app/Contents/MacOS/Python"});
    const ProcFs proc(tree.proc.string());
    const std::vector<SwapInspector::Row> rows{{10, 3'000'000}, {11, 2'000'000}, {12, 8'000'000},
                                               {13, 1'500'000}, {14, 4'000'000}, {20, 2'000'000},
                                               {21, 2'500'000}};
    const SwapInspector::Groups groups{{20, {"/x/App.app", "App", "/x/App.app"}},
                                       {21, {"/x/App.app", "App", "/x/App.app"}}};
    const auto list = SwapInspector::holders(rows, groups, proc);
    // Largest total first, not in row order. Pids 10 and 11 share the outermost bundle, giving
    // 5,000,000 for Big; Python's own bundle isn't used as a path, and 14, which has no process in
    // the tree, is named by its pid.
    const std::vector<SwapHolder> expected{
        {"mydaemon", "mydaemon", std::nullopt, 8'000'000, 1},
        {"/opt/Big.app", "Big", "/opt/Big.app", 5'000'000, 2},
        {"/x/App.app", "App", "/x/App.app", 4'500'000, 2},
        {"pid-14", "Process 14", std::nullopt, 4'000'000, 1},
        {"Python", "Python", std::nullopt, 1'500'000, 1},
    };
    EXPECT_EQ(list, expected);
}

TEST(SwapInspectorReport, FromEachProcessSwappedOutMemory) {
    ProcFixture tree;
    tree.write("proc/meminfo", "MemTotal: 1000 kB\nSwapTotal: 4096 kB\nSwapFree: 1024 kB\n");
    tree.write("proc/vmstat", "pswpin 3\npswpout 10\n");
    tree.add({.pid = 1, .exe = "/sbin/init", .vmSwap = 10});          // 10 KB: below the threshold
    tree.add({.pid = 5, .exe = "/usr/bin/mydaemon", .vmSwap = 2000}); // 2,048,000 bytes
    tree.add({.pid = 6, .exe = "/usr/bin/mydaemon", .vmSwap = 1000});
    tree.add({.pid = 7, .exe = "/usr/bin/zombie", .state = 'Z'});
    auto report = SwapInspector::report({}, tree.proc.string(), tree.sys.string());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->holders,
              (std::vector<SwapHolder>{{"mydaemon", "mydaemon", std::nullopt, 3000 * 1024, 2}}));
    EXPECT_EQ(report->swapTotal, 4096 * 1024);
    // SwapTotal less SwapFree: 4096 - 1024 = 3072 kB.
    EXPECT_EQ(report->swapUsed, 3072 * 1024);
    // The vmstat counters are in pages, so the expected bytes depend on the page size.
    EXPECT_EQ(report->writtenSinceBoot, 10 * ProcFs::pageSize());
    EXPECT_EQ(report->readSinceBoot, 3 * ProcFs::pageSize());

    ProcFixture empty;
    EXPECT_EQ(SwapInspector::report({}, empty.proc.string(), empty.sys.string()), std::nullopt);
}

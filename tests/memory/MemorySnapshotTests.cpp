/*
 * Checks how raw kernel figures become a MemorySnapshot and a pressure level. Two tests call the
 * level functions directly. The others mostly write small proc and sys files into a ProcFixture,
 * hand both roots to MemorySnapshot::read and compare the fields with sums worked out from that
 * text. One test reads the running machine instead, so it can check only loose bounds. Sizes are
 * expected in bytes while meminfo gives kB, hence the factor 1024 in most expectations.
 */
#include "readings/MemorySnapshot.h"

#include "ProcFixture.h"

#include <gtest/gtest.h>

using namespace ostrilan;
using ostrilan::testing::ProcFixture;

TEST(MemoryPressureLevel, RawValuesAndOrder) {
    EXPECT_EQ(memoryPressureFromRaw(1), MemoryPressure::normal);
    EXPECT_EQ(memoryPressureFromRaw(2), MemoryPressure::warning);
    EXPECT_EQ(memoryPressureFromRaw(4), MemoryPressure::critical);
    // 3 and 5 are sums of valid values (1+2 and 1+4). They must give no level, so the raw number
    // is compared as a whole and not read as a set of flags.
    for (int raw : {0, 3, 5, -1})
        EXPECT_EQ(memoryPressureFromRaw(raw), std::nullopt) << raw;
    EXPECT_LT(MemoryPressure::normal, MemoryPressure::warning);
    EXPECT_LT(MemoryPressure::warning, MemoryPressure::critical);
}

// The cases sit on the edges of the levels: avg10 of 9.99 on both lines is still normal, some at
// 10.00 with full at 2.00 is a warning, and some at 40.00 with full at 10.00 is critical. Empty or
// unreadable text counts as no stall, so it gives normal and not an error.
TEST(MemoryPressureLevel, FromStallFigures) {
    struct Case {
        const char* text;
        MemoryPressure expected;
    } cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         MemoryPressure::normal},
        {"some avg10=9.99 avg60=0.00 avg300=0.00 total=1\nfull avg10=9.99 avg60=0 avg300=0 total=1\n",
         MemoryPressure::normal},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=2.00 avg60=0 avg300=0 total=1\n",
         MemoryPressure::warning},
        {"some avg10=40.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=10.00 avg60=0 avg300=0 total=1\n",
         MemoryPressure::critical},
        // only the last ten seconds count
        {"some avg10=1.00 avg60=80.00 avg300=80.00 total=1\nfull avg10=0.00 avg60=50 avg300=50 total=1\n",
         MemoryPressure::normal},
        {"", MemoryPressure::normal},
        {"some avg10=abc\nfull nonsense\n", MemoryPressure::normal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pressureFromPsi(c.text), c.expected) << c.text;
}

TEST(MemorySnapshotRead, FromFixtureTree) {
    ProcFixture tree;
    tree.write("proc/meminfo", "MemTotal:       16000000 kB\n"
                               "MemFree:         1000000 kB\n"
                               "MemAvailable:    4000000 kB\n"
                               "Buffers:          100000 kB\n"
                               "Cached:          2000000 kB\n"
                               "SwapCached:         1000 kB\n"
                               "Unevictable:        1000 kB\n"
                               "SwapTotal:       8000000 kB\n"
                               "SwapFree:        6000000 kB\n"
                               "Zswap:             50000 kB\n"
                               "Zswapped:         200000 kB\n"
                               "AnonPages:       5000000 kB\n"
                               "SUnreclaim:        20000 kB\n"
                               "KernelStack:        3000 kB\n"
                               "PageTables:         7000 kB\n");
    // pswpoutx begins with the name of a real counter. If keys were matched by prefix, its 99
    // could end up in swapOuts, which must be 10.
    tree.write("proc/vmstat", "nr_free_pages 1\npswpin 7\npswpout 10\npswpoutx 99\n");
    tree.write("proc/pressure/memory", "some avg10=12.50 avg60=1 avg300=1 total=5\nfull avg10=3.00 avg60=1 "
                                       "avg300=1 total=5\n");
    // Columns here are in bytes, unlike meminfo. The first is the original size and the third the
    // compressed size. The fifth repeats 1200000, so this row alone can't show which of the two is
    // read; the three-column rows in ExtremeFiguresSaturate do.
    tree.write("sys/block/zram0/mm_stat",
               "  4096000  1024000  1200000        0  1200000        0        0        0\n");
    tree.write("sys/block/zram0/disksize", "8589934592\n");
    // A block device with no mm_stat, to show that an ordinary disk adds nothing to the compressed
    // figures.
    tree.write("sys/block/vda/size", "1\n");

    const auto reading = MemorySnapshot::read(tree.proc.string(), tree.sys.string());
    constexpr int64_t K = 1024;
    EXPECT_EQ(reading.physical, 16000000 * K);
    EXPECT_EQ(reading.appMemory, 5000000 * K);
    // Unevictable, SUnreclaim, KernelStack and PageTables added together, 31000 kB in all.
    EXPECT_EQ(reading.wired, (1000 + 20000 + 3000 + 7000) * K);
    // Zswap and zram are added into one figure: 50000 kB from meminfo plus 1200000 bytes from
    // mm_stat. The original size below is built the same way from Zswapped and the first column.
    EXPECT_EQ(reading.compressed, 50000 * K + 1200000);
    EXPECT_EQ(reading.compressedOriginal, 200000 * K + 4096000);
    EXPECT_TRUE(reading.compressedStore); // a zram device
    // Buffers plus Cached, 100000 + 2000000 kB. SwapCached is left out, or the sum would be 1000
    // kB higher.
    EXPECT_EQ(reading.cached, 2100000 * K);
    EXPECT_EQ(reading.free, 1000000 * K);
    EXPECT_EQ(reading.swapTotal, 8000000 * K);
    EXPECT_EQ(reading.swapUsed, 2000000 * K);
    // MemAvailable over MemTotal: 4000000 / 16000000 is 25 percent. MemFree would give only 6.
    EXPECT_EQ(reading.freePercent, 25);
    EXPECT_EQ(reading.available, 4000000 * K);
    EXPECT_EQ(reading.freeNow(), 4000000 * K); // the kernel's figure, not free + cached
    EXPECT_EQ(reading.pressure, MemoryPressure::warning);
    // page counts, never multiplied by the page size
    EXPECT_EQ(reading.swapIns, 7u);
    EXPECT_EQ(reading.swapOuts, 10u);
    EXPECT_GT(reading.pageSize, 0);
}

// Absent files are not an error: counters and sizes stay 0 and the pressure stays normal. Where 0
// would be a misleading answer the result says so differently: freePercent is empty without
// MemAvailable, and compressedStore tells an empty store from none.
TEST(MemorySnapshotRead, MissingFilesLeaveZerosAndNormalPressure) {
    ProcFixture tree;
    tree.write("proc/meminfo", "MemTotal:  2048 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    const auto reading = MemorySnapshot::read(tree.proc.string(), tree.sys.string());
    EXPECT_EQ(reading.physical, 2048 * 1024);
    EXPECT_EQ(reading.pressure, MemoryPressure::normal);
    EXPECT_EQ(reading.swapUsed, 0);
    EXPECT_EQ(reading.swapTotal, 0);
    EXPECT_EQ(reading.swapIns, 0u);
    EXPECT_EQ(reading.compressed, 0);
    EXPECT_FALSE(reading.compressedStore) << "no zswap nor zram: no compressed reading at all";
    EXPECT_EQ(reading.freePercent, std::nullopt);

    // zswap switched on holds nothing yet: a reading of 0, not an absent one.
    tree.write("sys/module/zswap/parameters/enabled", "Y\n");
    // Each check calls read again on the same tree, so a changed file has to show in the next
    // snapshot.
    EXPECT_TRUE(MemorySnapshot::read(tree.proc.string(), tree.sys.string()).compressedStore);
    tree.write("sys/module/zswap/parameters/enabled", "N\n");
    EXPECT_FALSE(MemorySnapshot::read(tree.proc.string(), tree.sys.string()).compressedStore);

    // With no meminfo at all the physical size still comes from the system.
    ProcFixture empty;
    const auto bare = MemorySnapshot::read(empty.proc.string(), empty.sys.string());
    EXPECT_GT(bare.physical, 0);
    EXPECT_EQ(bare.appMemory, 0);
}

// A Linux machine as the screens meet it: tmpfs and shared memory (Shmem) counted in Cached, which
// the kernel cannot drop, and a zram device that was never set up (no disk size). "Free now" is the
// kernel's MemAvailable, and there is no compressed store.
TEST(MemorySnapshotRead, FreeNowIsMemAvailableAndAnUnsetZramIsNoStore) {
    ProcFixture tree;
    tree.write("proc/meminfo", "MemTotal:       24682084 kB\n"
                               "MemFree:         2000000 kB\n"
                               "MemAvailable:    5000000 kB\n"
                               "Buffers:          200000 kB\n"
                               "Cached:          6000000 kB\n"
                               "Shmem:           2244000 kB\n"
                               "SwapTotal:             0 kB\n"
                               "SwapFree:              0 kB\n");
    struct Case {
        const char* disksize; // nullptr: no such file
        bool store;
    } cases[] = {{"0\n", false}, {nullptr, false}, {"junk\n", false}, {"4294967296\n", true}};
    for (const Case& c : cases) {
        tree.write("sys/block/zram0/mm_stat", "0 0 0 0 0 0 0 0\n");
        // The file from the previous case would otherwise remain, and the nullptr case would read
        // its "0" instead of finding no file. Removing a file that isn't there, as in the first
        // round, is not an error.
        std::filesystem::remove(tree.sys / "block/zram0/disksize");
        if (c.disksize) tree.write("sys/block/zram0/disksize", c.disksize);
        const auto reading = MemorySnapshot::read(tree.proc.string(), tree.sys.string());
        EXPECT_EQ(reading.compressedStore, c.store) << (c.disksize ? c.disksize : "no disksize");
        // Free plus Buffers plus Cached would be 8200000 kB here, well above the 5000000 kB the
        // kernel calls available.
        EXPECT_EQ(reading.freeNow(), 5000000 * int64_t(1024));
    }

    // An old kernel without MemAvailable: free plus cached, as before.
    MemorySnapshot old;
    old.free = 100;
    old.cached = 50;
    EXPECT_EQ(old.freeNow(), 150);
}

// Reads the real files of the machine running the test, so the values are unknown and only
// relations that hold on a working Linux system are checked.
TEST(MemorySnapshotRead, ThisMachine) {
    const auto reading = MemorySnapshot::read();
    EXPECT_GT(reading.physical, 0);
    EXPECT_GT(reading.appMemory, 0);
    EXPECT_LE(reading.swapUsed, reading.swapTotal);
}

// Figures at the 64-bit limit, as a fixture root can hold: sums and kilobyte products stop at the
// limit instead of overflowing, and the other figures read as usual.
TEST(MemorySnapshotRead, ExtremeFiguresSaturate) {
    constexpr int64_t top = INT64_MAX;
    ProcFixture tree;
    // MemFree is the one ordinary figure, to show that its neighbours at the limit don't spoil it.
    // SwapTotal is the lowest 64-bit value and SwapFree the highest, so a plain subtraction would
    // overflow downwards; swapUsed must come out as 0. AnonPages has too many digits for 64 bits
    // and is left at 0, not held at the limit.
    tree.write("proc/meminfo", "MemTotal:       9223372036854775807 kB\n"
                               "MemFree:         1000 kB\n"
                               "MemAvailable:    9223372036854775807 kB\n"
                               "Buffers:         9223372036854775807\n"
                               "Cached:          9223372036854775807\n"
                               "Unevictable:     9223372036854775807 kB\n"
                               "SUnreclaim:      9223372036854775807 kB\n"
                               "SwapTotal:       -9223372036854775808\n"
                               "SwapFree:        9223372036854775807\n"
                               "AnonPages:       99999999999999999999 kB\n");
    // Two devices, so that adding the second to a total already at the limit is covered as well.
    for (const char* device : {"zram0", "zram1"}) {
        tree.write(std::string("sys/block/") + device + "/mm_stat",
                   "9223372036854775807 0 9223372036854775807\n");
        tree.write(std::string("sys/block/") + device + "/disksize", "1073741824\n");
    }
    const auto reading = MemorySnapshot::read(tree.proc.string(), tree.sys.string());
    EXPECT_EQ(reading.physical, top);
    EXPECT_EQ(reading.free, 1000 * 1024);
    EXPECT_EQ(reading.cached, top);
    EXPECT_EQ(reading.wired, top);
    EXPECT_EQ(reading.appMemory, 0); // past 64 bits: not read
    EXPECT_EQ(reading.swapUsed, 0);
    EXPECT_EQ(reading.compressed, top);
    EXPECT_EQ(reading.compressedOriginal, top);
    EXPECT_EQ(reading.freePercent, 1);
}

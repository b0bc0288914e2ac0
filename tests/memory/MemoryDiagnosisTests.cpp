/*
 * Checks how a memory reading and two swap rates become a verdict with a level, a title and a
 * detail text, and how such rates are printed. The cases sit on both sides of each limit, so
 * moving a limit by one byte shows up as a failure. Rates are in bytes per second and count in
 * decimal units, whereas swap size is measured in GiB.
 */
#include "memory/MemoryDiagnosis.h"

#include "MemoryTestHelpers.h"
#include "foundation/Mission.h"

#include <gtest/gtest.h>

using namespace ostrilan;
using Level = MemoryDiagnosis::Level;

namespace {

using memorytest::GiB;

// Sets just the two fields these verdicts are tested on and leaves the rest at their defaults.
MemorySnapshot reading(MemoryPressure pressure, int64_t swapUsed) {
    MemorySnapshot memory;
    memory.pressure = pressure;
    memory.swapUsed = swapUsed;
    return memory;
}

} // namespace

TEST(MemoryDiagnosis, TrafficRanksAbovePressureWhichRanksAboveSwapSize) {
    struct Case {
        const char* name;
        MemoryPressure pressure;
        int64_t swapUsed;
        double swapIn, swapOut;
        Level level;
        const char* title;
    };
    const auto normal = MemoryPressure::normal, warning = MemoryPressure::warning,
               critical = MemoryPressure::critical;
    // Traffic is judged first, from 2,000,000 bytes a second as swapping and from 20,000,000 as
    // slowing, both inclusive. Pressure comes next, and swap size last, where exactly 1 GiB still
    // fits. The two rates are not added: 1.5 and 1.5 MB/s would make 3 together, yet each stays
    // below 2.
    const Case cases[] = {
        {"nothing at all", normal, 0, 0, 0, Level::fits, "Everything fits in memory"},
        {"exactly 1 GiB in swap", normal, GiB, 0, 0, Level::fits, "Everything fits in memory"},
        {"one byte more", normal, GiB + 1, 0, 0, Level::parked, "Not slowing anything down"},
        {"pressure before swap size", warning, 8 * GiB, 0, 0, Level::tight,
         "Tight, but not slowing things down yet"},
        {"critical pressure, no traffic", critical, 0, 0, 0, Level::tight,
         "Tight, but not slowing things down yet"},
        {"one byte a second below swapping", normal, 0, 1'999'999, 0, Level::fits,
         "Everything fits in memory"},
        {"swapping in", normal, 0, 2'000'000, 0, Level::swapping, "Some swapping"},
        {"swapping out", normal, 0, 0, 2'000'000, Level::swapping, "Some swapping"},
        {"traffic before pressure", critical, 0, 2'500'000, 0, Level::swapping, "Some swapping"},
        {"one byte a second below slowing", normal, 0, 0, 19'999'999, Level::swapping, "Some swapping"},
        {"slowing", normal, 0, 20'000'000, 0, Level::slowing, "Slowing things down"},
        {"the larger rate counts, not the sum", normal, 0, 5'000'000, 25'000'000, Level::slowing,
         "Slowing things down"},
        {"two rates under the bar do not add up", normal, 0, 1'500'000, 1'500'000, Level::fits,
         "Everything fits in memory"},
    };
    for (const auto& c : cases) {
        const auto memory = reading(c.pressure, c.swapUsed);
        // The full verdict and levelFor() are checked on the same input, so the two can't drift
        // apart.
        const auto verdict = MemoryDiagnosis::make(memory, c.swapIn, c.swapOut);
        EXPECT_EQ(verdict.level, c.level) << c.name;
        EXPECT_EQ(verdict.title, c.title) << c.name;
        EXPECT_EQ(MemoryDiagnosis::levelFor(memory, c.swapIn, c.swapOut), c.level) << c.name;
    }
    // The order of the levels is part of what callers may compare by.
    EXPECT_LT(Level::tight, Level::swapping);
}

TEST(MemoryDiagnosis, TheDetailOfSwappingLevelsBeginsWithTheRate) {
    const auto memory = reading(MemoryPressure::normal, 0);
    EXPECT_EQ(
        MemoryDiagnosis::make(memory, 2'000'000, 0).detail,
        "2.0 MB/s is moving between memory and disk. You may notice short pauses when you switch apps.");
    // Nine characters cover the rate with its unit and the space after it. Here the traffic is
    // outward, so the text must not look at the inward rate alone.
    EXPECT_EQ(MemoryDiagnosis::make(memory, 0, 3'500'000).detail.substr(0, 9), "3.5 MB/s ");
    EXPECT_EQ(MemoryDiagnosis::make(memory, 150'000'000, 0).detail.substr(0, 9), "150 MB/s ");
    EXPECT_EQ(MemoryDiagnosis::make(memory, 0, 0).detail, "Nothing is being squeezed or moved to disk.");
}

TEST(MissionRate, PicksTheUnitOnTheRawValue) {
    struct Case {
        double rate;
        const char* text;
    };
    // The unit is chosen before rounding. So 999,999 stays in KB and prints as 1000 KB/s, and
    // 99,999,999 keeps its decimal and prints as 100.0 MB/s, while one byte more drops it.
    // Negative rates print as zero.
    const Case cases[] = {{-5, "0 KB/s"},
                          {999, "0 KB/s"},
                          {1000, "1 KB/s"},
                          {1500, "2 KB/s"},
                          {999'999, "1000 KB/s"},
                          {1'000'000, "1.0 MB/s"},
                          {12'345'678, "12.3 MB/s"},
                          {99'999'999, "100.0 MB/s"},
                          {100'000'000, "100 MB/s"}};
    for (const auto& c : cases)
        EXPECT_EQ(Mission::rate(c.rate), c.text) << c.rate;
}

/*
 * Checks which next steps an app offers for a given input, in what order and with which texts, and
 * when a scheduled scan has something to report. Each test fills an input, passes it to
 * NextSteps::make with a limit on the number of steps, and compares the resulting kinds. The
 * helper scanned() gives an input that yields no step by itself, so a step in a result comes from
 * the field the test sets afterwards.
 */
#include <gtest/gtest.h>

#include "app/NextSteps.h"
#include "app/ScheduledScan.h"

namespace ostrilan::testing {
namespace {

using NextSteps::Kind;

std::vector<Kind> kinds(const std::vector<NextSteps::Step>& steps) {
    std::vector<Kind> out;
    for (const auto& step : steps)
        out.push_back(step.kind);
    return out;
}

NextSteps::Input scanned() {
    NextSteps::Input input;
    input.hasScan = true;
    input.hasFullDiskAccess = true;
    input.unmeasured = 0;
    return input;
}

TEST(NextSteps, MemorySteps) {
    auto input = scanned();
    input.loadedModelBytes = 4'000'000'000;
    EXPECT_TRUE(NextSteps::make(input, 3).empty()); // normal pressure, no shortfall

    input = scanned();
    input.pressure = MemoryPressure::warning;
    auto steps = NextSteps::make(input, 3);
    // An ASSERT, because the lines below index steps[0], which must exist.
    ASSERT_EQ(kinds(steps), std::vector<Kind>{Kind::freeMemory});
    EXPECT_TRUE(steps[0].urgent);
    EXPECT_EQ(steps[0].impact, std::nullopt);
    EXPECT_TRUE(steps[0].detail.starts_with("Memory is running short."));

    input = scanned();
    input.shortfall = 1'073'741'824;
    // The two loads sit on either side of half the shortfall: 1'073'741'824 / 2 = 536'870'912. At
    // exactly half, unloading models is not suggested; one more byte puts it first, and it then
    // takes the urgent mark from freeMemory.
    for (int64_t loaded : {int64_t(536'870'912), int64_t(536'870'913)}) {
        input.loadedModelBytes = loaded;
        steps = NextSteps::make(input, 3);
        if (loaded == 536'870'912) {
            EXPECT_EQ(kinds(steps), std::vector<Kind>{Kind::freeMemory});
        } else {
            ASSERT_EQ(kinds(steps), (std::vector<Kind>{Kind::unloadModels, Kind::freeMemory}));
            EXPECT_TRUE(steps[0].urgent);
            EXPECT_FALSE(steps[1].urgent);
            EXPECT_EQ(steps[1].impact, "1 GB");
        }
    }
}

TEST(NextSteps, OrderCutAndFullDiskAccessKept) {
    NextSteps::Input input;
    input.unmeasured = std::nullopt;
    EXPECT_EQ(kinds(NextSteps::make(input, 3)), (std::vector<Kind>{Kind::scan, Kind::fullDiskAccess}));

    input.freeFraction = 0.05;
    input.shortfall = 1;
    input.queuedBytes = 1'000;
    input.reclaimableSafe = 9'000; // hidden by what is queued
    // The shortfall of one byte gets no place among the three, while fullDiskAccess keeps the last
    // one.
    EXPECT_EQ(kinds(NextSteps::make(input, 3)),
              (std::vector<Kind>{Kind::openReview, Kind::scan, Kind::fullDiskAccess}));
    EXPECT_TRUE(NextSteps::make(input, 0).empty());

    auto access = NextSteps::make(NextSteps::Input{.unmeasured = 0}, 3);
    ASSERT_EQ(access.back().kind, Kind::fullDiskAccess);
    EXPECT_EQ(access.back().impact, std::nullopt);
    EXPECT_EQ(NextSteps::kindFromString("lookThrough"), Kind::lookThrough);
    EXPECT_EQ(NextSteps::kindFromString("LookThrough"), std::nullopt);
}

// The threshold is inclusive and decimal: 500'000'000 bytes gives a message that reads 500 MB, one
// byte less gives none.
TEST(ScheduledScan, MessageThreshold) {
    EXPECT_EQ(ScheduledScan::message(499'999'999), std::nullopt);
    auto message = ScheduledScan::message(500'000'000);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->title, "Ostrilan scanned your computer");
    EXPECT_EQ(message->body,
              "500 MB is safe to remove. Open Ostrilan to look it over; nothing goes without you.");
}

} // namespace
} // namespace ostrilan::testing

/*
 * Checks the ranking of programs by processor load over a sliding time window. Tests feed `record`
 * lists of usages with made-up times and compare what `busiest` returns. Times only move forward
 * within a test, because each new reading decides which old ones drop out.
 */
#include <gtest/gtest.h>

#include "telemetry/ProgramLoadWindow.h"

using namespace ostrilan;
using Usage = AppMemoryUsage;
using Program = ProgramLoadWindow::Program;

namespace {
// A fixed start keeps the results independent of the real clock.
const ProgramLoadWindow::Date t0{std::chrono::seconds(1'000'000)};
ProgramLoadWindow::Date at(double seconds) {
    return t0 + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::duration<double>(seconds));
}
Usage app(const std::string& id, double cpu, int64_t memory = 0, int processes = 1) {
    Usage usage;
    usage.id = usage.name = id;
    usage.memory = memory;
    usage.cpu = cpu;
    usage.processCount = processes;
    return usage;
}
} // namespace

TEST(ProgramLoadWindow, RanksByAverageThenPeakThenNameDescending) {
    ProgramLoadWindow window;
    EXPECT_TRUE(window.busiest(9).empty());
    window.record(std::vector<Usage>{app("A", 10), app("B", 30)}, at(0));
    // After id and name come average, peak, latest load, memory and process count.
    EXPECT_EQ(window.busiest(9),
              (std::vector<Program>{{"B", "B", 30, 30, 30, 0, 1}, {"A", "A", 10, 10, 10, 0, 1}}));
    EXPECT_TRUE(window.busiest(0).empty());

    ProgramLoadWindow ties;
    // Averages and peaks are equal, so only the name decides, and the limit of 2 cuts off "Alpha".
    ties.record(std::vector<Usage>{app("Alpha", 5), app("Zed", 5), app("Mid", 5)}, at(0));
    auto ranked = ties.busiest(2);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].name, "Zed");
    EXPECT_EQ(ranked[1].name, "Mid");
}

TEST(ProgramLoadWindow, AbsentReadingsCountAsZeroAndDuplicatesAdd) {
    ProgramLoadWindow window;
    window.record(std::vector<Usage>{app("P", 40), app("Q", 5, 100, 2), app("Q", 7, 300, 3)}, at(0));
    window.record(std::vector<Usage>{app("Other", 1)}, at(2));
    auto ranked = window.busiest(9);
    ASSERT_EQ(ranked.size(), 3u);
    // P is missing from the second reading: (40 + 0) / 2 = 20, with peak 40 and latest load 0.
    EXPECT_EQ(ranked[0], (Program{"P", "P", 20, 40, 0, 0, 1}));
    // 5 + 7 in one reading; the later duplicate's record is kept.
    EXPECT_EQ(ranked[1], (Program{"Q", "Q", 6, 12, 0, 300, 3}));
}

TEST(ProgramLoadWindow, ForgetsProgramsOlderThanTheSpan) {
    ProgramLoadWindow window;
    window.record(std::vector<Usage>{app("Gone", 50)}, at(0));
    window.record(std::vector<Usage>{app("Stays", 1)}, at(300)); // exactly the span: the first stays
    EXPECT_EQ(window.readingCount(), 2u);
    EXPECT_EQ(window.busiest(9).front().id, "Gone");
    // The window now begins at 0.5, so the reading at 0 drops out and takes "Gone" with it.
    window.record(std::vector<Usage>{app("Stays", 1)}, at(300.5));
    EXPECT_EQ(window.readingCount(), 2u);
    EXPECT_EQ(window.programCount(), 1u);
    EXPECT_EQ(window.busiest(9).size(), 1u);
    EXPECT_EQ(window.busiest(9).front().id, "Stays");

    // A forgotten program's place goes to the next newcomer; one that comes back starts afresh.
    window.record(std::vector<Usage>{app("New", 9, 70), app("Stays", 3)}, at(301));
    window.record(std::vector<Usage>{app("Gone", 4, 20), app("Stays", 2)}, at(302));
    EXPECT_EQ(window.programCount(), 3u);
    // Four readings remain (300, 300.5, 301, 302): New has 9 / 4 = 2.25, Stays (1 + 1 + 3 + 2) / 4
    // = 1.75 and Gone 4 / 4 = 1, with its old peak of 50 forgotten.
    EXPECT_EQ(window.busiest(9), (std::vector<Program>{{"New", "New", 2.25, 9, 0, 70, 1},
                                                       {"Stays", "Stays", 1.75, 3, 2, 0, 1},
                                                       {"Gone", "Gone", 1, 4, 4, 20, 1}}));
}

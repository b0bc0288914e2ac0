// The memory and swap briefings.
#include "briefings/SystemBriefings.h"

#include <gtest/gtest.h>

#include "BriefingFixture.h"
#include "BriefingTestSupport.h"

using namespace ostrilan;
using namespace briefingtest;
using Action = SystemBriefing::Action;

namespace {

// Keeps the order of the metrics, so comparing the result checks their sequence as well as their
// names.
std::vector<std::string> labels(const SystemBriefing& b) {
    std::vector<std::string> out;
    for (const auto& m : b.metrics)
        out.push_back(m.label);
    return out;
}

} // namespace

// Pressure alone sets the level here: all three cases share the same 7 GB available, and only the
// word before it changes.
TEST(MemoryBriefing, LevelSummaryAndFirstAdviceUnderPressure) {
    Model model;
    model.setApps({app("Browser", 3LL << 30, 36.5, 14), app("Editor", 512LL << 20, 4.4, 1)});
    struct Case {
        MemoryPressure pressure;
        StatusLevel level;
        std::string summary;
    };
    for (const Case& c : {Case{MemoryPressure::normal, StatusLevel::nominal, "Normal · 7 GB free"},
                          Case{MemoryPressure::warning, StatusLevel::attention, "High · 7 GB free"},
                          Case{MemoryPressure::critical, StatusLevel::critical, "Critical · 7 GB free"}}) {
        auto b = SystemBriefings::memory(model, sampleAt(c.pressure), {});
        EXPECT_EQ(b.level, c.level);
        EXPECT_EQ(b.summary, c.summary);
        if (c.pressure == MemoryPressure::normal) {
            EXPECT_TRUE(b.advice.empty());
        } else {
            // Asserted rather than expected, because indexing an empty list on the next line would
            // be undefined.
            ASSERT_EQ(b.advice.size(), 1u);
            // The advice picks the application holding the most memory, here 3 GB against the
            // Editor's 512 MB.
            EXPECT_EQ(b.advice[0], "Quitting Browser would give back about 3 GB.");
        }
    }
    auto b = SystemBriefings::memory(model, sampleAt(), {});
    EXPECT_EQ(b.title, "Memory pressure");
    // 6 GB of apps, 2 GB wired and 1 GB compressed; cached files don't count as in use.
    EXPECT_EQ(b.metrics[0].value, "9 GB of 16 GB");
    EXPECT_EQ(labels(b), (std::vector<std::string>{"In use", "Apps", "Wired by Linux", "Compressed",
                                                   "Cached files", "Free"}));
    EXPECT_EQ(b.contributorsTitle, "Using the most memory");
    ASSERT_EQ(b.contributors.size(), 2u);
    // 36.5 is rounded up to 37. A formatter that rounds halves to even would give 36 and fail
    // here.
    EXPECT_EQ(b.contributors[0].detail, "37% CPU · 14 processes");
    EXPECT_EQ(b.contributors[1].detail, "4% CPU · 1 process");
    // Bars are relative to the largest application: 512 MB / 3 GB = 1/6. Against the sum of both
    // it would be 1/7.
    EXPECT_DOUBLE_EQ(b.contributors[1].fraction, 1.0 / 6);
    EXPECT_EQ(b.actions, std::vector{Action::open(AppSection::memory)});
}

// The bound is exclusive: 3 GB in swap brings the reassurance, and exactly 2 GB brings none.
TEST(MemoryBriefing, SwapAdviceOnlyAboveTwoGiBUnderNormalPressure) {
    Model model;
    model.setApps({});
    auto sample = sampleAt();
    // sampleAt() leaves swap alone, so the amount is set here.
    sample.memory.swapUsed = 3LL << 30;
    auto b = SystemBriefings::memory(model, sample, {});
    EXPECT_EQ(b.advice,
              std::vector<std::string>{"Nothing to do now. The 3 GB in swap is from earlier and costs "
                                       "nothing while it stays there."});
    EXPECT_EQ(b.actions, std::vector{Action::open(AppSection::memory)});
    EXPECT_TRUE(b.contributors.empty());
    sample.memory.swapUsed = 2LL << 30;
    EXPECT_TRUE(SystemBriefings::memory(model, sample, {}).advice.empty());
}

TEST(MemoryBriefing, LoadedModelsAdviceAndUnloadAction) {
    Model model;
    // An application with no memory makes the largest value 0, so the bar's share would be 0 / 0.
    // The row must still appear, with a fraction of 0.
    model.setApps({app("Blank", 0, 0)});
    model.setServer(true, {}, {{"a", 4LL << 30, std::nullopt}, {"b", 8LL << 30, std::nullopt}});
    auto b = SystemBriefings::memory(model, sampleAt(), {});
    // Sizes are summed, 4 + 8 = 12 GB, and verb and pronoun follow the number of models; the
    // single model further down gets "holds" and "it".
    EXPECT_EQ(b.advice,
              std::vector<std::string>{"a and b hold 12 GB for local AI. Unload them when you're done."});
    // Unloading is offered only while models are loaded, and comes before opening the section.
    EXPECT_EQ(b.actions, (std::vector{Action::unloadModels(), Action::open(AppSection::memory)}));
    ASSERT_EQ(b.contributors.size(), 1u);
    EXPECT_EQ(b.contributors[0].value, "0 MB");
    EXPECT_DOUBLE_EQ(b.contributors[0].fraction, 0);

    model.setServer(true, {}, {{"a", 4LL << 30, std::nullopt}});
    EXPECT_EQ(SystemBriefings::memory(model, sampleAt(), {}).advice,
              std::vector<std::string>{"a holds 4 GB for local AI. Unload it when you're done."});
}

TEST(MemoryBriefing, ChartFollowsTheHistory) {
    Model model;
    model.setApps({});
    // Two equal samples, of which the second then gets 1 GB more compressed memory. In use
    // therefore goes from 9 to 6 + 2 + 2 = 10 GB.
    std::vector<TelemetrySample> history(2, sampleAt());
    history[1].memory.compressed = 2LL << 30;
    auto b = SystemBriefings::memory(model, sampleAt(), history);
    ASSERT_TRUE(b.chart);
    EXPECT_EQ(b.chart->title, "Memory in use (GB)");
    EXPECT_EQ(b.chart->height, 108);
    EXPECT_EQ(b.chart->capacity, 300);
    EXPECT_FALSE(b.chart->maxValue);
    ASSERT_EQ(b.chart->series.size(), 2u);
    // Two points for two history entries: the current sample, passed separately, is not added to
    // the line.
    EXPECT_EQ(b.chart->series[0].values, (std::vector<double>{9, 10}));
    EXPECT_TRUE(b.chart->series[0].fill);
    EXPECT_EQ(b.chart->series[1].values, (std::vector<double>{1, 2}));
    // 2.25 is exact in binary, so the single decimal depends on halves going to the even digit,
    // giving 2.2.
    EXPECT_EQ(b.chart->series[1].format(2.25), "2.2 GB");
    ASSERT_EQ(b.chart->limits.size(), 1u);
    EXPECT_EQ(b.chart->limits[0].label, "Physical RAM");
    // Given in GB like the series, not in bytes, so that line and limit share one scale.
    EXPECT_DOUBLE_EQ(b.chart->limits[0].value, 16);
    EXPECT_EQ(b.chart->limits[0].color, InstrumentColor::of(MissionTone::red));
}

// Covers both sides of three bounds. Traffic counts as moving from 2,000,000 bytes per second
// inclusive, while attention starts above 20,000,000 and critical above 150,000,000.
TEST(SwapBriefing, TrafficBounds) {
    Model model;
    struct Case {
        double out, in;
        StatusLevel level;
        std::string summary;
    };
    // The raw rate decides, not the rounded text: 1,999,999 is still quiet, and 20,000,000 and
    // 20,000,002 both read "20.0 MB/s" at different levels. Rows use either direction, so incoming
    // and outgoing traffic both count.
    const std::vector<Case> cases = {
        {1'999'999, 0, StatusLevel::nominal, "Quiet · 0 MB parked on disk"},
        {0, 2'000'000, StatusLevel::nominal, "Moving 2.0 MB/s to and from disk"},
        {20'000'000, 0, StatusLevel::nominal, "Moving 20.0 MB/s to and from disk"},
        {20'000'001, 1, StatusLevel::attention, "Moving 20.0 MB/s to and from disk"},
        {150'000'000, 0, StatusLevel::attention, "Moving 150 MB/s to and from disk"},
        {0, 150'000'001, StatusLevel::critical, "Moving 150 MB/s to and from disk"},
    };
    for (const auto& c : cases) {
        auto sample = sampleAt();
        sample.swapOutRate = c.out;
        sample.swapInRate = c.in;
        auto b = SystemBriefings::swap(model, sample, {}, std::nullopt);
        EXPECT_EQ(b.level, c.level) << c.out << " " << c.in;
        EXPECT_EQ(b.summary, c.summary);
    }
    auto sample = sampleAt();
    // Swap in use is not set, yet the text speaks of movement: traffic takes precedence over the
    // message that nothing is in swap.
    sample.swapOutRate = 2'000'000;
    EXPECT_EQ(
        SystemBriefings::swap(model, sample, {}, std::nullopt).explanation,
        "Linux is moving 2.0 MB/s between memory and disk. An app whose memory was moved out has to wait for "
        "the disk to get it back, which is what feels like lag. Freeing memory stops it.");
}

TEST(SwapBriefing, ExplanationOfParkedSwap) {
    Model model;
    auto sample = sampleAt();
    EXPECT_EQ(SystemBriefings::swap(model, sample, {}, std::nullopt).explanation,
              "Nothing is in swap: everything fits in memory.");
    // 1536 MB is 1.5 GB in units of 1024.
    sample.memory.swapUsed = 1536LL << 20;
    auto b = SystemBriefings::swap(model, sample, {}, std::nullopt);
    EXPECT_EQ(b.summary, "Quiet · 1.5 GB parked on disk");
    // Compares just the first 44 characters, which is why the expected text stops inside a word.
    EXPECT_EQ(b.explanation.substr(0, 44), "1.5 GB of memory is parked on disk. Linux mo");
}

// Follows one sample through three states of the report: not there yet, there but without holders,
// and filled. The missing report must read as work in progress, the empty one as a result.
TEST(SwapBriefing, ContributorsByReport) {
    Model model;
    auto sample = sampleAt();
    sample.memory.swapUsed = 1LL << 30;
    sample.memory.swapTotal = 2LL << 30;

    auto none = SystemBriefings::swap(model, sample, {}, std::nullopt);
    EXPECT_EQ(none.metrics.size(), 4u);
    EXPECT_EQ(none.metrics[0].value, "1 GB of 2 GB");
    EXPECT_EQ(none.contributorsTitle, "Memory squeezed or moved to disk, by app");
    EXPECT_EQ(none.contributorsNote, "Looking at every app's compressed memory…");
    EXPECT_TRUE(none.advice.empty());
    EXPECT_EQ(none.actions, std::vector{Action::open(AppSection::memory)});

    SwapReport report;
    auto empty = SystemBriefings::swap(model, sample, {}, report);
    // The report adds two metrics to the four that come from the sample, so index 4 exists only
    // when a report is given.
    EXPECT_EQ(empty.metrics.size(), 6u);
    EXPECT_EQ(empty.metrics[4].value, "0 KB");
    EXPECT_EQ(empty.contributorsNote, "No app has memory squeezed right now.");

    // This figure is shown in decimal units, 2,500,000,000 as 2.5 GB, whereas swap in use above is
    // counted in units of 1024.
    report.writtenSinceBoot = 2'500'000'000;
    // Holders shrink from 600 MB to 100 MB in steps of 100 while their process counts rise from 1
    // to 6. Six are given so that the limit of five rows shows.
    for (int i = 0; i < 6; ++i)
        report.holders.push_back({"id" + std::to_string(i), "App " + std::to_string(i), std::nullopt,
                                  (600LL - 100 * i) << 20, i + 1});
    auto full = SystemBriefings::swap(model, sample, {}, report);
    EXPECT_EQ(full.metrics[4].label, "Written since startup");
    EXPECT_EQ(full.metrics[4].value, "2.5 GB");
    EXPECT_FALSE(full.contributorsNote);
    ASSERT_EQ(full.contributors.size(), 5u);
    // The row's id is the holder's name, not its own "id0".
    EXPECT_EQ(full.contributors[0].id, "App 0");
    EXPECT_EQ(full.contributors[0].detail, "1 process");
    EXPECT_EQ(full.contributors[1].detail, "2 processes");
    // The fourth holder has 300 MB against the first one's 600.
    EXPECT_DOUBLE_EQ(full.contributors[3].fraction, 0.5);
    EXPECT_EQ(full.advice,
              std::vector<std::string>{"Quitting App 0 clears about 600 MB from compressed memory "
                                       "and swap."});
    // Same report, but with no swap in use the advice to quit something disappears.
    sample.memory.swapUsed = 0;
    EXPECT_TRUE(SystemBriefings::swap(model, sample, {}, report).advice.empty());
}

TEST(SwapBriefing, Chart) {
    Model model;
    std::vector<TelemetrySample> history(2, sampleAt());
    // The first sample keeps its default rates, so both lines start at 0. Rates are divided by
    // 1,000,000, which turns 500,000 into 0.5.
    history[1].swapOutRate = 25'000'000;
    history[1].swapInRate = 500'000;
    auto b = SystemBriefings::swap(model, sampleAt(), history, std::nullopt);
    ASSERT_TRUE(b.chart);
    EXPECT_EQ(b.chart->title, "Swap traffic (MB/s)");
    EXPECT_EQ(b.chart->series[0].values, (std::vector<double>{0, 25}));
    EXPECT_EQ(b.chart->series[1].values, (std::vector<double>{0, 0.5}));
    EXPECT_EQ(b.chart->series[0].format(25), "25.0 MB/s");
    // Axis labels drop the decimal for larger values, 12.4 becoming "12", but keep it at 2.5.
    EXPECT_EQ(b.chart->axis(12.4), "12");
    EXPECT_EQ(b.chart->axis(2.5), "2.5");
    EXPECT_EQ(b.chart->limits[0].label, "Stutter");
    // The same 20 MB/s above which TrafficBounds expects attention, so the drawn line and the
    // level have to change together.
    EXPECT_DOUBLE_EQ(b.chart->limits[0].value, 20.0);
}

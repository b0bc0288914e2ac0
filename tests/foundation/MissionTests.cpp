// The chart scale's round top and the load ramp's bands.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "foundation/Mission.h"

using namespace ostrilan;

TEST(MissionNiceAxisTop, RoundQuartersAcrossTheRanges) {
    struct Case {
        double x, top;
    };
    // The tops in these rows are 2, 4 or 8 times a power of ten. A value already on such a step
    // keeps it, so 40 stays 40 while 41 moves to 80, and 95 is past 80 and goes to 200. Zero and
    // negative input give 4.
    const Case cases[] = {{0, 4},     {-3, 4},  {0.000001, 0.000002}, {0.8, 0.8}, {7, 8}, {33, 40}, {95, 200},
                          {130, 200}, {40, 40}, {4e9, 4e9},           {41, 80}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Mission::niceAxisTop(c.x), c.top) << c.x;
    EXPECT_EQ(Mission::niceAxisTop(std::nan("")), 4);
    EXPECT_EQ(Mission::niceAxisTop(std::numeric_limits<double>::infinity()), 4);
}

TEST(MissionLoadBand, ThreeBandsAndTheirEdges) {
    using S = Mission::LoadStop;
    struct Case {
        double load;
        S from, to;
        double t;
    };
    // The blend is the distance into the band over the band's width and is not clamped: 1.7 gives
    // (1.7 - 0.8) / 0.2 = 4.5, and -0.3 gives -0.3 / 0.5 = -0.6. A load on an edge, 0.5 or 0.8,
    // starts the upper band.
    const Case cases[] = {{0, S::blue, S::cyan, 0},        {0.25, S::blue, S::cyan, 0.5},
                          {-0.3, S::blue, S::cyan, -0.6},  {0.5, S::cyan, S::yellow, 0},
                          {0.65, S::cyan, S::yellow, 0.5}, {0.8, S::yellow, S::red, 0},
                          {0.9, S::yellow, S::red, 0.5},   {1.7, S::yellow, S::red, 4.5}};
    for (const auto& c : cases) {
        const auto band = Mission::loadBand(c.load);
        EXPECT_EQ(band.from, c.from) << c.load;
        EXPECT_EQ(band.to, c.to) << c.load;
        EXPECT_NEAR(band.t, c.t, 1e-12) << c.load;
    }
    // Not a number fails every comparison: the last band, whose blend reads it as its start.
    const auto nan = Mission::loadBand(std::nan(""));
    EXPECT_EQ(nan.from, S::yellow);
    EXPECT_EQ(nan.to, S::red);
    EXPECT_TRUE(std::isnan(nan.t));
}

/*
 * Checks the edges of the Checked helpers: parsing numbers, integer arithmetic and casts, and
 * turning durations into clock dates. Each group pairs values that just fit with values just past
 * the range. The plain forms answer nullopt when a result doesn't fit, while the saturated ones
 * stop at the nearest limit.
 */
#include <gtest/gtest.h>

#include "foundation/Checked.h"

using namespace ostrilan;

TEST(Checked, NumbersReadWholeAndInRange) {
    EXPECT_EQ(Checked::number<int>("2147483647"), INT32_MAX);
    EXPECT_EQ(Checked::number<int>("-2147483648"), INT32_MIN);
    EXPECT_EQ(Checked::number<uint8_t>("ff", 16), 255);
    // A leading plus is accepted only on request, and even then just one sign may precede the
    // digits.
    EXPECT_EQ(Checked::number<int>("+7", 10, Checked::Plus::allowed), 7);
    EXPECT_EQ(Checked::number<int>("+7"), std::nullopt);
    EXPECT_EQ(Checked::number<int>("+-7", 10, Checked::Plus::allowed), std::nullopt);
    for (const char* bad : {"2147483648", "9999999999", "", "-", "12a", " 1", "1 ", "+1", "-+1", "--1"})
        EXPECT_EQ(Checked::number<int>(bad), std::nullopt) << bad;
    // A negative number is refused for an unsigned type and doesn't wrap to a huge value.
    EXPECT_EQ(Checked::number<uint64_t>("-1"), std::nullopt);
}

TEST(Checked, ArithmeticPastTheRange) {
    constexpr int64_t top = INT64_MAX, bottom = INT64_MIN;
    EXPECT_EQ(Checked::sum<int64_t>(top, 1), std::nullopt);
    EXPECT_EQ(Checked::sum<int64_t>(top - 1, 1), top);
    // top / 2 + 1 is 2^62, so doubling it gives 2^63, one more than the type holds.
    EXPECT_EQ(Checked::product<int64_t>(top / 2 + 1, 2), std::nullopt);
    EXPECT_EQ(Checked::difference<int64_t>(bottom, 1), std::nullopt);
    EXPECT_EQ(Checked::saturatedSum<int64_t>(top, 1), top);
    EXPECT_EQ(Checked::saturatedSum<int64_t>(bottom, -1), bottom);
    EXPECT_EQ(Checked::saturatedProduct<int64_t>(top, -2), bottom);
    // The negated minimum is 2^63, again one past the top, so it stops there.
    EXPECT_EQ(Checked::saturatedProduct<int64_t>(bottom, -1), top);
    EXPECT_EQ(Checked::saturatedDifference<int64_t>(bottom, 1), bottom);
    EXPECT_EQ(Checked::saturatedDifference<int64_t>(top, -1), top);
    // For unsigned types the lower limit is 0: 3 - 5 gives 0 and doesn't wrap around.
    EXPECT_EQ(Checked::saturatedDifference<uint64_t>(3, 5), 0u);
    EXPECT_EQ(Checked::saturatedSum<uint64_t>(UINT64_MAX, 1), UINT64_MAX);
    EXPECT_EQ(Checked::saturatedCast<int64_t>(UINT64_MAX), top);
    EXPECT_EQ(Checked::saturatedCast<int>(int64_t(-1) << 40), INT32_MIN);
}

TEST(Checked, DatesTheClockHolds) {
    using namespace std::chrono;
    EXPECT_EQ(Checked::date(seconds(1'765'785'600)), system_clock::from_time_t(1'765'785'600));
    EXPECT_EQ(Checked::date(duration<uint64_t, std::micro>(1'765'785'600'000'000)),
              system_clock::from_time_t(1'765'785'600));
    EXPECT_EQ(Checked::date(duration<double>(1.5)), system_clock::time_point(milliseconds(1500)));
    // 2263 and 1677 lie past the clock's range of about ±292 years around 1970.
    EXPECT_EQ(Checked::date(seconds(9'270'000'000)), std::nullopt);
    EXPECT_EQ(Checked::date(seconds(-9'270'000'000)), std::nullopt);
    EXPECT_EQ(Checked::date(duration<uint64_t, std::micro>(UINT64_MAX)), std::nullopt);
    // A double can hold values that no integer count can, so huge, NaN and infinite durations must
    // be refused before any conversion, which would be undefined for them.
    EXPECT_EQ(Checked::date(duration<double>(1e300)), std::nullopt);
    EXPECT_EQ(Checked::date(duration<double>(std::nan(""))), std::nullopt);
    EXPECT_EQ(Checked::date(duration<double>(-std::numeric_limits<double>::infinity())), std::nullopt);
}

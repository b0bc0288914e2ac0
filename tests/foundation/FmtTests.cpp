/*
 * Pins the exact texts that Fmt produces for sizes, counts, dates, ages, paths, percentages and
 * durations. Locale and time zone are fixed during static initialization, before any test runs,
 * because the expected texts depend on both. Most tests are tables of an input and its text,
 * chosen around the points where the unit or the rounding changes. The path tests also swap HOME
 * for a known folder and put it back afterwards.
 */
#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace ostrilan;
using namespace std::chrono_literals;

namespace {

// Before anything reads ICU's defaults: a C environment (whose texts fall back to American
// English) and UTC, so the expected texts hold on every machine.
const bool environmentFixed = [] {
    // LC_ALL outranks LANG and the other LC_ variables, so setting this one is enough.
    setenv("LC_ALL", "C", 1);
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ. The returned value has no use of its own; the
    // constant exists so that this code runs.
    tzset();
    return true;
}();

Fmt::Date fromUnix(int64_t seconds) {
    return Fmt::Date(std::chrono::seconds(seconds));
}

struct SizeCase {
    int64_t bytes;
    const char* text;
};

} // namespace

TEST(FmtBytes, NonPositiveCountsAreZeroKilobytes) {
    EXPECT_EQ(Fmt::bytes(0), "0 KB");
    EXPECT_EQ(Fmt::bytes(-5), "0 KB");
    EXPECT_EQ(Fmt::bytes(std::numeric_limits<int64_t>::min()), "0 KB");
}

// The digits grow with the unit: none for KB, at most one for MB, at most two for GB and TB, with
// trailing zeros dropped. So 1,560,000 gives 1.6 MB and 2,345,678,901 gives 2.35 GB. Values round
// to the nearest, which is why 999 bytes read as 1 KB and 1 byte as 0 KB. TB is the last unit, so
// larger sizes go on as 1,500 TB.
TEST(FmtBytes, DecimalUnitsWithAdaptiveDigits) {
    const SizeCase cases[] = {
        {999, "1 KB"},
        {1, "0 KB"},
        {12'000, "12 KB"},
        {12'499, "12 KB"},
        {999'499, "999 KB"},
        {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},
        {1'540'000, "1.5 MB"},
        {1'560'000, "1.6 MB"},
        {2'345'678'901, "2.35 GB"},
        {2'000'000'000, "2 GB"},
        {2'500'000'000, "2.5 GB"},
        {1'234'560'000'000, "1.23 TB"},
        {1'500'000'000'000'000, "1,500 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fmt::bytes(c.bytes), c.text) << c.bytes;
}

// The review and history lists: a file under 1 KB in bytes, every other size as `bytes`.
TEST(FmtBytes, FineGivesBytesUnderOneKilobyte) {
    // Zero and negative sizes keep the "0 KB" of `bytes`; counting in bytes starts at 1, which
    // takes the singular.
    const SizeCase cases[] = {
        {0, "0 KB"},        {-5, "0 KB"},    {1, "1 byte"},         {114, "114 bytes"},
        {999, "999 bytes"}, {1'000, "1 KB"}, {1'500'000, "1.5 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fmt::bytesFine(c.bytes), c.text) << c.bytes;
}

TEST(FmtMemory, BinaryUnitsMegabytesAndGigabytes) {
    // Units step by 1,024 here: 3 << 29 is one and a half times 2^30, so 1.5 GB. The unit is
    // picked before rounding, so one byte under 1 GB gives 1,024 MB. MB is the smallest unit,
    // which makes half of one 0.5 MB.
    const SizeCase cases[] = {
        {0, "0 MB"},
        {-1, "0 MB"},
        {512LL << 20, "512 MB"},
        {(3LL << 29), "1.5 GB"},
        {16LL << 30, "16 GB"},
        {1LL << 30, "1 GB"},
        {(1LL << 30) - 1, "1,024 MB"},
        {1LL << 19, "0.5 MB"},
        {2048LL << 30, "2,048 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fmt::memory(c.bytes), c.text) << c.bytes;
}

TEST(FmtCount, GroupsDigits) {
    EXPECT_EQ(Fmt::count(1234567), "1,234,567");
    EXPECT_EQ(Fmt::count(0), "0");
    EXPECT_EQ(Fmt::count(-9876), "-9,876");
    EXPECT_EQ(Fmt::count(std::numeric_limits<int64_t>::max()), "9,223,372,036,854,775,807");
}

// Less than a minute to either side of now counts as "just now", which absorbs small clock
// differences. From 60 seconds ahead the date is shown as a dash. The extreme dates of the clock
// must not overflow the subtraction.
TEST(FmtAgo, FixedTextsAroundNow) {
    const auto now = fromUnix(1'800'000'000);
    EXPECT_EQ(Fmt::ago(std::nullopt, now), "Unknown");
    EXPECT_EQ(Fmt::ago(now, now), "just now");
    EXPECT_EQ(Fmt::ago(now - 59s, now), "just now");
    EXPECT_EQ(Fmt::ago(now + 59s, now), "just now");
    EXPECT_EQ(Fmt::ago(now - 59'999ms, now), "just now");
    EXPECT_EQ(Fmt::ago(now + 2min, now), "\u2014");
    EXPECT_EQ(Fmt::ago(now + 60s, now), "\u2014");
    EXPECT_EQ(Fmt::ago(Fmt::Date::max(), now), "\u2014");
    EXPECT_EQ(Fmt::ago(Fmt::Date::min(), now), "349 years ago"); // the clock's earliest date, in 1677
    EXPECT_EQ(Fmt::ago(std::nullopt), "Unknown");
    EXPECT_EQ(Fmt::ago(std::chrono::system_clock::now()), "just now");
}

TEST(FmtAgo, PastDatesUseTheLargestWholeUnit) {
    const auto now = fromUnix(1'800'000'000); // 2027-01-15 08:00 UTC
    struct Case {
        std::chrono::seconds back;
        const char* text;
    };
    // Units are cut off and not rounded: 119 seconds is 1 minute, one second short of 3 hours is 2
    // hours, and 20 days are 2 weeks with 6 days left over. 3 * 366 days is more than three
    // calendar years whatever leap years fall among them.
    const Case cases[] = {
        {60s, "1 minute ago"},
        {119s, "1 minute ago"},
        {2h, "2 hours ago"},
        {3h - 1s, "2 hours ago"},
        {24h, "1 day ago"},
        {72h, "3 days ago"},
        {8 * 24h, "1 week ago"},
        {20 * 24h, "2 weeks ago"},
        {45 * 24h, "1 month ago"},
        {400 * 24h, "1 year ago"},
        {3 * 366 * 24h, "3 years ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fmt::ago(now - c.back, now), c.text) << c.back.count();
}

TEST(FmtDate, MediumStyleWithoutTime) {
    // Noon is far from midnight, yet the day still depends on the zone, which is fixed to UTC
    // above.
    EXPECT_EQ(Fmt::date(fromUnix(1'797'336'000)), "Dec 15, 2026"); // 2026-12-15 12:00 UTC
    EXPECT_EQ(Fmt::date(fromUnix(0)), "Jan 1, 1970");
}

TEST(FmtFormatters, SharedAcrossThreads) {
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is never resized, so no lock is
    // needed. vector<bool> would not do, as its elements share bytes. The counts are read after
    // the joins.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            const auto now = fromUnix(1'800'000'000);
            for (int i = 0; i < 300; ++i) {
                if (Fmt::bytes(1'500'000) != "1.5 MB") ++wrong[t];
                if (Fmt::count(1234567) != "1,234,567") ++wrong[t];
                if (Fmt::ago(now - 72h, now) != "3 days ago") ++wrong[t];
                if (Fmt::date(fromUnix(1'797'336'000)) != "Dec 15, 2026") ++wrong[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

class FmtPath : public ::testing::Test {
  protected:
    void SetUp() override {
        // The optional tells an unset HOME from an empty one, so TearDown can unset the variable
        // again and not leave it empty.
        if (const char* home = std::getenv("HOME")) savedHome_ = home;
        setenv("HOME", "/Users/user", 1);
    }
    void TearDown() override {
        if (savedHome_)
            setenv("HOME", savedHome_->c_str(), 1);
        else
            unsetenv("HOME");
    }
    std::optional<std::string> savedHome_;
};

// The home folder matches only as a whole path component: /Users/user2 and /Users/username share
// its letters but stay as they are. A trailing slash survives as "~/".
TEST_F(FmtPath, HomeShownAsTilde) {
    EXPECT_EQ(Fmt::path("/Users/user"), "~");
    EXPECT_EQ(Fmt::path("/Users/user/Documents"), "~/Documents");
    EXPECT_EQ(Fmt::path("/Users/user/"), "~/");
    EXPECT_EQ(Fmt::path("/Users/user2/x"), "/Users/user2/x");
    EXPECT_EQ(Fmt::path("/Users/username"), "/Users/username");
    EXPECT_EQ(Fmt::path("/tmp"), "/tmp");
    EXPECT_EQ(Fmt::path(""), "");
}

// HOME changes between two calls in one process, so a home folder remembered from the first call
// would fail here.
TEST_F(FmtPath, ReadsTheHomeFolderAtEachCall) {
    EXPECT_EQ(Fmt::path("/Users/user/a"), "~/a");
    setenv("HOME", "/home/other", 1);
    EXPECT_EQ(Fmt::path("/Users/user/a"), "/Users/user/a");
    EXPECT_EQ(Fmt::path("/home/other/a"), "~/a");
}

// The input is a fraction, so 0.256 with one digit gives 25.6%. NaN and infinity count as zero but
// keep the digits asked for.
TEST(FmtPercent, PrintfStyle) {
    EXPECT_EQ(Fmt::percent(0.256, 1), "25.6%");
    EXPECT_EQ(Fmt::percent(std::nan(""), 0), "0%");
    EXPECT_EQ(Fmt::percent(std::numeric_limits<double>::infinity(), 2), "0.00%");
    EXPECT_EQ(Fmt::percent(1, 0), "100%");
    EXPECT_EQ(Fmt::percent(0.5, 2), "50.00%");
    EXPECT_EQ(Fmt::percent(0.125, 0), "12%"); // printf rounds the exact binary value half to even
}

TEST(FmtShortSizes, MemoryShort) {
    EXPECT_EQ(Fmt::memoryShort(1LL << 30), "1.0G");
    // The unit is chosen before rounding, so one byte less than 1G rounds to 1024M and doesn't
    // turn into 1.0G.
    EXPECT_EQ(Fmt::memoryShort((1LL << 30) - 1), "1024M");
    EXPECT_EQ(Fmt::memoryShort(-1), "0M");
    EXPECT_EQ(Fmt::memoryShort(3LL << 29), "1.5G");
    EXPECT_EQ(Fmt::memoryShort(512LL << 20), "512M");
    EXPECT_EQ(Fmt::memoryShort(0), "0M");
}

TEST(FmtShortSizes, BytesShort) {
    EXPECT_EQ(Fmt::bytesShort(150'000'000'000), "150G");
    // 99.949999999 rounds down to 99.9, while the 150 above is large enough to drop its decimal.
    // As with memory, 999,999,999 stays in M and reads 1000M.
    EXPECT_EQ(Fmt::bytesShort(99'949'999'999), "99.9G");
    EXPECT_EQ(Fmt::bytesShort(999'999'999), "1000M");
    EXPECT_EQ(Fmt::bytesShort(-1), "0M");
    EXPECT_EQ(Fmt::bytesShort(2'500'000'000), "2.5G");
    EXPECT_EQ(Fmt::bytesShort(750'000'000), "750M");
}

TEST(FmtDuration, RoundsToWholeSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding comes before the split into units: 59.5 becomes 60 seconds and so 1m, and 3599.5
    // becomes 1h 0m. Halves go away from zero, so -0.5 gives -1s, while -0.4 gives 0s without a
    // minus sign. Zero seconds are left out after minutes, but hours always show their minutes and
    // drop the seconds: 3661 is 1h 1m.
    const Case cases[] = {
        {59.4, "59s"}, {59.5, "1m"},  {90, "1m 30s"},      {3600, "1h 0m"},   {3661, "1h 1m"},
        {-5, "-5s"},   {0, "0s"},     {45, "45s"},         {200, "3m 20s"},   {7500, "2h 5m"},
        {-0.4, "0s"},  {-0.5, "-1s"}, {3599.4, "59m 59s"}, {3599.5, "1h 0m"}, {120, "2m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fmt::duration(c.seconds), c.text) << c.seconds;
}

TEST(FmtSpan, CoarseUnits) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Unlike the durations above, spans are cut off and show one unit only: 59.99 is 59 sec, and
    // 172,799 is still 1 day, one second short of two. Negative spans read as 0 sec, and only days
    // take a plural.
    const Case cases[] = {
        {-3, "0 sec"},    {0.9, "0 sec"},    {45, "45 sec"},     {59.99, "59 sec"},
        {60, "1 min"},    {3599, "59 min"},  {3600, "1 h"},      {86399, "23 h"},
        {86400, "1 day"}, {172799, "1 day"}, {172800, "2 days"}, {9 * 86400, "9 days"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fmt::span(c.seconds), c.text) << c.seconds;
}

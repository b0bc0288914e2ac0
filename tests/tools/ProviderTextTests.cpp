/*
 * Checks that parseDate returns the right Unix time for a date the clock can hold, and no value
 * for a malformed one or one outside the clock's range, which for 64-bit nanoseconds runs from
 * September 1677 to April 2262.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "tools/ProviderText.h"

using namespace ostrilan;
using namespace ostrilan::Providers;

TEST(ProviderTextDates, DatesTheClockCannotHoldAreAbsent) {
    const char* iso = "yyyy-MM-dd'T'HH:mm:ssXXX";
    const char* spotlight = "yyyy-MM-dd HH:mm:ss Z";
    struct Case {
        const char* text;
        const char* pattern;
        std::optional<double> unixSeconds; // absent: no date
    };
    // Both ends of the range are tried from either side with both patterns in use, so a date that
    // wrapped round to a wrong year would show up.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", iso, 1714557600},
        {"2262-04-11T00:00:00Z", iso, 9223286400}, // the last whole day the clock holds
        {"1678-01-01T00:00:00Z", iso, -9214560000},
        {"2300-01-01T00:00:00Z", iso, std::nullopt},
        {"9999-12-31T23:59:59Z", iso, std::nullopt},
        {"1500-06-01 12:00:00 +0000", spotlight, std::nullopt},
        {"1677-09-01 00:00:00 +0000", spotlight, std::nullopt},
        {"2024-13-01 00:00:00 +0000", spotlight, std::nullopt}, // malformed, as before
        {"2024-05-01 10:00:00 +0000", spotlight, 1714557600},
    };
    for (const auto& c : cases) {
        auto date = text::parseDate(c.text, c.pattern);
        // Presence is compared first, and a mismatch ends the test. Below, `c.unixSeconds` is
        // therefore sure to hold a value wherever `date` does.
        ASSERT_EQ(date.has_value(), c.unixSeconds.has_value()) << c.text;
        if (date) {
            EXPECT_DOUBLE_EQ(json::toUnixSeconds(*date), *c.unixSeconds) << c.text;
        }
    }
}

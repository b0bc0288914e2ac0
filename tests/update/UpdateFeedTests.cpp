/*
 * Checks how versions compare and how update feeds are decoded, written back and resolved to
 * download addresses, all on literal texts with no server or file. Rows of cases drive the
 * comparisons, and a failing row's text goes into the message so that it can be found. Decoding is
 * all or nothing: a text gives either a feed or one fixed error sentence, even when a single
 * optional key is wrong.
 */
#include "update/AppVersion.h"
#include "update/UpdateFeed.h"

#include <gtest/gtest.h>

using namespace ostrilan;

TEST(AppVersion, ComparesNumericPiecesWithMissingOnesAsZero) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Pieces compare as numbers, not as text: 1.10 is newer than 1.9 because 10 is greater than 9.
    // 1.2 and 1.2.0 are equal, so neither is newer. A candidate with letters (v2, 2.0b3) or with a
    // number too long for 64 bits is not offered as newer here.
    const Case cases[] = {
        {"1.10", "1.9", true},    {"1.9", "1.10", false},
        {"1.2", "1.2.0", false},  {"1.2.0", "1.2", false},
        {"1.2.0.1", "1.2", true}, {"2.0b3", "2.0", false},
        {"v2", "1", false},       {"0.1", "0", true},
        {"3.1", "3.1", false},    {"", "", false},
        {"", "1", false},         {"1", "", true},
        {"1..2", "1.2", false},   {"99999999999999999999", "1", false},
        {"2", "2.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppVersion::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

// Run from its build folder the program is the build's version, as its windows say.
TEST(AppVersion, BuildFolderProgramIsTheBuildsVersion) {
    EXPECT_EQ(AppVersion::current(), OSTRILAN_VERSION);
    // Keeps the comparison above from passing when both sides are merely "0".
    EXPECT_NE(AppVersion::current(), "0");
}

TEST(UpdateFeed, DecodesFeedsAndRejectsBadOnesWhole) {
    // The unknown key is skipped and the null counts as absent, so neither spoils the feed.
    auto good = UpdateFeed::decode(
        R"({"version":"2.0","build":7,"url":"Ostrilan-2.0.zip","sha256":"ABCDEF","size":1234,
            "date":"2026-12-01T10:00:00Z","notes":"n","unknown":[1,2],"minimumSystemVersion":null})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->version, "2.0");
    EXPECT_EQ(good->build, 7);
    EXPECT_EQ(good->size, 1234);
    EXPECT_EQ(good->notes, "n");
    EXPECT_FALSE(good->minimumSystemVersion);
    ASSERT_TRUE(good->date);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*good->date), 1796119200);
    // 11:00 at +01:00 is 10:00 UTC, so both texts must give the same instant. This feed also
    // decodes without build, size and notes, which shows that those keys are optional.
    auto offset =
        UpdateFeed::decode(R"({"version":"2","url":"u","sha256":"a","date":"2026-12-01T11:00:00+01:00"})");
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->date, good->date);
    auto early =
        UpdateFeed::decode(R"({"version":"2","url":"u","sha256":"a","date":"1900-01-01T00:00:00Z"})");
    ASSERT_TRUE(early);
    // Dates before 1970 are negative counts: 1900 begins 2208988800 seconds earlier.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*early->date), -2208988800);

    // Besides broken JSON, these hold empty or missing required keys, values of the wrong JSON
    // type, dates with a fraction or without a time, and a day that doesn't exist, 31 February.
    const char* bad[] = {
        R"({"version":"","url":"u","sha256":"a"})",
        R"({"version":"2","url":"u","sha256":""})",
        R"({"version":"2","sha256":"a"})",
        R"({"version":"2","url":"u","sha256":"a","size":"12"})",
        R"({"version":2,"url":"u","sha256":"a"})",
        R"({"version":"2","url":"u","sha256":"a","date":"2026-12-01T10:00:00.5Z"})",
        R"({"version":"2","url":"u","sha256":"a","date":"2026-12-01"})",
        // Past what the clock holds, either way.
        R"({"version":"2","url":"u","sha256":"a","date":"2263-01-01T00:00:00Z"})",
        R"({"version":"2","url":"u","sha256":"a","date":"1677-01-01T00:00:00Z"})",
        R"({"version":"2","url":"u","sha256":"a","date":"2026-02-31T10:00:00Z"})",
        R"([1,2])",
        "",
        "{",
    };
    for (const char* body : bad) {
        auto decoded = UpdateFeed::decode(body);
        ASSERT_FALSE(decoded) << body;
        EXPECT_EQ(decoded.error().description(), "The update information couldn't be read.");
    }
}

// Late dates come back to the second: far from 1970, milliseconds times a million in floating
// point fall short of the true count, and a date read that way wrote back one second early.
TEST(UpdateFeed, DatesAfter2115WriteBackAsRead) {
    for (const char* day : {"2116-03-04T05:06:", "2200-01-01T00:00:", "2262-04-10T23:59:"})
        for (int second = 0; second < 60; ++second) {
            // Pads the second to two digits, so 7 becomes "07Z"; the written date is compared with
            // this text character by character.
            const std::string date = day + std::string(second < 10 ? "0" : "") + std::to_string(second) + "Z";
            auto feed = UpdateFeed::decode(R"({"version":"2","url":"u","sha256":"a","date":")" + date + "\"}");
            ASSERT_TRUE(feed) << date;
            EXPECT_EQ(feed->toJson()["date"], date);
        }
}

TEST(UpdateFeed, ResolvesDownloadAddressesAndKeepsOnlyHttps) {
    UpdateFeed feed;
    const std::string base = "https://updates.example.org/ostrilan/update.json";
    struct Case {
        const char* url;
        const char* feedURL;
        std::optional<std::string> download;
        bool secure;
    };
    // A relative address takes its scheme from the feed, so O.zip beside an http feed is not
    // secure. An empty address gives nothing at all, rather than resolving to the feed itself.
    const Case cases[] = {
        {"Ostrilan-2.0.zip", base.c_str(), "https://updates.example.org/ostrilan/Ostrilan-2.0.zip", true},
        {"/files/O.zip", base.c_str(), "https://updates.example.org/files/O.zip", true},
        {"https://cdn.example.net/O.zip", base.c_str(), "https://cdn.example.net/O.zip", true},
        {"HTTPS://cdn.example.net/O.zip", base.c_str(), "https://cdn.example.net/O.zip", true},
        {"http://cdn.example.net/O.zip", base.c_str(), "http://cdn.example.net/O.zip", false},
        {"ftp://cdn.example.net/O.zip", base.c_str(), "ftp://cdn.example.net/O.zip", false},
        {"O.zip", "http://updates.example.org/update.json", "http://updates.example.org/O.zip", false},
        {"", base.c_str(), std::nullopt, false},
    };
    for (const auto& c : cases) {
        feed.url = c.url;
        EXPECT_EQ(feed.downloadURL(c.feedURL), c.download) << c.url;
        // An insecure address is still resolved by downloadURL; only the secure variant withholds
        // it.
        EXPECT_EQ(feed.secureDownloadURL(c.feedURL).has_value(), c.secure) << c.url;
    }
}

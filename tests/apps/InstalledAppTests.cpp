/*
 * Checks the records for an installed app and its related files: their JSON form, the data size
 * they add up to and the text about last use. Related items are read strictly, with no key left
 * out, while an app needs only its path and fills the rest with defaults. A value of the wrong
 * type is a DecodeError in both. The records are built in memory from made-up paths.
 */
#include "appindex/InstalledApp.h"

#include <gtest/gtest.h>

using namespace ostrilan;
using namespace std::chrono_literals;

namespace {

// The kind is fixed because the tests using this helper depend only on size and confidence, or on
// an exact round trip.
RelatedItem item(std::string path, int64_t size, RelatedItem::Confidence confidence, bool admin = false) {
    return RelatedItem{std::move(path), std::string(RelatedItem::Kind::appData), size, confidence, admin};
}

Date at(int64_t unixSeconds) {
    return Date(std::chrono::seconds(unixSeconds));
}

} // namespace

TEST(RelatedItemTests, JsonRoundTripAndKeys) {
    RelatedItem original{"/home/u/.var/app/org.example.Foo", "App data", 4096, RelatedItem::Confidence::high,
                         false};
    Json j = original;
    // Pins the exact text: keys come out in alphabetical order and confidence as a number, with
    // high as 2. Renaming a key or renumbering the levels breaks it.
    EXPECT_EQ(
        j.dump(),
        R"({"confidence":2,"kind":"App data","needsAdmin":false,"path":"/home/u/.var/app/org.example.Foo","size":4096})");
    EXPECT_EQ(j.get<RelatedItem>(), original);
}

TEST(RelatedItemTests, EveryKeyIsRequiredAndConfidenceMustBeKnown) {
    const Json good =
        Json::parse(R"({"path":"/p","kind":"Cache","size":1,"confidence":1,"needsAdmin":true})");
    EXPECT_EQ(good.get<RelatedItem>().confidence, RelatedItem::Confidence::medium);
    // Each round removes one key from a fresh copy, so a failure points to that key alone.
    for (const char* key : {"path", "kind", "size", "confidence", "needsAdmin"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(missing.get<RelatedItem>(), DecodeError) << key;
    }
    // Valid numbers run from 0 to 2, so -1 and 3 lie just outside. 1.5 must be refused too, not
    // cut down to 1.
    for (const char* bad : {R"(-1)", R"(3)", R"("high")", R"(1.5)"}) {
        Json wrong = good;
        wrong["confidence"] = Json::parse(bad);
        EXPECT_THROW(wrong.get<RelatedItem>(), DecodeError) << bad;
    }
    EXPECT_THROW(Json::array().get<RelatedItem>(), DecodeError);
}

// The order of the levels carries meaning, so they must stay ascending from low to high.
TEST(RelatedItemTests, ConfidencesCompareByValue) {
    EXPECT_LT(RelatedItem::Confidence::low, RelatedItem::Confidence::medium);
    EXPECT_LT(RelatedItem::Confidence::medium, RelatedItem::Confidence::high);
}

// Low confidence marks a weak match, which must not inflate the size: 100 + 20 gives 120 and the
// 7000 is left out.
TEST(InstalledAppTests, DataSizeCountsOnlyMediumAndHigh) {
    InstalledApp app;
    app.related = {item("/a", 100, RelatedItem::Confidence::high),
                   item("/b", 20, RelatedItem::Confidence::medium),
                   item("/c", 7000, RelatedItem::Confidence::low)};
    EXPECT_EQ(app.dataSize(), 120);
    // With only a weak match the size is 0, but the item itself stays in the list.
    app.related = {item("/home/u/.foobar", 5000, RelatedItem::Confidence::low)};
    EXPECT_EQ(app.dataSize(), 0);
    EXPECT_EQ(app.related.size(), 1u);
}

TEST(InstalledAppTests, LastUsedText) {
    // A fixed present time keeps the expected texts independent of the clock.
    const Date now = at(1'800'000'000);
    struct Case {
        std::optional<Date> lastUsed;
        bool estimated;
        std::string expected;
    };
    // Without a date the estimated flag changes nothing. A time 30 seconds ahead still reads as
    // just now, but five minutes ahead gives a dash. An estimate says "active" instead of "used"
    // and adds a suffix.
    const Case cases[] = {
        {std::nullopt, false, "No usage recorded"}, {std::nullopt, true, "No usage recorded"},
        {now + 30s, false, "Last used just now"},   {now - 30s, false, "Last used just now"},
        {now + 5min, false, "Last used \u2014"},    {now - 10s, true, "Last active just now (estimated)"},
    };
    for (const auto& c : cases) {
        InstalledApp app;
        app.lastUsed = c.lastUsed;
        app.lastUsedEstimated = c.estimated;
        EXPECT_EQ(app.lastUsedText(now), c.expected);
    }
    InstalledApp old;
    old.lastUsed = now - std::chrono::hours(24 * 90);
    old.lastUsedEstimated = true;
    // Only the start and end are checked for a date 90 days back, leaving the wording between them
    // open.
    std::string text = old.lastUsedText(now);
    EXPECT_TRUE(text.starts_with("Last active ")) << text;
    EXPECT_TRUE(text.ends_with(" (estimated)")) << text;
    EXPECT_EQ(text.find("just now"), std::string::npos) << text;
}

TEST(InstalledAppTests, JsonRoundTripWithEveryField) {
    InstalledApp app;
    app.path = "/home/u/Applications/Foo-1.2.AppImage";
    app.name = "Foo";
    app.bundleID = "org.example.Foo";
    app.version = "1.2";
    app.appSize = 123456789;
    app.lastUsed = at(1'700'000'000);
    app.lastUsedEstimated = true;
    app.isAppStore = false;
    app.related = {item("/home/u/.config/Foo", 4096, RelatedItem::Confidence::high),
                   item("/home/u/.foo", 0, RelatedItem::Confidence::low)};
    app.launchers = {"/home/u/.local/share/applications/foo.desktop"};
    Json j = app;
    // An unset optional is left out of the JSON, not written as null.
    EXPECT_FALSE(j.contains("uninstallCommand"));
    // The JSON counts seconds from a later start than Unix time: 1,700,000,000 is written as
    // 721,692,800.
    EXPECT_DOUBLE_EQ(j["lastUsed"].get<double>(), 1'700'000'000 - 978'307'200);
    EXPECT_EQ(j.get<InstalledApp>(), app);

    InstalledApp flatpak;
    flatpak.path = "/var/lib/flatpak/app/org.example.Bar";
    flatpak.name = "Bar";
    // The values are matched by position, so reordering the fields of CommandSpec would change
    // what they mean here.
    flatpak.uninstallCommand = CommandSpec{"Uninstall Bar",
                                           "/usr/bin/flatpak",
                                           {"uninstall", "--system", "--noninteractive", "org.example.Bar"},
                                           {},
                                           true,
                                           std::nullopt};
    Json k = flatpak;
    EXPECT_FALSE(k.contains("bundleID"));
    EXPECT_FALSE(k.contains("version"));
    EXPECT_FALSE(k.contains("lastUsed"));
    // An empty launcher list is left out as well, and reading it back gives an empty list again.
    EXPECT_FALSE(k.contains("launchers"));
    EXPECT_EQ(k.get<InstalledApp>(), flatpak);
    EXPECT_NE(std::hash<InstalledApp>{}(app), std::hash<InstalledApp>{}(flatpak));
}

TEST(InstalledAppTests, LenientReadingNeedsOnlyPath) {
    InstalledApp app = Json::parse(R"({"path":"/Applications/Foo Bar.app"})").get<InstalledApp>();
    // With no name given, it comes from the last part of the path without its .app ending.
    EXPECT_EQ(app.name, "Foo Bar");
    EXPECT_EQ(app.appSize, 0);
    EXPECT_FALSE(app.lastUsedEstimated);
    EXPECT_FALSE(app.isAppStore);
    EXPECT_TRUE(app.related.empty());
    EXPECT_FALSE(app.bundleID);
    EXPECT_FALSE(app.version);
    EXPECT_FALSE(app.lastUsed);
    EXPECT_FALSE(app.uninstallCommand);
    EXPECT_TRUE(app.launchers.empty());

    // An explicit null is treated like a missing key, so the name falls back to "tool". This does
    // not hold for path, as the next test shows.
    InstalledApp nulls = Json::parse(R"({"path":"/home/u/opt/tool","name":null,"bundleID":null,"version":null,
        "appSize":null,"lastUsed":null,"lastUsedEstimated":null,"isAppStore":null,"related":null,
        "uninstallCommand":null,"launchers":null})")
                             .get<InstalledApp>();
    EXPECT_EQ(nulls.name, "tool");
    EXPECT_EQ(nulls.appSize, 0);
    EXPECT_TRUE(nulls.related.empty());
}

// Leniency covers absent values, not wrong ones: a number as name or 1 as a boolean is refused.
// One bad related item fails the whole app instead of being dropped.
TEST(InstalledAppTests, UnreadableRecords) {
    const char* bad[] = {
        R"({})",
        R"({"name":"Foo"})",
        R"({"path":null})",
        R"({"path":7})",
        R"({"path":"/a","name":3})",
        R"({"path":"/a","appSize":"big"})",
        R"({"path":"/a","lastUsed":"yesterday"})",
        R"({"path":"/a","isAppStore":1})",
        R"({"path":"/a","related":{}})",
        R"({"path":"/a","related":[{"path":"/b"}]})",
        R"({"path":"/a","related":[{"path":"/b","kind":"Cache","size":1,"confidence":5,"needsAdmin":false}]})",
        R"({"path":"/a","uninstallCommand":"flatpak uninstall"})",
        R"({"path":"/a","launchers":"/x.desktop"})",
        R"([])",
    };
    // The texts are all well-formed JSON, so the error must come from the conversion and not from
    // the parser.
    for (const char* text : bad)
        EXPECT_THROW(Json::parse(text).get<InstalledApp>(), DecodeError) << text;
}

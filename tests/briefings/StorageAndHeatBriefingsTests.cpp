// The storage, thermal, fan and power briefings.
#include "briefings/SystemBriefings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "BriefingFixture.h"
#include "BriefingTestSupport.h"

using namespace ostrilan;
using namespace briefingtest;
using Action = SystemBriefing::Action;

namespace {

// A file system without reserved blocks: what isn't free is used.
VolumeInfo volume(int64_t total, int64_t free, std::optional<int64_t> important = std::nullopt) {
    // Callers may overwrite fields afterwards: the reserved-blocks test does, because total minus
    // free would count kept-back blocks as used.
    VolumeInfo v;
    v.containerTotal = total;
    v.containerFree = free;
    // Clamped at zero because one test passes more free bytes than the total: 1,000,000 minus
    // 2,000,000 would otherwise give a negative used size.
    v.dataUsed = std::max<int64_t>(total - free, 0);
    // Without the third argument this stays empty. With it, the briefing can tell purgeable space
    // from free space.
    v.availableForImportantUse = important;
    return v;
}

std::string metric(const SystemBriefing& b, const std::string& label) {
    for (const auto& m : b.metrics)
        if (m.label == label) return m.value;
    return "<none>";
}

} // namespace

// On a disk of 1 TB the three cases leave 4%, exactly 10% and 12% free. Exactly 10% still counts
// as low; 12% is enough for the nominal text, which quotes the percentage.
TEST(StorageBriefing, LevelsAtTheFreeSpaceBounds) {
    Model model;
    struct Case {
        int64_t free;
        StatusLevel level;
        std::string explanation;
    };
    const int64_t tb = 1'000'000'000'000;
    const std::vector<Case> cases = {
        {40'000'000'000, StatusLevel::critical,
         "The disk is nearly full. Linux can't grow swap or install updates, and apps may fail to save. "
         "Clearing "
         "space is urgent."},
        {100'000'000'000, StatusLevel::attention,
         "Space is getting low. Linux works best with at least 10–15% of the disk free, for swap, updates "
         "and "
         "caches."},
        {120'000'000'000, StatusLevel::nominal, "There's room to spare: 12% of the disk is free."},
    };
    for (const auto& c : cases) {
        auto b = SystemBriefings::storage(model, volume(tb, c.free), sampleAt(), {});
        // The free size is printed on failure, since the loop otherwise wouldn't show which case
        // broke.
        EXPECT_EQ(b.level, c.level) << c.free;
        EXPECT_EQ(b.explanation, c.explanation);
    }
    // The third size is what could be had for important use. Purgeable is what it adds to the free
    // space: 150 GB - 120 GB = 30 GB. Used ignores it: 1,000 GB - 120 GB = 880 GB, or 88%.
    auto b = SystemBriefings::storage(model, volume(tb, 120'000'000'000, 150'000'000'000), sampleAt(), {});
    EXPECT_EQ(b.title, "Storage");
    EXPECT_EQ(b.summary, "120 GB free");
    // Disk sizes use decimal units, so 10^12 bytes read as 1 TB.
    EXPECT_EQ(metric(b, "Capacity"), "1 TB");
    EXPECT_EQ(metric(b, "Used"), "880 GB (88%)");
    EXPECT_EQ(metric(b, "Purgeable"), "30 GB");
    EXPECT_EQ(b.actions,
              (std::vector{Action::open(AppSection::overview), Action::open(AppSection::storage)}));
}

// An ext4 root with most of its free blocks kept back for root, as df -B1 / gives it (1B-blocks
// 270553174016, Used 18826821632, Available 83918458880, Use% 19%).
TEST(StorageBriefing, ReservedBlocksAreNeitherUsedNorFree) {
    Model model;
    VolumeInfo v = volume(270'553'174'016, 83'918'458'880);
    // Replaces the helper's figure, which would be 270.55 - 83.92 = 186.63 GB and so include the
    // blocks kept for root.
    v.dataUsed = 18'826'821'632;
    auto b = SystemBriefings::storage(model, v, sampleAt(), {});
    EXPECT_EQ(b.level, StatusLevel::nominal);
    EXPECT_EQ(b.summary, "83.92 GB free");
    // The percentages are shares of used plus free, not of the capacity: 18.83 / (18.83 + 83.92)
    // is 18.3%, shown rounded up as 19% like df does, which leaves 81% free. Against the whole
    // capacity only 31% would be free.
    EXPECT_EQ(b.explanation, "There's room to spare: 81% of the disk is free.");
    EXPECT_EQ(metric(b, "Capacity"), "270.55 GB");
    EXPECT_EQ(metric(b, "Used"), "18.83 GB (19%)");
    EXPECT_EQ(metric(b, "Free"), "83.92 GB");
    // What is neither used nor free: 270.55 - 18.83 - 83.92 = 167.81 GB, taken from the exact byte
    // counts.
    EXPECT_EQ(metric(b, "Reserved"), "167.81 GB");
    EXPECT_EQ(metric(b, "Purgeable"), "0 KB");

    // Nearly full for its user (df: Use% 98%) though most of the blocks hold nothing.
    v.containerFree = 582'000'000;
    // Used stays at 18.83 GB, so the user has 0.58 of 19.41 GB left, about 3%. The used share is
    // just over 97%, which df rounds up to 98%.
    EXPECT_EQ(SystemBriefings::storage(model, v, sampleAt(), {}).level, StatusLevel::critical);
}

// Records that don't add up must still give a briefing: more free space than capacity, and a
// volume of size zero, where a share can't be worked out by dividing.
TEST(StorageBriefing, OddVolumeRecords) {
    Model model;
    auto above = SystemBriefings::storage(model, volume(1'000'000, 2'000'000), sampleAt(), {});
    EXPECT_EQ(metric(above, "Used"), "0 KB (0%)");
    EXPECT_EQ(metric(above, "Purgeable"), "0 KB");
    EXPECT_EQ(above.level, StatusLevel::nominal);
    auto empty = SystemBriefings::storage(model, volume(0, 0), sampleAt(), {});
    // Zero bytes free of zero isn't reported as a full disk: the level stays nominal and the used
    // share is 0%.
    EXPECT_EQ(empty.level, StatusLevel::nominal);
    EXPECT_EQ(empty.summary, "0 KB free");
    EXPECT_EQ(metric(empty, "Used"), "0 KB (0%)");
    // The chart is there even though no history was passed, only without values. The assertion has
    // to stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(empty.chart);
    EXPECT_TRUE(empty.chart->series[0].values.empty());
}

// The model never gets a scan outcome here, so the note invites the user to scan, and neither
// categories nor advice are made up.
TEST(StorageBriefing, WithoutAScanOutcome) {
    Model model;
    auto b = SystemBriefings::storage(model, volume(1'000'000'000'000, 500'000'000'000), sampleAt(), {});
    EXPECT_EQ(b.contributorsTitle, "What uses the space");
    EXPECT_EQ(b.contributorsNote, "Scan this computer to see what's using the space.");
    EXPECT_TRUE(b.contributors.empty());
    EXPECT_TRUE(b.advice.empty());
}

TEST(StorageBriefing, CategoriesOfTheLastScan) {
    Model model;
    Finding cache;
    cache.id = "caches";
    // Finding and item are both marked safe, and the item's 2.5 GB is the amount the advice at the
    // end of this scan quotes.
    cache.safety = SafetyLevel::safe;
    FindingItem item;
    item.id = "one";
    item.path = "/x";
    item.size = 2'500'000'000;
    item.safety = SafetyLevel::safe;
    cache.items = {item};
    // Nine categories go in and the five largest that qualify come out. Unmeasured is the biggest
    // at 9000 but is left out, backups is empty, and other (20) and apps (10) fall below the fifth
    // place, held by logs with 50.
    model.setOutcome({{StorageCategory::apps, 10},
                      {StorageCategory::userFiles, 700},
                      {StorageCategory::caches, 300},
                      {StorageCategory::logs, 50},
                      {StorageCategory::trash, 300},
                      {StorageCategory::unmeasured, 9000},
                      {StorageCategory::developer, 80},
                      {StorageCategory::other, 20},
                      {StorageCategory::backups, 0}},
                     {cache}, std::chrono::system_clock::now() - std::chrono::seconds(30));
    auto b = SystemBriefings::storage(model, volume(1'000'000'000'000, 500'000'000'000), sampleAt(), {});
    // A scan 30 seconds old counts as just now.
    EXPECT_EQ(b.contributorsTitle, "What uses the space (scanned just now)");
    ASSERT_EQ(b.contributors.size(), 5u);
    std::vector<std::string> ids;
    for (const auto& c : b.contributors)
        ids.push_back(c.id);
    // Largest first: 700, 300, 300, 80, 50. Caches and trash tie at 300 and appear with caches
    // first.
    EXPECT_EQ(ids, (std::vector<std::string>{"userFiles", "caches", "trash", "developer", "logs"}));
    EXPECT_EQ(b.contributors[0].name, "Your files");
    // Bars are scaled to the largest category shown, here 700, and not to the disk or to the
    // unmeasured 9000.
    EXPECT_DOUBLE_EQ(b.contributors[0].fraction, 1.0);
    EXPECT_EQ(b.contributors[0].tint, InstrumentColor::fixed(0x36C9B0));
    EXPECT_EQ(b.contributors[2].tint, color(StorageCategory::trash));
    EXPECT_FALSE(b.contributors[0].detail);
    EXPECT_FALSE(b.contributorsNote);
    EXPECT_EQ(b.advice,
              std::vector<std::string>{"2.5 GB can be removed without losing anything. Home lists it."});

    // A second outcome replaces the first. Only trash qualifies, so its single byte fills the bar
    // (1 / 1), and without findings there is nothing to advise removing.
    model.setOutcome({{StorageCategory::unmeasured, 900}, {StorageCategory::trash, 1}}, {},
                     std::chrono::system_clock::now() - std::chrono::hours(3));
    auto trashOnly =
        SystemBriefings::storage(model, volume(1'000'000'000'000, 500'000'000'000), sampleAt(), {});
    ASSERT_EQ(trashOnly.contributors.size(), 1u);
    EXPECT_EQ(trashOnly.contributors[0].id, "trash");
    EXPECT_DOUBLE_EQ(trashOnly.contributors[0].fraction, 1.0);
    EXPECT_TRUE(trashOnly.advice.empty());
    // Only checks that three hours is no longer just now; the wording of the age is left open.
    EXPECT_NE(trashOnly.contributorsTitle, "What uses the space (scanned just now)");
}

// One sample is changed step by step, so each block inherits what the earlier ones set. Keep the
// order when adding a state.
TEST(ThermalsBriefing, States) {
    Model model;
    model.setApps({app("Render", 1 << 30, 180), app("Mail", 1 << 20, 2)});
    auto sample = sampleAt();
    sample.thermalState = ThermalState::fair;
    // Text shows whole degrees: 60.6 becomes 61.
    sample.temperatures.soc = 60.6;
    auto fair = SystemBriefings::thermals(model, sample, {});
    EXPECT_EQ(fair.summary, "Fair · 61 °C");
    EXPECT_EQ(fair.level, StatusLevel::nominal);
    EXPECT_EQ(fair.explanation, "The chip runs at a comfortable temperature, at full speed.");
    EXPECT_EQ(metric(fair, "State"), "Fair");
    EXPECT_EQ(metric(fair, "Chip"), "61 °C");
    EXPECT_EQ(metric(fair, "CPU load"), "25%");
    // Render already uses 180% CPU here, but fair heat is no reason to ask anyone to quit an app.
    EXPECT_TRUE(fair.advice.empty());

    sample.thermalState = ThermalState::serious;
    auto serious = SystemBriefings::thermals(model, sample, {});
    EXPECT_EQ(serious.level, StatusLevel::attention);
    EXPECT_EQ(serious.summary, "Serious: slowing down to cool · 61 °C");
    EXPECT_EQ(metric(serious, "State"), "Serious");
    EXPECT_EQ(serious.advice,
              std::vector<std::string>{"Render is the busiest right now (180% CPU). Quitting or "
                                       "pausing it is the quickest way to cool down."});

    // A number that none of the named states used here covers must read as Unknown with level off,
    // and not fall through to a named state.
    sample.thermalState = static_cast<ThermalState>(9);
    // Without a chip reading the metric and the degrees in the summary disappear, while the chart
    // below draws such samples as 0.
    sample.temperatures.soc.reset();
    auto unknown = SystemBriefings::thermals(model, sample, {std::vector<TelemetrySample>(2, sample)});
    EXPECT_EQ(unknown.level, StatusLevel::off);
    EXPECT_EQ(unknown.summary, "Unknown");
    EXPECT_EQ(metric(unknown, "Chip"), "<none>");
    EXPECT_EQ(unknown.explanation, "The chip runs at a comfortable temperature, at full speed.");
    EXPECT_EQ(unknown.advice.size(), 1u);
    ASSERT_TRUE(unknown.chart);
    EXPECT_EQ(unknown.chart->series[0].values, (std::vector<double>{0, 0}));
    EXPECT_EQ(unknown.chart->maxValue, 110);
    EXPECT_EQ(unknown.chart->limits.size(), 2u);

    // No sensor at all: "nominal" is only the default, so no verdict is given.
    sample.thermalState = ThermalState::nominal;
    // Clears the whole set of temperatures and not just the chip's, since one remaining reading is
    // enough for a verdict.
    sample.temperatures = {};
    auto unread = SystemBriefings::thermals(model, sample, {});
    EXPECT_EQ(unread.level, StatusLevel::off);
    EXPECT_EQ(unread.summary, "No sensor");
    EXPECT_EQ(metric(unread, "State"), "No sensor");
    EXPECT_EQ(unread.explanation, "No temperature sensor is readable on this computer, so Ostrilan can't "
                                  "tell how hot the chip runs.");
    EXPECT_TRUE(unread.advice.empty());
    // Another sensor alone brings the verdict back. The summary has no degrees, because the chip's
    // own reading is still unset.
    sample.temperatures.hottest = 41;
    EXPECT_EQ(SystemBriefings::thermals(model, sample, {}).summary, "Nominal");

    // At 0.1% CPU the app is too idle to be listed. So even in the serious state there is no app
    // to name, and the advice stays empty.
    model.setApps({app("Idle", 1 << 20, 0.1)});
    sample.thermalState = ThermalState::serious;
    auto quiet = SystemBriefings::thermals(model, sample, {});
    EXPECT_TRUE(quiet.contributors.empty());
    EXPECT_EQ(quiet.contributorsNote, "Nothing is working the chip right now.");
    EXPECT_TRUE(quiet.advice.empty());
}

// The first case turns at 90 of 6000 rpm and still reads as off. 5200 / 6000 is 86.7%, shown as
// 87% and worth attention; 4800 / 6000 is exactly 80% and still normal.
TEST(FansBriefing, SpeedsAgainstTheTop) {
    Model model;
    model.setApps({});
    struct Case {
        std::vector<FanReading> fans;
        std::string summary;
        StatusLevel level;
        std::string explanation;
    };
    const std::vector<Case> cases = {
        {{{90, 6000}},
         "Off · cooling passively",
         StatusLevel::nominal,
         "The fans are off: the chip is cool enough to cool itself."},
        {{{5200, 6000}},
         "5200 rpm",
         StatusLevel::attention,
         "The fans run at 87% of their top speed. Something is keeping the chip very busy."},
        {{{4800, 6000}},
         "4800 rpm",
         StatusLevel::nominal,
         "The fans run at 80% of their top speed, which is normal under load."},
    };
    for (const auto& c : cases) {
        auto sample = sampleAt();
        sample.fans = c.fans;
        auto b = SystemBriefings::fans(model, sample, {});
        EXPECT_EQ(b.summary, c.summary);
        EXPECT_EQ(b.level, c.level) << c.summary;
        EXPECT_EQ(b.explanation, c.explanation);
        EXPECT_EQ(b.contributorsTitle, "Keeping the chip busy");
    }
    auto sample = sampleAt();
    // One fan stands still and one turns. The standing fan reads Off in its own metric but doesn't
    // switch the whole briefing off.
    sample.fans = {{0, 5000}, {1850, 5779}};
    auto two = SystemBriefings::fans(model, sample, {sample});
    EXPECT_NE(two.level, StatusLevel::off);
    EXPECT_EQ(metric(two, "Fan 1"), "Off");
    EXPECT_EQ(metric(two, "Fan 2"), "1850 of 5779 rpm");
    // The scale reaches up to the higher of the two top speeds, 5779 rather than 5000.
    EXPECT_EQ(two.chart->maxValue, 5779);
    // Each sample gives one point, the speed of the faster fan: 1850 from 0 and 1850.
    EXPECT_EQ(two.chart->series[0].values, std::vector<double>{1850});
}

TEST(PowerBriefing, BatteryAndAdapter) {
    Model model;
    model.setApps({});
    auto sample = sampleAt();
    // In order, the fields after the first say whether the adapter is connected, the charge in
    // percent and whether the battery is charging.
    PowerReading battery{std::nullopt, false, 14, false};
    auto low = SystemBriefings::power(model, battery, sample, {});
    EXPECT_EQ(low.summary, "Battery 14%");
    EXPECT_EQ(low.level, StatusLevel::attention);
    EXPECT_EQ(low.explanation, "Running on battery at 14%.");
    EXPECT_EQ(low.advice, std::vector<std::string>{
                              "The battery is low. Plug in, or quit the busiest apps to make it last."});
    // The sample carries no system wattage yet, so the metric is left out instead of showing 0 W.
    EXPECT_EQ(metric(low, "Drawing"), "<none>");

    // One point above the previous case: 14% is low, 15% no longer is.
    battery.batteryPercent = 15;
    auto fine = SystemBriefings::power(model, battery, sample, {});
    EXPECT_EQ(fine.level, StatusLevel::good);
    EXPECT_TRUE(fine.advice.empty());

    sample.systemWatts = 23.46;
    sample.gpu = 0.5;
    PowerReading adapter{5.0, true, 80, true};
    auto plugged = SystemBriefings::power(model, adapter, sample, {sample});
    // The wattage is the sample's 23.46, rounded to one decimal. The 5.0 in the reading isn't what
    // gets shown as the draw.
    EXPECT_EQ(plugged.summary, "Adapter · 23.5 W");
    EXPECT_EQ(plugged.level, StatusLevel::good);
    EXPECT_EQ(
        plugged.explanation,
        "Running on the power adapter, charging the battery. The whole computer draws 23.5 W right now.");
    EXPECT_EQ(metric(plugged, "Source"), "Power adapter");
    EXPECT_EQ(metric(plugged, "Battery"), "80%, charging");
    EXPECT_EQ(metric(plugged, "Drawing"), "23.5 W");
    EXPECT_EQ(metric(plugged, "GPU"), "50%");
    // The chart keeps the unrounded 23.46; its axis labels are whole numbers.
    EXPECT_EQ(plugged.chart->series[0].values, std::vector<double>{23.46});
    EXPECT_EQ(plugged.chart->axis(23.46), "23");
}

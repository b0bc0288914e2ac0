/*
 * Checks how two simctl JSON listings, one of runtimes and one of devices, become up to two
 * findings: installed simulator runtimes, and devices marked unavailable. Shell results are made
 * from fixtures or from small records, then passed to simulators with a scan tree that can supply
 * device sizes and with the fixed testNow, from which last-use ages are counted. Both listings
 * have to be present for there to be a finding, but one that failed or can't be read takes away
 * just its own.
 */
#include <ctime>

#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "platform/Paths.h"
#include "tools/SimulatorFindings.h"

namespace ostrilan {
namespace {

using tooltest::result;
using tooltest::testNow;

// This is a successful listing with no devices in it. Using std::nullopt here instead would make
// simulators return nothing, runtimes included.
const Shell::Result emptyDevices = result(0, R"({"devices":{}})");

// An ISO 8601 date `seconds` before the test's "now".
std::string agoText(int64_t seconds) {
    // The text holds whole seconds, so the case of exactly 90 days depends on testNow having no
    // fraction of a second.
    auto t = std::chrono::system_clock::to_time_t(testNow - std::chrono::seconds(seconds));
    char text[32];
    // gmtime gives UTC, which the "Z" in the format promises; local time would shift the ages by
    // the zone's offset.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return text;
}

// The defaults describe a ready iOS runtime of 1000 bytes. `extra` is applied last, so it can
// replace a field such as "state" as well as add one such as "path", "deletable" or "lastUsedAt".
Json runtime(const std::string& id, const std::string& version, Json extra = Json::object()) {
    Json record = {{"identifier", id},
                   {"version", version},
                   {"state", "Ready"},
                   {"platformIdentifier", "com.apple.platform.iphonesimulator"},
                   {"sizeBytes", 1000}};
    for (auto& [key, value] : extra.items())
        record[key] = value;
    return record;
}

// No tree is needed, because a runtime's size comes from "sizeBytes" in its own record.
std::vector<Finding> runtimesOnly(const Json& listing) {
    return Providers::simulators(result(0, listing.dump()), emptyDevices, nullptr, testNow);
}

// The pointer leads into `finding` and is good only as long as that lives; it is null when no item
// has the id. It lets a test check an item without depending on the order.
const FindingItem* itemWithID(const Finding& finding, const std::string& id) {
    for (const auto& item : finding.items)
        if (item.id == id) return &item;
    return nullptr;
}

TEST(Simulators, RecordedListingsGiveBothFindings) {
    auto deviceFolder =
        "/Users/someone/Library/Developer/CoreSimulator/Devices/66666666-7777-8888-9999-000000000000";
    auto tree = tooltest::treeWith(tooltest::folder(deviceFolder, 500'000'000));
    auto findings =
        Providers::simulators(result(0, tooltest::readFixture("simctl-runtime-list.json")),
                              result(0, tooltest::readFixture("simctl-devices.json")), tree, testNow);
    ASSERT_EQ(findings.size(), 2u);

    const Finding& runtimes = findings[0];
    EXPECT_EQ(runtimes.id, "simulator-runtimes");
    EXPECT_EQ(runtimes.category, StorageCategory::developer);
    EXPECT_EQ(runtimes.quitApps, std::vector<std::string>{"Simulator"});
    EXPECT_EQ(runtimes.source, "Xcode");
    ASSERT_EQ(runtimes.items.size(), 3u);
    // The newest runtime is picked per platform, so iOS 17.2 and, further down, watchOS 10.2 both
    // get that note. The newest one stays at review, while the older iOS 16.4 is judged by its
    // last use.
    const FindingItem& ios17 = runtimes.items[0];
    EXPECT_EQ(ios17.title, "iOS 17.2 (21C62)");
    EXPECT_EQ(ios17.id, "runtime-0F6A2D2E-3B49-4C51-9E42-6C6E4D0B1A11");
    EXPECT_EQ(ios17.size, 7'324'834'763);
    EXPECT_EQ(ios17.safety, SafetyLevel::review);
    EXPECT_EQ(ios17.notes, std::vector<std::string>{"Newest iOS runtime installed"});
    ASSERT_TRUE(ios17.command);
    EXPECT_EQ(ios17.command->title, "Delete the iOS 17.2 simulator runtime");
    EXPECT_EQ(ios17.command->executable, "xcrun");
    EXPECT_EQ(ios17.command->arguments, (std::vector<std::string>{"simctl", "runtime", "delete",
                                                                  "0F6A2D2E-3B49-4C51-9E42-6C6E4D0B1A11"}));
    ASSERT_TRUE(ios17.lastUsed);
    EXPECT_TRUE(ios17.detail->starts_with("Last used "));

    const FindingItem& ios16 = runtimes.items[1];
    EXPECT_EQ(ios16.title, "iOS 16.4 (20E247)");
    EXPECT_EQ(ios16.safety, SafetyLevel::safe);
    EXPECT_EQ(ios16.notes,
              std::vector<std::string>{"Older than your newest iOS runtime and unused for months"});

    const FindingItem& watch = runtimes.items[2];
    EXPECT_EQ(watch.title, "watchOS 10.2 (21S364)");
    EXPECT_EQ(watch.detail, "Never used");
    // A blocked runtime is still listed with its notes, but the reason takes the place of the
    // command.
    EXPECT_FALSE(watch.command);
    EXPECT_EQ(watch.blockedReason, "Xcode says this runtime can't be deleted.");
    EXPECT_EQ(watch.notes, std::vector<std::string>{"Newest watchOS runtime installed"});

    const Finding& devices = findings[1];
    EXPECT_EQ(devices.id, "simulator-devices-unavailable");
    EXPECT_EQ(devices.safety, SafetyLevel::safe);
    ASSERT_TRUE(devices.command);
    // A single command serves the whole finding, as simctl takes the word "unavailable" to mean
    // every such device.
    EXPECT_EQ(devices.command->arguments, (std::vector<std::string>{"simctl", "delete", "unavailable"}));
    ASSERT_EQ(devices.items.size(), 2u);
    EXPECT_EQ(devices.items[0].id, "device-11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(devices.items[0].title, "iPhone 13");
    EXPECT_EQ(devices.items[0].detail, "iOS 15 5 (not installed)");
    EXPECT_EQ(devices.items[0].size, 1'254'326'272);
    EXPECT_EQ(devices.items[1].title, "iPad Air (5th generation)");
    EXPECT_EQ(devices.items[1].size, 500'000'000) << "sized from the tree node of its device folder";
    EXPECT_FALSE(devices.items[1].path);
}

// An absent result is not the same as a failed one: if either is missing, the good listing beside
// it is ignored too.
TEST(Simulators, EitherListingAbsentGivesNothing) {
    auto runtimes = result(0, tooltest::readFixture("simctl-runtime-list.json"));
    auto devices = result(0, tooltest::readFixture("simctl-devices.json"));
    EXPECT_TRUE(Providers::simulators(std::nullopt, devices, nullptr, testNow).empty());
    EXPECT_TRUE(Providers::simulators(runtimes, std::nullopt, nullptr, testNow).empty());
}

// The first case holds a readable listing with exit status 1, so the status alone is enough to
// reject it. The last has status 0 and is rejected for its text.
TEST(Simulators, AFailedRuntimeListingStillLeavesTheDeviceFinding) {
    auto devices = result(0, tooltest::readFixture("simctl-devices.json"));
    for (auto failed :
         {result(1, tooltest::readFixture("simctl-runtime-list.json")), result(127, "", "xcrun: not found"),
          result(124, "{", "Timed out after 60 seconds"), result(0, "not json")}) {
        auto findings = Providers::simulators(failed, devices, nullptr, testNow);
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].id, "simulator-devices-unavailable");
    }
}

// Compared as text, "17.9" would come after "17.10". Compared part by part, 10 is greater than 9,
// so 17.10 is the newest and gets the note.
TEST(Simulators, VersionsCompareAsNumbers) {
    Json listing = {{"a", runtime("A", "17.9")}, {"b", runtime("B", "17.10")}};
    auto findings = runtimesOnly(listing);
    ASSERT_EQ(findings.size(), 1u);
    ASSERT_EQ(findings[0].items.size(), 2u);
    EXPECT_EQ(findings[0].items[0].title, "iOS 17.10") << "equal sizes keep the version order, 17.10 first";
    EXPECT_EQ(findings[0].items[0].notes, std::vector<std::string>{"Newest iOS runtime installed"});
    EXPECT_TRUE(findings[0].items[1].notes.empty());
}

// One row of the last-use test. An empty `secondsAgo` means the record has no "lastUsedAt" field
// at all, and `oldNote` tells whether the item should carry a note.
struct LastUseCase {
    const char* name;
    std::optional<int64_t> secondsAgo;
    SafetyLevel safety;
    bool oldNote;
};

// GoogleTest finds this function through the argument's namespace, so it has to stay beside
// LastUseCase. A failure then prints the case's name instead of the struct's bytes.
void PrintTo(const LastUseCase& c, std::ostream* out) {
    *out << c.name;
}

class RuntimeLastUse : public testing::TestWithParam<LastUseCase> {};

// Version 16.4 is the one under test. The 17.2 record is needed beside it, since 16.4 alone would
// be the newest iOS runtime and stay at review whatever its age.
TEST_P(RuntimeLastUse, AnOlderRuntimeUnusedForMoreThan90DaysBecomesSafe) {
    Json older = runtime("OLD", "16.4");
    if (GetParam().secondsAgo) older["lastUsedAt"] = agoText(*GetParam().secondsAgo);
    Json listing = {{"new", runtime("NEW", "17.2", {{"lastUsedAt", agoText(400 * 86'400)}})}, {"old", older}};
    auto findings = runtimesOnly(listing);
    ASSERT_EQ(findings.size(), 1u);
    const FindingItem* item = itemWithID(findings[0], "runtime-OLD");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->safety, GetParam().safety);
    EXPECT_EQ(item->notes.size(), GetParam().oldNote ? 1u : 0u);
    const FindingItem* newest = itemWithID(findings[0], "runtime-NEW");
    EXPECT_EQ(newest->safety, SafetyLevel::review) << "the newest stays review however long unused";
    EXPECT_EQ(newest->notes, std::vector<std::string>{"Newest iOS runtime installed"});
}

// Ninety days are 90 × 86'400 = 7'776'000 seconds, and the limit itself doesn't count: that age
// stays at review, and one second more makes the runtime safe. A runtime that was never used has
// no age to compare and stays at review. Tests are named by index because the case names contain
// spaces, which GoogleTest doesn't accept in test names.
INSTANTIATE_TEST_SUITE_P(Boundary, RuntimeLastUse,
                         testing::Values(LastUseCase{"exactly 7776000 s", 7'776'000, SafetyLevel::review,
                                                     false},
                                         LastUseCase{"7776001 s", 7'776'001, SafetyLevel::safe, true},
                                         LastUseCase{"91 days", 91 * 86'400, SafetyLevel::safe, true},
                                         LastUseCase{"yesterday", 86'400, SafetyLevel::review, false},
                                         LastUseCase{"never", std::nullopt, SafetyLevel::review, false}),
                         [](const auto& info) { return std::to_string(info.index); });

// A date that can't be read costs only that field, and the runtime is still listed. A size or flag
// of the wrong type is treated more strictly and spoils the whole listing.
TEST(Simulators, UnparsableLastUseCountsAsNeverUsed) {
    Json listing = {{"a", runtime("A", "17.2", {{"lastUsedAt", "last tuesday"}, {"state", "Shutdown"}})}};
    auto findings = runtimesOnly(listing);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_FALSE(findings[0].items[0].lastUsed);
    EXPECT_EQ(findings[0].items[0].detail, "Never used");
}

// 18.0 is the higher version but its state rules it out, so 17.0 counts as the newest. The last
// use of 18.0 lies 100 days back, past the 90-day limit, which is enough to make it safe.
TEST(Simulators, ARuntimeThatIsNotReadyIsNeverTheNewestAndComesAfterReadyOnes) {
    Json listing = {
        {"a", runtime("BETA", "18.0", {{"state", "Unusable"}, {"lastUsedAt", agoText(100 * 86'400)}})},
        {"b", runtime("READY", "17.0")}};
    auto findings = runtimesOnly(listing);
    ASSERT_EQ(findings[0].items.size(), 2u);
    EXPECT_EQ(findings[0].items[0].id, "runtime-READY");
    EXPECT_EQ(findings[0].items[0].notes, std::vector<std::string>{"Newest iOS runtime installed"});
    EXPECT_EQ(findings[0].items[1].id, "runtime-BETA");
    EXPECT_EQ(findings[0].items[1].safety, SafetyLevel::safe) << "judged by its last use alone";
}

// Two records with the same "path" stand for one set of files, so only one may count the 1000
// bytes. The ready record is taken as the real one even though the mounted one comes first in the
// listing.
TEST(Simulators, ASecondRegistrationOfTheSameFilesIsKeptWithoutSize) {
    Json listing = {{"a", runtime("SECOND", "17.2", {{"path", "/same.dmg"}, {"state", "Mounted"}})},
                    {"b", runtime("FIRST", "17.2", {{"path", "/same.dmg"}})}};
    auto findings = runtimesOnly(listing);
    const FindingItem* first = itemWithID(findings[0], "runtime-FIRST");
    const FindingItem* second = itemWithID(findings[0], "runtime-SECOND");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size, 1000);
    EXPECT_TRUE(first->command);
    EXPECT_EQ(second->size, 0);
    EXPECT_FALSE(second->command);
    EXPECT_EQ(second->safety, SafetyLevel::keep);
    EXPECT_EQ(second->blockedReason,
              "Another entry uses the same files, so this takes no extra space. Leave it alone.");
    EXPECT_EQ(second->notes, std::vector<std::string>{"Duplicate registration (Mounted)"});
}

// A and B share a path, so one of them is also a duplicate. Both still show Xcode's reason, which
// means the flag takes precedence over the duplicate rule.
TEST(Simulators, DeletableFalseBlocksWhateverElseApplies) {
    Json listing = {{"a", runtime("A", "17.2", {{"deletable", false}, {"path", "/p"}})},
                    {"b", runtime("B", "17.2", {{"deletable", false}, {"path", "/p"}})},
                    {"c", runtime("C", "17.1", {{"deletable", true}})},
                    {"d", runtime("D", "17.0")}};
    auto findings = runtimesOnly(listing);
    for (const char* id : {"runtime-A", "runtime-B"}) {
        const FindingItem* item = itemWithID(findings[0], id);
        EXPECT_FALSE(item->command) << id;
        EXPECT_EQ(item->blockedReason, "Xcode says this runtime can't be deleted.") << id;
    }
    EXPECT_TRUE(itemWithID(findings[0], "runtime-C")->command);
    EXPECT_TRUE(itemWithID(findings[0], "runtime-D")->command) << "absent counts as deletable";
}

// The identifier becomes the last argument of "simctl runtime delete", where "--all" would be read
// as an option and could reach far more than one runtime. The item is shown but can't be cleaned.
TEST(Simulators, AnIdentifierThatLooksLikeAnOptionIsNeverPassedToXcrun) {
    Json listing = {{"a", runtime("--all", "17.2")}};
    auto findings = runtimesOnly(listing);
    ASSERT_EQ(findings[0].items.size(), 1u);
    EXPECT_FALSE(findings[0].items[0].command);
    EXPECT_TRUE(findings[0].items[0].blockedReason);
    EXPECT_FALSE(findings[0].items[0].isCleanable());
}

// The bad records lack an identifier, hold a size or a flag as text, or aren't objects at all. The
// good record beside each one is dropped with it, so a listing is either read in full or not used.
TEST(Simulators, OneBadRecordSpoilsTheWholeRuntimeListing) {
    for (Json bad : {Json{{"version", "17.2"}}, runtime("A", "17.2", {{"sizeBytes", "big"}}),
                     runtime("A", "17.2", {{"deletable", "no"}}), Json("text")}) {
        Json listing = {{"good", runtime("G", "17.1")}, {"bad", bad}};
        EXPECT_TRUE(runtimesOnly(listing).empty()) << bad.dump();
    }
    EXPECT_TRUE(runtimesOnly(Json::array()).empty());
    EXPECT_TRUE(runtimesOnly(Json::object()).empty()) << "no runtime, no finding";
}

// The identifier alone is enough for a record to be accepted. Without a platform the name falls
// back to "Simulator", without a version the item's title shows "?", and a missing size counts as
// 0.
TEST(Simulators, MissingPlatformAndVersion) {
    Json listing = {{"a", Json{{"identifier", "X"}, {"version", "17.2"}}}, {"b", Json{{"identifier", "Y"}}}};
    auto findings = runtimesOnly(listing);
    ASSERT_EQ(findings[0].items.size(), 2u);
    EXPECT_EQ(itemWithID(findings[0], "runtime-X")->title, "Simulator 17.2");
    EXPECT_EQ(itemWithID(findings[0], "runtime-Y")->title, "Simulator ?");
    EXPECT_EQ(itemWithID(findings[0], "runtime-Y")->command->title,
              "Delete the Simulator  simulator runtime");
    EXPECT_EQ(itemWithID(findings[0], "runtime-Y")->size, 0);
}

// Matching is case-sensitive: "iPhoneSimulator" is not "iphonesimulator", so it gets the fallback
// name, as does a missing identifier.
TEST(Simulators, PlatformNames) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"com.apple.platform.iphonesimulator", "iOS"},       {"com.apple.platform.watchsimulator", "watchOS"},
        {"com.apple.platform.appletvsimulator", "tvOS"},     {"com.apple.platform.xrsimulator", "visionOS"},
        {"com.apple.platform.iPhoneSimulator", "Simulator"}, {std::nullopt, "Simulator"},
    };
    for (const auto& [identifier, name] : cases)
        EXPECT_EQ(Providers::platformName(identifier), name);
}

TEST(Simulators, OnlyDevicesMarkedUnavailableAreListed) {
    const std::string udid = "12345678-0000-0000-0000-000000000000";
    // A device counts as unavailable only when the field is present and false. The third one has
    // no "isAvailable" and is left out, just like the second, where it is true.
    Json listing = {{"devices",
                     {{"com.apple.CoreSimulator.SimRuntime.watchOS-9-1",
                       Json::array({Json{{"udid", udid}, {"name", "Apple Watch"}, {"isAvailable", false}},
                                    Json{{"udid", "B"}, {"name", "Available"}, {"isAvailable", true}},
                                    Json{{"udid", "C"}, {"name", "Unknown"}}})}}}};
    auto devices = result(0, listing.dump());
    // The failed runtime listing leaves the device finding alone in the result, which is why it is
    // read at index 0.
    auto runtimesFailed = result(1, "");

    auto noTree = Providers::simulators(runtimesFailed, devices, nullptr, testNow);
    ASSERT_EQ(noTree.size(), 1u);
    ASSERT_EQ(noTree[0].items.size(), 1u);
    EXPECT_EQ(noTree[0].items[0].title, "Apple Watch");
    // The system's name comes from the last part of the runtime key with its dashes turned into
    // spaces: "watchOS-9-1" becomes "watchOS 9 1".
    EXPECT_EQ(noTree[0].items[0].detail, "watchOS 9 1 (not installed)");
    EXPECT_EQ(noTree[0].items[0].size, 0);

    // The node must sit at the very path worked out from the device's UDID, so "~" is expanded
    // here to the same home folder. Without a tree the size above was 0.
    auto tree = tooltest::treeWith(
        tooltest::folder(Paths::expand("~/Library/Developer/CoreSimulator/Devices/" + udid), 42'000));
    auto withTree = Providers::simulators(runtimesFailed, devices, tree, testNow);
    EXPECT_EQ(withTree[0].items[0].size, 42'000) << "no dataPath: the device's folder under the home folder";
}

// The device listings have a device without a name, an array where an object belongs, no "devices"
// key, and a runtime whose value isn't a list. The runtime finding survives each time, so the
// damage stays within one listing.
TEST(Simulators, AMalformedDeviceListingGivesNoDeviceFinding) {
    auto runtimes = result(0, Json{{"a", runtime("A", "17.2")}}.dump());
    for (const char* bad : {R"({"devices":{"x":[{"udid":"u"}]}})", R"({"devices":[]})", R"({})",
                            R"({"devices":{"x":{"udid":"u","name":"n"}}})"}) {
        auto findings = Providers::simulators(runtimes, result(0, bad), nullptr, testNow);
        ASSERT_EQ(findings.size(), 1u) << bad;
        EXPECT_EQ(findings[0].id, "simulator-runtimes");
    }
}

} // namespace
} // namespace ostrilan

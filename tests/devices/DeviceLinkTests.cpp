// The device link's parsers as tables, and its tool runs against stand-in tools.
#include "DeviceTestSupport.h"

#include "devices/DeviceLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ostrilan;
using namespace devicetest;
using Connection = MobileDevice::Connection;

namespace {

// Checks DeviceLink in two ways. The parser tests hand it text directly, mostly as tables of input
// and expected value, with this helper wrapping keys and values into a whole property list. The
// DeviceLinkTools tests call the functions that run command-line tools, against shell scripts that
// print canned answers; they begin with noTools() so that only the tools a test sets up are found.
// A later stub() of the same name replaces the earlier one, which lets one test go from success to
// failure. The last test uses a real local socket.
std::string dict(const std::string& body) {
    return plistText("<dict>" + body + "</dict>");
}
} // namespace

TEST(DeviceLink, ParsesUDIDsOncePerLineAndOnlyWellFormed) {
    // Values on either side of both length limits: 20 and 48 characters are accepted, 19 and 49
    // are not.
    std::string twenty(20, 'a'), fortyEight(48, 'F'), nineteen(19, 'a'), fortyNine(49, 'a');
    std::string text = "\n" + udidA + "\n\nshort\n" + udidA + " (USB)\n   " + udidB + " more\n" + twenty +
                       "\n" + fortyEight + "\r\n" + nineteen + "\n" + fortyNine + "\n" +
                       std::string(19, 'a') + "g\n" + std::string(20, 'a') + "_\n" + std::string(24, '-') +
                       "\n";
    // Only the first word of a line counts, so " (USB)" and " more" fall away, as do leading
    // blanks and a carriage return. The repeated UDID is listed once, in the place where it first
    // appeared. A "g" or "_" rules a word out, while 24 dashes pass: length and characters are
    // checked, not the arrangement.
    EXPECT_EQ(DeviceLink::parseUDIDs(text),
              (std::vector<std::string>{udidA, udidB, twenty, fortyEight, std::string(24, '-')}));
    // These arguments go to the tools; -n is what sends them over the network.
    EXPECT_EQ(DeviceLink::target(udidA, Connection::network), (std::vector<std::string>{"-u", udidA, "-n"}));
    EXPECT_EQ(DeviceLink::target(udidA, Connection::usb), (std::vector<std::string>{"-u", udidA}));
}

TEST(DeviceLink, NumbersFromEveryKindOfValue) {
    struct Case {
        std::optional<Json> value;
        std::optional<int64_t> expected;
    };
    // Text must be a whole number from end to end, with an optional sign: a leading blank, a
    // fraction or nothing at all gives no value. Real numbers lose their fraction, so 2.9 becomes
    // 2. The limits are those of int64_t: 9223372036854775808 is one too many, while the same
    // digits with a minus are exactly INT64_MIN. An unsigned value above the limit gives nothing
    // rather than wrapping to a negative number.
    const Case cases[] = {
        {Json("42"), 42},
        {Json("+42"), 42},
        {Json("-7"), -7},
        {Json(" 42"), std::nullopt},
        {Json("4.2"), std::nullopt},
        {Json(""), std::nullopt},
        {Json("9223372036854775808"), std::nullopt},
        {Json("-9223372036854775808"), INT64_MIN},
        {Json(2.9), 2},
        {Json(true), 1},
        {Json(uint64_t(18446744073709551615ULL)), std::nullopt},
        {Json::array(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceLink::number(c.value), c.expected) << (c.value ? c.value->dump() : "nothing");
}

TEST(DeviceLink, ReadsPropertyListsAfterLeadingTextAndFindsShallowestKeys) {
    EXPECT_FALSE(DeviceLink::plist("no list here"));
    // Tools may print warnings before the list, so parsing starts where the list does.
    auto afterWarning = DeviceLink::plist("WARNING: something\n" + dict("<key>A</key><integer>1</integer>"));
    ASSERT_TRUE(afterWarning);
    EXPECT_EQ((*afterWarning)["A"], 1);
    // "<plist" before "<?xml": parsing still starts at "<?xml".
    auto both = DeviceLink::plist("<plist junk " + dict("<key>B</key><true/>"));
    ASSERT_TRUE(both);
    EXPECT_EQ((*both)["B"], true);
    // A character reference to U+0000 would reach the parser's asserting accessors: unreadable.
    EXPECT_FALSE(DeviceLink::plist(dict("<key>a&#0;b</key><string>x</string>")));
    // The same character in hexadecimal with padding zeros, this time in a value: a search for the
    // text "&#0;" alone would miss it.
    EXPECT_FALSE(DeviceLink::plist(dict("<key>k</key><string>a&#x000;b</string>")));

    // K stands both inside Inner, which comes first, and at the top level. A depth-first search
    // would meet the 2 first; the expected 1 shows that the nearer level wins. Deep is reachable
    // only through an array, so arrays are searched as well.
    auto nested = DeviceLink::plist(
        dict("<key>Inner</key><dict><key>K</key><integer>2</integer></dict>"
             "<key>List</key><array><dict><key>Deep</key><integer>3</integer></dict></array>"
             "<key>K</key><integer>1</integer>"));
    EXPECT_EQ(DeviceLink::find("K", nested), Json(1));
    EXPECT_EQ(DeviceLink::find("Deep", nested), Json(3));
    EXPECT_FALSE(DeviceLink::find("Missing", nested));
}

TEST(DeviceLink, DetailsStorageAndBattery) {
    // Only the product type is given. The class is taken from its letters, "iPad" from "iPad13,4",
    // and the name falls back to the class. A missing version stays an empty string and isn't a
    // failure.
    auto pad = DeviceLink::parseInfo(dict("<key>ProductType</key><string>iPad13,4</string>"), udidA);
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->deviceClass, "iPad");
    EXPECT_EQ(pad->name, "iPad");
    EXPECT_EQ(pad->osVersion, "");
    EXPECT_EQ(
        DeviceLink::parseInfo(dict("<key>ProductType</key><string>iPod9,1</string>"), udidA)->deviceClass,
        "iPod");
    // With no product type at all the class falls back to iPhone, so an empty dict still gives a
    // device.
    auto bare = DeviceLink::parseInfo(dict(""), udidA);
    EXPECT_EQ(bare->deviceClass, "iPhone");
    EXPECT_EQ(bare->productType, "");
    // The root must be a dict; an array is no device.
    EXPECT_FALSE(DeviceLink::parseInfo(plistText("<array/>"), udidA));

    struct StorageCase {
        std::string body;
        std::optional<DeviceStorage> expected;
    };
    // The expected pairs are total and free. A total of 0 gives no storage, and so does a missing
    // free figure. AmountDataAvailable stands in when TotalDataAvailable is absent. The free
    // figure is held between 0 and the total: 140 of 100 becomes 100, and -5 becomes 0.
    const StorageCase storage[] = {
        {"<key>TotalDiskCapacity</key><integer>0</integer><key>TotalDataAvailable</key><integer>1</integer>",
         std::nullopt},
        {"<key>TotalDiskCapacity</key><integer>100</integer><key>AmountDataAvailable</key><integer>40</"
         "integer>",
         DeviceStorage{100, 40}},
        {"<key>TotalDiskCapacity</key><integer>100</integer><key>TotalDataAvailable</key><integer>140</"
         "integer>",
         DeviceStorage{100, 100}},
        {"<key>TotalDiskCapacity</key><integer>100</integer><key>TotalDataAvailable</key><integer>-5</"
         "integer>",
         DeviceStorage{100, 0}},
        {"<key>TotalDiskCapacity</key><integer>100</integer>", std::nullopt},
    };
    for (const auto& c : storage)
        EXPECT_EQ(DeviceLink::parseStorage(dict(c.body)), c.expected) << c.body;

    auto level = [](const std::string& body) { return std::optional<std::string>(dict(body)); };
    // The level is held between 0 and 100: 130 reads as 100, and -5 below as 0.
    EXPECT_EQ(
        DeviceLink::parseBattery(level("<key>BatteryCurrentCapacity</key><integer>130</integer>"), {})->level,
        100);
    EXPECT_EQ(
        DeviceLink::parseBattery(level("<key>BatteryCurrentCapacity</key><integer>-5</integer>"), {})->level,
        0);
    // A charging battery counts as plugged in even when no other key says so.
    auto plugged = DeviceLink::parseBattery(level("<key>BatteryIsCharging</key><true/>"), {});
    EXPECT_TRUE(plugged->isPluggedIn);
    EXPECT_FALSE(DeviceLink::parseBattery(std::nullopt, std::nullopt));
    // Lists that parse but hold no known key give the same as no output at all: no battery, rather
    // than one with every field empty.
    EXPECT_FALSE(DeviceLink::parseBattery(level("<key>Other</key><integer>1</integer>"), level("")));

    struct RegistryCase {
        std::string body;
        std::optional<double> health;
        std::optional<double> temperature;
    };
    // Health is a fraction: 87 percent is 0.87, and 300 of 280 would be about 1.07 but is held at
    // 1.0. A percentage of 0 isn't believed, so 100 of 200 gives 0.5; a design capacity of 0 gives
    // nothing, as it can't be divided by. Temperature 31 is read as degrees and 250 as hundredths,
    // 2.5; 90, 200 and 0 give none. Those three rows carry a CycleCount so that a battery exists
    // and its empty temperature is really compared.
    const RegistryCase registry[] = {
        {"<key>MaximumCapacityPercent</key><integer>87</integer>", 0.87, std::nullopt},
        {"<key>MaximumCapacityPercent</key><integer>111</integer><key>DesignCapacity</key><integer>280</"
         "integer>"
         "<key>NominalChargeCapacity</key><integer>300</integer>",
         1.0, std::nullopt},
        {"<key>MaximumCapacityPercent</key><integer>0</integer><key>DesignCapacity</key><integer>200</"
         "integer>"
         "<key>AppleRawMaxCapacity</key><integer>100</integer>",
         0.5, std::nullopt},
        {"<key>DesignCapacity</key><integer>0</integer><key>NominalChargeCapacity</key><integer>300</"
         "integer>",
         std::nullopt, std::nullopt},
        {"<key>Temperature</key><integer>31</integer>", std::nullopt, 31.0},
        {"<key>Temperature</key><integer>250</integer>", std::nullopt, 2.5},
        {"<key>Temperature</key><integer>90</integer><key>CycleCount</key><integer>1</integer>", std::nullopt,
         std::nullopt},
        {"<key>Temperature</key><integer>200</integer><key>CycleCount</key><integer>1</integer>",
         std::nullopt, std::nullopt},
        {"<key>Temperature</key><integer>0</integer><key>CycleCount</key><integer>1</integer>", std::nullopt,
         std::nullopt},
    };
    for (const auto& c : registry) {
        auto b =
            DeviceLink::parseBattery(std::nullopt, dict("<key>IORegistry</key><dict>" + c.body + "</dict>"));
        // No battery is acceptable only in rows that expect neither figure; otherwise the continue
        // below would skip a failure.
        ASSERT_TRUE(b || (!c.health && !c.temperature)) << c.body;
        if (!b) continue;
        EXPECT_EQ(b->health, c.health) << c.body;
        EXPECT_EQ(b->temperature, c.temperature) << c.body;
    }
}

TEST(DeviceLink, ProblemSentences) {
    struct Case {
        const char* text;
        const char* sentence;
    };
    // Letter case doesn't matter, as the first row shows, and a bare error code such as -19 is
    // enough. Text that matches nothing known is quoted by its first line that isn't empty; empty
    // text gets the sentence without a quote.
    const Case cases[] = {
        {"ERROR: Device is PASSWORD PROTECTED", "Unlock the device so Ostrilan can read it."},
        {"lockdownd error (-19)", "Tap Trust on the device and enter its passcode."},
        {"Invalid HostID",
         "This computer isn't trusted by the device. Unplug it, plug it back in, unlock it and tap Trust."},
        {"sh: ideviceinfo: not found",
         "The device stopped responding. Check the cable, or that it's on the same Wi\u2011Fi."},
        {"", "Ostrilan couldn't read the device."},
        {"\n\nSomething odd\nmore", "Ostrilan couldn't read the device: Something odd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceLink::problem(c.text), c.sentence) << c.text;
}

TEST(DeviceLink, ClassifiesReportsByNameAndHeader) {
    struct Case {
        std::string file;
        std::optional<std::string> header;
        std::optional<DeviceReport::Kind> kind;
        std::string process;
    };
    using K = DeviceReport::Kind;
    // The file name decides first. A marked name keeps its kind whatever the header says, and
    // memory and restart reports name "iOS" even when an app_name is present. Elsewhere app_name
    // replaces the name taken from the file. An unmarked name with a valid time stamp is a crash
    // unless the header's bug_type rules it out, as "298" does. Month 13, hour 25, a missing stamp
    // or a further extension give no report. With two stamps the process name ends before the
    // first, leaving "A-B".
    const Case cases[] = {
        {"JetsamEvent-2026-11-02-101500.ips", R"({"bug_type":"298","app_name":"X"})", K::memory, "iOS"},
        {"panic-full-2026-11-02-101500.ips", std::nullopt, K::restart, "iOS"},
        {"Maps.cpu_resource-2026-11-02-101500.ips", std::nullopt, K::cpu, "Maps"},
        {"Maps.cpu_resource-2026-11-02-101500.ips", R"({"app_name":"Google Maps"})", K::cpu, "Google Maps"},
        {"Photos.diskwrites_resource-2026-11-02-101500.ips", std::nullopt, K::diskWrites, "Photos"},
        {"Mail.wakeups_resource-2026-11-02-101500.ips", std::nullopt, K::wakeups, "Mail"},
        {"ExcUserFault_Safari-2026-11-02-101500.ips", std::nullopt, K::crash, "Safari"},
        {"Safari-2026-11-02-101500.ips", R"({"bug_type":"309"})", K::crash, "Safari"},
        {"Safari-2026-11-02-101500.ips", R"({"bug_type":"109","app_name":"Safari Web"})", K::crash,
         "Safari Web"},
        {"Safari-2026-11-02-101500.ips", R"({"bug_type":"298"})", std::nullopt, ""},
        {"Safari-2026-11-02-101500.ips", R"({"bug_type":309})", K::crash, "Safari"},
        {"Analytics-2026-11-02-101500.ips", R"({"bug_type":309})", std::nullopt, ""},
        {"Safari-2026-11-02-101500.ips.synced", std::nullopt, std::nullopt, ""},
        {"Safari-2026-13-02-101500.ips", std::nullopt, std::nullopt, ""},
        {"Safari-2026-11-02-251500.ips", std::nullopt, std::nullopt, ""},
        {"App-2300-01-01-000000.ips", std::nullopt, std::nullopt, ""}, // later than the clock holds
        {"App-1600-01-01-000000.ips", std::nullopt, std::nullopt, ""},
        {"Safari.ips", std::nullopt, std::nullopt, ""},
        {"A-B-2026-11-02-101500-2026-11-03-101500.ips", std::nullopt, K::crash, "A-B"},
    };
    for (const auto& c : cases) {
        auto report = DeviceLink::parseReport(c.file, c.header);
        // Rows without a kind end at the continue below, so their empty process is never compared.
        ASSERT_EQ(report.has_value(), c.kind.has_value()) << c.file << " " << c.header.value_or("");
        if (!report) continue;
        EXPECT_EQ(report->kind, *c.kind) << c.file;
        EXPECT_EQ(report->process, c.process) << c.file;
        // The id is the whole file name, extension included, so it leads back to the file.
        EXPECT_EQ(report->id, c.file);
    }
}

TEST(DeviceLink, ParsesAppsLargestFirst) {
    auto app = [](const std::string& body) { return "<dict>" + body + "</dict>"; };
    std::string list = plistText(
        "<array>" +
        app("<key>CFBundleIdentifier</key><string>a.small</string><key>StaticDiskUsage</key><integer>-4</"
            "integer>") +
        app("<key>CFBundleName</key><string>Nameless</string>") +
        app("<key>CFBundleIdentifier</key><string>b.big</string><key>CFBundleDisplayName</key><string></"
            "string>"
            "<key>CFBundleName</key><string>Big</string><key>StaticDiskUsage</key><string>500</string>"
            "<key>CFBundleShortVersionString</key><string>2.1</string>") +
        app("<key>CFBundleIdentifier</key><string>c.tie</string><key>DynamicDiskUsage</key><integer>500</"
            "integer>") +
        "</array>");
    // Four entries go in and three come out: the one without an identifier is dropped. The size
    // given as the text "500" still counts, and -4 becomes 0.
    auto apps = DeviceLink::parseApps(list);
    ASSERT_TRUE(apps);
    ASSERT_EQ(apps->size(), 3u);
    // The empty display name is passed over for CFBundleName. The second app also has 500 bytes,
    // all of it data, which shows that the order goes by app and data together.
    EXPECT_EQ((*apps)[0], (DeviceApp{"b.big", "Big", "2.1", 500, 0}));
    EXPECT_EQ((*apps)[1].id, "c.tie");
    // With no name of either kind the identifier serves as the name, and a missing version stays
    // unset rather than empty.
    EXPECT_EQ((*apps)[2], (DeviceApp{"a.small", "a.small", std::nullopt, 0, 0}));
    // An empty list is a valid answer: a device without apps. Entries that yield no app at all, as
    // in the next check, mean that the output wasn't understood, and give no value.
    EXPECT_EQ(DeviceLink::parseApps(plistText("<array/>")), std::vector<DeviceApp>{});
    EXPECT_FALSE(DeviceLink::parseApps(plistText("<array><dict/><string>x</string></array>")));
}

TEST(DeviceLink, SizesThatAddPastTheLimitSortAsTheLargest) {
    auto app = [](const std::string& id, const std::string& app, const std::string& data) {
        return "<dict><key>CFBundleIdentifier</key><string>" + id +
               "</string><key>StaticDiskUsage</key><integer>" + app +
               "</integer><key>DynamicDiskUsage</key><integer>" + data + "</integer></dict>";
    };
    // Half is 2^62, so half plus half is 2^63, one more than INT64_MAX; plain addition would
    // overflow. The total stops at the limit instead, so these two sort ahead of the 3000 bytes
    // that come first in the input.
    auto apps = DeviceLink::parseApps(plistText(
        "<array>" + app("small", "3000", "0") + app("huge", "9223372036854775807", "9223372036854775807") +
        app("half", "4611686018427387904", "4611686018427387904") + "</array>"));
    ASSERT_TRUE(apps);
    ASSERT_EQ(apps->size(), 3u);
    EXPECT_EQ((*apps)[0].id, "huge");
    EXPECT_EQ((*apps)[0].totalSize(), INT64_MAX);
    EXPECT_EQ((*apps)[1].id, "half");
    EXPECT_EQ((*apps)[1].totalSize(), INT64_MAX);
    EXPECT_EQ((*apps)[2].totalSize(), 3000);
}

TEST(DeviceLinkTools, ReadsADeviceThroughItsTools) {
    noTools();
    answer("idevice_id", udidA + "\n");
    // One script plays all three queries by looking at its arguments. The specific patterns must
    // come before the bare *, which answers with the device's details. Each list sits in single
    // quotes in the script, so it may not hold one itself; printf '%s' prints it without reading
    // it as a format.
    stub(
        "ideviceinfo",
        "case \"$*\" in\n"
        "*disk_usage*) printf '%s' '" +
            dict("<key>TotalDiskCapacity</key><integer>1000</integer><key>TotalDataAvailable</"
                 "key><integer>400</integer>") +
            "';;\n"
            "*battery*) printf '%s' '" +
            dict(
                "<key>BatteryCurrentCapacity</key><integer>64</integer><key>BatteryIsCharging</key><true/>") +
            "';;\n"
            "*) printf '%s' '" +
            dict("<key>DeviceName</key><string>Phone</string><key>ProductType</key><string>iPhone17,1</"
                 "string><key>ProductVersion</key><string>26.1</string>") +
            "';;\n"
            "esac");
    // The battery registry query answers without a list, while the other diagnostics query holds
    // the cycle count. The 412 expected below shows that the reader doesn't give up after the
    // first.
    stub("idevicediagnostics", "case \"$*\" in *AppleSmartBattery*) echo nothing useful;; *) printf '%s' '" +
                                   dict("<key>CycleCount</key><integer>412</integer>") + "';; esac");
    auto attached = DeviceLink::connected();
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].connection, Connection::usb);
    // A fixed time is passed in, so lastSeen can be compared exactly.
    Date now = std::chrono::system_clock::from_time_t(1'800'000'000);
    auto reading = DeviceLink::read(udidA, Connection::usb, now);
    ASSERT_TRUE(reading.device) << reading.problem.value_or("");
    EXPECT_EQ(reading.device->name, "Phone");
    EXPECT_EQ(reading.device->lastSeen, now);
    EXPECT_EQ(reading.device->storage, (DeviceStorage{1000, 400}));
    ASSERT_TRUE(reading.device->battery);
    // The level comes from ideviceinfo and the cycle count from idevicediagnostics: one battery
    // put together from two tools.
    EXPECT_EQ(reading.device->battery->level, 64);
    EXPECT_EQ(reading.device->battery->cycleCount, 412);

    // Now the tool fails, with its reason on standard error. There must be no device, only the
    // sentence that fits the text.
    stub("ideviceinfo", "echo 'ERROR: Could not connect to lockdownd, error code -17 (-17)' >&2; exit 1");
    auto locked = DeviceLink::read(udidA, Connection::usb, now);
    EXPECT_FALSE(locked.device);
    EXPECT_EQ(locked.problem, "Unlock the device so Ostrilan can read it.");
    // An exit status of 0 isn't enough: output without a property list is still a problem, and its
    // first line is quoted.
    stub("ideviceinfo", "echo 'No plist here'; exit 0");
    EXPECT_EQ(DeviceLink::read(udidA, Connection::usb, now).problem,
              "Ostrilan couldn't read the device: No plist here");
}

TEST(DeviceLinkTools, ListsDevicesSeenBothWaysOnceAsCable) {
    noTools();
    // With -l the script lists the cable's devices, otherwise those on the network, where the
    // first device shows up again. It must appear once, as USB, ahead of the device seen only on
    // the network.
    stub("idevice_id",
         "if [ \"$1\" = -l ]; then echo " + udidA + "; else echo " + udidB + "; echo " + udidA + "; fi");
    auto attached = DeviceLink::connected();
    EXPECT_EQ(attached,
              (std::vector<DeviceLink::Attached>{{udidA, Connection::usb}, {udidB, Connection::network}}));
    // Only idevice_id has been set up, so the other four are named, in a fixed order.
    EXPECT_EQ(DeviceLink::missingTools(),
              (std::vector<std::string>{"ideviceinfo", "idevicediagnostics", "idevicecrashreport",
                                        "ideviceinstaller"}));
}

TEST(DeviceLinkTools, AsksTheOlderInstallerInItsOwnWords) {
    noTools();
    std::string list =
        plistText("<array><dict><key>CFBundleIdentifier</key><string>a.b</string></dict></array>");
    // Kept in a file so that the scripts can cat it, with no need to quote XML inside shell code.
    writeFile(stubFolder + "/list.out", list);
    // Version 1.1: the newer "list" form is a usage error; "-l -o list_user -o xml" answers.
    stub("ideviceinstaller", "case \"$*\" in *'-l -o list_user -o xml'*) cat " + stubFolder +
                                 "/list.out;; *) echo 'Usage: ideviceinstaller OPTIONS' >&2; exit 1;; esac");
    auto old = DeviceLink::apps(udidA, Connection::usb);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->size(), 1u);
    // Now the newer form answers and anything else fails with 3, so the result can't have come
    // from the older words.
    stub("ideviceinstaller",
         "case \"$*\" in *'list --user --xml'*) cat " + stubFolder + "/list.out;; *) exit 3;; esac");
    EXPECT_EQ(DeviceLink::apps(udidA, Connection::usb)->size(), 1u);
    stub("ideviceinstaller", "echo 'ERROR: device locked' >&2; exit 1");
    // When neither form works there is no value, which callers can tell from a device that has no
    // apps.
    EXPECT_FALSE(DeviceLink::apps(udidA, Connection::usb));
}

TEST(DeviceLinkTools, ReplacesReportsOnlyAfterASuccessfulCollection) {
    noTools();
    const std::string folder = "/opt/home/reports/" + udidA;
    // The script takes its fourth argument as the folder to fill, so it depends on the order in
    // which the tool is called. Of the four files it writes two should count: the one at the top
    // and the one in "sub". The hidden folder is skipped, and ".IPS" in capitals isn't taken for a
    // report.
    stub("idevicecrashreport", "dir=\"$4\"; mkdir -p \"$dir/sub\" \"$dir/.hidden\"; "
                               "echo '{\"bug_type\":\"309\"}' > \"$dir/Safari-2026-11-02-101500.ips\"; "
                               "echo x > \"$dir/sub/JetsamEvent-2026-11-03-101500.ips\"; "
                               "echo x > \"$dir/.hidden/Hidden-2026-11-03-101500.ips\"; "
                               "echo x > \"$dir/Other-2026-11-03-101500.IPS\"");
    auto first = DeviceLink::reports(udidA, Connection::usb, folder);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ((*first)[0].kind, DeviceReport::Kind::memory); // newest first
    EXPECT_EQ((*first)[1].process, "Safari");

    // Writes a new report and then fails, as a collection broken off halfway would.
    stub("idevicecrashreport", "mkdir -p \"$4\"; echo x > \"$4/New-2026-11-04-101500.ips\"; exit 1");
    EXPECT_FALSE(DeviceLink::reports(udidA, Connection::usb, folder));
    // The earlier reports must outlive the failed run, and nothing of the partial one may show up
    // among them.
    EXPECT_TRUE(std::filesystem::exists(folder + "/Safari-2026-11-02-101500.ips"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/New-2026-11-04-101500.ips"));
    // Counts whatever lies beside the device's own folder; each comparison adds 0 or 1. Neither
    // the run that worked nor the one that failed may leave a working folder behind.
    std::size_t leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/opt/home/reports"))
        leftovers += entry.path().filename().string() != udidA;
    EXPECT_EQ(leftovers, 0u);
}

// Takes one socket path through its states: no file, a listening socket, then a file left with no
// listener. The address comes from the environment, which is cleared at the end so that later
// tests don't inherit it.
TEST(DeviceLink, TheMultiplexerRunsWhenItsSocketAnswers) {
    const std::string path = "/opt/tmp/usbmuxd-test";
    ::unlink(path.c_str());
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + path).c_str(), 1);
    EXPECT_FALSE(ostrilan::DeviceLink::muxerRunning()) << "no socket";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // The path is 21 characters plus the closing zero, well within the 108 bytes that sun_path has
    // on Linux.
    std::strcpy(where.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0);
    // The kernel completes a local connection from the queue, so no accept is needed and one
    // thread can play both sides.
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_TRUE(ostrilan::DeviceLink::muxerRunning());
    ::close(fd);
    // Closing the socket leaves its file in place, so a check that the path exists would still say
    // yes; only a connection attempt tells the difference.
    EXPECT_FALSE(ostrilan::DeviceLink::muxerRunning()) << "a socket nobody listens on";
    ::unlink(path.c_str());
    ::setenv("USBMUXD_SOCKET_ADDRESS", "127.0.0.1:27015", 1);
    // For an address that isn't a UNIX path the answer is yes, although nothing was set up to
    // listen there.
    EXPECT_TRUE(ostrilan::DeviceLink::muxerRunning()) << "a TCP address can't be judged";
    ::unsetenv("USBMUXD_SOCKET_ADDRESS");
}

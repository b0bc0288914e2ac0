// The devices screen: the texts, levels, colours and buttons of every tile as plain values, for
// no tools, tools but no device, a paired device, two devices, a device with problems and a
// timeline, and backups present and absent; then the console staged through a real devices model
// from recorded tool output, rendered in both appearances at the smallest and a wide size.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "devices/DeviceLink.h"
#include "foundation/Fmt.h"
#include "ui/screens/devices/AppsTile.h"
#include "ui/screens/devices/BackupsTile.h"
#include "ui/screens/devices/ConsoleHeader.h"
#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/screens/devices/DeviceDials.h"
#include "ui/screens/devices/DeviceReadouts.h"
#include "ui/screens/devices/DeviceStatus.h"
#include "ui/screens/devices/DeviceSwitcher.h"
#include "ui/screens/devices/DevicesView.h"
#include "ui/screens/devices/ProblemsTile.h"
#include "ui/screens/devices/SetupTile.h"
#include "ui/screens/devices/StorageMap.h"
#include "ui/screens/devices/SystemsChecklist.h"
#include "ui/screens/devices/Timeline.h"
#include "ui/screens/devices/ToolsLine.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using namespace std::chrono_literals;
using Kind = DeviceReport::Kind;
using Connection = MobileDevice::Connection;
using Part = DevicesModel::Part;

namespace {

using uitest::GB;
// These ids are the keys for everything kept per device: problems, loading parts, the selection
// and a backup's owner. The staged tools further down treat any id other than phoneID as the pad.
const std::string phoneID = "00008140-001A2B3C4D5E801E";
const std::string padID = "00008103-000E3D1A0C11001E";
// A fixed moment, so ages, day columns and the edges of the 30-day window come out the same on
// each run. Times in the plain-value tests are written as offsets from it.
const Date devicesNow = std::chrono::system_clock::from_time_t(1'765'000'000);

// The healthy baseline that the cases below spoil one value at a time. It uses 156 of 256 GB,
// about 61%, and its battery, temperature and reports raise no complaint. Changing a number here
// shifts many expected texts, for example the 7 GB of apps and 2 GB of data in the breakdown.
MobileDevice phone() {
    MobileDevice d;
    d.id = phoneID;
    d.name = "Ada's iPhone";
    d.deviceClass = "iPhone";
    d.productType = "iPhone17,1";
    d.osVersion = "26.1";
    d.connection = Connection::usb;
    d.storage = DeviceStorage{256 * GB, 100 * GB};
    DeviceBattery b;
    b.level = 64;
    b.isCharging = true;
    b.isPluggedIn = true;
    b.cycleCount = 412;
    b.designCapacity = 3561;
    b.fullChargeCapacity = 3133;
    // Health is stored on its own and not worked out from the two capacities, though 3133 / 3561
    // is about 0.88 as well. Tests can therefore change the health without touching the
    // capacities, and the other way round.
    b.health = 0.88;
    b.temperature = 31;
    d.battery = b;
    d.apps = std::vector<DeviceApp>{{"com.example.big", "Big", "2.1", 6 * GB, 2 * GB},
                                    {"com.example.small", "Small", std::nullopt, GB, 0}};
    // An empty list means the reports were read and there were none. A missing list means they
    // were not read, and the checklist, readouts and problems tile show that differently.
    d.reports = std::vector<DeviceReport>{};
    d.lastSeen = devicesNow - 10s;
    return d;
}

// The counter gives each call a new id: "r1", "r2" and so on. Cases that fill a vector with copies
// of one report repeat its id, so the rules they test have to count entries and not distinct ids.
DeviceReport report(Kind kind, const std::string& process, Date date) {
    static int n = 0;
    return {"r" + std::to_string(++n), kind, process, date};
}

// A settled state: refreshed five seconds ago, backups listed, usbmuxd running and no problem or
// missing tool added. No device is selected, which the console treats as choosing the first one.
// Tests then alter just the field they are about.
DevicesState withDevices(std::vector<MobileDevice> devices) {
    DevicesState s;
    s.devices = std::move(devices);
    s.refreshedAt = devicesNow - 5s;
    s.backupsLoaded = true;
    s.muxerRunning = true;
    s.now = devicesNow;
    return s;
}

// The latest and encrypted flags keep their defaults, so a test that needs them sets them itself.
// The udid is optional; with one, the backup can be tied to a device.
DeviceBackup backup(const std::string& path, const std::string& name, std::optional<std::string> udid,
                    int64_t size, Date date) {
    DeviceBackup b;
    b.path = path;
    b.deviceName = name;
    b.udid = std::move(udid);
    b.size = size;
    b.date = date;
    b.productType = "iPhone17,1";
    b.osVersion = "26.0";
    return b;
}

} // namespace

// ---- The status rules --------------------------------------------------------------------------

TEST(DeviceStatusRules, RecentIsThirtyDaysExclusiveAndKeepsTheFuture) {
    // Thirty days are 30 x 86,400 = 2,592,000 seconds. A report exactly that old is out, one a
    // second younger is in, and one dated tomorrow stays, so a device clock running ahead doesn't
    // hide its reports.
    const std::vector<DeviceReport> reports = {report(Kind::crash, "A", devicesNow - 2'592'000s),
                                               report(Kind::crash, "B", devicesNow - 2'591'999s),
                                               report(Kind::crash, "C", devicesNow + 24h)};
    const auto recent = DeviceStatus::recent(reports, devicesNow);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].process, "B");
    EXPECT_EQ(recent[1].process, "C");
}

// Each case starts from a fresh healthy phone, applies its change and compares the one sentence
// that results. Where two things are wrong at once, the cases fix the order: full storage goes
// before a worn battery, and so does an unexpected restart.
TEST(DeviceStatusRules, TheWorryFollowsItsOrderAndBoundaries) {
    struct Case {
        const char* what;
        std::function<void(MobileDevice&)> stage;
        std::optional<std::string> worry;
    };
    // Clears storage, battery and reports together. Values that were not read must give no worry,
    // not be taken for zero.
    auto none = [](MobileDevice& d) {
        d.storage.reset();
        d.battery.reset();
        d.reports.reset();
    };
    const std::vector<Case> cases = {
        {"nothing read", none, std::nullopt},
        {"exactly 90 % used",
         [](MobileDevice& d) {
             // 10 of 100 GB free is exactly 90% used and passes; the next case leaves 9.9 GB,
             // which is 90.1%, and warns. The limit itself is not yet a worry.
             d.storage = DeviceStorage{100 * GB, 10 * GB};
         },
         std::nullopt},
        {"above 90 %",
         [](MobileDevice& d) {
             d.storage = DeviceStorage{100 * GB, 9'900'000'000};
         },
         "Ada's iPhone is nearly full: " + Fmt::bytes(9'900'000'000) + " left."},
        {"full",
         [](MobileDevice& d) {
             d.storage = DeviceStorage{100 * GB, 0};
         },
         std::string("Ada's iPhone is nearly full: 0 KB left.")},
        {"total 0",
         [](MobileDevice& d) {
             // A total of 0 must be caught before any share is worked out, or the used part would
             // be divided by zero. The case after it, with more free than the total, would give a
             // negative used part and must stay quiet too.
             d.storage = DeviceStorage{0, 0};
         },
         std::nullopt},
        {"free above total",
         [](MobileDevice& d) {
             d.storage = DeviceStorage{10, 20};
         },
         std::nullopt},
        {"full and worn: storage first",
         [](MobileDevice& d) {
             d.storage = DeviceStorage{100 * GB, 0};
             d.battery->health = 0.5;
         },
         std::string("Ada's iPhone is nearly full: 0 KB left.")},
        {"one restart and worn: the restart",
         [](MobileDevice& d) {
             d.battery->health = 0.5;
             d.reports = std::vector<DeviceReport>{report(Kind::restart, "kernel", devicesNow - 1h)};
         },
         std::string("Ada's iPhone restarted on its own once this month.")},
        {"two restarts",
         [](MobileDevice& d) {
             d.reports = std::vector<DeviceReport>{report(Kind::restart, "k", devicesNow - 1h),
                                                   report(Kind::restart, "k", devicesNow - 2h)};
         },
         std::string("Ada's iPhone restarted on its own 2 times this month.")},
        {"a restart 31 days ago",
         [](MobileDevice& d) {
             // The restart lies one day outside the 30-day window, so the worry has to look at
             // recent reports and not at the whole list.
             d.reports = std::vector<DeviceReport>{report(Kind::restart, "k", devicesNow - 31 * 24h)};
         },
         std::nullopt},
        {"health 0.8", [](MobileDevice& d) { d.battery->health = 0.8; }, std::nullopt},
        {"health 0.79", [](MobileDevice& d) { d.battery->health = 0.79; },
         std::string("Ada's iPhone's battery is worn: it holds 79% of its original charge.")},
        {"no health", [](MobileDevice& d) { d.battery->health.reset(); }, std::nullopt},
        {"19 memory reports",
         [](MobileDevice& d) {
             // The same report copied 19 times stays below the limit and 20 copies reach it.
             // Unlike crashes, memory reports are not about one app, and the sentence names none.
             d.reports = std::vector<DeviceReport>(19, report(Kind::memory, "jetsam", devicesNow - 1h));
         },
         std::nullopt},
        {"20 memory reports",
         [](MobileDevice& d) {
             d.reports = std::vector<DeviceReport>(20, report(Kind::memory, "jetsam", devicesNow - 1h));
         },
         std::string("Apps on Ada's iPhone keep running out of memory.")},
        {"two processes with 2 crashes each",
         [](MobileDevice& d) {
             // Four crashes in all, but no more than two for either process. The limit of three
             // applies to one process, so this must not warn, while three crashes of a single one
             // do.
             d.reports = std::vector<DeviceReport>{
                 report(Kind::crash, "A", devicesNow - 1h), report(Kind::crash, "A", devicesNow - 1h),
                 report(Kind::crash, "B", devicesNow - 1h), report(Kind::crash, "B", devicesNow - 1h)};
         },
         std::nullopt},
        {"3 crashes of one",
         [](MobileDevice& d) {
             d.reports = std::vector<DeviceReport>(3, report(Kind::crash, "Maps", devicesNow - 1h));
         },
         std::string("Maps crashed 3 times on Ada's iPhone this month.")},
    };
    for (const auto& c : cases) {
        MobileDevice d = phone();
        c.stage(d);
        EXPECT_EQ(DeviceStatus::worry(d, devicesNow), c.worry) << c.what;
    }
}

// The breakdown has one part when the apps are unknown and three when they are known, even if the
// list is empty. Callers can't rely on a fixed number of parts.
TEST(DeviceStatusRules, BreakdownWithAppsUnknownEmptyAndOnAnIPad) {
    MobileDevice d = phone();
    d.apps.reset();
    auto parts = DeviceStatus::breakdown(d, *d.storage);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0],
              (DeviceStatus::Part{"Used", MissionTone::violet, 156 * GB, "Everything on the device."}));

    // With an empty list the apps and data parts are 0, and the whole 156 GB lands in the last
    // part.
    d.apps = std::vector<DeviceApp>{};
    parts = DeviceStatus::breakdown(d, *d.storage);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].size, 0);
    EXPECT_EQ(parts[1].size, 0);
    EXPECT_EQ(parts[2].size, 156 * GB);
    EXPECT_EQ(parts[2].name, "iOS, photos, other");

    // Starting again from phone() brings its two apps back: 6 + 1 = 7 GB of apps and 2 + 0 = 2 GB
    // of data, which leaves 156 - 9 = 147 GB for the rest. The device class alone switches the
    // system's name to iPadOS.
    d = phone();
    d.deviceClass = "iPad";
    parts = DeviceStatus::breakdown(d, *d.storage);
    EXPECT_EQ(parts[0], (DeviceStatus::Part{"Apps", MissionTone::blue, 7 * GB,
                                            "The apps themselves. Offloading an app frees this part."}));
    EXPECT_EQ(parts[1].size, 2 * GB);
    EXPECT_EQ(parts[2].name, "iPadOS, photos, other");
    EXPECT_EQ(parts[2].help, "iPadOS itself, photos, messages and everything outside the apps.");
    EXPECT_EQ(parts[2].size, 147 * GB);

    // Sizes past the range stop at its end; the rest is never negative.
    d.apps = std::vector<DeviceApp>{{"a", "A", {}, INT64_MAX, INT64_MAX}, {"b", "B", {}, INT64_MAX, 1}};
    parts = DeviceStatus::breakdown(d, *d.storage);
    EXPECT_EQ(parts[0].size, INT64_MAX);
    EXPECT_EQ(parts[2].size, 0);
}

// ---- The console header ------------------------------------------------------------------------

TEST(DevicesConsoleHeader, NoToolsNoDeviceAPairedDeviceAndTwo) {
    // The links in this test escalate from no tools to no device, one device and two. With tools
    // missing, the header must ask for the install even though the device list is empty too, so
    // that check has to win over "no device paired".
    DevicesState noTools = withDevices({});
    noTools.missingTools = DeviceLink::tools();
    auto l = ConsoleHeader::look(noTools);
    EXPECT_EQ(l.linkText, "No link \u00b7 setup needed");
    EXPECT_EQ(l.linkColor, MissionTone::faint);
    EXPECT_EQ(l.takeaway, "Install two free tools to reach your iPhone and iPad.");
    EXPECT_EQ(l.title, "iPhone & iPad");
    EXPECT_FALSE(l.identity);
    EXPECT_TRUE(SetupTile::shown(noTools));

    DevicesState empty = withDevices({});
    l = ConsoleHeader::look(empty);
    EXPECT_EQ(l.linkText, "No link \u00b7 no device paired");
    EXPECT_EQ(l.takeaway, "Connect an iPhone or iPad to see inside it.");
    EXPECT_FALSE(l.forgetHelp);
    EXPECT_FALSE(SetupTile::shown(empty));
    EXPECT_EQ(l.checked, "Checked just now");

    DevicesState paired = withDevices({phone()});
    l = ConsoleHeader::look(paired);
    EXPECT_EQ(l.linkColor, MissionTone::green);
    EXPECT_EQ(l.linkText, "Link \u00b7 USB");
    EXPECT_EQ(l.title, "Ada's iPhone");
    EXPECT_EQ(l.identity, "iPhone \u00b7 iOS 26.1 \u00b7 iPhone17,1");
    EXPECT_EQ(l.takeaway, "Ada's iPhone is healthy, with " + Fmt::bytes(100 * GB) + " free.");
    EXPECT_FALSE(l.switcher);
    EXPECT_FALSE(l.forgetHelp) << "an attached device can't be forgotten";
    // Without storage the sentence drops its second half instead of showing a made-up amount of
    // free space.
    paired.devices[0].storage.reset();
    EXPECT_EQ(ConsoleHeader::look(paired).takeaway, "Ada's iPhone is healthy.");

    // The pad is a copy of the phone with a few fields changed, and productType is not one of
    // them. That is why the identity checked below ends in iPhone17,1 next to iPadOS: the system's
    // name follows the device class.
    MobileDevice pad = phone();
    pad.id = padID;
    pad.name = "Studio iPad";
    pad.deviceClass = "iPad";
    pad.connection = Connection::network;
    pad.storage = DeviceStorage{100 * GB, 5 * GB};
    DevicesState two = withDevices({phone(), pad});
    two.selectedID = padID;
    l = ConsoleHeader::look(two);
    EXPECT_TRUE(l.switcher);
    // The expected text uses a non-breaking hyphen (U+2011) in the name of the connection. An
    // ordinary hyphen looks almost the same but fails the comparison.
    EXPECT_EQ(l.linkText, "Link \u00b7 Wi\u2011Fi");
    EXPECT_EQ(l.identity, "iPad \u00b7 iPadOS 26.1 \u00b7 iPhone17,1");
    EXPECT_EQ(l.takeaway, "Studio iPad is nearly full: " + Fmt::bytes(5 * GB) + " left.");
    const auto pills = DeviceSwitcher::pills(two);
    ASSERT_EQ(pills.size(), 2u);
    EXPECT_FALSE(pills[0].selected);
    EXPECT_TRUE(pills[1].selected);
    EXPECT_EQ(pills[0].help, "Connected over USB");
    EXPECT_EQ(pills[1].help, "Connected over Wi\u2011Fi");

    // A selection that names a forgotten device falls back to the first.
    two.selectedID = "ffffffffffffffffffffffff";
    EXPECT_TRUE(DeviceSwitcher::pills(two)[0].selected);
}

TEST(DevicesConsoleHeader, ProblemsOfflineDevicesAndAReadUnderWay) {
    DevicesState s = withDevices({phone()});
    // A problem is filed under the device's id and outranks the connection. The phone is attached
    // by USB and otherwise healthy, yet the link turns orange and the stored message is appended
    // to the takeaway word for word.
    s.problems[phoneID] = "Unlock the device so Ostrilan can read it.";
    auto l = ConsoleHeader::look(s);
    EXPECT_EQ(l.linkColor, MissionTone::orange);
    EXPECT_EQ(l.linkText, "Link \u00b7 can't read");
    EXPECT_EQ(l.takeaway,
              "Ostrilan can't read Ada's iPhone right now. Unlock the device so Ostrilan can read it.");
    // Both conditions for Forget are tested apart: the device is now detached, but the problem
    // still blocks the offer. Once the problem is cleared below, the offer appears.
    s.devices[0].connection.reset();
    EXPECT_FALSE(ConsoleHeader::look(s).forgetHelp) << "no Forget while a problem stands";
    EXPECT_EQ(DeviceSwitcher::color(s, s.devices[0]), MissionTone::orange);

    s.problems.clear();
    s.devices[0].lastSeen = devicesNow - 2h;
    l = ConsoleHeader::look(s);
    EXPECT_EQ(l.linkColor, MissionTone::faint);
    EXPECT_EQ(l.linkText, "Last contact \u00b7 " + Fmt::ago(devicesNow - 2h, devicesNow));
    EXPECT_EQ(l.takeaway, "Ada's iPhone isn't connected. This is what Ostrilan saw " +
                              Fmt::ago(devicesNow - 2h, devicesNow) +
                              "; connect it with a cable, or on the same Wi\u2011Fi, to see it now.");
    EXPECT_EQ(l.forgetHelp, "Stop remembering Ada's iPhone. Its backups stay.");
    EXPECT_EQ(DeviceSwitcher::color(s, s.devices[0]), MissionTone::faint);
    // Up to 30 seconds either way reads "just now", which allows for clocks that differ slightly.
    // Five minutes in the future is no longer believable and shows a dash instead of an age.
    s.devices[0].lastSeen = devicesNow - 30s;
    EXPECT_EQ(DeviceSwitcher::help(s.devices[0], devicesNow), "Seen just now");
    s.devices[0].lastSeen = devicesNow + 30s;
    EXPECT_EQ(DeviceSwitcher::help(s.devices[0], devicesNow), "Seen just now");
    s.devices[0].lastSeen = devicesNow + 5min;
    EXPECT_EQ(DeviceSwitcher::help(s.devices[0], devicesNow), "Seen \u2014");

    // During a refresh the header shows that it is reading, hides the time of the last check and
    // disables the refresh button, so the look has to follow isRefreshing even though refreshedAt
    // is still set.
    s.isRefreshing = true;
    l = ConsoleHeader::look(s);
    EXPECT_TRUE(l.reading);
    EXPECT_FALSE(l.checked);
    EXPECT_FALSE(l.refreshEnabled);
}

// Two separate rules meet here. The setup tile depends on which tools are missing, and the note on
// the state of usbmuxd. With ideviceinstaller alone missing there is no setup tile, yet the note
// still appears because usbmuxd is known not to run.
TEST(DevicesSetupTile, OnlyAMissingCoreToolShowsItAndUsbmuxdNotRunningIsSaidInTheConnectTile) {
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        // Three values count: running, not running and unknown. Just a known "not running" gives
        // the note; unknown stays silent, so a failed check doesn't turn into a claim.
        std::optional<bool> muxer;
        bool setup;
        bool note;
    };
    for (const Case& c : {
             // Every tool installed, no device plugged in: usbmuxd waits for one, as it should.
             Case{"tools installed, usbmuxd idle", {}, false, false, true},
             Case{"tools installed, usbmuxd running", {}, true, false, false},
             Case{"usbmuxd unknown", {}, std::nullopt, false, false},
             Case{"ideviceinfo missing", {"ideviceinfo"}, false, true, true},
             Case{"only ideviceinstaller missing", {"ideviceinstaller"}, false, false, true},
         }) {
        SCOPED_TRACE(c.name);
        DevicesState s = withDevices({});
        s.missingTools = c.missing;
        s.muxerRunning = c.muxer;
        EXPECT_EQ(SetupTile::shown(s), c.setup);
        EXPECT_EQ(ConnectTile::note(s).has_value(), c.note);
        if (c.note) {
            EXPECT_EQ(*ConnectTile::note(s), std::string(ConnectTile::muxerNote));
        }
    }
    // Without systemd, usbmuxd is started by hand.
    DevicesState bare = withDevices({});
    bare.muxerRunning = false;
    // With no service manager to call on, the note must switch to a text that does not mention
    // systemctl, a command that would fail there.
    bare.serviceManagerRunning = false;
    EXPECT_EQ(ConnectTile::note(bare), std::optional<std::string>(ConnectTile::muxerNoteWithoutSystemd));
    EXPECT_EQ(ConnectTile::note(bare)->find("systemctl"), std::string::npos);
    // Sample data has no real usbmuxd behind it, so the note is left out even though muxerRunning
    // is false.
    DevicesState sample = withDevices({});
    sample.muxerRunning = false;
    sample.isSample = true;
    EXPECT_FALSE(ConnectTile::note(sample));
    EXPECT_EQ(ConnectTile::number(1), "01");
    EXPECT_EQ(ConnectTile::number(3), "03");
    EXPECT_EQ(ConnectTile::steps().size(), 3u);
    // The constant is wrapped in a string so that the characters are compared and not two
    // pointers. The clipboard test further down relies on the same constant.
    EXPECT_EQ(std::string(installCommand),
              "sudo apt install libimobiledevice-utils ideviceinstaller usbmuxd");
    EXPECT_EQ(ToolsLine::text({"ideviceinstaller", "idevicecrashreport"}),
              "Install ideviceinstaller and idevicecrashreport to see apps and crash reports too.");
}

// ---- The systems checklist ---------------------------------------------------------------------

namespace {

// Finds a row by its title and gives null when there is none. Tests use that null to prove a row
// is absent, so check it with an assertion before reading the fields when a row might be missing.
const SystemsChecklist::Item* find(const std::vector<SystemsChecklist::Item>& items,
                                   const std::string& title) {
    for (const auto& i : items)
        if (i.title == title) return &i;
    return nullptr;
}

} // namespace

// Both the state and the device are passed in: the state supplies problems, loading parts and
// backups, the device its readings. Changing the local device d therefore doesn't require changing
// the copy inside s.
TEST(DevicesSystemsChecklist, EachItemsBoundaries) {
    DevicesState s = withDevices({phone()});
    MobileDevice d = phone();
    auto items = SystemsChecklist::items(s, d);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].detail, "USB \u00b7 read just now");
    EXPECT_EQ(find(items, "Storage")->detail, Fmt::bytes(100 * GB) + " free of " + Fmt::bytes(256 * GB));
    EXPECT_EQ(find(items, "Battery")->detail, "88% of new \u00b7 412 cycles");
    EXPECT_EQ(find(items, "Charge")->detail, "64% \u00b7 charging");
    EXPECT_EQ(find(items, "Thermal")->detail, "31.0 \u00b0C \u00b7 nominal");
    EXPECT_EQ(find(items, "Stability")->detail, "No problems in 30 days");
    EXPECT_EQ(find(items, "Backups")->detail, "None on this computer");
    EXPECT_EQ(SystemsChecklist::summary(s, d, items).detail, "All nominal");

    struct Level {
        std::function<void(MobileDevice&)> stage;
        const char* title;
        std::string detail;
        StatusLevel level;
    };
    // Rows come in groups around a limit. Storage with 10% free is nominal, 9% needs attention and
    // 2% is critical; heat turns at 35.0 and again at 40.0 degrees, with 34.9 still nominal. A new
    // limit needs a value on both sides of it.
    const std::vector<Level> levels = {
        {[](MobileDevice& d) {
             d.storage = DeviceStorage{100 * GB, 9 * GB};
         },
         "Storage", Fmt::bytes(9 * GB) + " free of " + Fmt::bytes(100 * GB), StatusLevel::attention},
        {[](MobileDevice& d) {
             d.storage = DeviceStorage{100 * GB, 2 * GB};
         },
         "Storage", Fmt::bytes(2 * GB) + " free of " + Fmt::bytes(100 * GB), StatusLevel::critical},
        {[](MobileDevice& d) {
             d.storage = DeviceStorage{100 * GB, 10 * GB};
         },
         "Storage", Fmt::bytes(10 * GB) + " free of " + Fmt::bytes(100 * GB), StatusLevel::nominal},
        {[](MobileDevice& d) {
             d.battery->level = 19;
             // The baseline phone is charging, so both flags must be cleared for a low charge to
             // count. The next row clears just isCharging: the same 19% is then nominal, because
             // the device is still plugged in.
             d.battery->isCharging = d.battery->isPluggedIn = false;
         },
         "Charge", "19% \u00b7 on battery", StatusLevel::attention},
        {[](MobileDevice& d) {
             d.battery->level = 19;
             d.battery->isCharging = false;
         },
         "Charge", "19% \u00b7 plugged in", StatusLevel::nominal},
        {[](MobileDevice& d) { d.battery->temperature = 35.0; }, "Thermal", "35.0 \u00b0C \u00b7 warm",
         StatusLevel::attention},
        {[](MobileDevice& d) { d.battery->temperature = 40.0; }, "Thermal", "40.0 \u00b0C \u00b7 hot",
         StatusLevel::critical},
        {[](MobileDevice& d) { d.battery->temperature = 34.9; }, "Thermal", "34.9 \u00b0C \u00b7 nominal",
         StatusLevel::nominal},
        {[](MobileDevice& d) {
             d.reports = std::vector<DeviceReport>{report(Kind::restart, "k", devicesNow - 1h)};
         },
         "Stability", "1 unexpected restart", StatusLevel::critical},
        {[](MobileDevice& d) {
             d.reports = std::vector<DeviceReport>{report(Kind::restart, "k", devicesNow - 1h),
                                                   report(Kind::restart, "k", devicesNow - 1h)};
         },
         "Stability", "2 unexpected restarts", StatusLevel::critical},
        {[](MobileDevice& d) {
             // The number of reports alone doesn't raise the level. Five heavy-cpu reports stay
             // nominal, while three crashes of one process need attention and a single restart is
             // critical.
             d.reports = std::vector<DeviceReport>(5, report(Kind::cpu, "x", devicesNow - 1h));
         },
         "Stability", "5 reports in 30 days", StatusLevel::nominal},
        {[](MobileDevice& d) {
             d.reports = std::vector<DeviceReport>{report(Kind::cpu, "x", devicesNow - 1h)};
         },
         "Stability", "1 report in 30 days", StatusLevel::nominal},
        {[](MobileDevice& d) {
             d.reports = std::vector<DeviceReport>(20, report(Kind::memory, "x", devicesNow - 1h));
         },
         "Stability", "20 reports in 30 days", StatusLevel::attention},
        {[](MobileDevice& d) {
             d.reports = std::vector<DeviceReport>(3, report(Kind::crash, "x", devicesNow - 1h));
         },
         "Stability", "3 reports in 30 days", StatusLevel::attention},
        {[](MobileDevice& d) { d.reports.reset(); }, "Stability", "Reports not read", StatusLevel::off},
        {[](MobileDevice& d) { d.battery->health.reset(); }, "Battery", "Health not reported",
         StatusLevel::off},
    };
    // The loop's own d and items hide the outer ones, so each row starts from a healthy phone and
    // the changes of one row can't leak into the next or into the checks after the loop.
    for (const auto& c : levels) {
        MobileDevice d = phone();
        c.stage(d);
        const auto items = SystemsChecklist::items(s, d);
        const auto* item = find(items, c.title);
        ASSERT_TRUE(item) << c.title;
        EXPECT_EQ(item->detail, c.detail) << c.title;
        EXPECT_EQ(item->level, c.level) << c.detail;
    }

    // No battery at all: neither Charge nor Thermal; a battery without health keeps them.
    d.battery.reset();
    items = SystemsChecklist::items(s, d);
    EXPECT_FALSE(find(items, "Charge"));
    EXPECT_FALSE(find(items, "Thermal"));
    d = phone();
    // A missing health value and a missing battery are different cases. Without a battery the
    // Charge and Thermal rows go away; without health they stay, since level and temperature are
    // still known.
    d.battery->health.reset();
    items = SystemsChecklist::items(s, d);
    EXPECT_TRUE(find(items, "Charge"));
    EXPECT_TRUE(find(items, "Thermal"));

    // Copying reports under way.
    d = phone();
    d.reports.reset();
    // The reports are missing in both cases, but while that part is loading the row says so
    // instead of "Reports not read". The loading entry has to be filed under the id of the device
    // being shown.
    s.loading[phoneID] = {Part::reports};
    EXPECT_EQ(find(SystemsChecklist::items(s, d), "Stability")->detail, "Copying reports\u2026");
}

// The summary is worked out from the items passed to it, so the items must be made again after
// each change to the device or state before the summary is asked for.
TEST(DevicesSystemsChecklist, SummaryOfflineProblemsAndBackups) {
    DevicesState s = withDevices({phone()});
    MobileDevice d = phone();
    // 2% free is critical and 36 degrees needs attention, so the summary counts two rows and takes
    // the worse of their levels. The next stage leaves 8% free and a cool battery: one row, and
    // the level falls to attention.
    d.storage = DeviceStorage{100 * GB, 2 * GB};
    d.battery->temperature = 36;
    auto items = SystemsChecklist::items(s, d);
    auto sum = SystemsChecklist::summary(s, d, items);
    EXPECT_EQ(sum.detail, "2 need attention");
    EXPECT_EQ(sum.level, StatusLevel::critical);
    d.storage = DeviceStorage{100 * GB, 8 * GB};
    d.battery->temperature = 20;
    items = SystemsChecklist::items(s, d);
    sum = SystemsChecklist::summary(s, d, items);
    EXPECT_EQ(sum.detail, "1 needs attention");
    EXPECT_EQ(sum.level, StatusLevel::attention);

    // Offline: only the link changes; the summary speaks of the last sight.
    d.connection.reset();
    d.lastSeen = devicesNow - 3h;
    items = SystemsChecklist::items(s, d);
    EXPECT_EQ(items[0].detail, "Offline \u00b7 seen " + Fmt::ago(devicesNow - 3h, devicesNow));
    EXPECT_EQ(items[0].level, StatusLevel::off);
    EXPECT_EQ(find(items, "Storage")->level, StatusLevel::attention);
    sum = SystemsChecklist::summary(s, d, items);
    EXPECT_EQ(sum.detail, "As last seen " + Fmt::ago(devicesNow - 3h, devicesNow));
    EXPECT_EQ(sum.level, StatusLevel::off);

    d = phone();
    // The problem's own text becomes the tooltip of the Link row, while the row itself shows a
    // short fixed text. That row is then the one counted in the summary.
    s.problems[phoneID] = "It went away.";
    items = SystemsChecklist::items(s, d);
    EXPECT_EQ(items[0],
              (SystemsChecklist::Item{"Link", "Can't read it", StatusLevel::attention, "It went away."}));
    EXPECT_EQ(SystemsChecklist::summary(s, d, items).detail, "1 needs attention");
    s.problems.clear();

    // Backups: the latest alone, with older ones, still listing, none, unreadable.
    auto latest = backup("/b/1", "Ada's iPhone", phoneID, 4 * GB, devicesNow - 2h);
    // The flag is set by hand because backup() leaves it off, and the row needs it to tell the
    // newest backup from the older ones.
    latest.isLatest = true;
    s.backups = {latest};
    EXPECT_EQ(find(SystemsChecklist::items(s, d), "Backups")->detail,
              "Last " + Fmt::ago(devicesNow - 2h, devicesNow));
    // The two older backups add up to 3 + 2 = 5 GB. The newest one's 4 GB must stay out of the
    // sum, since the row speaks of what could go.
    s.backups = {latest, backup("/b/2", "Ada's iPhone", phoneID, 3 * GB, devicesNow - 48h),
                 backup("/b/3", "Ada's iPhone", phoneID, 2 * GB, devicesNow - 96h)};
    auto* item = find(SystemsChecklist::items(s, d), "Backups");
    EXPECT_EQ(item->detail, Fmt::bytes(5 * GB) + " of older ones");
    EXPECT_EQ(item->level, StatusLevel::attention);
    s.backups.clear();
    // While the backups are still being listed there is no row, because "None on this computer"
    // would be a premature answer. If they can't be read, the row appears with the level off, even
    // though backupsLoaded is still false.
    s.backupsLoaded = false;
    EXPECT_FALSE(find(SystemsChecklist::items(s, d), "Backups"));
    s.backupsUnreadable = true;
    EXPECT_EQ(find(SystemsChecklist::items(s, d), "Backups")->level, StatusLevel::off);
}

// ---- Dials, storage map and readouts -----------------------------------------------------------

TEST(DevicesDials, ValuesCaptionsTintsAndTooltips) {
    MobileDevice d = phone();
    d.storage = DeviceStorage{256 * GB, 156 * GB};
    auto dials = DeviceDials::dials(d);
    ASSERT_EQ(dials.size(), 4u);
    EXPECT_EQ(ArcGauge::valueText(dials[0].gauge), "100");
    // The free space is chosen so that 99.44 GB are used, which shows as "99.4", while exactly 100
    // GB shows as "100" without a decimal.
    d.storage = DeviceStorage{256 * GB, 256 * GB - 99'440'000'000};
    EXPECT_EQ(ArcGauge::valueText(DeviceDials::dials(d)[0].gauge), "99.4");
    EXPECT_EQ(dials[1].gauge.caption, "charging");
    EXPECT_FALSE(dials[1].help);
    EXPECT_EQ(dials[2].gauge.caption, "412 cycles");
    EXPECT_EQ(dials[2].gauge.tint, InstrumentColor::of(MissionTone::cyan));
    EXPECT_EQ(dials[3].gauge.caption, "nominal");

    // More free than the total would make the used part negative; the dial must stop at 0.
    d.storage = DeviceStorage{10, 20};
    EXPECT_EQ(DeviceDials::dials(d)[0].gauge.value, 0.0) << "free above total is 0 used";
    d.storage.reset();
    // Exactly 80% is still normal wear, matching the worry rule, where 0.8 passes and 0.79 does
    // not.
    d.battery->health = 0.8;
    d.battery->temperature = 35;
    d.battery->isCharging = false;
    d.battery->isPluggedIn = false;
    dials = DeviceDials::dials(d);
    EXPECT_FALSE(dials[0].gauge.value);
    // Without storage there is no total to use as the scale. The maximum becomes 1, so the gauge
    // is not left with an empty range to divide by.
    EXPECT_EQ(dials[0].gauge.maxValue, 1);
    EXPECT_FALSE(dials[0].gauge.caption);
    EXPECT_EQ(dials[0].help,
              "Used of the device's storage. iOS slows down and can't update below about 10% free.");
    EXPECT_EQ(dials[1].gauge.caption, "on battery");
    EXPECT_EQ(dials[2].gauge.tint, InstrumentColor::of(MissionTone::cyan));
    EXPECT_EQ(dials[2].help,
              "Normal wear. Apple suggests a replacement once it holds less than 80% of its original "
              "charge.");
    EXPECT_EQ(dials[3].gauge.caption, "warm");

    // With no battery, level and health lose their value or caption and the health tooltip says
    // why.
    d.battery.reset();
    dials = DeviceDials::dials(d);
    EXPECT_FALSE(dials[1].gauge.value);
    EXPECT_FALSE(dials[1].gauge.caption);
    EXPECT_FALSE(dials[2].gauge.caption);
    EXPECT_EQ(dials[3].gauge.caption, "nominal");
    EXPECT_EQ(dials[2].help, "This device didn't report its battery's capacity.");
}

TEST(DevicesStorageMap, PartsLegendAndTinyBlocks) {
    DevicesState s = withDevices({phone()});
    MobileDevice d = phone();
    auto l = StorageMap::look(s, d);
    EXPECT_EQ(l.usedOfTotal, Fmt::bytes(156 * GB) + " of " + Fmt::bytes(256 * GB));
    // Three parts plus the free space make four legend entries. Free comes last and has no
    // tooltip.
    ASSERT_EQ(l.legend.size(), 4u);
    EXPECT_EQ(l.legend[3],
              (StorageMap::Legend{"Free", MissionTone::grid, Fmt::bytes(100 * GB), std::nullopt}));
    // An empty part still gets a width of 1, so its block stays visible. Otherwise the width is
    // proportional: 128 of 256 GB in 600 gives 300.
    EXPECT_EQ(StorageMap::blockWidth(600, 0, 256 * GB), 1);
    EXPECT_DOUBLE_EQ(StorageMap::blockWidth(600, 128 * GB, 256 * GB), 300);

    d.apps.reset();
    // With the apps unread there is one "Used" part, and the spinner tells that a finer split is
    // on its way.
    s.loading[phoneID] = {Part::apps};
    l = StorageMap::look(s, d);
    ASSERT_EQ(l.parts.size(), 1u);
    EXPECT_EQ(l.parts[0].name, "Used");
    EXPECT_TRUE(l.spinner);

    d.storage.reset();
    l = StorageMap::look(s, d);
    EXPECT_FALSE(l.usedOfTotal);
    EXPECT_EQ(l.message, "The device didn't report its storage.");
}

// Rows are found by position, and the positions depend on what was read: free space, three parts,
// then the battery and report rows, nine in all. Without storage the part rows go, and "Holds"
// moves from index 4 to index 1.
TEST(DevicesReadouts, RowsCountsAndTheHoldsFraction) {
    MobileDevice d = phone();
    d.reports = std::vector<DeviceReport>(25, report(Kind::crash, "A", devicesNow - 1h));
    // The twenty-sixth crash is 40 days old and must not be counted, so the row says 25. Its
    // fraction is 25 / 20 = 1.25 and is not cut at 1 here, so whatever draws the bar has to cope
    // with values above 1.
    d.reports->push_back(report(Kind::crash, "A", devicesNow - 40 * 24h));
    auto rows = DeviceReadouts::rows(d, devicesNow);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].label, "Free space");
    EXPECT_EQ(rows[0].color, MissionTone::green);
    EXPECT_EQ(rows[4].label, "Holds");
    EXPECT_EQ(rows[4].value, Fmt::count(3133) + " mAh");
    EXPECT_DOUBLE_EQ(rows[4].fraction, 3133.0 / 3561.0);
    EXPECT_EQ(rows[4].help,
              "How much charge the battery holds now, of " + Fmt::count(3561) + " mAh when new.");
    EXPECT_EQ(rows[5].value, "412");
    EXPECT_EQ(rows[6].value, "25");
    EXPECT_DOUBLE_EQ(rows[6].fraction, 1.25);
    EXPECT_EQ(rows[7].value, "0");

    // A full-charge capacity without a design capacity: no text and no fraction, not a full bar.
    d.battery->designCapacity.reset();
    rows = DeviceReadouts::rows(d, devicesNow);
    EXPECT_EQ(rows[4].value, "\u2014");
    EXPECT_EQ(rows[4].fraction, 0);
    EXPECT_EQ(rows[4].help, "How much charge the battery holds now.");

    d.storage = DeviceStorage{100 * GB, 9 * GB};
    // Unread reports show a dash in rows 6 to 8. Earlier, with the list read, row 7 showed "0";
    // the two must stay different.
    d.reports.reset();
    rows = DeviceReadouts::rows(d, devicesNow);
    EXPECT_EQ(rows[0].color, MissionTone::red);
    for (size_t i = 6; i < 9; ++i)
        EXPECT_EQ(rows[i].value, "\u2014");
    // 10% free is green and 9% is red, the same limit that the worry and the checklist use.
    d.storage = DeviceStorage{100 * GB, 10 * GB};
    EXPECT_EQ(DeviceReadouts::rows(d, devicesNow)[0].color, MissionTone::green);
    d.storage.reset();
    rows = DeviceReadouts::rows(d, devicesNow);
    EXPECT_EQ(rows[0], (DeviceReadouts::Row{"Free space", "\u2014", 0, MissionTone::green, std::nullopt}));
    EXPECT_EQ(rows[1].label, "Holds") << "no part rows without storage";
}

// ---- Apps and problems -------------------------------------------------------------------------

TEST(DevicesAppsTile, EightThenAllEmptyAndUnread) {
    DevicesState s = withDevices({phone()});
    MobileDevice d = phone();
    std::vector<DeviceApp> apps;
    // Nine apps of 9 GB down to 1 GB, one more than the tile shows when closed. With the last one
    // dropped below, eight fit and the button has no reason to exist.
    for (int i = 0; i < 9; ++i)
        apps.push_back(
            {"com.x.a" + std::to_string(i), "A" + std::to_string(i), std::nullopt, (9 - i) * GB, 0});
    d.apps = apps;
    auto l = AppsTile::look(s, d, false);
    EXPECT_EQ(l.rows.size(), 8u);
    EXPECT_EQ(l.button, "Show all 9");
    l = AppsTile::look(s, d, true);
    EXPECT_EQ(l.rows.size(), 9u);
    EXPECT_EQ(l.button, "Show fewer");
    apps.pop_back();
    d.apps = apps;
    EXPECT_FALSE(AppsTile::look(s, d, false).button);
    EXPECT_EQ(l.foot, "Offload what you rarely use in Settings \u25b8 General \u25b8 iPhone Storage.");

    d.apps = std::vector<DeviceApp>{};
    l = AppsTile::look(s, d, false);
    EXPECT_EQ(l.detail, "0 \u00b7 0 KB");
    EXPECT_TRUE(l.rows.empty());
    d.deviceClass = "iPad";
    EXPECT_EQ(AppsTile::look(s, d, false).foot,
              "Offload what you rarely use in Settings \u25b8 General \u25b8 iPad Storage.");

    // The messages have an order. A connected device didn't list its apps, a detached one has to
    // be connected, and a load under way beats both, even while the device is detached.
    d.apps.reset();
    EXPECT_EQ(AppsTile::look(s, d, false).message, "The device didn't list its apps.");
    d.connection.reset();
    EXPECT_EQ(AppsTile::look(s, d, false).message, "Connect the device to measure its apps.");
    s.loading[phoneID] = {Part::apps};
    l = AppsTile::look(s, d, false);
    EXPECT_EQ(l.message, "Measuring apps\u2026");
    EXPECT_TRUE(l.loading);

    // Bars: the biggest fills, a 0-byte app still shows 1 of blue, all-empty apps never overflow.
    const DeviceApp big{"b", "B", "1.0", 6 * GB, 2 * GB}, empty{"e", "E", {}, 0, 0},
        dataOnly{"d", "D", {}, 0, GB};
    auto [blue, cyan] = AppsTile::bar(big, 8.0 * GB, 110);
    EXPECT_DOUBLE_EQ(blue + cyan, 110);
    // The scale of 1 stands in for a biggest total of 0, so that nothing is divided by zero. The
    // empty app then gets the smallest blue width and no cyan.
    std::tie(blue, cyan) = AppsTile::bar(empty, 1, 110);
    EXPECT_EQ(blue, 1);
    EXPECT_EQ(cyan, 0);
    std::tie(blue, cyan) = AppsTile::bar(dataOnly, 8.0 * GB, 110);
    EXPECT_EQ(blue, 1);
    EXPECT_GT(cyan, 0);
    EXPECT_EQ(AppsTile::row(big, 8.0 * GB).detail, "v1.0 \u00b7 b");
    EXPECT_EQ(AppsTile::row(empty, 1).detail, "e");
    EXPECT_EQ(AppsTile::row(big, 8.0 * GB).help,
              "App " + Fmt::bytes(6 * GB) + " \u00b7 data " + Fmt::bytes(2 * GB));
}

// The tile tells three cases apart: reports not read, read with none recent, and read with some
// recent. The steps go through them in that order, and the message in the first depends on loading
// and connection.
TEST(DevicesProblemsTile, BodiesTallyAppsAndTheTimeline) {
    DevicesState s = withDevices({phone()});
    MobileDevice d = phone();
    d.reports.reset();
    s.loading[phoneID] = {Part::reports};
    auto l = ProblemsTile::look(s, d);
    EXPECT_FALSE(l.detail);
    EXPECT_TRUE(l.loading);
    EXPECT_FALSE(l.showReports);
    EXPECT_EQ(l.message, "Copying reports\u2026");
    s.loading.clear();
    EXPECT_EQ(ProblemsTile::look(s, d).message, "The device didn't share its crash reports.");
    d.connection.reset();
    EXPECT_EQ(ProblemsTile::look(s, d).message, "Connect the device to read its crash reports.");

    d = phone();
    // The one report is 40 days old, so the count is 0 and the body is clean. The button for
    // showing reports stays, because the list was read.
    d.reports = std::vector<DeviceReport>{report(Kind::crash, "Old", devicesNow - 40 * 24h)};
    l = ProblemsTile::look(s, d);
    EXPECT_EQ(l.detail, "0 reports");
    EXPECT_EQ(l.body, ProblemsTile::Body::clean);
    EXPECT_TRUE(l.showReports);
    s.isSample = true;
    EXPECT_FALSE(ProblemsTile::look(s, d).showReports);
    s.isSample = false;

    d.reports = std::vector<DeviceReport>{report(Kind::memory, "jetsam", devicesNow - 1h)};
    l = ProblemsTile::look(s, d);
    EXPECT_EQ(l.detail, "1 reports");
    EXPECT_EQ(l.body, ProblemsTile::Body::reports);
    EXPECT_TRUE(l.groups.empty()) << "memory and restarts have no app behind them";

    // The newest report of a group sets its age: 30 seconds against 3 hours gives "just now". The
    // two kinds of report for the same process are joined in one group with a count of 3.
    std::vector<DeviceReport> list = {report(Kind::cpu, "Maps", devicesNow - 30s),
                                      report(Kind::crash, "Maps", devicesNow - 3h),
                                      report(Kind::crash, "Maps", devicesNow - 3h)};
    // The inner limit p / 3 gives 0 for P0 to P2 and 1 for P3 to P5, so with <= they get one and
    // two reports, and P6 gets four. The five places then go to P6, Maps with three, and P3 to P5.
    for (int p = 0; p < 7; ++p) // 1, 1, 1, 2, 2, 2 and 4 reports
        for (int i = 0; i <= (p == 6 ? 3 : p / 3); ++i)
            list.push_back(report(Kind::crash, "P" + std::to_string(p), devicesNow - 2h));
    const auto groups = ProblemsTile::apps(list, devicesNow);
    ASSERT_EQ(groups.size(), 5u) << "seven processes, the five with the most reports";
    EXPECT_EQ(groups[0].name, "P6");
    EXPECT_EQ(groups[1].name, "Maps");
    EXPECT_EQ(groups[4].name, "P5");
    bool sawMaps = false;
    for (const auto& g : groups)
        if (g.name == "Maps") {
            sawMaps = true;
            EXPECT_EQ(g.kinds, "heavy cpu use, app crashes");
            EXPECT_EQ(g.count, 3);
            EXPECT_EQ(g.ago, "just now");
        }
    EXPECT_TRUE(sawMaps);
    const auto cells = ProblemsTile::kinds(list);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].kind, Kind::crash);
    EXPECT_EQ(cells[1].kind, Kind::cpu);

    // The timeline: 30 columns, today last, peaks and the smallest segment.
    EXPECT_EQ(Timeline::segmentHeight(1, 40), 2);
    EXPECT_EQ(Timeline::segmentHeight(40, 40), 63);
    EXPECT_EQ(Timeline::segmentHeight(1, 1), 63);
    const std::vector<DeviceReport> two = {
        report(Kind::memory, "x", devicesNow), report(Kind::memory, "x", devicesNow),
        report(Kind::memory, "x", devicesNow), report(Kind::crash, "y", devicesNow),
        report(Kind::crash, "y", devicesNow),  report(Kind::crash, "y", devicesNow + 48h)};
    const auto columns = Timeline::columns(two, devicesNow);
    ASSERT_EQ(columns.size(), 30u);
    EXPECT_EQ(columns[29].at(Kind::memory), 3);
    EXPECT_EQ(columns[29].at(Kind::crash), 2) << "a report dated after today is in no column";
    // The peak is the tallest day with all kinds added, 3 + 2 = 5, and not the largest single
    // kind. Segments are stacked, so scaling by one kind would overflow the column.
    EXPECT_EQ(Timeline::peak(columns), 5);
    EXPECT_EQ(Timeline::help(columns[29], 0), "Today: 3 ran out of memory, 2 app crashes");
    EXPECT_EQ(Timeline::help({}, 0), "Today: nothing");
    EXPECT_EQ(Timeline::help({}, 1), "Yesterday: nothing");
    EXPECT_EQ(Timeline::help({}, 2), "2 days ago: nothing");
}

// ---- Backups -----------------------------------------------------------------------------------

TEST(DevicesBackupsTile, PresentAbsentUnreadableAndQueued) {
    // The state has no devices at all: backups belong to the computer and must be shown even when
    // no device was ever paired.
    DevicesState s = withDevices({});
    s.backupsLoaded = false;
    auto l = BackupsTile::look(s);
    EXPECT_TRUE(l.progress);
    EXPECT_EQ(l.note, "Measuring backups\u2026");
    s.backupsLoaded = true;
    l = BackupsTile::look(s);
    EXPECT_FALSE(l.progress);
    EXPECT_FALSE(l.detail);
    EXPECT_EQ(l.note, "No iPhone or iPad backups on this computer.");
    EXPECT_EQ(l.button, BackupsTile::Button::none);

    auto newer = backup("/b/new", "Ada's iPhone", phoneID, 4 * GB, devicesNow - 2h);
    newer.isLatest = true;
    newer.isEncrypted = true;
    // Together the two backups take 4 + 12.3 = 16.3 GB, which is the tile's detail. The button
    // offers the older one alone, so its title carries 12.3 GB.
    auto older = backup("/b/old", "Ada's iPhone", phoneID, 12'300'000'000, devicesNow - 72h);
    s.backups = {newer, older};
    l = BackupsTile::look(s);
    EXPECT_EQ(l.detail, "2 \u00b7 " + Fmt::bytes(16'300'000'000));
    EXPECT_EQ(l.button, BackupsTile::Button::older);
    EXPECT_EQ(l.buttonTitle, "Add 1 older to Review \u00b7 " + Fmt::bytes(12'300'000'000));
    EXPECT_TRUE(l.buttonPrimary);
    EXPECT_EQ(l.note, "Keep the newest backup of a device you still use, unless it backs up to iCloud.");
    ASSERT_EQ(l.rows.size(), 2u);
    EXPECT_TRUE(l.rows[0].latest);
    EXPECT_TRUE(l.rows[0].encrypted);
    EXPECT_EQ(l.rows[0].buttonHelp,
              "The newest backup of Ada's iPhone. Keep it unless the device backs up to iCloud.");
    EXPECT_EQ(l.rows[1].buttonHelp, "An older backup. The newest one of Ada's iPhone stays.");
    EXPECT_EQ(l.rows[0].detail, "iOS 26.0 \u00b7 backed up " + Fmt::ago(devicesNow - 2h, devicesNow));
    EXPECT_EQ(l.rows[0].symbol, "iphone");

    // With a core tool missing, the backups button steps back from being the primary one. Restore
    // the list afterwards, as done here, or the later looks are affected too.
    s.missingTools = {"ideviceinfo"};
    EXPECT_FALSE(BackupsTile::look(s).buttonPrimary);
    s.missingTools.clear();

    // An entry in the queue is named "trash:" plus the backup's path. It must match exactly for
    // the row to read "In Review". With the one older backup queued, the tile's button has nothing
    // left to add and goes away.
    s.queued.insert("trash:/b/old");
    l = BackupsTile::look(s);
    EXPECT_EQ(l.button, BackupsTile::Button::none);
    EXPECT_TRUE(l.rows[1].queued);
    EXPECT_EQ(l.rows[1].buttonTitle, "In Review");
    EXPECT_EQ(l.rows[1].buttonHelp, "Already in Review");

    // A backup with no date, system version or size must still give a row: empty texts and "0 KB",
    // with no stray separators. The second flag of row() tells whether this is sample data and the
    // first whether it is queued.
    DeviceBackup bare;
    bare.path = "/b/bare";
    bare.deviceName = "Pad";
    bare.productType = "iPad13,4";
    auto row = BackupsTile::row(bare, false, true, devicesNow);
    EXPECT_EQ(row.detail, "");
    EXPECT_EQ(row.dateHelp, "");
    EXPECT_EQ(row.size, "0 KB");
    EXPECT_EQ(row.symbol, "ipad");
    EXPECT_FALSE(row.showInFileManager) << "no file manager in sample mode";
    bare.osVersion = "17.5";
    bare.date = devicesNow - 10s;
    EXPECT_EQ(BackupsTile::row(bare, false, false, devicesNow).detail,
              "iPadOS 17.5 \u00b7 backed up just now");
    // Without a product type the row can no longer tell an iPad from an iPhone, and it falls back
    // to iOS.
    bare.productType.reset();
    EXPECT_EQ(BackupsTile::row(bare, false, false, devicesNow).detail, "iOS 17.5 \u00b7 backed up just now");

    s.backups.clear();
    s.backupsUnreadable = true;
    l = BackupsTile::look(s);
    EXPECT_EQ(l.button, BackupsTile::Button::none);
    EXPECT_TRUE(l.rows.empty());
}

// ---- Widgets -----------------------------------------------------------------------------------

TEST(DevicesConsoleButton, LooksAndADisabledButtonDoesNotAct) {
    EXPECT_EQ(ConsoleButton::look(true, false, true).filled, true);
    EXPECT_EQ(ConsoleButton::look(true, false, true).topText, true);
    EXPECT_EQ(ConsoleButton::look(true, false, true).bordered, false);
    EXPECT_EQ(ConsoleButton::look(false, true, true).bordered, true);
    EXPECT_EQ(ConsoleButton::look(false, true, false).opacity, 0.45);
    EXPECT_EQ(ConsoleButton::look(false, true, true).opacity, 1.0);
    uitest::render(*std::make_unique<QWidget>(), QSize(1, 1), "devices-warmup");
    int pressed = 0;
    // The callback counts presses. Qt ignores click() on a disabled button, so the count has to
    // stay 0 until the button is enabled again, which shows that the widget's own enabled flag
    // guards the action.
    ConsoleButton button("Refresh", "arrow.clockwise", false, true, [&] { ++pressed; });
    button.setEnabled(false);
    button.click();
    EXPECT_EQ(pressed, 0);
    button.setEnabled(true);
    button.click();
    EXPECT_EQ(pressed, 1);
}

// ---- The console staged through the devices model from recorded tool output ---------------------

namespace {

// Goes up two folders from the fixtures path to reach the common tests folder. A missing recording
// is not reported here: the stream fails to open and the result is an empty string, which then
// goes to the parser as its input.
std::string recorded(const std::string& name) {
    // The desktop tests' recordings, beside this area's fixtures folder (which need not exist).
    const std::filesystem::path tests =
        std::filesystem::path(OSTRILAN_TEST_FIXTURES).parent_path().parent_path();
    std::ifstream in(tests / "desktop/fixtures/devices" / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the reading tools printed for each device, turned into the devices model's readings by the
// device link's own parsers; crash reports named as the device names them, dated from the clock.
struct StagedDevices {
    // The callbacks set up in the constructor hold this, so the object must stay where it was
    // built and not be copied or moved. The bench and the attached list are declared before the
    // model, so they outlive it.
    ostrilan::testing::Bench bench;
    // The connected callback reads this list when it is called. A test plugs a device in or out by
    // changing the list and then calling read().
    std::vector<DeviceLink::Attached> attached = {{phoneID, Connection::usb}};
    std::unique_ptr<AppModel> model;

    StagedDevices() {
        auto d = bench.dependencies();
        // The device dependencies are copied, changed and put back before the model is made. The
        // model is given the finished set, so a callback replaced in the copy after that would
        // have no effect on it.
        DevicesModel::Dependencies devices = *d.devices;
        devices.missingTools = [] { return std::vector<std::string>{}; };
        devices.muxerRunning = [] { return true; };
        devices.connected = [this] { return attached; };
        devices.read = [](const std::string& udid, Connection c, Date when) {
            const std::string which = udid == phoneID ? "phone" : "pad";
            auto device = DeviceLink::parseInfo(recorded("info-" + which + ".xml"), udid);
            // If the recording can't be parsed, the reading carries no device but a text as its
            // problem, the same pair of outcomes the caller has to handle for a real device.
            if (!device) return DeviceLink::Reading{std::nullopt, "unreadable"};
            // The recording can't know how or when the device was reached in this test, so
            // connection and time come from the call. Battery recordings exist for the phone
            // alone.
            device->connection = c;
            device->lastSeen = when;
            device->storage = DeviceLink::parseStorage(recorded("disk-" + which + ".xml"));
            if (which == "phone")
                device->battery =
                    DeviceLink::parseBattery(recorded("battery-phone.xml"), recorded("ioreg-phone.xml"));
            return DeviceLink::Reading{device, std::nullopt};
        };
        devices.apps = [](const std::string& udid, Connection) {
            return DeviceLink::parseApps(recorded(udid == phoneID ? "apps-phone.xml" : "apps-pad.xml"));
        };
        devices.reports = [this](const std::string& udid, Connection, const std::string&) {
            std::vector<DeviceReport> list;
            // The pad returns an empty list, not a missing one: its reports count as read, with no
            // problems.
            if (udid != phoneID) return std::optional<std::vector<DeviceReport>>(list);
            // Builds a report's file name from the process and a local-time stamp, then lets the
            // parser read both back out of it. The dates follow the bench's clock, so the reports
            // keep their distance from "now". A name the parser refuses is left out.
            auto named = [&](const std::string& process, int hoursAgo) {
                const std::time_t t =
                    std::chrono::system_clock::to_time_t(bench.clock.now - std::chrono::hours(hoursAgo));
                std::tm local{};
                localtime_r(&t, &local);
                char stamp[32];
                std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
                if (auto r = DeviceLink::parseReport(process + "-" + stamp + ".ips", std::nullopt))
                    list.push_back(*r);
            };
            // Five crashes within 52 hours, then three memory reports, one for heavy cpu use and
            // one more crash 300 hours back. 300 hours are 12.5 days, so all ten fall inside the
            // 30-day window.
            for (int h : {2, 30, 50, 51, 52})
                named("WhatsApp", h);
            for (int h : {5, 80, 200})
                named("JetsamEvent", h);
            named("Maps.cpu_resource", 100);
            named("Spotify", 300);
            return std::optional<std::vector<DeviceReport>>(list);
        };
        devices.listBackups = [this] {
            DeviceBackups::Listing listing;
            auto newer = backup("/backups/" + phoneID, "Ada\u2019s iPhone", phoneID, 38'400'000'000,
                                bench.clock.now - 26h);
            auto older = backup("/backups/" + phoneID + "-20250114-101500", "Ada\u2019s iPhone", phoneID,
                                31'200'000'000, bench.clock.now - 24h * 90);
            auto pad =
                backup("/backups/" + padID, "Studio iPad", padID, 12'900'000'000, bench.clock.now - 24h * 12);
            pad.productType = "iPad14,5";
            pad.isEncrypted = true;
            // Nothing here marks a backup as the latest. markLatest has to choose per device: the
            // phone has two, 26 hours and 90 days old, and the pad has one.
            listing.backups = DeviceBackups::markLatest({newer, older, pad});
            return listing;
        };
        devices.now = [this] { return bench.clock.now; };
        devices.reportsRoot = bench.folder + "/Device reports";
        d.devices = devices;
        model = std::make_unique<AppModel>(d);
    }
    // Waits for the backups, then for the devices, and then lets pending interface work finish.
    // After this call the model can be checked right away; a view laid out by hand still needs its
    // rebuild().
    void read() {
        ostrilan::testing::await(model->devices().refreshBackups());
        ostrilan::testing::await(model->devices().refresh());
        ostrilan::testing::settle();
    }
};

using uitest::layOut;

// The view is laid out, rebuilt and laid out again, because the rebuild makes new widgets that
// have no geometry yet, and what it builds depends on the width. Two pictures follow: the visible
// area and the whole column, with "-whole" added to the name.
void renderBoth(DevicesView& view, QSize size, const std::string& name, QColor window) {
    layOut(view, size);
    view.rebuild();
    layOut(view, size);
    uitest::render(view, size, name, window);
    QWidget* column = view.column();
    // The height of 100 is just a start: the width is what matters for wrapped text. A widget
    // without height-for-width reports -1, so the larger of it and the size hint is used.
    column->resize(size.width(), 100);
    if (column->layout()) column->layout()->activate();
    const int height = std::max(column->heightForWidth(size.width()), column->sizeHint().height());
    uitest::render(*column, QSize(size.width(), height), name + "-whole", window);
}

// Collects the names of the widgets of one type below root, in the order Qt finds them. The
// visible text steps in when no accessible name is set, so T must have a text().
template <typename T> std::vector<QString> names(QWidget* root) {
    std::vector<QString> out;
    for (T* w : root->findChildren<T*>())
        out.push_back(w->accessibleName().isEmpty() ? w->text() : w->accessibleName());
    return out;
}

// Compares the whole accessible name, so callers have to spell out the size that goes with it. The
// root's own name is not checked, since findChildren looks at descendants alone.
bool hasName(QWidget* root, const QString& name) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->accessibleName() == name) return true;
    return false;
}

} // namespace

TEST(DevicesScreenRender, APairedPhoneThenASecondDeviceInBothAppearancesAndTwoSizes) {
    StagedDevices staged;
    staged.read();
    DevicesModel& devices = staged.model->devices();
    ASSERT_EQ(devices.devices().size(), 1u);
    const MobileDevice phone = devices.devices()[0];
    EXPECT_EQ(phone.name, "Ada\u2019s iPhone");
    ASSERT_TRUE(phone.apps);
    EXPECT_EQ(phone.apps->front().name, "WhatsApp");

    DevicesView view(*staged.model);
    // The view gets the same clock as the staged data. With the system's clock, ages such as "26
    // hours" would be counted from the real time and drift.
    view.setClock([&] { return staged.bench.clock.now; });
    layOut(view, QSize(1378, 937));
    // The width must be set before the rebuild, since it decides between the wide and the narrow
    // console. At 1378 it is wide with a checklist of 228; at 1329, further down, it is narrow
    // with 212 and three readout columns.
    view.rebuild();
    EXPECT_TRUE(view.wide());
    QWidget* column = view.column();
    EXPECT_FALSE(column->findChild<QWidget*>("deviceSwitcher")) << "one device: no switcher";
    EXPECT_EQ(column->findChild<QLabel*>("consoleTitle")->text(), "ADA\u2019S IPHONE");
    EXPECT_TRUE(hasName(column, "WhatsApp, " + QString::fromStdString(Fmt::bytes(21'712'000'000))));
    EXPECT_FALSE(hasName(column, "Tiny Timer, " + QString::fromStdString(Fmt::bytes(11'000'000))))
        << "the ninth app waits";
    EXPECT_TRUE(column->findChild<QWidget*>("Show all 9"));
    EXPECT_TRUE(column->findChild<QWidget*>("timeline"));
    EXPECT_TRUE(hasName(column, "Add 1 older to Review \u00b7 " +
                                    QString::fromStdString(Fmt::bytes(31'200'000'000))));
    const int wideChecklist = column->findChild<QWidget*>("systemsChecklist")->width();
    EXPECT_EQ(wideChecklist, 228);

    struct Size {
        QSize size;
        const char* name;
    };
    const Size sizes[] = {{QSize(818, 617), "smallest"}, {QSize(1378, 937), "wide"}};
    // Draws both appearances at both sizes, so one call checks four layouts. The theme scope is
    // inside the loop, and renderBoth rebuilds the view within it, so the widgets are made under
    // the theme they are drawn in.
    auto renderAll = [&](const std::string& moment) {
        for (auto appearance : {Appearance::dark, Appearance::light}) {
            uitest::ThemeScope theme("ostrilan", appearance);
            const QColor window = ThemeRuntime::colors().window.resolve(appearance);
            for (const auto& size : sizes)
                renderBoth(view, size.size,
                           "devices-" + moment + "-" + size.name +
                               (appearance == Appearance::dark ? "-dark" : "-light"),
                           window);
        }
    };
    renderAll("phone");
    layOut(view, QSize(1329, 900));
    view.rebuild();
    EXPECT_FALSE(view.wide());
    EXPECT_EQ(view.column()->findChild<QWidget*>("systemsChecklist")->width(), 212);
    EXPECT_EQ(view.readoutColumns(), 3);
    {
        // Made before it had its width, a view takes its three readout columns once shown narrow
        // (a hidden widget hears of its size only when it shows).
        DevicesView fresh(*staged.model);
        fresh.setClock([&] { return staged.bench.clock.now; });
        fresh.resize(QSize(1329, 900));
        ASSERT_TRUE(uitest::activate(fresh));
        ostrilan::testing::settle();
        layOut(fresh, QSize(1329, 900));
        EXPECT_FALSE(fresh.wide());
        EXPECT_EQ(fresh.readoutColumns(), 3);
    }

    // The pad attached too: a switcher with both, the pad chosen from its pill.
    staged.attached.push_back({padID, Connection::network});
    staged.read();
    view.rebuild();
    ASSERT_EQ(devices.devices().size(), 2u);
    auto* switcher = view.column()->findChild<QWidget*>("deviceSwitcher");
    ASSERT_TRUE(switcher);
    EXPECT_EQ(names<QAbstractButton>(switcher), (std::vector<QString>{"Studio iPad", "Ada\u2019s iPhone"}));
    for (QAbstractButton* pill : switcher->findChildren<QAbstractButton*>())
        if (pill->accessibleName() == "Studio iPad") pill->click();
    // The selection changes with the click itself, while the console follows later, so settle and
    // rebuild come before the title is read.
    EXPECT_EQ(devices.selected()->id, padID);
    ostrilan::testing::settle();
    view.rebuild();
    EXPECT_EQ(view.column()->findChild<QLabel*>("consoleTitle")->text(), "STUDIO IPAD");
    EXPECT_EQ(view.column()->findChild<QLabel*>("takeaway")->text().toStdString(),
              "Studio iPad is nearly full: " + Fmt::bytes(6'200'000'000) + " left.");
    renderAll("two");

    // Queuing the older backup from the header: the toast, and the row turns into "In Review".
    for (QAbstractButton* b : view.column()->findChildren<QAbstractButton*>())
        if (b->accessibleName().startsWith("Add 1 older")) {
            // The loop stops after this click, so the backup is added once and the list of
            // buttons, taken before the click, is not used again.
            b->click();
            break;
        }
    EXPECT_EQ(staged.model->toast(), "Added the backup of Ada\u2019s iPhone to Review.");
    ostrilan::testing::settle();
    view.rebuild();
    EXPECT_TRUE(hasName(view.column(), "In Review Ada\u2019s iPhone"));

    // Forget is offered only for a detached device, and removes it at once.
    staged.attached = {{phoneID, Connection::usb}};
    staged.read();
    devices.setSelectedID(padID);
    ostrilan::testing::settle();
    view.rebuild();
    auto* forget = view.column()->findChild<QAbstractButton*>("Forget");
    ASSERT_TRUE(forget);
    forget->click();
    EXPECT_EQ(devices.devices().size(), 1u);
}

// "Show all" and "Show fewer" change the apps tile in place: the console's column, the tile and the
// rows that stay keep their widgets, only the ninth app's row comes and goes, and the button keeps
// its place and the focus under its new title. A rebuild after it keeps the tile as it is.
TEST(DevicesScreen, ShowAllChangesOnlyTheAppsTileInPlace) {
    StagedDevices staged;
    staged.read();
    DevicesView view(*staged.model);
    view.setClock([&] { return staged.bench.clock.now; });
    view.resize(QSize(1378, 937));
    // Shown, the screen watches the devices: its first reading, on a worker, rebuilds the console,
    // so the widgets held below are taken once that is over (and the rebuild the first width asked for).
    DevicesModel& devices = staged.model->devices();
    bool readAgain = false;
    // Connected before the view is shown, so the start of its reading can't be missed. The flag
    // records that a change arrived while a refresh was running; the wait then needs both that and
    // the end of the refresh.
    auto reading =
        QObject::connect(&devices, &DevicesModel::changed, [&] { readAgain |= devices.isRefreshing(); });
    ASSERT_TRUE(uitest::activate(view));
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return readAgain && !devices.isRefreshing(); }));
    // The lambda holds a reference to a local flag and has done its work, so it is cut off before
    // the clicks below.
    QObject::disconnect(reading);
    ostrilan::testing::settle();
    layOut(view, QSize(1378, 937));
    QWidget* const column = view.column();
    auto* const tile = column->findChild<AppsTile*>("appsTile");
    ASSERT_TRUE(tile);
    // Rows are recognised by their tooltip, which starts with "App " and gives the app's size and
    // data. Changing that text in the tile would make this find nothing.
    auto rows = [tile] {
        std::vector<QWidget*> out;
        for (QWidget* w : tile->findChildren<QWidget*>())
            if (w->toolTip().startsWith("App ")) out.push_back(w);
        return out;
    };
    const std::vector<QWidget*> eight = rows();
    ASSERT_EQ(eight.size(), 8u);
    auto* const button = tile->findChild<QAbstractButton*>("Show all 9");
    ASSERT_TRUE(button);
    // The focus is set before the first click, so the later checks prove that it survives each
    // change. A button that was made again would lose it.
    button->setFocus(Qt::TabFocusReason);
    const QString ninth = "Tiny Timer, " + QString::fromStdString(Fmt::bytes(11'000'000));

    struct Step {
        const char* title; // the button's title after the click
        size_t rows;
    };
    // Opening, closing and opening again covers both directions and a repeat. The list ends open
    // on purpose: the rebuild check below expects nine rows.
    for (const Step& step : {Step{"Show fewer", 9}, Step{"Show all 9", 8}, Step{"Show fewer", 9}}) {
        SCOPED_TRACE(step.title);
        button->click();
        ostrilan::testing::settle();
        EXPECT_EQ(view.column(), column) << "the console was built again";
        ASSERT_EQ(column->findChild<AppsTile*>("appsTile"), tile);
        const std::vector<QWidget*> now = rows();
        ASSERT_EQ(now.size(), step.rows);
        // The number of rows was asserted just before, so comparing eight pointers can't run past
        // the end of now. Equal pointers mean the same widgets in the same order, not merely rows
        // that look alike.
        EXPECT_TRUE(std::equal(eight.begin(), eight.end(), now.begin())) << "a row that stays was made again";
        EXPECT_EQ(hasName(tile, ninth), step.rows == 9);
        EXPECT_EQ(button->text(), step.title);
        EXPECT_EQ(button->accessibleName(), step.title);
        EXPECT_TRUE(button->hasFocus());
        EXPECT_EQ(view.showsAllApps(), step.rows == 9);
    }
    // The counter is read just before the rebuild, because it grows over the view's life. The
    // difference of 2 is what matters, not its total.
    const int reused = view.reused();
    view.rebuild();
    EXPECT_EQ(view.column()->findChild<AppsTile*>("appsTile"), tile) << "the rebuild made the tile again";
    EXPECT_EQ(view.reused(), reused + 2) << "the apps and backups tiles";
    EXPECT_EQ(rows().size(), 9u);
    EXPECT_TRUE(button->hasFocus());
    {
        // Pressed while the screen is not on show, the new rows show with it.
        DevicesView later(*staged.model);
        later.setClock([&] { return staged.bench.clock.now; });
        layOut(later, QSize(1378, 937));
        auto* tile = later.column()->findChild<AppsTile*>("appsTile");
        ASSERT_TRUE(tile);
        tile->findChild<QAbstractButton*>("Show all 9")->click();
        ASSERT_TRUE(uitest::activate(later));
        ostrilan::testing::settle();
        EXPECT_TRUE(later.showsAllApps());
        int shown = 0;
        for (QWidget* w : later.column()->findChild<AppsTile*>("appsTile")->findChildren<QWidget*>())
            shown += w->toolTip().startsWith("App ") && w->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, 9);
    }
    for (auto appearance : {Appearance::dark, Appearance::light}) {
        uitest::ThemeScope theme("ostrilan", appearance);
        renderBoth(view, QSize(1378, 937),
                   std::string("devices-all-apps-wide") +
                       (appearance == Appearance::dark ? "-dark" : "-light"),
                   ThemeRuntime::colors().window.resolve(appearance));
    }
}

// The first start on a computer with nothing installed: all the tools are missing and usbmuxd
// isn't running. The setup tile then takes the place of the connect tile, and both are checked so
// that they can't appear together.
TEST(DevicesScreenRender, NoToolsAndNoDeviceStates) {
    ostrilan::testing::Bench bench;
    auto d = bench.dependencies();
    DevicesModel::Dependencies devices = *d.devices;
    devices.missingTools = [] { return DeviceLink::tools(); };
    devices.muxerRunning = [] { return false; };
    // The clock is captured by reference from the bench, which is declared first and so outlives
    // the model and the view.
    devices.now = [&bench] { return bench.clock.now; };
    d.devices = devices;
    AppModel model(d);
    ostrilan::testing::await(model.devices().refreshBackups());
    ostrilan::testing::await(model.devices().refresh());
    DevicesView view(model);
    view.setClock([&] { return bench.clock.now; });
    layOut(view, QSize(818, 617));
    view.rebuild();
    EXPECT_TRUE(view.column()->findChild<QWidget*>("setupTile"));
    EXPECT_FALSE(view.column()->findChild<QWidget*>("connectTile"));
    auto* copy = view.column()->findChild<QAbstractButton*>("Copy install command");
    ASSERT_TRUE(copy);
    // Pressed twice on purpose: the second press has to leave the same command on the clipboard
    // and the same toast, not add to either.
    copy->click();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), installCommand);
    EXPECT_EQ(model.toast(), copiedToast);
    for (auto appearance : {Appearance::dark, Appearance::light}) {
        uitest::ThemeScope theme("ostrilan", appearance);
        renderBoth(view, QSize(818, 617),
                   std::string("devices-setup-") + (appearance == Appearance::dark ? "dark" : "light"),
                   ThemeRuntime::colors().window.resolve(appearance));
    }
}

TEST(DevicesScreenRender, ToolsInstalledAndUsbmuxdIdleShowsTheConnectTileWithItsNote) {
    ostrilan::testing::Bench bench;
    auto d = bench.dependencies();
    DevicesModel::Dependencies devices = *d.devices;
    // The one difference from the test above is that no tool is missing. With usbmuxd still not
    // running, the console must now show the connect tile, and the note belongs inside it, which
    // is why the search starts at that tile and not at the column.
    devices.missingTools = [] { return std::vector<std::string>{}; };
    devices.muxerRunning = [] { return false; };
    devices.now = [&bench] { return bench.clock.now; };
    d.devices = devices;
    AppModel model(d);
    ostrilan::testing::await(model.devices().refreshBackups());
    ostrilan::testing::await(model.devices().refresh());
    DevicesView view(model);
    view.setClock([&] { return bench.clock.now; });
    layOut(view, QSize(818, 617));
    view.rebuild();
    EXPECT_FALSE(view.column()->findChild<QWidget*>("setupTile"));
    auto* connect = view.column()->findChild<QWidget*>("connectTile");
    ASSERT_TRUE(connect);
    EXPECT_TRUE(connect->findChild<QWidget*>("muxerNote"));
    for (auto appearance : {Appearance::dark, Appearance::light}) {
        uitest::ThemeScope theme("ostrilan", appearance);
        renderBoth(view, QSize(818, 617),
                   std::string("devices-connect-usbmuxd-") +
                       (appearance == Appearance::dark ? "dark" : "light"),
                   ThemeRuntime::colors().window.resolve(appearance));
    }
}

// `ostrilan-cli devices` with stand-in tools and with no tools at all.
#include "DeviceTestSupport.h"

#include "foundation/Fmt.h"
#include "platform/Shell.h"

#include <gtest/gtest.h>

using namespace devicetest;

// A missing tool is not a failure: the command must still exit with 0 and say what to install. The
// whole output is compared, so the order of the tools and packages counts as well as the wording.
TEST(DevicesReport, NamesTheMissingToolsAndTheDistributionsPackages) {
    noTools();
    auto run = ostrilan::Shell::run(OSTRILAN_CLI_PATH, {"devices"}, 60);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stdoutText, "Missing idevice_id, ideviceinfo, idevicediagnostics, idevicecrashreport, "
                              "ideviceinstaller. Install with: "
                              "sudo apt install libimobiledevice-utils ideviceinstaller usbmuxd\n"
                              "No iPhone or iPad connected. Plug one in, unlock it and tap Trust.\n"
                              "Backups on this computer: none\n");
}

TEST(DevicesReport, PrintsEachDeviceInItsLines) {
    noTools();
    const std::string udid = "00008140-001A2B3C4D5E801E", locked = "00008103-000E3D1A0C11001E";
    // With `-l` the stub names the first device, and with any other argument the second, so the
    // two ids reach the report through separate calls. The first is then expected to be shown as
    // connected by USB.
    stub("idevice_id", "if [ \"$1\" = -l ]; then echo " + udid + "; else echo " + locked + "; fi");
    auto dict = [](const std::string& body) { return plistText("<dict>" + body + "</dict>"); };
    // The shell takes the first pattern that matches the joined arguments. The locked device must
    // therefore come first, or its disk and battery queries would be answered like the other
    // device's, and the catch-all must stay last. The replies stand in single quotes, so no plist
    // text here may hold a single quote.
    stub(
        "ideviceinfo",
        "case \"$*\" in *" + locked +
            "*) echo 'ERROR: (-17)' >&2; exit 1;;\n"
            "*disk_usage*) printf '%s' '" +
            dict("<key>TotalDiskCapacity</key><integer>256000000000</integer><key>TotalDataAvailable</"
                 "key><integer>31400000000</integer>") +
            "';;\n"
            "*battery*) printf '%s' '" +
            dict(
                "<key>BatteryCurrentCapacity</key><integer>64</integer><key>BatteryIsCharging</key><true/>") +
            "';;\n"
            "*) printf '%s' '" +
            dict("<key>DeviceName</key><string>My "
                 "iPhone</string><key>ProductType</key><string>iPhone17,1</string><key>ProductVersion</"
                 "key><string>26.1</string>") +
            "';;\n"
            "esac");
    stub("idevicediagnostics",
         "printf '%s' '" +
             dict("<key>CycleCount</key><integer>412</integer><key>MaximumCapacityPercent</key><integer>88</"
                  "integer><key>Temperature</key><integer>31</integer>") +
             "'");
    // An app list that is empty but readable: the report still prints its line, ending in
    // "biggest: " with the trailing space.
    stub("ideviceinstaller", "printf '%s' '" + plistText("<array/>") + "'");
    stub("idevicecrashreport", "exit 0");
    auto run = ostrilan::Shell::run(OSTRILAN_CLI_PATH, {"devices"}, 60);
    EXPECT_EQ(run.status, 0);
    // All five tools have stubs here, so no line about missing tools may appear. The locked device
    // never gave a name, so its id stands in for it, and its failure leaves the exit status at 0.
    EXPECT_EQ(run.stdoutText,
              "My iPhone \u00b7 iPhone17,1 \u00b7 iOS 26.1 \u00b7 USB\n"
              "  Storage: 31.4 GB free of 256 GB\n"
              "  Battery: 64% charging \u00b7 health 88% \u00b7 412 cycles \u00b7 31.0 \u00b0C\n"
              "  Apps: 0, biggest: \n"
              "  Last 30 days: no problems\n" +
                  locked +
                  ": Unlock the device so Ostrilan can read it.\n"
                  "Backups on this computer: none\n");
}

// Both sizes of Huge are INT64_MAX, so a plain signed sum would overflow. The total has to stop at
// INT64_MAX, which keeps the app at the top of the list.
TEST(DevicesReport, AnAppWhoseSizesAddPastTheLimitIsListedFirst) {
    noTools();
    const std::string udid = "00008140-001A2B3C4D5E801E";
    stub("idevice_id", "if [ \"$1\" = -l ]; then echo " + udid + "; fi");
    // This stub gives the same reply to every query, battery and disk included, so only the line
    // about apps is worth checking below.
    stub("ideviceinfo",
         "printf '%s' '" +
             plistText("<dict><key>DeviceName</key><string>P</string><key>ProductType</key>"
                       "<string>iPhone17,1</string><key>ProductVersion</key><string>26.1</string></dict>") +
             "'");
    auto app = [](const std::string& name, const std::string& app, const std::string& data) {
        return "<dict><key>CFBundleIdentifier</key><string>x." + name +
               "</string><key>CFBundleName</key><string>" + name +
               "</string><key>StaticDiskUsage</key><integer>" + app +
               "</integer><key>DynamicDiskUsage</key><integer>" + data + "</integer></dict>";
    };
    // Small comes first in the input, so finding Huge first in the report proves that the list is
    // sorted by size.
    stub("ideviceinstaller",
         "printf '%s' '" +
             plistText("<array>" + app("Small", "3000", "0") +
                       app("Huge", "9223372036854775807", "9223372036854775807") + "</array>") +
             "'");
    auto run = ostrilan::Shell::run(OSTRILAN_CLI_PATH, {"devices"}, 60);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(
        run.stdoutText.find("  Apps: 2, biggest: Huge " + ostrilan::Fmt::bytes(INT64_MAX) + ", Small 3 KB\n"),
        std::string::npos)
        << run.stdoutText;
}

// The devices screen in the real desktop program, with stand-in device tools that print recorded
// output: the console shows the phone, its storage map and its apps, and when a second device
// shows up on the network a few seconds later, it appears in the switcher and can be chosen. Where
// systemd doesn't run, the word on starting usbmuxd doesn't name systemctl.
// The stand-ins stand first on the tool search path (/opt/homebrew/bin) inside a private mount
// namespace with a tmpfs over /opt, so the machine's own tools are never run and nothing outlives
// the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DesktopTestSupport.h"
#include "devices/DeviceLink.h"
#include "foundation/Checked.h"
#include "foundation/Fmt.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

const std::string phoneID = "00008140-001A2B3C4D5E801E";
const std::string padID = "00008103-000E3D1A0C11001E";
const std::string recordings = std::string(OSTRILAN_TEST_FIXTURES) + "/devices";

std::string recordedAnswer(const std::string& name) {
    std::ifstream in(recordings + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void tool(const std::string& folder, const std::string& name, const std::string& body) {
    const std::string path = folder + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
}

// The five tools: the phone is on the cable from the start; the pad answers on the network from
// the second listing on (the watch's first look after the first read).
void standIns(const std::string& folder, const std::string& state) {
    fs::create_directories(folder);
    const std::string r = "\"" + recordings + "/";
    tool(folder, "idevice_id",
         "case \"$1\" in -l) echo " + phoneID + ";; -n) if [ -e '" + state + "/seen' ]; then echo " + padID +
             "; else touch '" + state + "/seen'; fi;; esac");
    tool(folder, "ideviceinfo",
         "case \"$*\" in *" + padID +
             "*) which=pad;; *) which=phone;; esac\n"
             "case \"$*\" in *disk_usage*) cat " +
             r +
             "disk-$which.xml\";;\n"
             "*battery*) [ $which = phone ] && cat " +
             r +
             "battery-phone.xml\";;\n"
             "*) cat " +
             r + "info-$which.xml\";; esac");
    tool(folder, "idevicediagnostics",
         "case \"$*\" in *" + padID + "*) exit 1;; *AppleSmartBattery*) cat " + r +
             "ioreg-phone.xml\";; *) exit 1;; esac");
    tool(folder, "ideviceinstaller",
         "case \"$*\" in *" + padID + "*) cat " + r + "apps-pad.xml\";; *) cat " + r +
             "apps-phone.xml\";; esac");
    tool(
        folder, "idevicecrashreport",
        "for last; do :; done\nmkdir -p \"$last\"\n"
        "case \"$*\" in *" +
            padID +
            "*) exit 0;; esac\n"
            "for ago in '2 hours' '30 hours' '50 hours'; do\n"
            "  echo '{\"bug_type\":\"309\"}' > \"$last/WhatsApp-$(date -d \"-$ago\" +%Y-%m-%d-%H%M%S).ips\"\n"
            "done\n"
            "echo '{}' > \"$last/JetsamEvent-$(date -d '-5 hours' +%Y-%m-%d-%H%M%S).ips\"");
}

TEST(DevicesEndToEnd, ThePhoneItsStorageAndAppsThenASecondDeviceInTheSwitcher) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    if (!Shell::which("unshare")) GTEST_SKIP() << "unshare is missing";
    DesktopHome home;
    const std::string tools = home.root + "/tools";
    standIns(tools, home.root);
    const auto info = Shell::run(tools + "/ideviceinfo", {"-u", phoneID, "-x"}, 30);
    ASSERT_TRUE(DeviceLink::parseInfo(info.stdoutText, phoneID)) << info.stdoutText << info.stderrText;

    // The storage map's parts as the device link reads them from the recorded answers.
    const auto apps = DeviceLink::parseApps(recordedAnswer("apps-phone.xml"));
    const auto storage = DeviceLink::parseStorage(recordedAnswer("disk-phone.xml"));
    ASSERT_TRUE(apps && storage);
    int64_t appBytes = 0, dataBytes = 0;
    for (const auto& app : *apps) {
        appBytes += app.appSize;
        dataBytes += app.dataSize;
    }
    const int64_t used = storage->total - storage->free;
    const std::string map = "Storage map, Apps " + Fmt::bytes(appBytes) + ", App data " +
                            Fmt::bytes(dataBytes) + ", iOS, photos, other " +
                            Fmt::bytes(used - appBytes - dataBytes) + ", Free " + Fmt::bytes(storage->free);
    const std::string script = "painted\n"
                               "click iPhone & iPad\n"
                               "section devices\n"
                               "text ADA\u2019S IPHONE\n"
                               "named Link \u00b7 USB\n"
                               "named " +
                               map +
                               "\n"
                               "named WhatsApp, " +
                               Fmt::bytes(21'712'000'000) +
                               "\n"
                               "named Photos Studio, " +
                               Fmt::bytes(5'050'000'000) +
                               "\n"
                               "named App crashes, 3\n"
                               "absent Tiny Timer, " +
                               Fmt::bytes(11'000'000) +
                               "\n"
                               "click Show all 9\n"
                               "named Tiny Timer, " +
                               Fmt::bytes(11'000'000) +
                               "\n"
                               "named Studio iPad\n"
                               "named Ada\u2019s iPhone\n"
                               "click Studio iPad\n"
                               "text STUDIO IPAD\n"
                               "named Link \u00b7 Wi\u2011Fi\n"
                               "named Procreate, " +
                               Fmt::bytes(9'100'000'000) +
                               "\n"
                               "quit\n";
    const std::string drive = home.root + "/drive";
    std::ofstream(drive) << script;
    const auto result = Shell::run("unshare",
                                   {"-m", "--propagation", "private", "/bin/sh", "-c",
                                    "mount -t tmpfs -o mode=0755 tmpfs /opt && mkdir -p /opt/homebrew/bin && "
                                    "cp \"$0\"/* /opt/homebrew/bin/ && "
                                    "exec xvfb-run -a -s '-screen 0 1600x1000x24' \"$1\"",
                                    tools, OSTRILAN_DESKTOP_PATH},
                                   300, home.environment(drive));
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok named Procreate, " + Fmt::bytes(9'100'000'000) + "\n"),
              std::string::npos)
        << result.stdoutText << result.stderrText;
    // The readings were kept: both devices are in the device file.
    std::ifstream saved(home.root + "/data/Ostrilan/devices.json");
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find(phoneID), std::string::npos);
    EXPECT_NE(text.str().find(padID), std::string::npos);
}

// With no device and usbmuxd not answering, on a machine systemd doesn't run (its runtime folder
// hidden under a tmpfs in the namespace), the connect tile says how to start usbmuxd by hand, not
// through systemctl.
TEST(DevicesEndToEnd, WithoutSystemdTheMultiplexerIsStartedByHand) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    if (!Shell::which("unshare")) GTEST_SKIP() << "unshare is missing";
    DesktopHome home;
    const std::string tools = home.root + "/tools";
    fs::create_directories(tools);
    for (const auto& name : DeviceLink::tools())
        tool(tools, name, "exit 0");
    const std::string drive = home.root + "/drive";
    std::ofstream(drive) << "painted\n"
                            "click iPhone & iPad\n"
                            "section devices\n"
                            "text usbmuxd isn't running, and pairing with a device needs it. It starts by "
                            "itself when a device is plugged in; if it doesn't, start it with "
                            "\u201csudo usbmuxd\u201d.\n"
                            "quit\n";
    auto environment = home.environment(drive);
    environment["USBMUXD_SOCKET_ADDRESS"] = "UNIX:" + home.root + "/no-usbmuxd";
    const auto result =
        Shell::run("unshare",
                   {"-m", "--propagation", "private", "/bin/sh", "-c",
                    "mount -t tmpfs -o mode=0755 tmpfs /opt && mkdir -p /opt/homebrew/bin && "
                    "cp \"$0\"/* /opt/homebrew/bin/ && "
                    "{ [ ! -d /run/systemd ] || mount -t tmpfs -o mode=0755 tmpfs /run/systemd; } && "
                    "exec xvfb-run -a -s '-screen 0 1600x1000x24' \"$1\"",
                    tools, OSTRILAN_DESKTOP_PATH},
                   300, environment);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok text usbmuxd isn't running"), std::string::npos)
        << result.stdoutText << result.stderrText;
}

} // namespace
} // namespace ostrilan::testing

// The desktop program with no session bus named: it comes up, asks what it asks of the bus (the
// desktop portal, the status area, the keychain, the file manager), settles, and quits, and no D-Bus
// library in it or in what it starts ever autolaunches a bus. The run is in a private mount
// namespace whose /usr/bin holds a stand-in `dbus-launch` (what libdbus and GLib run to autolaunch
// one) that only records that it was called.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DesktopTestSupport.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

TEST(SessionBusEndToEnd, WithoutABusNoneIsAutolaunched) {
    for (const char* tool : {"xvfb-run", "unshare", "mount"})
        if (!Shell::which(tool)) GTEST_SKIP() << tool << " is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string standIn = home.root + "/stand-in-bin", record = home.root + "/autolaunched";
    fs::create_directories(standIn);
    std::ofstream(standIn + "/dbus-launch") << "#!/bin/sh\necho \"$*\" >> '" << record << "'\nexit 1\n";
    ::chmod((standIn + "/dbus-launch").c_str(), 0755);
    const std::string steps =
        "painted\n"
        "restored\n"
        "click Storage\n"
        "section storage\n"
        "memory\n" // once the workers (the portal, the status area, the keychain) are idle
        "quit\n";
    const std::string script = home.root + "/drive";
    std::ofstream(script) << steps;
    Shell::Environment environment = home.environment(script);
    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    // The overlay only stands for /usr/bin inside the namespace, which ends with the program.
    const std::string inside = "mount -t overlay overlay -o \"lowerdir=$1:/usr/bin\" /usr/bin || exit 77\n"
                               "shift\nexec \"$@\"\n";
    const auto result = Shell::run("unshare",
                                   {"--mount", "--propagation", "private", "/bin/sh", "-c", inside, "sh",
                                    standIn, "xvfb-run", "-a", "-f", home.root + "/Xauthority", "-s",
                                    "-screen 0 1600x1000x24", OSTRILAN_DESKTOP_PATH},
                                   300, environment);
    if (result.status == 77) GTEST_SKIP() << "no overlay mount here: " << result.stderrText;
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok memory\n"), std::string::npos) << result.stdoutText;
    std::ifstream in(record);
    std::stringstream calls;
    calls << in.rdbuf();
    EXPECT_FALSE(fs::exists(record)) << "a bus was autolaunched: dbus-launch " << calls.str();
}

} // namespace
} // namespace ostrilan::testing

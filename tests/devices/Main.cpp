// The device tests run in a private mount namespace with a tmpfs over /opt, so that stand-in device
// tools can stand first on the tool search path (/opt/homebrew/bin) and the real ones can be hidden,
// and the home folder lives there too: nothing a test writes touches the machine or outlives the run.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "DeviceTestSupport.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).starts_with("--gtest_list_tests")) listing = true;
    if (!listing) {
        bool isolated = ::unshare(CLONE_NEWNS) == 0 &&
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        std::filesystem::is_directory("/opt") &&
                        ::mount("tmpfs", "/opt", "tmpfs", 0, "mode=0755") == 0;
        if (!isolated) {
            std::fprintf(stderr, "devices tests: no private mount namespace here; they need root\n");
            return 1;
        }
        std::filesystem::create_directories("/opt/homebrew/bin");
        std::filesystem::create_directories("/opt/home");
        std::filesystem::create_directories("/opt/tmp");
        ::setenv("HOME", "/opt/home", 1);
        ::setenv("XDG_DATA_HOME", "/opt/home/.local/share", 1);
        ::setenv("XDG_CACHE_HOME", "/opt/home/.cache", 1);
        ::setenv("XDG_CONFIG_HOME", "/opt/home/.config", 1);
        ::setenv("TMPDIR", "/opt/tmp", 1);
    }
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

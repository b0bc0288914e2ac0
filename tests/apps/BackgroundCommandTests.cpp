/*
 * Runs the built command-line program against this computer's real system folders and compares its
 * printed report with the scanner library called in this process. The home folder is swapped for a
 * temporary one on both sides, so the two must count the same files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "apps/BackgroundScanner.h"

#include "BackgroundTestSupport.h"

using namespace ostrilan;
using namespace ostrilan::backgroundtest;

// The sub-command on this machine's own folders, with a temporary home holding one planted unit.
TEST(BackgroundCommand, ThisMachineWithPlantedLeftover) {
    TestRoot t;
    writeFile(t.home + "/.config/systemd/user/planted.service",
              "[Service]\nExecStart=/nonexistent/planted\n");
    // HOME is set for the child process only. Joining stderr to stdout means that a message
    // printed ahead of the report also breaks the check on its first words.
    std::string command = "HOME='" + t.home + "' " + OSTRILAN_CLI_PATH + " background --log 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0);
    }
    // Both home fields have to point at the planted home, or this scan would look at other files
    // than the command did.
    BackgroundEnvironment environment = BackgroundEnvironment::current();
    environment.home = environment.manager.home = t.home;
    auto plists = BackgroundScanner::plists(allLaunchdFolders(), environment);
    size_t machineFiles = 0;
    for (const char* folder : {"/etc/systemd/system", "/etc/xdg/autostart"}) {
        std::error_code error;
        // With an error code passed in, a missing folder gives an empty loop instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::string name = entry.path().filename().string();
            bool listed = std::any_of(plists.begin(), plists.end(),
                                      [&](const auto& p) { return p.path == entry.path(); });
            // is_regular_file() follows links, so a link to a unit passes it and needs the second
            // test to be left out.
            bool wanted = entry.is_regular_file() && !entry.is_symlink() &&
                          (name.ends_with(".desktop") || name.ends_with(".service") ||
                           name.ends_with(".timer") || name.ends_with(".socket") || name.ends_with(".path"));
            EXPECT_EQ(listed, wanted) << entry.path();
            machineFiles += wanted;
        }
    }
    EXPECT_EQ(output.find(std::to_string(plists.size()) + " services and startup items · "), 0u) << output;
    EXPECT_NE(output.find("  Safe    planted.service · ~/.config/systemd/user/planted.service"),
              std::string::npos)
        << output;
    if (!std::filesystem::exists("/run/systemd/system")) {
        // Said in the plain report, and no promise of a minute's reading of a journal that isn't there.
        EXPECT_NE(output.find("\nNo service manager runs this computer (its first process isn't systemd)"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("about a minute"), std::string::npos) << output;
        EXPECT_NE(output.find("  couldn't read the log: No service manager runs this machine"),
                  std::string::npos);
    }
    (void)machineFiles;
}

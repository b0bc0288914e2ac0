// The real program under a virtual X server speaks of this computer: on Developer, Settings ›
// General, Local AI, Telemetry and Memory no visible text names another system's tools, places or
// parts, in any case (a dial draws its title in capitals). And a file a package manager holds open
// is waited for, not quit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "DesktopTestSupport.h"

namespace ostrilan::testing {
namespace {

TEST(LinuxWordsEndToEnd, NoScreenNamesAnotherSystemsToolsPlacesOrParts) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const char* words[] = {"Xcode",    "Homebrew",  "OrbStack", "Time Machine", "Full Disk Access",
                           "menu bar", "Bundle ID", "E-CORES",  "SOC TEMP"};
    auto noneOfTheWords = [&] {
        std::string steps;
        for (const char* word : words)
            steps += std::string("unseen ") + word + "\n";
        return steps;
    };
    // Each screen is shown (a text of its own is there) before the words are looked for.
    const std::string script =
        "painted\n"
        // Developer is a tab of the disk's group, reached from Storage.
        "click Storage\n"
        "section storage\n"
        "click Developer\n"
        "section developer\n"
        "text What do your developer tools take up?\n" +
        noneOfTheWords() +
        "click Local AI\n"
        "section localAI\n"
        "named Runs while Ostrilan is open, including from the status area (panel).\n" +
        noneOfTheWords() +
        "click Telemetry\n"
        "section telemetry\n"
        "telemetry-samples 2\n"
        "named CPU load\n" +
        noneOfTheWords() +
        "click Memory\n"
        "section memory\n"
        "named Free now\n" +
        noneOfTheWords() +
        "menu Settings\u2026\n"
        "named General\n"
        "named Show in status area (panel)\n" +
        noneOfTheWords() + "quit\n";
    const auto result = runProgram(home, script);
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok unseen SOC TEMP\n"), std::string::npos) << result.stdoutText;
}

// An item apt-get holds open (a program of that name with the file open) is held back in Review
// with the words for a package manager at work: it is waited for, never quit.
TEST(LinuxWordsEndToEnd, AFileAPackageManagerHoldsIsWaitedFor) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string program = home.root + "/apt-get";
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string held = home.root + "/.cache/thumbnails/one.bin";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 3, held.c_str(), O_RDONLY, 0);
    std::string name = program, seconds = "600";
    char* argv[] = {name.data(), seconds.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    struct Stopped {
        pid_t pid;
        ~Stopped() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } stopped{pid};

    const auto result = runProgram(home, "painted\n"
                                         "restored\n"
                                         "section overview\n"
                                         "click System Data\n"
                                         "section systemData\n"
                                         "click Safe to remove\n"
                                         "click Add all 12 KB to Review\n"
                                         "click Review\n"
                                         "section review\n"
                                         "text In use by apt-get. Wait for apt-get to finish.\n"
                                         "unseen Quit it first\n"
                                         "quit\n");
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok unseen Quit it first\n"), std::string::npos) << result.stdoutText;
    EXPECT_TRUE(std::filesystem::exists(held));
}

} // namespace
} // namespace ostrilan::testing

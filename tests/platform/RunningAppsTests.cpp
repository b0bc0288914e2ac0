#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/RunningApps.h"

using namespace ostrilan::platform;

namespace {
pid_t startSleep() {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    return pid;
}
} // namespace

TEST(RunningApps, TheSystemKnowsNoAppsYet) {
    EXPECT_TRUE(RunningApps::system().list().empty());
}

TEST(RunningApps, QuitSignalsOnlyAProcessThatIsStillTheApp) {
    pid_t pid = startSleep();
    ASSERT_GT(pid, 0);
    // Wait until the child runs the program, not the copy of this one.
    const std::string executable = std::filesystem::canonical("/bin/sleep").string();
    for (int i = 0;
         i < 200 && std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe") != executable; ++i)
        ::usleep(10000);
    RunningApps::App other{pid, std::nullopt, "Other", "/opt/other"};
    EXPECT_FALSE(RunningApps::system().quit(other));
    RunningApps::App sleeper{pid, std::nullopt, "Sleep", executable};
    EXPECT_TRUE(RunningApps::system().quit(sleeper));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(RunningApps::system().quit(sleeper)); // gone: nothing to signal
}

TEST(RunningApps, LaunchStartsOnlyAnExecutableFile) {
    EXPECT_FALSE(RunningApps::system().launch("/nonexistent/app"));
    EXPECT_FALSE(RunningApps::system().launch("/tmp"));
    EXPECT_FALSE(RunningApps::system().launch("relative"));
    EXPECT_TRUE(RunningApps::system().launch("/bin/true"));
}

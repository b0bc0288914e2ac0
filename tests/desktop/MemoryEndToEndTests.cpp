// The memory screen in the real desktop program: a memory-hungry stand-in for a developer's program
// runs in a process group of its own, the screen lists it as a job with its size, and stopping it
// through the confirmation ends the process, with the outcome as a toast and a line of the relief log.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DesktopTestSupport.h"
#include "foundation/Fmt.h"
#include "platform/ProcFs.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

// A program started through "sh -c" (so its parent is a shell, never this test, which the screen
// would otherwise count as the job's root), in `folder`; killed and reaped when the guard goes.
struct Started {
    pid_t shell = -1;
    pid_t pid = -1; // the program's own, from its pid file
    int pidfd = -1;

    Started(const std::string& program, int mebibytes, const std::string& folder) {
        const std::string pidFile = folder + "/" + fs::path(program).filename().string() + ".pid";
        std::vector<std::string> words = {
            "/bin/sh", "-c", "\"$0\" \"$1\" \"$2\" & wait", program, std::to_string(mebibytes), pidFile};
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (::posix_spawn(&shell, "/bin/sh", &actions, nullptr, argv.data(), environ) != 0) shell = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Touching its memory can take long on a loaded machine: wait for the pid file as long as the
        // shell runs, never a fixed count, so that a slow start is never a program left unstopped.
        while (shell > 0) {
            std::ifstream in(pidFile);
            if (in >> pid) break;
            int status = 0;
            if (::waitpid(shell, &status, WNOHANG) == shell) {
                shell = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid > 0) pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    }
    ~Started() {
        if (pidfd >= 0) {
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
            ::close(pidfd);
        }
        if (shell > 0) ::waitpid(shell, nullptr, 0);
    }
    bool ended() const {
        pollfd ready{pidfd, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }
};

TEST(MemoryEndToEnd, AJobIsListedWithItsSizeAndStopsThroughTheConfirmation) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const std::string project = home.root + "/hog-project";
    fs::create_directories(project);
    Started hog(OSTRILAN_MEMORY_HOG_PATH, 300, project);
    ASSERT_GT(hog.pid, 0);
    ASSERT_GE(hog.pidfd, 0);
    // Enough other programs that the list is longer than its first eight rows, wherever it runs.
    std::vector<std::unique_ptr<Started>> idle;
    for (int i = 1; i <= 9; ++i) {
        const std::string copy = home.root + "/idle-" + std::to_string(i);
        fs::copy_file(OSTRILAN_MEMORY_HOG_PATH, copy);
        fs::permissions(copy, fs::perms::owner_all);
        idle.push_back(std::make_unique<Started>(copy, 1, home.root));
        ASSERT_GT(idle.back()->pid, 0);
    }

    // Its size as the screen writes it: its resident anonymous memory, as it stands still now.
    const auto status = ProcFs().status(hog.pid);
    ASSERT_TRUE(status);
    const std::string size = Fmt::memory(status->footprint());
    const std::string script = "painted\n"
                               "click Memory\n"
                               "section memory\n"
                               "click-first Show all\n"
                               "named memory-hog, " +
                               size +
                               "\n"
                               "named Program \u00b7 hog-project \u00b7 1 process\n"
                               "click Stop memory-hog\n"
                               "dialog Stop memory-hog?\n"
                               "click Stop memory-hog\n"
                               "toast Stopped memory-hog.\n"
                               "text Stopped memory-hog: about " +
                               size +
                               ".\n"
                               "absent memory-hog\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok absent memory-hog\n"), std::string::npos) << result.stdoutText;
    EXPECT_TRUE(hog.ended()) << "the stopped program still runs";
    for (const auto& other : idle)
        EXPECT_FALSE(other->ended()) << "a program nobody stopped ended";
}

} // namespace
} // namespace ostrilan::testing

// The memory screen in the real desktop program: a memory-hungry stand-in for a developer's program
// runs in a process group of its own, the screen lists it as a job with its size, and stopping it
// through the confirmation ends the process, with the outcome as a toast and a line of the relief log.
// A build whose compiler runs two shells below its build tool is one job of that tool, and a job of
// another user's says whose it is.
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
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

    // `user`: the user id the shell and the program run as (the folder is then theirs to write in).
    Started(const std::string& program, int mebibytes, const std::string& folder,
            std::optional<uid_t> user = std::nullopt)
        : Started({"/bin/sh", "-c", "\"$0\" \"$1\" \"$2\" & wait", program, std::to_string(mebibytes),
                   folder + "/" + fs::path(program).filename().string() + ".pid"},
                  folder, folder + "/" + fs::path(program).filename().string() + ".pid", user) {}

    // `words` run in `folder`, the program among them writing its pid to `pidFile`.
    Started(std::vector<std::string> words, const std::string& folder, const std::string& pidFile,
            std::optional<uid_t> user = std::nullopt) {
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (user) {
            // Only async-signal-safe calls between fork and exec.
            shell = ::fork();
            if (shell == 0) {
                if (::chdir(folder.c_str()) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 ||
                    ::setuid(*user) != 0)
                    ::_exit(127);
                ::execve("/bin/sh", argv.data(), environ);
                ::_exit(127);
            }
        } else {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
            if (::posix_spawn(&shell, "/bin/sh", &actions, nullptr, argv.data(), environ) != 0) shell = -1;
            posix_spawn_file_actions_destroy(&actions);
        }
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

// Enough other programs that the list is longer than its first eight rows, wherever it runs.
std::vector<std::unique_ptr<Started>> fillers(const std::string& root) {
    std::vector<std::unique_ptr<Started>> idle;
    for (int i = 1; i <= 9; ++i) {
        const std::string copy = root + "/idle-" + std::to_string(i);
        fs::copy_file(OSTRILAN_MEMORY_HOG_PATH, copy);
        fs::permissions(copy, fs::perms::owner_all);
        idle.push_back(std::make_unique<Started>(copy, 1, root));
    }
    return idle;
}

TEST(MemoryEndToEnd, ABuildThroughTwoShellsIsOneJobAndAnotherUsersJobSaysWhoseItIs) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    if (!Shell::which("make")) GTEST_SKIP() << "make is missing";
    if (::geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
    DesktopHome home;
    const auto idle = fillers(home.root);
    for (const auto& other : idle)
        ASSERT_GT(other->pid, 0);

    // make → sh -c → sh -c → the compiler: neither shell is a job of its own.
    const std::string project = home.root + "/build-project";
    fs::create_directories(project);
    fs::copy_file(OSTRILAN_MEMORY_HOG_PATH, project + "/cc1plus");
    fs::permissions(project + "/cc1plus", fs::perms::owner_all);
    std::ofstream(project + "/Makefile") << "all:\n\tsh -c './cc1plus 200 cc1plus.pid; true'; true\n";
    Started build({"/bin/sh", "-c", "make -s & wait"}, project, project + "/cc1plus.pid");
    ASSERT_GT(build.pid, 0);

    // Another user's program, in a folder of theirs outside the test home (which only root may enter).
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user \"nobody\" here";
    std::string pattern = (fs::temp_directory_path() / "ostrilan-other-user-XXXXXX").string();
    const std::string theirs = ::mkdtemp(pattern.data());
    struct Removed {
        std::string path;
        ~Removed() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removed{theirs};
    ::chmod(theirs.c_str(), 0755);
    const std::string folder = theirs + "/shared-project";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::copy_file(OSTRILAN_MEMORY_HOG_PATH, folder + "/shared-hog");
    ::chmod((folder + "/shared-hog").c_str(), 0755);
    Started other(folder + "/shared-hog", 50, folder, nobody->pw_uid);
    ASSERT_GT(other.pid, 0);

    const std::string script = std::string("painted\n"
                                           "click Memory\n"
                                           "section memory\n"
                                           "click-first Show all\n"
                                           "named Make build \u00b7 build-project \u00b7 2 processes\n"
                                           "named Program \u00b7 shared-project \u00b7 run by ") +
                               nobody->pw_name +
                               " \u00b7 1 process\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok named Program \u00b7 shared-project"), std::string::npos)
        << result.stdoutText;
}

} // namespace
} // namespace ostrilan::testing

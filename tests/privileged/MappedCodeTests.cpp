// The helper's look at its client's code, on live processes: the shipped command-line program and
// this test program pass it, and code written into a private copy of a root's file does not.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "OstrilanPrivileged/Descriptor.h"
#include "OstrilanPrivileged/MappedCode.h"

extern char** environ;

using namespace ostrilan;
using namespace std::chrono_literals;

namespace {

std::string smapsOf(pid_t pid) {
    return readRegularFile("/proc/" + std::to_string(pid) + "/smaps", size_t(1) << 26).value_or("");
}

std::optional<std::string> problemOf(pid_t pid) {
    return MappedCode::problem("/proc/" + std::to_string(pid), smapsOf(pid));
}

// Whether the process is inside a write(2) that blocks.
bool blockedInWrite(pid_t pid) {
    auto syscall = readRegularFile("/proc/" + std::to_string(pid) + "/syscall", 4096);
    return syscall && syscall->starts_with("1 ");
}

} // namespace

TEST(MappedCode, NamesAMappingAsMapFilesDoes) {
    struct Case {
        std::string range;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"0041f000-006d2000", "41f000-6d2000"}, // a program that is not position-independent
        {"00400000-00401000", "400000-401000"},
        {"7f94bb9b9000-7f94bb9bd000", "7f94bb9b9000-7f94bb9bd000"},
        {"ffffffffff600000-ffffffffff601000", "ffffffffff600000-ffffffffff601000"},
        {"00000000-00001000", "0-1000"},
        {"0041f000", std::nullopt},
        {"0041f000-", std::nullopt},
        {"zz-10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MappedCode::mapFilesName(c.range), c.name) << c.range;
}

TEST(MappedCode, TheShippedProgramsPassAndChangedCodeDoesNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "map_files can be read by root only";
    EXPECT_EQ(problemOf(::getpid()), std::nullopt);

    // The command-line program, held in its last write: its usage text goes into a full pipe.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    std::string filler(4096, 'x');
    while (::write(out[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(out[1], F_SETFL, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {OSTRILAN_CLI_PATH, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, OSTRILAN_CLI_PATH, &actions, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !blockedInWrite(pid) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(blockedInWrite(pid));
    EXPECT_EQ(problemOf(pid), std::nullopt) << smapsOf(pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);

    // A private mapping of this very program, root's file, written to and made executable.
    Descriptor self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(self);
    long page = ::sysconf(_SC_PAGESIZE);
    void* copy = ::mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE, self.get(), 0);
    ASSERT_NE(copy, MAP_FAILED);
    static_cast<char*>(copy)[0] ^= 1;
    ASSERT_EQ(::mprotect(copy, size_t(page), PROT_READ | PROT_EXEC), 0);
    auto problem = problemOf(::getpid());
    ::munmap(copy, size_t(page));
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(" that was changed in memory (at "), std::string::npos) << *problem;
}

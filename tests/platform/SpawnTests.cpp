/*
 * Runs real programs and compares what each one got with what was asked for, as Linux shows it
 * under /proc or as a child shell prints it. The first test sets up signals and a pipe, then walks
 * a table in which each case fills a plan and inspects the sleeping child before killing it. The
 * second raises this process's own open-file limit and looks at what children receive. Both change
 * state of the whole process, so a local object's destructor puts it back even when an ASSERT
 * returns early.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/OpenFileLimit.h"
#include "platform/Shell.h"
#include "platform/Spawn.h"

using namespace ostrilan;
using namespace ostrilan::platform;
namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A line's value in /proc/<pid>/status ("SigIgn" gives the mask's hex digits).
std::string statusField(pid_t pid, const std::string& name) {
    std::istringstream lines(read("/proc/" + std::to_string(pid) + "/status"));
    // The colon belongs to the match, so a field whose name merely begins the same is passed over.
    // From "SigIgn:\t0200" the search starts behind the colon, skips the tab and returns "0200".
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(name + ":")) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    // An absent field gives an empty string, on which stoull in inMask throws, so a child that has
    // vanished cannot pass for one with a clear mask.
    return {};
}

bool inMask(const std::string& hex, int signal) {
    // Signal n sits at bit n - 1. If SIGUSR1 is 10, as on x86, the mask "0200" shifted right by 9
    // leaves 1.
    return (std::stoull(hex, nullptr, 16) >> (signal - 1)) & 1;
}

// The process group and session of /proc/<pid>/stat (fields 5 and 6).
std::pair<pid_t, pid_t> groupAndSession(pid_t pid) {
    std::string text = read("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses can itself hold blanks or a parenthesis, so counting starts behind
    // the last one: "42 (sleep) S 7 42 42" leaves "S 7 42 42".
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    pid_t parent = 0, group = 0, session = 0;
    rest >> state >> parent >> group >> session;
    return {group, session};
}

rlim_t softFileLimit(pid_t pid) {
    std::istringstream lines(read("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Max open files")) return std::stoull(line.substr(26));
    return 0;
}

std::string linkOf(pid_t pid, const std::string& leaf) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/" + leaf, error).string();
}

} // namespace

// A started program has what its plan says, read from the kernel's view of it while it runs: its
// signals, group and session, folder, descriptors and open-file limit.
TEST(Spawn, StartedProgramsHaveWhatThePlanSays) {
    // The calling thread ignores one signal and blocks another.
    struct sigaction ignore {
    }, before{};
    // An ignored signal stays ignored across exec, while a handler would be reset to the default,
    // so only ignoring can show whether the start resets it.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &before), 0);
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &mask);
    int pipe[2];
    // Close-on-exec keeps both ends out of a child unless the plan hands them over, which the
    // first case and the descriptor case check from opposite sides.
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    struct Restore {
        struct sigaction action;
        sigset_t mask;
        int pipe[2];
        ~Restore() {
            ::sigaction(SIGUSR1, &action, nullptr);
            ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
    } restore{before, mask, {pipe[0], pipe[1]}};
    const fs::path folder = fs::temp_directory_path();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const pid_t ours = ::getpid();

    struct Case {
        const char* what;
        std::function<void(Spawn::Plan&)> plan;
        std::function<void(pid_t)> check;
    } cases[] = {
        {"the default", [](Spawn::Plan&) {},
         [&](pid_t child) {
             EXPECT_FALSE(inMask(statusField(child, "SigIgn"), SIGUSR1));
             EXPECT_FALSE(inMask(statusField(child, "SigBlk"), SIGUSR2));
             EXPECT_EQ(groupAndSession(child), groupAndSession(ours));
             EXPECT_EQ(linkOf(child, "fd/0"), "/dev/null");
             EXPECT_EQ(linkOf(child, "fd/1"), linkOf(ours, "fd/1"));
             EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child) + "/fd/" + std::to_string(pipe[1])));
             EXPECT_EQ(softFileLimit(child), limit.rlim_cur);
         }},
        {"signals as the caller has them", [](Spawn::Plan& p) { p.defaultSignals = false; },
         [&](pid_t child) {
             // The same two signals with the opposite result show that the default case really
             // reset something.
             EXPECT_TRUE(inMask(statusField(child, "SigIgn"), SIGUSR1));
             EXPECT_TRUE(inMask(statusField(child, "SigBlk"), SIGUSR2));
         }},
        {"a group of its own", [](Spawn::Plan& p) { p.ownGroup = true; },
         [&](pid_t child) {
             EXPECT_EQ(groupAndSession(child).first, child);
             EXPECT_EQ(groupAndSession(child).second, groupAndSession(ours).second);
         }},
        {"a session of its own", [](Spawn::Plan& p) { p.ownSession = true; },
         [&](pid_t child) {
             // A new session makes its first process the leader of a new group too, so both
             // numbers are the child's pid.
             EXPECT_EQ(groupAndSession(child), (std::pair{child, child}));
         }},
        {"a folder, output on the null device and a passed descriptor",
         [&](Spawn::Plan& p) {
             p.directory = folder.string();
             p.output = Spawn::nullDevice;
             p.error = pipe[1];
             p.passed = pipe[0];
         },
         [&](pid_t child) {
             // The kernel gives the resolved folder, so a temporary folder reached through a link
             // has to be resolved as well before comparing.
             EXPECT_EQ(linkOf(child, "cwd"), fs::canonical(folder).string());
             EXPECT_EQ(linkOf(child, "fd/1"), "/dev/null");
             EXPECT_EQ(linkOf(child, "fd/2"), linkOf(ours, "fd/" + std::to_string(pipe[1])));
             EXPECT_EQ(linkOf(child, "fd/" + std::to_string(pipe[0])),
                       linkOf(ours, "fd/" + std::to_string(pipe[0])));
         }},
        {"an open-file limit",
         [&](Spawn::Plan& p) {
             p.openFiles = rlimit{1000, limit.rlim_max};
         },
         [](pid_t child) { EXPECT_EQ(softFileLimit(child), 1000u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Spawn::Plan plan;
        c.plan(plan);
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        pid_t child = -1;
        // The ASSERT also guards the kill below: a pid of -1 there would mean every process this
        // one may signal.
        ASSERT_EQ(Spawn::start(child, "/bin/sleep", argv, environ, plan), 0);
        c.check(child); // the program runs once start returns
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }

    // A program that cannot be run gives its error and leaves no child behind.
    char* argv[] = {const_cast<char*>("missing"), nullptr};
    pid_t child = -1;
    EXPECT_EQ(Spawn::start(child, "/nonexistent/ostrilan-missing", argv, environ, {}), ENOENT);
    EXPECT_EQ(child, -1);
    // Each case above reaped its child, so -1 means no child exists at all. One still running
    // would give 0, and a dead one not yet waited for would give its pid.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// A program that raised its soft limit on open files starts others with the limit it started with.
TEST(OpenFileLimit, ProgramsStartedAfterTheRaiseGetTheLimitBack) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{original};
    // The hard limit is lifted to 8192 where it was lower, so that the raise below has room for
    // its full amount.
    const rlimit usual{1000, std::max<rlim_t>(original.rlim_max, 8192)};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0); // the tests run as root

    OpenFileLimit::raise(8192);
    rlimit raised{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, 8192u);
    ASSERT_TRUE(OpenFileLimit::forChildren());
    EXPECT_EQ(OpenFileLimit::forChildren()->rlim_cur, 1000u);
    EXPECT_EQ(Shell::run("sh", {"-c", "ulimit -Sn"}, 30).stdoutText, "1000\n");

    // A second raise neither lowers the limit nor forgets the first one.
    OpenFileLimit::raise(4096);
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, 8192u);
    // Had the second raise saved the limit in force at that moment, this would be 8192.
    EXPECT_EQ(OpenFileLimit::forChildren()->rlim_cur, 1000u);
}

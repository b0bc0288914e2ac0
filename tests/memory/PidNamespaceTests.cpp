// The job discovery and the stopper in a private PID namespace (`unshare -p -f --mount-proc`): this
// test program runs there twice, once as PID 1, the init that adopts every orphan (the way a VM's
// agent or a container's first program does), and once below it running the checks. The checks
// start process trees whose tops are orphans, so their parent is PID 1, and reuse a pid on purpose.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "assistant/AssistantActions.h"
#include "memory/JobDiscovery.h"
#include "memory/ProcessSampler.h"
#include "memory/ProcessStopper.h"
#include "platform/Shell.h"

using namespace ostrilan;
namespace fs = std::filesystem;

namespace {

constexpr const char* insideVariable = "OSTRILAN_TEST_INSIDE_PID_NAMESPACE";

bool inside() {
    const char* value = std::getenv(insideVariable);
    return value && std::string(value) == "checks";
}

// As PID 1 of the namespace: starts this program again for the checks, reaps every process that
// ends meanwhile (the orphans are ours), and ends with the checks' status.
[[noreturn]] void beInit() {
    std::vector<std::string> words;
    std::ifstream cmdline("/proc/self/cmdline");
    for (std::string word; std::getline(cmdline, word, '\0');)
        words.push_back(word);
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ::setenv(insideVariable, "checks", 1);
    pid_t checks = -1;
    if (::posix_spawn(&checks, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) ::_exit(3);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == checks) ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
        if (ended < 0 && errno != EINTR) ::_exit(5);
    }
}

// Before any test: PID 1's part is only to start the checks and reap.
[[maybe_unused]] const bool initDone = [] {
    const char* value = std::getenv(insideVariable);
    if (value && std::string(value) == "init" && ::getpid() == 1) beInit();
    return true;
}();

// Starts `argv` (its first word an absolute path) in a process group of its own.
pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> words;
    for (const auto& word : argv)
        words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, words[0], nullptr, &attributes, words.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// Starts `argv` as an orphan: a shell starts it in the background and ends at once, so its parent
// becomes PID 1. Its pid, as the shell printed it; -1 when it could not be started.
pid_t orphan(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1; // only the shell's stdout holds the write end
    std::vector<std::string> words = {"/bin/sh", "-c", "\"$@\" >/dev/null 2>&1 & echo $!", "sh"};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t shell = -1;
    const int error = ::posix_spawn(&shell, "/bin/sh", &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; error == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    if (error != 0) return -1;
    ::waitpid(shell, nullptr, 0);
    return text.empty() ? -1 : pid_t(std::atoi(text.c_str()));
}

bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

bool runs(const ProcFs& proc, pid_t pid) {
    auto stat = proc.stat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

// Ends every process tree it started (PID 1 reaps the orphans) and reaps its own children.
struct Started {
    std::vector<pid_t> tops;
    ~Started() {
        for (pid_t top : tops)
            ::kill(-::getpgid(top), SIGKILL);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
};

const AppMemoryUsage* jobRootedAt(const std::vector<AppMemoryUsage>& entries, int32_t root) {
    for (const auto& entry : entries)
        if (entry.job && entry.job->root == root) return &entry;
    return nullptr;
}

} // namespace

TEST(PidNamespace, RunsTheTreeAndReuseChecksAsPidOne) {
    if (inside()) GTEST_SKIP() << "the outer run";
    if (!Shell::which("unshare")) GTEST_SKIP() << "unshare is missing";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto result = Shell::run(
        "unshare", {"-p", "-f", "--mount-proc", "--kill-child", self, "--gtest_filter=PidNamespaceInside.*"},
        120, {{insideVariable, "init"}});
    if (result.status != 0 && result.stderrText.find("unshare failed") != std::string::npos)
        GTEST_SKIP() << "no private PID namespace here: " << result.stderrText;
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("[  PASSED  ] 2 tests"), std::string::npos) << result.stdoutText;
}

// PID 1 (this program again, a candidate by its path, like the VM agent that adopted every orphan on
// the machine the fault was seen on) is never a job; the orphans below it stand alone, each with no
// launcher; a build under "time" is the build.
TEST(PidNamespaceInside, OrphansOfPidOneAreNeverOneJob) {
    if (!inside()) GTEST_SKIP() << "runs in a private PID namespace";
    ASSERT_NE(::getpid(), 1);
    const ProcFs proc("/proc");
    ASSERT_EQ(proc.executable(1), proc.executable(::getpid())) << "PID 1 is this program";
    Started started;
    const fs::path folder = fs::temp_directory_path() / ("ostrilan-pidns-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "Makefile") << "all:\n\t/usr/bin/sleep 600\n";

    const pid_t lone = orphan({"/usr/bin/sleep", "600"});
    const pid_t timed = orphan({"/usr/bin/timeout", "600", "/usr/bin/sleep", "600"});
    const pid_t build = orphan({"/usr/bin/time", "/usr/bin/make", "-s", "-C", folder.string()});
    ASSERT_GT(lone, 0);
    ASSERT_GT(timed, 0);
    ASSERT_GT(build, 0);
    started.tops = {lone, timed, build};
    auto childrenOf = [&](pid_t parent) {
        std::vector<int32_t> children;
        for (int32_t pid : proc.pids())
            if (auto stat = proc.stat(pid); stat && stat->parent == parent) children.push_back(pid);
        return children;
    };
    // Up once each top hangs below PID 1 and make's own child runs: time → make → sleep.
    ASSERT_TRUE(waitUntil([&] {
        for (pid_t top : {lone, timed, build})
            if (auto stat = proc.stat(top); !stat || stat->parent != 1) return false;
        const auto make = childrenOf(build);
        return make.size() == 1 && childrenOf(make[0]).size() == 1 && childrenOf(timed).size() == 1;
    }));

    ProcessSampler sampler("/proc");
    JobDiscovery::attach(sampler, std::make_shared<JobDiscovery>("/proc"));
    const auto entries = sampler.sample();
    fs::remove_all(folder);

    EXPECT_EQ(jobRootedAt(entries, 1), nullptr) << "PID 1 became a job";
    std::string initName;
    for (const auto& entry : entries)
        if (std::find(entry.pids.begin(), entry.pids.end(), 1) != entry.pids.end()) {
            EXPECT_FALSE(entry.job) << entry.name;
            initName = entry.name;
        }
    ASSERT_FALSE(initName.empty());

    const auto* alone = jobRootedAt(entries, lone);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->processCount, 1);
    EXPECT_EQ(alone->job->launcher, std::nullopt);
    EXPECT_TRUE(alone->job->signalable);
    const auto* timeout = jobRootedAt(entries, timed);
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->processCount, 2);
    const auto* made = jobRootedAt(entries, build);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->job->description.title, "make");
    EXPECT_EQ(made->job->description.kind, JobKind::buildTool);
    EXPECT_EQ(made->processCount, 3);
    EXPECT_TRUE(made->name.starts_with("make")) << made->name;

    // Asked to stop the program that is PID 1, the assistant offers nothing.
    EXPECT_TRUE(AssistantActions::resolve({{"stop", initName}}, entries, {}, false).empty());
}

// A pid that ended and was given to a new process before the stop was confirmed: the new process
// is not the one the row saw (its start time differs), so it is left alone.
TEST(PidNamespaceInside, AReusedPidIsNeverSignalled) {
    if (!inside()) GTEST_SKIP() << "runs in a private PID namespace";
    const ProcFs proc("/proc");
    const pid_t first = spawn({"/usr/bin/sleep", "600"});
    ASSERT_GT(first, 1);
    ASSERT_TRUE(waitUntil([&] { return runs(proc, first); }));
    const ProcessStopper::Member seen{first, proc.stat(first)->started};
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);

    // The namespace's next pid is the ended one's.
    std::ofstream("/proc/sys/kernel/ns_last_pid") << (first - 1) << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a later start time than the first
    const pid_t second = spawn({"/usr/bin/sleep", "600"});
    ASSERT_GT(second, 0);
    Started started;
    started.tops = {second};
    if (second != first) GTEST_SKIP() << "the namespace would not hand out pid " << first << " again";
    ASSERT_TRUE(waitUntil([&] { return runs(proc, second); }));
    ASSERT_NE(proc.stat(second)->started, seen.started);

    ProcessStopper stopper(proc, [](double) {});
    EXPECT_EQ(stopper.stop(first, {seen}, true), ProcessStopper::StopOutcome::notRunning);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(runs(proc, second)) << "the process that took the pid was signalled";
}

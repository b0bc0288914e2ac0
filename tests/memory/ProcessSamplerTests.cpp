#include "memory/ProcessSampler.h"

#include "ProcFixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace ostrilan;
using ostrilan::testing::ProcFixture;
using Process = ProcFixture::Process;

namespace {

const AppMemoryUsage* entry(const std::vector<AppMemoryUsage>& list, const std::string& id) {
    for (const auto& item : list)
        if (item.id == id) return &item;
    return nullptr;
}

// A clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<std::chrono::nanoseconds> now = std::make_shared<std::chrono::nanoseconds>(1'000'000'000);
    ProcessSampler::Clock clock() const {
        return [now = now] { return *now; };
    }
    void advance(double seconds) const { *now += std::chrono::nanoseconds(int64_t(seconds * 1e9)); }
};

} // namespace

TEST(ProcessSamplerGrouping, KeysFromTheExecutablePath) {
    struct Case {
        const char* path;
        ProcessSampler::Grouping expected;
    } cases[] = {
        {"/usr/sbin/mydaemon", {"mydaemon", std::nullopt}},
        {"/Applications/Big.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper",
         {"/Applications/Big.app", "/Applications/Big.app"}},
        {"/opt/Tool.app", {"/opt/Tool.app", "/opt/Tool.app"}},
        {"/Library/Frameworks/Python.framework/Versions/3.12/Resources/Python.app/Contents/MacOS/Python",
         {"Python", std::nullopt}},
        {"node", {"node", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessSampler::grouping(c.path), c.expected) << c.path;

    EXPECT_EQ(ProcessSampler::friendlyName("node", std::nullopt), "Node.js");
    EXPECT_EQ(ProcessSampler::friendlyName("mydaemon", std::nullopt), "mydaemon");
    EXPECT_EQ(ProcessSampler::friendlyName("/Applications/Big.app", "/Applications/Big.app"), "Big");
    EXPECT_EQ(ProcessSampler::friendlyName("/x/ollama.app", "/x/ollama.app"), "Ollama");
}

TEST(ProcessSamplerFixture, GroupsMeasuresAndLeavesOutWhatIsNotRunning) {
    ProcFixture tree;
    tree.add({.pid = 10,
              .exe = "/usr/sbin/mydaemon",
              .rssAnon = 1000,
              .rssShmem = 24,
              .vmSwap = 100,
              .vmRss = 900});
    tree.add({.pid = 11, .exe = "/usr/sbin/mydaemon", .rssAnon = 2000, .vmRss = 2000});
    tree.add({.pid = 12, .exe = "/usr/sbin/mydaemon", .state = 'Z'});
    tree.add({.pid = 13, .exe = "/opt/Big.app/Contents/MacOS/Big", .rssAnon = 5000});
    tree.add(
        {.pid = 14, .exe = "/opt/Big.app/Contents/Helpers/Render.app/Contents/MacOS/Render", .rssAnon = 10});
    tree.add({.pid = 2, .comm = "kthreadd"}); // no program: a kernel thread
    // Another user's process: no exe link, but the arguments name it.
    tree.add({.pid = 20, .rssAnon = 300, .cmdline = std::string("/usr/bin/postgres\0-D\0/data\0", 27)});
    tree.write("proc/cpuinfo", "not a process\n");

    ProcessSampler sampler(tree.proc.string());
    const auto list = sampler.sample();

    const auto* daemon = entry(list, "mydaemon");
    ASSERT_NE(daemon, nullptr);
    EXPECT_EQ(daemon->processCount, 2);
    EXPECT_EQ(daemon->pids, (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(daemon->memory, (1000 + 24 + 100 + 2000) * 1024);
    EXPECT_EQ(daemon->bundlePath, std::nullopt);

    const auto* big = entry(list, "/opt/Big.app");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->name, "Big");
    EXPECT_EQ(big->processCount, 2);
    EXPECT_EQ(big->bundlePath, "/opt/Big.app");

    const auto* postgres = entry(list, "postgres");
    ASSERT_NE(postgres, nullptr);
    EXPECT_EQ(postgres->name, "PostgreSQL");

    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front().id, "/opt/Big.app");
    for (const auto& item : list)
        EXPECT_EQ(item.cpu, 0) << item.id; // first sample

    ProcFixture empty;
    fs::remove_all(empty.proc);
    EXPECT_TRUE(ProcessSampler(empty.proc.string()).sample().empty());
}

TEST(ProcessSamplerFixture, ProcessorSharesFollowThePidAndItsStartTime) {
    ProcFixture tree;
    ManualClock clock;
    tree.add({.pid = 30, .exe = "/usr/bin/worker", .user = 100, .system = 50, .started = 500, .rssAnon = 1});
    tree.add({.pid = 31, .exe = "/usr/bin/steady", .user = 10, .started = 600, .rssAnon = 1});
    ProcessSampler sampler(tree.proc.string(), clock.clock());
    EXPECT_EQ(entry(sampler.sample(), "worker")->cpu, 0);

    const double tick = double(ProcFs::clockTicksPerSecond());
    clock.advance(2.0);
    fs::remove_all(tree.proc / "30");
    // Busy for one second of the two: half a core.
    tree.add({.pid = 30,
              .exe = "/usr/bin/worker",
              .user = 100 + uint64_t(tick),
              .system = 50,
              .started = 500,
              .rssAnon = 1});
    auto second = sampler.sample();
    EXPECT_DOUBLE_EQ(entry(second, "worker")->cpu, 50.0);
    EXPECT_EQ(entry(second, "steady")->cpu, 0);

    // Pid 30 now belongs to another program started later: no baseline carried over, and it is
    // named anew from its own executable.
    clock.advance(1.0);
    fs::remove_all(tree.proc / "30");
    tree.add(
        {.pid = 30, .exe = "/usr/bin/other", .user = 100 + uint64_t(tick) * 5, .started = 900, .rssAnon = 1});
    auto third = sampler.sample();
    EXPECT_EQ(entry(third, "worker"), nullptr);
    ASSERT_NE(entry(third, "other"), nullptr);
    EXPECT_EQ(entry(third, "other")->cpu, 0);

    // A time below the previous one gives 0, not a huge share.
    clock.advance(1.0);
    fs::remove_all(tree.proc / "30");
    tree.add({.pid = 30, .exe = "/usr/bin/other", .user = 1, .started = 900, .rssAnon = 1});
    EXPECT_EQ(entry(sampler.sample(), "other")->cpu, 0);
}

TEST(ProcessSamplerFixture, RunningAnotherProgramRenamesTheProcess) {
    ProcFixture tree;
    tree.add({.pid = 40, .exe = "/usr/bin/bash", .started = 70, .rssAnon = 1});
    ProcessSampler sampler(tree.proc.string());
    ASSERT_NE(entry(sampler.sample(), "bash"), nullptr);
    fs::remove_all(tree.proc / "40");
    tree.add({.pid = 40, .exe = "/usr/bin/node", .started = 70, .rssAnon = 1});
    auto list = sampler.sample();
    EXPECT_EQ(entry(list, "bash"), nullptr);
    EXPECT_NE(entry(list, "node"), nullptr);
}

TEST(ProcessSamplerFixture, JobsTakeTheirCandidates) {
    ProcFixture tree;
    tree.add({.pid = 50, .exe = "/usr/bin/node", .rssAnon = 100});
    tree.add({.pid = 51, .exe = "/usr/bin/node", .parent = 50, .rssAnon = 200});
    tree.add({.pid = 52, .exe = "/usr/bin/cat", .rssAnon = 5});
    ProcessSampler sampler(tree.proc.string());
    std::vector<int32_t> handed;
    sampler.setJobs([](const std::string& path) { return path.ends_with("/node"); },
                    [&](const std::vector<ProcessSampler::Candidate>& candidates) {
                        AppMemoryUsage job{.id = "job:50", .name = "dev server"};
                        for (const auto& c : candidates) {
                            handed.push_back(c.pid);
                            job.memory += c.footprint;
                            job.pids.push_back(c.pid);
                            job.processCount += 1;
                        }
                        return std::vector<AppMemoryUsage>{job};
                    });
    const auto list = sampler.sample();
    EXPECT_EQ(handed, (std::vector<int32_t>{50, 51}));
    EXPECT_EQ(entry(list, "node"), nullptr);
    ASSERT_NE(entry(list, "job:50"), nullptr);
    EXPECT_EQ(entry(list, "job:50")->memory, 300 * 1024);
    EXPECT_NE(entry(list, "cat"), nullptr);
}

// Two copies of one program started from a copied executable form one entry on this machine.
TEST(ProcessSamplerLive, TwoCopiesOfOneProgramFormOneEntry) {
    ProcFixture scratch;
    const fs::path program = scratch.root / "mydaemon";
    fs::copy_file("/bin/sleep", program);
    pid_t children[2] = {0, 0};
    for (auto& child : children) {
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
        ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    struct Reaper {
        pid_t* children;
        ~Reaper() {
            for (int i = 0; i < 2; ++i)
                if (children[i] > 0) {
                    ::kill(children[i], SIGKILL);
                    ::waitpid(children[i], nullptr, 0);
                }
        }
    } reaper{children};

    ProcessSampler sampler;
    const AppMemoryUsage* daemon = nullptr;
    std::vector<AppMemoryUsage> list;
    for (int attempt = 0; attempt < 50 && !(daemon && daemon->processCount == 2); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // until both have run the program
        list = sampler.sample();
        daemon = entry(list, "mydaemon");
    }
    ASSERT_NE(daemon, nullptr);
    EXPECT_EQ(daemon->processCount, 2);
    EXPECT_TRUE(std::ranges::find(daemon->pids, children[0]) != daemon->pids.end());
    EXPECT_TRUE(std::ranges::find(daemon->pids, children[1]) != daemon->pids.end());
    EXPECT_GT(daemon->memory, 0);
}

TEST(ProcessSamplerFixture, IdleProcessFiguresFollowItsResidentSize) {
    ProcFixture tree;
    tree.add({.pid = 60, .exe = "/usr/bin/idle", .user = 5, .started = 80, .rssAnon = 100, .vmRss = 400});
    ProcessSampler sampler(tree.proc.string());
    EXPECT_EQ(entry(sampler.sample(), "idle")->memory, 100 * 1024);

    // Pages swapped out while it sleeps: no processor time, but its resident size drops.
    fs::remove_all(tree.proc / "60");
    tree.add({.pid = 60,
              .exe = "/usr/bin/idle",
              .user = 5,
              .started = 80,
              .rssAnon = 20,
              .vmSwap = 300,
              .vmRss = 80});
    EXPECT_EQ(entry(sampler.sample(), "idle")->memory, 320 * 1024);

    // While it neither runs nor changes its resident size only its stat is read; once it runs,
    // its figures are read again.
    fs::remove_all(tree.proc / "60");
    tree.add({.pid = 60,
              .exe = "/usr/bin/idle",
              .user = 5,
              .started = 80,
              .rssAnon = 50,
              .vmSwap = 300,
              .vmRss = 80});
    EXPECT_EQ(entry(sampler.sample(), "idle")->memory, 320 * 1024);
    fs::remove_all(tree.proc / "60");
    tree.add({.pid = 60,
              .exe = "/usr/bin/idle",
              .user = 6,
              .started = 80,
              .rssAnon = 50,
              .vmSwap = 300,
              .vmRss = 80});
    EXPECT_EQ(entry(sampler.sample(), "idle")->memory, 350 * 1024);
}

// A later process with the same pid, the same processor time and the same resident size is still
// another process: its memory figures are read afresh, not kept from the one before.
TEST(ProcessSamplerFixture, AReusedPidGetsItsOwnFigures) {
    ProcFixture tree;
    tree.add({.pid = 70, .exe = "/usr/bin/tool", .user = 3, .started = 100, .rssAnon = 100, .vmRss = 400});
    ProcessSampler sampler(tree.proc.string());
    EXPECT_EQ(entry(sampler.sample(), "tool")->memory, 100 * 1024);
    fs::remove_all(tree.proc / "70");
    tree.add({.pid = 70, .exe = "/usr/bin/tool", .user = 3, .started = 900, .rssAnon = 250, .vmRss = 400});
    const auto list = sampler.sample();
    ASSERT_NE(entry(list, "tool"), nullptr);
    EXPECT_EQ(entry(list, "tool")->memory, 250 * 1024);
    EXPECT_EQ(entry(list, "tool")->cpu, 0);
}

// How many stat files a sample keeps open: under a large limit thousands of processes are each read
// through their kept file, under a small one the rest of the program still keeps most descriptors.
TEST(ProcessSamplerBudget, KeepsThousandsOpenYetLeavesTheProgramItsShare) {
    struct Case {
        uint64_t limit;
        size_t atLeast;     // stat files that must fit
        size_t freeAtLeast; // descriptors left to the rest of the program
    };
    const Case cases[] = {
        {1024, 256, 768}, // the usual soft limit of a desktop session
        {4096, 1792, 2304},
        {20000, 10500, 4096},    // 10,000 processes and more read through kept files
        {524288, 65536, 131072}, // capped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const size_t budget = ProcessSampler::keptFileBudget(c.limit);
        EXPECT_GE(budget, c.atLeast);
        EXPECT_GE(c.limit - budget, c.freeAtLeast);
        EXPECT_GE(c.limit - budget, c.limit / 4);
    }
    EXPECT_EQ(ProcessSampler::keptFileBudget(256), 0u);            // too few descriptors to spare any
    EXPECT_EQ(ProcessSampler::keptFileBudget(0), size_t(1) << 16); // no limit
}

// On the real /proc a process's stat file stays open between samples: what a later sample reads
// through it is the process's current state, and once the process is gone so is its entry.
TEST(ProcessSamplerLive, KeptFilesFollowTheProcessUntilItExits) {
    ProcFixture scratch;
    const fs::path program = scratch.root / "ostrilan-spinner";
    fs::copy_file("/bin/sh", program);
    pid_t child = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-c"),
                    const_cast<char*>("while :; do :; done"), nullptr};
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
    struct Reaper {
        pid_t& child;
        ~Reaper() {
            if (child > 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }
    } reaper{child};

    ProcessSampler sampler;
    const AppMemoryUsage* spinner = nullptr;
    std::vector<AppMemoryUsage> list;
    // Busy from the start, so a later sample sees its processor time grow.
    for (int attempt = 0; attempt < 250 && !(spinner && spinner->cpu > 0); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        list = sampler.sample();
        spinner = entry(list, "ostrilan-spinner");
    }
    ASSERT_NE(spinner, nullptr);
    EXPECT_GT(spinner->cpu, 0);
    EXPECT_EQ(spinner->pids, (std::vector<int32_t>{child}));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = 0;
    EXPECT_EQ(entry(sampler.sample(), "ostrilan-spinner"), nullptr);
}

namespace {

// A child running `program` with `arguments`, its standard input the read end of a pipe the test
// holds; killed and reaped at the end.
struct SampledChild {
    pid_t pid = 0;
    int input = -1; // the pipe's write end
    SampledChild(const fs::path& program, std::vector<std::string> arguments) {
        int pipe[2];
        EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, pipe[0], 0);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[0]);
        input = pipe[1];
    }
    ~SampledChild() {
        ::close(input);
        reap();
    }
    void reap() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }
};

} // namespace

// A process of one thread that sleeps costs its sampler little, yet once it starts a thread that
// works while the first one waits, every sample shows that work: the first thread ran to start it.
TEST(ProcessSamplerLive, AThreadThatWorksWhileTheFirstWaitsIsMeasured) {
    ProcFixture scratch;
    const fs::path program = scratch.root / "ostrilan-threads";
    fs::copy_file("/usr/bin/python3", program);
    SampledChild child(program, {"-c", "import sys, threading, time\n"
                                       "sys.stdin.read(1)\n"
                                       "def work():\n"
                                       "    end = time.monotonic() + 60\n"
                                       "    while time.monotonic() < end: pass\n"
                                       "worker = threading.Thread(target=work)\n"
                                       "worker.start()\n"
                                       "worker.join()\n"});
    ProcessSampler sampler;
    auto sampleEntry = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        auto list = sampler.sample();
        const AppMemoryUsage* found = entry(list, "ostrilan-threads");
        return found ? std::optional(*found) : std::nullopt;
    };
    // Waiting on its input with one thread: sampled often enough that it is judged by its schedstat.
    for (int i = 0; i < 12; ++i)
        sampleEntry();
    ASSERT_TRUE(sampleEntry().has_value());
    ASSERT_EQ(::write(child.input, "x", 1), 1);
    int working = 0, after = 0;
    for (int attempt = 0; attempt < 100 && after < 10; ++attempt) {
        auto seen = sampleEntry();
        ASSERT_TRUE(seen.has_value());
        if (working == 0 && seen->cpu == 0) continue; // not started yet
        ++after;
        working += seen->cpu > 0 ? 1 : 0;
    }
    EXPECT_EQ(after, 10);
    EXPECT_EQ(working, 10); // every sample since it started, not only the one where it started
}

// A process that exits drops out though nobody has reaped it yet: it ran to exit.
TEST(ProcessSamplerLive, AnExitedProcessDropsOutBeforeItIsReaped) {
    ProcFixture scratch;
    const fs::path program = scratch.root / "ostrilan-exiting";
    fs::copy_file("/bin/sleep", program);
    SampledChild child(program, {"60"});
    ProcessSampler sampler;
    bool seen = false;
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        seen = entry(sampler.sample(), "ostrilan-exiting") != nullptr;
    }
    ASSERT_TRUE(seen);
    ::kill(child.pid, SIGKILL);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOWAIT), 0); // exited, not reaped
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(entry(sampler.sample(), "ostrilan-exiting"), nullptr) << "sample " << i;
    child.reap();
}

namespace {

bool found(const std::vector<AppMemoryUsage>& list, int32_t pid) {
    return std::ranges::any_of(
        list, [&](const AppMemoryUsage& item) { return std::ranges::count(item.pids, pid) > 0; });
}

// A machine with two processes, sampled twice with tasks started in between, so that the next
// sample may look at the new pids alone. Pid 5000, never handed out as far as the counters tell,
// is only found by listing the folder.
struct NewPidsMachine {
    ProcFixture tree;
    ManualClock clock;
    ProcessSampler sampler{tree.proc.string(), clock.clock()};
    NewPidsMachine() {
        tree.add({.pid = 10, .exe = "/usr/bin/first", .rssAnon = 1});
        tree.add({.pid = 20, .exe = "/usr/bin/second", .rssAnon = 1});
        tree.counters(1000, 20);
        sampler.sample();
        tree.add({.pid = 21, .exe = "/usr/bin/third", .rssAnon = 1});
        tree.counters(1001, 21);
        sampler.sample();
        tree.add({.pid = 5000, .exe = "/usr/bin/outsider", .rssAnon = 1});
    }
};

} // namespace

// With the counters showing a short run of new pids, only those are looked at: the processes among
// them are found, threads' ids and pids outside the run are not, and reaped processes drop out.
TEST(ProcessSamplerNewPids, OnlyTheNewPidsAreLookedAt) {
    NewPidsMachine machine;
    auto& tree = machine.tree;
    const size_t listings = machine.sampler.listings();
    EXPECT_EQ(listings, 2u);

    tree.add({.pid = 23, .exe = "/usr/bin/newcomer", .rssAnon = 7});
    tree.add({.pid = 22, .exe = "/usr/bin/third", .rssAnon = 1, .process = 21}); // a thread of 21
    // A thread whose stat line stops before the exit signal: its status tells.
    tree.add({.pid = 24, .exe = "/usr/bin/third", .rssAnon = 1, .process = 21});
    tree.write("proc/24/stat", "24 (third) S 1 0 0 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 1000 1000000 0\n");
    fs::remove_all(tree.proc / "10");
    tree.counters(1005, 25);
    auto list = machine.sampler.sample();
    EXPECT_EQ(machine.sampler.listings(), listings);
    ASSERT_NE(entry(list, "newcomer"), nullptr);
    EXPECT_EQ(entry(list, "newcomer")->memory, 7 * 1024);
    EXPECT_EQ(entry(list, "third")->pids, (std::vector<int32_t>{21}));
    EXPECT_EQ(entry(list, "first"), nullptr);
    EXPECT_FALSE(found(list, 5000));

    // A task that got its pid before the previous sample but showed itself only after it is looked
    // for once more.
    tree.counters(1006, 26);
    machine.sampler.sample();
    tree.add({.pid = 26, .exe = "/usr/bin/late", .rssAnon = 1});
    tree.counters(1007, 27);
    list = machine.sampler.sample();
    EXPECT_NE(entry(list, "late"), nullptr);
    EXPECT_EQ(machine.sampler.listings(), listings);
}

// Pids handed out past the limit start again from the low ones.
TEST(ProcessSamplerNewPids, ARunWrapsAtThePidLimit) {
    ProcFixture tree;
    tree.add({.pid = 1, .exe = "/usr/sbin/init", .rssAnon = 1});
    tree.add({.pid = 32760, .exe = "/usr/bin/old", .rssAnon = 1});
    tree.counters(1000, 32760);
    ProcessSampler sampler(tree.proc.string());
    sampler.sample();
    tree.counters(1002, 32762);
    sampler.sample();
    tree.add({.pid = 32766, .exe = "/usr/bin/before-the-turn", .rssAnon = 1});
    tree.add({.pid = 3, .exe = "/usr/bin/after-the-turn", .rssAnon = 1});
    tree.add({.pid = 5000, .exe = "/usr/bin/outsider", .rssAnon = 1});
    tree.counters(1010, 5);
    const auto list = sampler.sample();
    EXPECT_EQ(sampler.listings(), 2u);
    EXPECT_NE(entry(list, "before-the-turn"), nullptr);
    EXPECT_NE(entry(list, "after-the-turn"), nullptr);
    EXPECT_NE(entry(list, "init"), nullptr);
    EXPECT_FALSE(found(list, 5000));
}

// Whenever the counters cannot show that every new process lies in a short run, the folder is
// listed as before.
TEST(ProcessSamplerNewPids, OtherwiseTheFolderIsListed) {
    struct Case {
        const char* what;
        std::function<void(NewPidsMachine&)> change;
    } cases[] = {
        {"a run longer than listing is worth", [](auto& m) { m.tree.counters(1002, 5021); }},
        {"more tasks started than the run holds (a whole turn, or another namespace's)",
         [](auto& m) { m.tree.counters(1100, 25); }},
        {"so many tasks started that the pids may have turned",
         [](auto& m) {
             m.sampler.setLongestProbe(40000);
             m.tree.counters(1001 + 16000, 16021);
         }},
        {"the pid limit changed", [](auto& m) { m.tree.counters(1002, 22, 65536); }},
        {"no last pid", [](auto& m) { m.tree.counters(1002, 0); }},
        {"counters unreadable", [](auto& m) { fs::remove(m.tree.proc / "loadavg"); }},
        {"half a minute since the last listing",
         [](auto& m) {
             m.clock.advance(30);
             m.tree.counters(1002, 22);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewPidsMachine machine;
        const size_t listings = machine.sampler.listings();
        c.change(machine);
        EXPECT_TRUE(found(machine.sampler.sample(), 5000));
        EXPECT_EQ(machine.sampler.listings(), listings + 1);
    }
}

// On this machine a program started between two samples is found without listing /proc, a thread
// started meanwhile is not taken for a process, and once the program has ended it drops out.
TEST(ProcessSamplerLive, AProgramStartedBetweenSamplesIsFoundWithoutAListing) {
    ProcFixture scratch;
    const fs::path program = scratch.root / "ostrilan-newcomer";
    fs::copy_file("/bin/sleep", program);
    ProcessSampler sampler;
    // However many tasks the rest of the machine starts meanwhile, the new pids are looked at.
    sampler.setLongestProbe(size_t(1) << 22);
    // Two samples with a task started in between give the counters to start from.
    sampler.sample();
    pid_t passing = 0;
    char* none[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(::posix_spawn(&passing, "/bin/true", nullptr, nullptr, none, environ), 0);
    ::waitpid(passing, nullptr, 0);
    sampler.sample();
    const size_t listings = sampler.listings();

    std::mutex gate;
    gate.lock();
    std::promise<pid_t> announced;
    std::thread thread([&] {
        announced.set_value(::gettid());
        std::lock_guard held(gate);
    });
    const pid_t threadId = announced.get_future().get();
    pid_t child = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
    const int spawned = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
    struct Reaper {
        pid_t& child;
        std::mutex& gate;
        std::thread& thread;
        ~Reaper() {
            if (child > 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
            gate.unlock();
            thread.join();
        }
    } reaper{child, gate, thread};
    ASSERT_EQ(spawned, 0);

    auto list = sampler.sample();
    EXPECT_EQ(sampler.listings(), listings);
    const auto* newcomer = entry(list, "ostrilan-newcomer");
    ASSERT_NE(newcomer, nullptr);
    EXPECT_EQ(newcomer->pids, (std::vector<int32_t>{child}));
    EXPECT_FALSE(found(list, threadId));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = 0;
    list = sampler.sample();
    EXPECT_EQ(entry(list, "ostrilan-newcomer"), nullptr);
    EXPECT_EQ(sampler.listings(), listings);
}

// Kept stat files take descriptors from FD_SETSIZE on, which select() cannot wait on, so the rest of
// the program and its libraries keep the low ones however many processes there are.
TEST(ProcessSamplerLive, KeptFilesLeaveTheLowDescriptorsFree) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{original};
    rlimit roomy{16384, std::max<rlim_t>(original.rlim_max, 16384)};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &roomy), 0); // the tests run as root
    ProcessSampler sampler;
    ASSERT_FALSE(sampler.sample().empty());
    size_t low = 0, high = 0;
    for (const auto& item : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(item.path(), error).string();
        if (!target.starts_with("/proc/") || !target.ends_with("/stat")) continue;
        (std::stoi(item.path().filename().string()) < FD_SETSIZE ? low : high) += 1;
    }
    EXPECT_EQ(low, 0u);
    EXPECT_GT(high, 0u);
}

// Under a tight open-file limit, every process of one thread keeps its schedstat file (read every
// sample) before any keeps its stat file (read once in eight samples then): processes that found no
// room take it from kept stat files within a few samples.
TEST(ProcessSamplerLive, UnderATightLimitEverySleeperKeepsItsSchedstatFile) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{original};
    struct Sleepers {
        std::vector<pid_t> pids;
        ~Sleepers() {
            for (pid_t pid : pids)
                ::kill(pid, SIGKILL);
            for (pid_t pid : pids)
                ::waitpid(pid, nullptr, 0);
        }
    } sleepers;
    for (int i = 0; i < 500; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
        sleepers.pids.push_back(pid);
    }
    // Room for a file and a half a process, whatever else runs on the machine: short of the two
    // (stat and schedstat) each would keep, with some to spare for processes that start meanwhile.
    size_t processes = 0;
    for (const auto& item : fs::directory_iterator("/proc"))
        processes += std::isdigit(static_cast<unsigned char>(item.path().filename().string()[0])) ? 1 : 0;
    const size_t room = processes + processes / 2;
    rlim_t limit = 2048;
    while (ProcessSampler::keptFileBudget(limit) < room)
        limit += 64;
    rlimit tight{limit, std::max(limit, original.rlim_max)};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0); // the tests run as root
    ProcessSampler sampler;
    for (int i = 0; i < 6; ++i)
        ASSERT_FALSE(sampler.sample().empty());
    std::set<pid_t> withSchedstat;
    for (const auto& item : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(item.path(), error).string();
        if (target.starts_with("/proc/") && target.ends_with("/schedstat"))
            withSchedstat.insert(std::atoi(target.c_str() + 6));
    }
    size_t missing = 0;
    for (pid_t pid : sleepers.pids)
        missing += withSchedstat.count(pid) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << withSchedstat.size() << " schedstat files kept of " << processes
                           << " processes, room for " << ProcessSampler::keptFileBudget(limit);
}

/*
 * Builds small fake /proc trees, hands candidate processes to job discovery and checks how they
 * come out folded into jobs. Memory, CPU, parent and start stamp travel in the candidates, while
 * command lines, working directories, sockets and the shells in between come from the tree. A test
 * therefore writes its processes first, then any sockets, then calls jobs(), and finds a result
 * again by its id of the form job:pid:start. Time stands still unless a test moves the clock,
 * which is how the tests on kept descriptions and ports control ageing.
 */
#include "memory/JobDiscovery.h"

#include "MemoryTestHelpers.h"
#include "ProcFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace ostrilan;
using namespace std::chrono_literals;
using ostrilan::testing::ProcFixture;
using Candidate = JobDiscovery::Candidate;

namespace {

using memorytest::MiB;
// Goes into the tree as btime and is also the base of the expected wall times, so both must use
// this one value: a process started 60 s after boot is expected at 1,700,000,060.
constexpr int64_t bootSeconds = 1'700'000'000;
const CommandDescriber::Places places{
    "/home/ana", {"home", "media", "mnt", "run/media"}, {"media", "run/media"}};

// Joins the pieces the way /proc/<pid>/cmdline holds them, with a zero byte after each one, the
// last included. A piece may contain spaces: args({"npm run dev"}) is a single argument, not
// three.
std::string args(std::initializer_list<std::string> pieces) {
    std::string text;
    for (const auto& piece : pieces)
        text += piece + std::string(1, '\0');
    return text;
}

// A /proc tree with a clock the test moves; process start stamps are clock ticks after boot.
struct Machine {
    ProcFixture tree;
    // Held through a shared pointer so that a discovery already made sees the test's later changes
    // to it. It starts one hour after boot, which makes a process started at 60 s almost an hour
    // old.
    std::shared_ptr<std::chrono::system_clock::time_point> now =
        std::make_shared<std::chrono::system_clock::time_point>(
            std::chrono::system_clock::from_time_t(bootSeconds) + 1h);
    // Without the btime line, start stamps counted from boot could not be turned into wall times.
    Machine() { tree.write("proc/stat", "cpu  1 2 3 4\nbtime " + std::to_string(bootSeconds) + "\n"); }
    // The clock lambda captures a copy of the pointer, not the time, so "*machine.now += 6s"
    // reaches it. Each call makes a new discovery that remembers nothing from earlier ones.
    JobDiscovery discovery() const {
        return JobDiscovery(
            tree.proc.string(), [now = now] { return *now; }, places);
    }
    // Turns seconds after boot into the unit of a process start stamp. With 100 ticks a second, 60
    // s becomes 6000.
    static uint64_t ticksAt(std::chrono::seconds sinceBoot) {
        return uint64_t(sinceBoot.count()) * ProcFs::clockTicksPerSecond();
    }
    // Writes a process, replacing one with the same pid. The started value is in clock ticks, so
    // pass it through ticksAt.
    void add(int32_t pid, int32_t parent, const std::string& exe, const std::string& cmdline,
             uint64_t started, std::optional<std::string> cwd = std::nullopt) const {
        // The old directory goes first so that no working directory or socket link of the former
        // process survives. For the same reason listen() has to follow add(), not come before it.
        fs::remove_all(tree.proc / std::to_string(pid));
        tree.add(
            {.pid = pid, .exe = exe, .parent = parent, .started = started, .cmdline = cmdline, .cwd = cwd});
    }
    // Gives the process an open socket. This is only half of a listening port: the port number
    // comes from the row with the same inode in listeningTable(). The link is named after the
    // inode, so several sockets of one process don't collide.
    void listen(int32_t pid, uint64_t inode) const {
        tree.link(fs::path("proc") / std::to_string(pid) / "fd" / std::to_string(inode),
                  "socket:[" + std::to_string(inode) + "]");
    }
    // Writes the whole table anew from inode and port pairs, so a second call replaces the earlier
    // rows instead of adding to them.
    void listeningTable(std::initializer_list<std::pair<uint64_t, int>> sockets) const {
        std::string table =
            "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
            "timeout inode\n";
        for (auto [inode, port] : sockets) {
            char line[200];
            // The kernel prints the port as four hex digits, so 5173 is written as 1435. The state
            // 0A marks a listening socket, and the inode is the field that ties the row to a
            // process's link.
            std::snprintf(line, sizeof line,
                          "   0: 00000000:%04X 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
                          "       0 %llu 1 0000000000000000 100 0 0 10 0\n",
                          port, static_cast<unsigned long long>(inode));
            table += line;
        }
        tree.write("proc/net/tcp", table);
    }
};

// Makes a candidate with one path in all three text fields. The resident size is set to half the
// footprint, so a job's two totals differ and can't be mixed up unnoticed.
Candidate candidate(int32_t pid, int32_t parent, uint64_t started, const std::string& path,
                    int64_t footprint = 100 * MiB, double cpu = 1) {
    return {pid, parent, started, path, path, path, footprint, footprint / 2, cpu};
}

// Returns a pointer into the list, or null when no entry has the id. The list must outlive the
// pointer, and callers assert that it isn't null before they read through it.
const AppMemoryUsage* byId(const std::vector<AppMemoryUsage>& list, const std::string& id) {
    for (const auto& item : list)
        if (item.id == id) return &item;
    return nullptr;
}

} // namespace

TEST(JobDiscovery, GroupsCandidatesUnderTheirRootsAndLetsAnAgentsCommandsStandAlone) {
    Machine machine;
    // One stamp serves the whole tree, so the ids differ by pid alone.
    const uint64_t t = Machine::ticksAt(60s);
    machine.add(50, 1, "/usr/bin/bash", args({"-bash"}), t);
    machine.add(100, 50, "/usr/bin/node", args({"node", "/home/ana/shop/node_modules/vite/bin/vite.js"}), t,
                "/home/ana/shop");
    machine.add(101, 100, "/home/ana/shop/node_modules/@esbuild/linux-x64/bin/esbuild",
                args({"esbuild", "--service"}), t);
    machine.add(200, 50, "/home/ana/.local/bin/claude", args({"claude"}), t, "/home/ana/web");
    machine.add(201, 200, "/usr/bin/node", args({"node", "/home/ana/web/node_modules/.bin/tsc", "-w"}), t,
                "/home/ana/web");
    machine.listen(100, 7001);
    machine.listen(101, 7002);
    machine.listen(101, 7003);
    // Two inodes, one in the root and one in its child, share port 5173. The job has to list that
    // port once.
    machine.listeningTable({{7001, 5173}, {7002, 5173}, {7003, 24678}});

    auto discovery = machine.discovery();
    // The child 101 stands before its parent 100 on purpose, since grouping may not rely on
    // parents coming first. The login shell 50 is in the tree but is no candidate, so it can't
    // become a root.
    const std::vector<Candidate> candidates = {
        candidate(101, 100, t, "/home/ana/shop/node_modules/@esbuild/linux-x64/bin/esbuild", 30 * MiB, 2),
        candidate(100, 50, t, "/usr/bin/node", 200 * MiB, 3),
        candidate(200, 50, t, "/home/ana/.local/bin/claude"),
        candidate(201, 200, t, "/usr/bin/node"),
    };
    const auto entries = discovery.jobs(candidates);
    // Process 101 folds into 100, while 200 and 201 stand alone: 201 is a child of 200, but 200 is
    // an agent, and its commands become jobs of their own.
    ASSERT_EQ(entries.size(), 3u);

    const std::string viteId = "job:100:" + std::to_string(t);
    const auto* vite = byId(entries, viteId);
    ASSERT_NE(vite, nullptr);
    EXPECT_EQ(vite->name, "vite");
    // The footprints of root and child are added: 200 + 30 MiB. CPU is added the same way, 3 + 2.
    EXPECT_EQ(vite->memory, 230 * MiB);
    EXPECT_DOUBLE_EQ(vite->cpu, 5);
    EXPECT_EQ(vite->processCount, 2);
    // The pids come out sorted, whereas the job's members below keep the order of the candidates,
    // 101 before 100.
    EXPECT_EQ(vite->pids, (std::vector<int32_t>{100, 101}));
    EXPECT_EQ(vite->bundlePath, std::nullopt);
    ASSERT_TRUE(vite->job);
    EXPECT_EQ(vite->job->root, 100);
    EXPECT_EQ(vite->job->description.what, "Vite dev server");
    EXPECT_EQ(vite->job->description.project, "shop");
    EXPECT_EQ(vite->job->launcher, std::nullopt); // a shell started it, from no app
    EXPECT_EQ(vite->job->ports, (std::vector<int>{5173, 24678}));
    EXPECT_EQ(vite->job->members, (std::vector<ProcessJob::Member>{{101, t}, {100, t}}));
    // Half of each footprint, 100 + 15 MiB, as candidate() sets it.
    EXPECT_EQ(vite->job->resident, 115 * MiB);
    EXPECT_EQ(vite->job->started, std::chrono::system_clock::from_time_t(bootSeconds) + 60s);
    // The summary names one port although the job holds two.
    EXPECT_EQ(vite->job->summary(), "Vite dev server · shop · port 5173");

    const auto* agent = byId(entries, "job:200:" + std::to_string(t));
    ASSERT_NE(agent, nullptr);
    // The tsc process it started is not counted here.
    EXPECT_EQ(agent->processCount, 1);
    EXPECT_EQ(agent->job->description.kind, JobKind::agent);
    EXPECT_TRUE(agent->job->ports.empty());

    const auto* watcher = byId(entries, "job:201:" + std::to_string(t));
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(watcher->job->description.title, "tsc --watch");
    // The split-off command still remembers the agent it came from, by the agent's display name.
    EXPECT_EQ(watcher->job->launcher, "Claude Code");
}

TEST(JobDiscovery, ABuildsStepsThroughItsShellAreOneJobOfTheBuildTool) {
    // ninja → sh -c → ccache → c++ → cc1plus, three steps at once; a dev server's own shell step
    // stays a job of its own, as does a compile started from a login shell.
    Machine machine;
    const uint64_t t = Machine::ticksAt(60s);
    machine.add(50, 1, "/usr/bin/bash", args({"-bash"}), t);
    machine.add(60, 50, "/usr/bin/ninja", args({"ninja", "-j3"}), t, "/home/ana/app/build");
    std::vector<Candidate> candidates = {candidate(60, 50, t, "/usr/bin/ninja", 10 * MiB)};
    // Each step takes four pids in a chain: the first has shell 100, ccache 101, g++ 102 and
    // cc1plus 103. The shell goes into the tree but not into the candidates, so the way from 101
    // up to ninja can only be found by reading the tree.
    for (int32_t step = 0; step < 3; ++step) {
        const int32_t shell = 100 + 10 * step;
        machine.add(shell, 60, "/usr/bin/dash",
                    args({"/bin/sh", "-c", "/usr/bin/ccache /usr/bin/c++ -c x.cpp"}), t);
        machine.add(shell + 1, shell, "/usr/bin/ccache", args({"/usr/bin/ccache", "/usr/bin/c++", "-c"}), t);
        machine.add(shell + 2, shell + 1, "/usr/bin/x86_64-linux-gnu-g++-12", args({"/usr/bin/c++", "-c"}),
                    t);
        machine.add(shell + 3, shell + 2, "/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus", args({"cc1plus"}), t);
        candidates.push_back(candidate(shell + 1, shell, t, "/usr/bin/ccache", 2 * MiB));
        candidates.push_back(candidate(shell + 2, shell + 1, t, "/usr/bin/x86_64-linux-gnu-g++-12", 1 * MiB));
        candidates.push_back(
            candidate(shell + 3, shell + 2, t, "/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus", 300 * MiB));
    }
    // The same program as in the steps above, but its parent is the login shell, so no build
    // claims it.
    machine.add(200, 50, "/usr/bin/ccache", args({"ccache", "c++", "-c", "y.cpp"}), t);
    candidates.push_back(candidate(200, 50, t, "/usr/bin/ccache", 2 * MiB));
    machine.add(300, 50, "/usr/bin/node", args({"node", "/home/ana/shop/node_modules/vite/bin/vite.js"}), t,
                "/home/ana/shop");
    // Here the shell sits below a dev server, not a build tool, and is not looked through. In the
    // first test esbuild is a direct child of vite and does join its job.
    machine.add(301, 300, "/usr/bin/dash", args({"/bin/sh", "-c", "esbuild"}), t);
    machine.add(302, 301, "/usr/bin/esbuild", args({"esbuild", "--service"}), t);
    candidates.push_back(candidate(300, 50, t, "/usr/bin/node"));
    candidates.push_back(candidate(302, 301, t, "/usr/bin/esbuild"));
    // A build whose tool holds the most memory itself is named after the tool alone.
    machine.add(400, 50, "/usr/bin/make", args({"make"}), t, "/home/ana/lib");
    machine.add(401, 400, "/usr/bin/ld", args({"ld", "-o", "lib.so"}), t);
    candidates.push_back(candidate(400, 50, t, "/usr/bin/make", 40 * MiB));
    candidates.push_back(candidate(401, 400, t, "/usr/bin/ld", 30 * MiB));

    auto discovery = machine.discovery();
    const auto entries = discovery.jobs(candidates);
    // The jobs are rooted at 60, 200, 300, 302 and 400.
    ASSERT_EQ(entries.size(), 5u);
    const auto* build = byId(entries, "job:60:" + std::to_string(t));
    ASSERT_NE(build, nullptr);
    ASSERT_TRUE(build->job);
    EXPECT_EQ(build->job->description.kind, JobKind::buildTool);
    // The compilers hold 900 of the job's 919 MiB, so the entry's name adds the program that takes
    // the memory. The description's title below stays the bare tool.
    EXPECT_EQ(build->name, "ninja \u2192 cc1plus");
    EXPECT_EQ(build->job->description.title, "ninja");
    EXPECT_EQ(build->job->description.what, "Ninja build");
    EXPECT_EQ(build->job->description.project, "app");
    // Ninja itself plus three steps of three candidates. The shells are looked through but not
    // counted.
    EXPECT_EQ(build->processCount, 10);
    // One step holds 2 + 1 + 300 = 303 MiB.
    EXPECT_EQ(build->memory, 10 * MiB + 3 * 303 * MiB);
    const auto* alone = byId(entries, "job:200:" + std::to_string(t));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->name, "ccache");
    const auto* server = byId(entries, "job:300:" + std::to_string(t));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->name, "vite"); // a dev server keeps its own title, whatever its helpers hold
    const auto* linking = byId(entries, "job:400:" + std::to_string(t));
    ASSERT_NE(linking, nullptr);
    EXPECT_EQ(linking->name, "make");
    EXPECT_NE(byId(entries, "job:302:" + std::to_string(t)), nullptr);
}

TEST(JobDiscovery, YoungProcessesAreDescribedAgainUntilTenSecondsOld) {
    Machine machine;
    const auto since = *machine.now - std::chrono::system_clock::from_time_t(bootSeconds);
    // The clock stands 3600 s after boot, so this start at 3595 s makes the process five seconds
    // old at the first reading.
    const uint64_t t = Machine::ticksAt(std::chrono::duration_cast<std::chrono::seconds>(since) - 5s);
    machine.add(300, 1, "/usr/bin/node", args({"node"}), t);
    auto discovery = machine.discovery();
    // The candidate stays the same throughout, so a changed name can only come from reading the
    // tree again.
    const std::vector<Candidate> one = {candidate(300, 1, t, "/usr/bin/node")};
    EXPECT_EQ(discovery.jobs(one).at(0).name, "node");

    // It named itself after starting up, and is now past ten seconds: described afresh, then kept.
    machine.add(300, 1, "/usr/bin/node", args({"npm run dev"}), t);
    *machine.now += 6s;
    EXPECT_EQ(discovery.jobs(one).at(0).name, "npm run dev");
    // The command line changes once more, but the description made at eleven seconds of age is
    // kept, so at thirteen seconds the old name still shows.
    machine.add(300, 1, "/usr/bin/node", args({"node", "other.js"}), t);
    *machine.now += 2s;
    EXPECT_EQ(discovery.jobs(one).at(0).name, "npm run dev");

    // The same pid with another start stamp is another process.
    const std::vector<Candidate> reused = {candidate(300, 1, t + 1, "/usr/bin/node")};
    EXPECT_EQ(discovery.jobs(reused).at(0).name, "other.js");

    // A process that leaves the candidates is forgotten.
    machine.add(300, 1, "/usr/bin/node", args({"node", "third.js"}), t + 1);
    // An empty reading drops what was remembered. Without it the next call would still answer
    // "other.js", since pid and start stamp are unchanged.
    discovery.jobs({});
    EXPECT_EQ(discovery.jobs(reused).at(0).name, "third.js");
}

TEST(JobDiscovery, AChildWhoseParentExitedFormsAJobOfItsOwn) {
    Machine machine;
    const uint64_t t = Machine::ticksAt(60s);
    machine.add(100, 1, "/usr/bin/node", args({"node", "server.js"}), t, "/home/ana/api");
    machine.add(101, 100, "/usr/bin/node", args({"node", "worker.js"}), t, "/home/ana/api");
    auto discovery = machine.discovery();
    auto first =
        discovery.jobs({candidate(100, 1, t, "/usr/bin/node"), candidate(101, 100, t, "/usr/bin/node")});
    // While the parent lives, the worker is part of its job.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].processCount, 2);

    fs::remove_all(machine.tree.proc / "100");
    // Once its parent has exited, Linux gives a process a new parent, here pid 1. The start stamp
    // stays, as it is still the same process.
    machine.add(101, 1, "/usr/bin/node", args({"node", "worker.js"}), t, "/home/ana/api");
    // The same discovery is used again, so this also checks that the earlier grouping under 100 is
    // not carried over.
    auto second = discovery.jobs({candidate(101, 1, t, "/usr/bin/node")});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].job->root, 101);
    EXPECT_EQ(second[0].name, "worker.js");
}

TEST(JobDiscovery, PortsAreLookedForOnlyOnLargeListeningKindsAndKeptHalfAMinute) {
    Machine machine;
    const uint64_t t = Machine::ticksAt(60s);
    struct Case {
        const char* name;
        std::string cmdline;
        int64_t footprint;
        bool looked;
    };
    // The size limit of 20 MiB is inclusive: exactly that much is looked at, one byte less is not.
    // The watcher and the language server are far above it and are left out for their kind.
    const Case cases[] = {
        {"a dev server", args({"vite"}), 20 * MiB, true},
        {"a small dev server", args({"vite"}), 20 * MiB - 1, false},
        {"a watcher", args({"tsc", "-w"}), 500 * MiB, false},
        {"a language server", args({"gopls"}), 500 * MiB, false},
        {"a database", args({"redis-server"}), 500 * MiB, true},
    };
    // Every case owns this socket, so an empty port list means that nobody looked, not that there
    // was nothing to find.
    machine.listeningTable({{9001, 6379}});
    for (const auto& c : cases) {
        machine.add(400, 1, "/home/ana/bin/tool", c.cmdline, t);
        machine.listen(400, 9001);
        // A new discovery for each case is needed because pid and start stamp repeat, and ports
        // kept from one case would otherwise answer for the next.
        auto discovery = machine.discovery();
        auto entries = discovery.jobs({candidate(400, 1, t, "/home/ana/bin/tool", c.footprint)});
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_EQ(entries[0].job->ports, c.looked ? std::vector<int>{6379} : std::vector<int>{}) << c.name;
    }

    // The tree still holds the last case, the database on pid 400, whose ports are looked for.
    auto discovery = machine.discovery();
    const std::vector<Candidate> one = {candidate(400, 1, t, "/home/ana/bin/tool")};
    EXPECT_EQ(discovery.jobs(one)[0].job->ports, std::vector<int>{6379});
    // The port changes behind the discovery's back. The old answer holds at 29 s and is replaced
    // at exactly 30 s.
    machine.listeningTable({{9001, 6380}});
    *machine.now += 29s;
    EXPECT_EQ(discovery.jobs(one)[0].job->ports, std::vector<int>{6379});
    *machine.now += 1s;
    EXPECT_EQ(discovery.jobs(one)[0].job->ports, std::vector<int>{6380});
}

TEST(JobDiscovery, TheSamplerFoldsCandidatesIntoJobsBesideTheApps) {
    Machine machine;
    const uint64_t t = Machine::ticksAt(60s);
    // These go straight into the tree because Machine::add takes no memory figures. Here the
    // sampler makes the candidates itself from what it reads.
    machine.tree.add({.pid = 50, .exe = "/usr/bin/bash", .rssAnon = 1000, .cmdline = args({"-bash"})});
    machine.tree.add({.pid = 100,
                      .exe = "/usr/bin/python3.11",
                      .parent = 50,
                      .started = t,
                      .rssAnon = 300 * 1024,
                      .vmRss = 310 * 1024,
                      .cmdline = args({"python3", "manage.py", "runserver", "8000"}),
                      .cwd = "/home/ana/site"});
    machine.tree.add({.pid = 101,
                      .exe = "/usr/bin/python3.11",
                      .parent = 100,
                      .started = t,
                      .rssAnon = 100 * 1024,
                      .cmdline = args({"python3", "manage.py", "runserver", "8000"}),
                      .cwd = "/home/ana/site"});
    ProcessSampler sampler(machine.tree.proc.string());
    // Attaching has to come before sample(), or the list would hold plain programs and no jobs.
    JobDiscovery::attach(sampler, std::make_shared<JobDiscovery>(machine.discovery()));
    const auto list = sampler.sample();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "job:100:" + std::to_string(t));
    // The tree gives memory in KiB, so the two processes have 300 and 100 MiB of anonymous memory.
    // The larger vmRss of the first does not enter the sum.
    EXPECT_EQ(list[0].memory, 400 * MiB);
    // No listening socket was written, so this port does not come from a socket table.
    EXPECT_EQ(list[0].job->summary(), "Django dev server · site · port 8000");
    // The shell is no job and stays an ordinary entry, with its program name as its id.
    EXPECT_EQ(list[1].id, "bash");
    EXPECT_FALSE(list[1].job);
}

// "time make" is the build: named after make and what holds its memory, never after the wrapper.
TEST(JobDiscovery, ABuildUnderAWrapperIsNamedAfterTheBuild) {
    Machine machine;
    const uint64_t t = Machine::ticksAt(60s);
    machine.add(50, 1, "/usr/bin/bash", args({"-bash"}), t);
    machine.add(60, 50, "/usr/bin/time", args({"time", "make", "-j2"}), t, "/home/ana/app");
    machine.add(61, 60, "/usr/bin/make", args({"make", "-j2"}), t, "/home/ana/app");
    machine.add(62, 61, "/usr/bin/dash", args({"/bin/sh", "-c", "cc -c a.c"}), t);
    machine.add(63, 62, "/usr/lib/gcc/x86_64-linux-gnu/12/cc1", args({"cc1", "a.c"}), t);
    auto discovery = machine.discovery();
    // The shell 62 is left out of the candidates, so cc1 has to be connected to make through the
    // tree.
    const auto entries = discovery.jobs({
        candidate(60, 50, t, "/usr/bin/time", 1 * MiB),
        candidate(61, 60, t, "/usr/bin/make", 5 * MiB),
        candidate(63, 62, t, "/usr/lib/gcc/x86_64-linux-gnu/12/cc1", 200 * MiB),
    });
    ASSERT_EQ(entries.size(), 1u);
    const auto& build = entries[0];
    ASSERT_TRUE(build.job);
    // The wrapper remains the root, and so part of the id, while title and kind are taken from the
    // make below it.
    EXPECT_EQ(build.job->root, 60);
    EXPECT_EQ(build.job->description.title, "make");
    EXPECT_EQ(build.job->description.kind, JobKind::buildTool);
    EXPECT_EQ(build.name, "make \u2192 cc1");
    // The wrapper counts as a process of the job: time, make and cc1.
    EXPECT_EQ(build.processCount, 3);
}

// Every shell and wrapper between a build tool and its compiler is looked through: libtool's bash
// under make's shell, a shell a recipe starts in its shell, a sandbox around a step. Each build is
// one job named after its tool; the compiler is never a program of its own.
TEST(JobDiscovery, ABuildIsSeenThroughEveryShellAndWrapperBelowItsTool) {
    // Each chain has its own ten pids: 60 to 64, 70 to 74, 80 to 83 and 90 to 92. They share
    // nothing but the login shell 50.
    Machine machine;
    const uint64_t t = Machine::ticksAt(60s);
    const std::string cc1plus = "/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus";
    machine.add(50, 1, "/usr/bin/bash", args({"-bash"}), t);
    // make → /bin/sh -c → bash ./libtool → g++ → cc1plus (an autotools build's every compile)
    machine.add(60, 50, "/usr/bin/make", args({"make", "-j2"}), t, "/home/ana/gmp");
    machine.add(61, 60, "/usr/bin/dash", args({"/bin/sh", "-c", "/bin/bash ./libtool --mode=compile g++"}),
                t);
    machine.add(62, 61, "/usr/bin/bash", args({"/bin/bash", "./libtool", "--mode=compile", "g++"}), t);
    machine.add(63, 62, "/usr/bin/x86_64-linux-gnu-g++-12", args({"g++", "-c", "a.cc"}), t);
    machine.add(64, 63, cc1plus, args({"cc1plus", "a.cc"}), t);
    // time nice env make → sh -c "sh -c …" → cc1plus
    machine.add(70, 50, "/usr/bin/time", args({"time", "nice", "env", "make"}), t, "/home/ana/app");
    machine.add(71, 70, "/usr/bin/make", args({"make"}), t, "/home/ana/app");
    machine.add(72, 71, "/usr/bin/dash", args({"sh", "-c", "sh -c 'c++ -c b.cc'"}), t);
    machine.add(73, 72, "/usr/bin/dash", args({"sh", "-c", "c++ -c b.cc"}), t);
    machine.add(74, 73, cc1plus, args({"cc1plus", "b.cc"}), t);
    // ninja → sh -c → bwrap … → cc1plus: a step in a sandbox
    machine.add(80, 50, "/usr/bin/ninja", args({"ninja"}), t, "/home/ana/tool");
    machine.add(81, 80, "/usr/bin/dash", args({"/bin/sh", "-c", "bwrap --ro-bind / / c++ -c c.cc"}), t);
    machine.add(82, 81, "/usr/bin/bwrap", args({"bwrap", "--ro-bind", "/", "/", "c++", "-c", "c.cc"}), t);
    machine.add(83, 82, cc1plus, args({"cc1plus", "c.cc"}), t);
    // A compile started from a login shell through two shells is still no build's.
    machine.add(90, 50, "/usr/bin/dash", args({"sh", "-c", "sh -c 'c++ -c d.cc'"}), t);
    machine.add(91, 90, "/usr/bin/dash", args({"sh", "-c", "c++ -c d.cc"}), t);
    machine.add(92, 91, cc1plus, args({"cc1plus", "d.cc"}), t);
    auto discovery = machine.discovery();
    // Shells, libtool's bash and bwrap are missing here on purpose. Between 64 and 60, for
    // example, only g++ 63 is a candidate, and 62 and 61 are known from the tree alone.
    const auto entries = discovery.jobs({
        candidate(60, 50, t, "/usr/bin/make", 5 * MiB),
        candidate(63, 62, t, "/usr/bin/x86_64-linux-gnu-g++-12", 1 * MiB),
        candidate(64, 63, t, cc1plus, 350 * MiB),
        candidate(70, 50, t, "/usr/bin/time", 1 * MiB),
        candidate(71, 70, t, "/usr/bin/make", 5 * MiB),
        candidate(74, 73, t, cc1plus, 350 * MiB),
        candidate(80, 50, t, "/usr/bin/ninja", 5 * MiB),
        candidate(83, 82, t, cc1plus, 350 * MiB),
        candidate(92, 91, t, cc1plus, 350 * MiB),
    });
    ASSERT_EQ(entries.size(), 4u);
    const struct {
        int32_t root;
        const char* name;
        const char* title;
        // Counts candidates only. The first build has make, g++ and cc1plus, the second time, make
        // and cc1plus, and the third ninja and cc1plus.
        int processes;
    } builds[] = {{60, "make \u2192 cc1plus", "make", 3},
                  {70, "make \u2192 cc1plus", "make", 3},
                  {80, "ninja \u2192 cc1plus", "ninja", 2}};
    for (const auto& b : builds) {
        const auto* build = byId(entries, "job:" + std::to_string(b.root) + ":" + std::to_string(t));
        ASSERT_NE(build, nullptr) << b.root;
        ASSERT_TRUE(build->job);
        EXPECT_EQ(build->job->description.kind, JobKind::buildTool) << b.root;
        EXPECT_EQ(build->job->description.title, b.title) << b.root;
        EXPECT_EQ(build->name, b.name) << b.root;
        EXPECT_EQ(build->processCount, b.processes) << b.root;
    }
    // The compiler is its own root because neither shell above it is a candidate and no build tool
    // stands further up.
    const auto* alone = byId(entries, "job:92:" + std::to_string(t));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->name, "cc1plus");
}

// Another user's processes make a job that is shown but may not be signalled by this user.
TEST(JobDiscovery, AJobOfAnotherUserIsMarkedNotSignalable) {
    Machine machine;
    const uint64_t t = Machine::ticksAt(60s);
    machine.add(100, 1, "/usr/bin/node", args({"node", "server.js"}), t, "/home/ana/api");
    machine.add(101, 100, "/usr/bin/node", args({"node", "worker.js"}), t, "/home/ana/api");
    machine.add(200, 1, "/usr/bin/node", args({"node", "build.js"}), t, "/srv/ci");
    // The owner is set on the candidate, not in the tree, so that is where the discovery has to
    // take it from.
    auto candidateOf = [&](int32_t pid, int32_t parent, uint32_t uid) {
        auto c = candidate(pid, parent, t, "/usr/bin/node");
        c.uid = uid;
        return c;
    };
    const std::vector<Candidate> candidates = {candidateOf(100, 1, 1000), candidateOf(101, 100, 1000),
                                               candidateOf(200, 1, 0)};
    // The two flags are the expected answers for the job of user 1000 and for the job of user 0,
    // in that order.
    struct Case {
        JobDiscovery::Viewer viewer;
        bool mine, roots;
    };
    // A user may signal their own job, root may signal both, and a third user neither.
    for (const Case& c :
         {Case{{1000, 1000}, true, false}, Case{{0, 0}, true, true}, Case{{1001, 1001}, false, false}}) {
        // Built by hand because Machine::discovery() has no way to pass a viewer.
        JobDiscovery discovery(
            machine.tree.proc.string(), [now = machine.now] { return *now; }, places, c.viewer);
        const auto entries = discovery.jobs(candidates);
        const auto* mine = byId(entries, "job:100:" + std::to_string(t));
        const auto* roots = byId(entries, "job:200:" + std::to_string(t));
        ASSERT_TRUE(mine && roots);
        EXPECT_EQ(mine->job->signalable, c.mine) << "viewer " << c.viewer.uid;
        EXPECT_EQ(roots->job->signalable, c.roots) << "viewer " << c.viewer.uid;
    }
    // Whose a job is, when it isn't the viewer's: by name, or by number where the user has none.
    JobDiscovery::Viewer ana{1000, 1000, [](uint32_t uid) -> std::optional<std::string> {
                                 if (uid == 0) return "root";
                                 return std::nullopt;
                             }};
    JobDiscovery discovery(
        machine.tree.proc.string(), [now = machine.now] { return *now; }, places, ana);
    auto others = candidates;
    others.push_back(candidateOf(300, 1, 4242));
    machine.add(300, 1, "/usr/bin/node", args({"node", "job.js"}), t, "/srv/ci");
    const auto entries = discovery.jobs(others);
    const auto* own = byId(entries, "job:100:" + std::to_string(t));
    const auto* root = byId(entries, "job:200:" + std::to_string(t));
    const auto* nameless = byId(entries, "job:300:" + std::to_string(t));
    ASSERT_TRUE(own && root && nameless);
    // A job of the viewer's own names nobody.
    EXPECT_EQ(own->job->runBy, std::nullopt);
    EXPECT_EQ(root->job->runBy, "root");
    EXPECT_EQ(nameless->job->runBy, "user 4242");
}

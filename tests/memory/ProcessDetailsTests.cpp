/*
 * Checks what ProcessDetails reads about a process: its basics, arguments, working folder,
 * listening ports and launcher. The fixture tests first write a small /proc tree, then open a
 * ProcFs on it and compare the answers, so they need no real processes and expect exact values.
 * Absent processes are asked for as well, since a missing folder has to give an empty result
 * instead of a failure. The last test works on a real forked child instead, and there the order of
 * listen, lookup and kill matters.
 */
#include "memory/ProcessDetails.h"

#include "ProcFixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using namespace ostrilan;
using ostrilan::testing::ProcFixture;

TEST(ProcessDetailsFixture, ExtremeFiguresCostOneReading) {
    ProcFixture tree;
    // This boot time is already past what a clock counting nanoseconds in 64 bits can hold, before
    // the start ticks are added.
    tree.write("proc/stat", "cpu  1 2 3\nbtime 9223372036854775807\n");
    tree.add({.pid = 70,
              .exe = "/usr/bin/node",
              .user = UINT64_MAX,
              .system = UINT64_MAX,
              .started = UINT64_MAX,
              .rssAnon = INT64_MAX,
              .rssShmem = INT64_MAX,
              .vmSwap = INT64_MAX});
    const ProcFs proc(tree.proc.string());
    auto basics = ProcessDetails::basics(70, proc);
    ASSERT_TRUE(basics);
    // The unusable start falls back to the epoch, while the rest of the reading is still returned.
    EXPECT_EQ(basics->started, std::chrono::system_clock::time_point{}); // a start the clock cannot hold
    auto status = proc.status(70);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->rssAnon, INT64_MAX);
    // Adding figures of this size in plain 64-bit arithmetic would overflow, so the footprint has
    // to stop at the maximum.
    EXPECT_EQ(status->footprint(), INT64_MAX);
}

TEST(ProcessDetailsFixture, BasicsArgumentsAndWorkingFolder) {
    ProcFixture tree;
    tree.write("proc/stat", "cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n");
    // Start times in /proc are clock ticks since boot, so 25 * tick is 25 seconds on any machine:
    // 1700000000 + 25 = 1700000025.
    const uint64_t tick = ProcFs::clockTicksPerSecond();
    // The explicit length keeps the zeros inside the string: 5 + 10 + 7 + 5 = 27 bytes, where a
    // plain literal would end after "node". "3000" is a literal of its own because "\03000" would
    // be read as the octal escape \030 followed by "00".
    tree.add({.pid = 70,
              .exe = "/usr/bin/node",
              .parent = 69,
              .started = 25 * tick,
              .uid = 501,
              .cmdline = std::string("node\0server.js\0--port\0"
                                     "3000\0",
                                     27),
              .cwd = "/home/dev/app"});
    tree.add({.pid = 71, .comm = "kworker/0:1"});
    const ProcFs proc(tree.proc.string());

    auto basics = ProcessDetails::basics(70, proc);
    ASSERT_TRUE(basics);
    EXPECT_EQ(basics->parent, 69);
    EXPECT_EQ(basics->uid, 501u);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(basics->started.time_since_epoch()).count(),
              1700000025);
    EXPECT_EQ(ProcessDetails::arguments(70, proc),
              (std::vector<std::string>{"node", "server.js", "--port", "3000"}));
    // Process 71 has an empty cmdline file and gives an empty list; 99 has no folder at all and
    // gives nullopt. Callers can tell the two apart.
    EXPECT_EQ(ProcessDetails::arguments(71, proc), std::vector<std::string>{}); // a kernel thread: empty
    EXPECT_EQ(ProcessDetails::arguments(99, proc), std::nullopt);
    EXPECT_EQ(ProcessDetails::workingDirectory(70, proc), "/home/dev/app");
    EXPECT_EQ(ProcessDetails::workingDirectory(71, proc), std::nullopt);
    EXPECT_EQ(ProcessDetails::basics(99, proc), std::nullopt);
}

// A process's program as its link names it, holding only its text (the sampler keeps one for every
// process): short and long paths, and one the link marks as deleted.
TEST(ProcessDetailsFixture, TheProgramHoldsOnlyItsPath) {
    ProcFixture tree;
    // 5 + 3990 + 7 = 4002 characters, close to the 4096 bytes Linux allows for a path.
    const std::string deep = "/opt/" + std::string(3990, 'd') + "/server";
    const struct {
        int32_t pid;
        std::string link, expected;
    } cases[] = {
        {80, "/usr/bin/node", "/usr/bin/node"},
        {81, "/opt/app/bin/server (deleted)", "/opt/app/bin/server"},
        {82, deep, deep},
    };
    for (const auto& c : cases)
        tree.add({.pid = c.pid, .exe = c.link});
    const ProcFs proc(tree.proc.string());
    for (const auto& c : cases) {
        const auto program = proc.executable(c.pid);
        ASSERT_TRUE(program) << c.link;
        EXPECT_EQ(*program, c.expected);
        // Catches a read buffer kept as the result: for the 4002-character path the capacity must
        // stay below 4034, which a 4096-byte buffer would exceed. The slack of 32 leaves room for
        // the small buffer inside std::string.
        EXPECT_LT(program->capacity(), program->size() + 32) << c.expected.size() << " characters";
    }
}

TEST(ProcessDetailsFixture, ListeningPortsFromSocketLinksAndTcpTables) {
    ProcFixture tree;
    tree.add({.pid = 80, .exe = "/usr/bin/node"});
    // The number in socket:[...] is the inode that ties a descriptor to a row of the TCP tables.
    // The null device and the pipe have no such row.
    for (auto [fd, target] :
         std::initializer_list<std::pair<const char*, const char*>>{{"0", "/dev/null"},
                                                                    {"3", "socket:[1111]"},
                                                                    {"4", "socket:[2222]"},
                                                                    {"5", "socket:[3333]"},
                                                                    {"6", "socket:[4444]"},
                                                                    {"7", "pipe:[5555]"}})
        tree.link(std::string("proc/80/fd/") + fd, target);
    const char* header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    // Ports are hexadecimal (0BB8 is 3000) and state 0A means listening. Inode 2222 belongs to
    // process 80 but is only connected, and 9999 listens but is not among its descriptors, so
    // neither 5432 nor 9229 may appear.
    tree.write(
        "proc/net/tcp",
        std::string(header) +
            // 0.0.0.0:3000 listening, 127.0.0.1:5432 established, 0.0.0.0:9229 listening (not ours)
            "   0: 00000000:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  0 1111 1 0\n"
            "   1: 0100007F:1538 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000  0 2222 1 0\n"
            "   2: 00000000:240D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  0 9999 1 "
            "0\n");
    tree.write("proc/net/tcp6",
               std::string(header) +
                   // [::]:3000 again, and [::]:8080
                   "   0: 00000000000000000000000000000000:0BB8 00000000000000000000000000000000:0000 0A "
                   "00000000:00000000 00:00000000 00000000  1000  0 3333 1 0\n"
                   "   1: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
                   "00000000:00000000 00:00000000 00000000  1000  0 4444 1 0\n");
    const ProcFs proc(tree.proc.string());
    // Port 3000 is found through both inode 1111 and inode 3333, yet is listed once.
    EXPECT_EQ(ProcessDetails::listeningPorts(80, proc), (std::vector<int>{3000, 8080}));
    EXPECT_TRUE(ProcessDetails::listeningPorts(81, proc).empty());
}

TEST(ProcessDetailsFixture, LauncherWalksUpToAnAppOrAgent) {
    ProcFixture tree;
    tree.add({.pid = 200, .exe = "/Applications/Term.app/Contents/MacOS/Term", .parent = 1});
    tree.add({.pid = 201, .exe = "/bin/login", .parent = 200});
    tree.add({.pid = 202, .exe = "/bin/zsh", .parent = 201});
    tree.add({.pid = 300, .exe = "/home/u/.local/claude-code/Claude.app/Contents/MacOS/claude", .parent = 1});
    tree.add({.pid = 301, .exe = "/bin/bash", .parent = 300});
    tree.add({.pid = 400, .exe = "/usr/bin/agent", .parent = 1});
    tree.add({.pid = 401, .exe = "/bin/sh", .parent = 400});
    tree.add({.pid = 500, .exe = "/bin/sh", .parent = 1}); // reaches pid 1 without an app
    // A chain of 20 shells under an app: the app lies beyond 16 steps.
    tree.add({.pid = 600, .exe = "/opt/Far.app/Contents/MacOS/Far", .parent = 1});
    // Each shell is the child of the one before, so 620 is 20 steps below the app and 604 only
    // four.
    for (int pid = 601; pid <= 620; ++pid)
        tree.add({.pid = pid, .exe = "/bin/sh", .parent = pid - 1});
    // Going up from here gives 700 again each time, so the walk has to end without reaching pid 1.
    tree.add({.pid = 700, .exe = "/bin/sh", .parent = 700}); // its own parent
    const ProcFs proc(tree.proc.string());
    auto agents = [](int32_t pid) -> std::optional<std::string> {
        if (pid == 400) return "Coding agent";
        return std::nullopt;
    };
    // The walk begins at the given pid itself. An agent's name comes from the callback, as for
    // 401, whose parent 400 has no app bundle in its path; 999 does not exist.
    struct Case {
        int32_t parent;
        std::optional<std::string> expected;
    } cases[] = {
        {202, "Term"},       {301, "Claude Code"}, {401, "Coding agent"}, {500, std::nullopt},
        {620, std::nullopt}, {604, "Far"},         {700, std::nullopt},   {999, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessDetails::launcher(c.parent, agents, proc), c.expected) << c.parent;
    EXPECT_EQ(ProcessDetails::launcherName("/Applications/Big Tool.app"), "Big Tool");
}

// A child listening on a TCP port shows that port.
TEST(ProcessDetailsLive, ChildListeningOnTcpShowsItsPort) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reports. Binding before the
    // fork lets the parent know the number too.
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::listen(server, 1);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1); // the test reads no byte and fails
        ::pause();
        ::_exit(0);
    }
    ::close(server);
    ::close(ready[1]);
    ASSERT_GT(child, 0);
    char byte = 0;
    // The byte is sent after the child's call to listen, so the lookup cannot run too early. With
    // the parent's write end closed, a child that dies first ends the read instead of blocking it.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // Looked up while the child still holds the socket.
    auto ports = ProcessDetails::listeningPorts(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked only after the child is killed and reaped, because a failed ASSERT returns at once
    // and would leave it paused.
    ASSERT_TRUE(listening);
    EXPECT_EQ(ports, std::vector<int>{port});
}

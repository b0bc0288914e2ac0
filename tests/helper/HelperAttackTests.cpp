// What an attack review tried on the installed helper: other code of an administrator trying to
// be served as the trusted program, a request that nests too deep, and connections that try to
// starve the daemon. Each is refused, and nothing outside the user's own files changes; a trusted
// program built another way than the test program is still served.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/HelperMessage.h"
#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "Sandbox.h"
#include "helper/HelperClient.h"

using namespace ostrilan;
using namespace sandbox;
using namespace std::chrono_literals;

namespace {

const std::string item = "/Library/Caches/com.example.cache";
const std::string version = R"({"version":1})";

// Whether an answer (a refusal, an outcome, or nothing) is anything but a served operation.
bool refused(const std::string& answer) {
    auto outcome = PrivilegedCoding::decode<PrivilegedOutcome>(answer);
    return !outcome || !outcome->ok;
}

class HelperAttack : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SANDBOX();
        resetFolders();
        if (PrivilegedHelper::status() != PrivilegedHelper::ServiceStatus::enabled) installHelper();
        ASSERT_TRUE(startAuthority());
        makeTrash(alice());
        placeAttacker();
        writeFile(item, "cache");
        before_ = state();
    }
    void TearDown() override {
        ::unlink(attackerProgram);
        ::unlink(attackerLibrary);
        ::unlink(anonymousLibrary);
        ::unlink(copyOnWriteLibrary);
    }

    // Everything an attack must leave alone: the system folder and the helper's record.
    static std::string state() { return treeState("/Library") + treeState(HelperIdentity::stateFolder); }

    Probe attack(const std::string& mode, const std::string& program = attackerProgram) const {
        Probe probe;
        probe.mode = mode;
        probe.operation = PrivilegedCoding::encode(PrivilegedOperation::trash(item));
        probe.user = alice();
        probe.program = program;
        return probe;
    }

    std::string before_;
};

// One client of uid `uid` holding `count` connections open until the returned pid is killed.
pid_t holdConnections(uid_t uid, int count) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        for (int i = 0; i < count; ++i) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = helperAddress();
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                ::_exit(1);
        }
        char byte = 1;
        [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    bool held = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!held && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// Runs `program` with `arguments` and nothing but PATH in its environment; its standard output,
// once it has ended with status 0 (else a failure quoting what it said).
std::string runProgram(const char* program, const std::vector<std::string>& arguments) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "<no pipe>";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        std::vector<char*> argv = {const_cast<char*>(program)};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
        ::execve(program, argv.data(), const_cast<char**>(envp));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << output;
    return output;
}

// The text after `label` on its line of `output`, or "<none>".
std::string lineAfter(const std::string& output, const std::string& label) {
    auto at = output.find(label);
    return at == std::string::npos
               ? std::string("<none>")
               : output.substr(at + label.size(), output.find('\n', at) - at - label.size());
}

void release(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

TEST_F(HelperAttack, ALibraryThatHidesItsPreloadingIsRefused) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    Probe probe = attack("perform", testProgram);
    probe.environment["LD_PRELOAD"] = attackerLibrary;
    std::string answer = runProbe(probe);
    EXPECT_TRUE(refused(answer)) << answer;
    // The library is named to the client, who can keep it out; reinstalling wouldn't help.
    auto outcome = PrivilegedCoding::decode<PrivilegedOutcome>(answer);
    ASSERT_TRUE(outcome) << answer;
    EXPECT_NE(outcome->message.find(std::string("runs code from ") + attackerLibrary +
                                    ", which others than root can change"),
              std::string::npos)
        << outcome->message;
    EXPECT_NE(
        daemon.log().find(std::string("it runs code from ") + attackerLibrary + ", which isn't root's alone"),
        std::string::npos)
        << daemon.log();
    EXPECT_EQ(state(), before_);
}

TEST_F(HelperAttack, ALibraryThatSwapsItsFileMappingsForCopiesIsRefused) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    struct Case {
        const char* library;
        std::string seen;   // how the daemon's log names what it found
        std::string answer; // what the client reads
    };
    const Case cases[] = {
        // No file of alice's is left in its maps, only code without a file.
        {anonymousLibrary, "it runs code that wasn't loaded from any file",
         "Ostrilan's helper won't answer Ostrilan while it runs code that a library made in memory"},
        // The maps name only root's C library, and its pages show that they were written; that
        // is what the client is told, not to reinstall.
        {copyOnWriteLibrary, "/libc.so.6 that was changed in memory",
         "/libc.so.6 that was changed in memory after it was loaded. Keep what changes it out of Ostrilan"},
    };
    for (const auto& c : cases) {
        Probe probe = attack("perform", testProgram);
        probe.environment["LD_PRELOAD"] = c.library;
        std::string answer = runProbe(probe);
        EXPECT_TRUE(refused(answer)) << answer;
        EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
        EXPECT_NE(daemon.log().find(c.seen), std::string::npos) << daemon.log();
        EXPECT_EQ(daemon.log().find(c.library), std::string::npos) << daemon.log();
    }
    EXPECT_EQ(state(), before_);
}

TEST_F(HelperAttack, ATrustedProgramThatIsNotPositionIndependentIsServed) {
    // Its code lies where maps pads the addresses: built that way, not by chance.
    auto header = readFile(nonPieClient).value_or("");
    ASSERT_GT(header.size(), 18u);
    ASSERT_EQ(header[16], 2) << "not an ET_EXEC program";
    TrustedClient trusted(nonPieClient);
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    std::string output = runProgram(
        nonPieClient, {std::to_string(alice().uid), std::to_string(alice().gid), HelperIdentity::socketPath,
                       PrivilegedCoding::encode(PrivilegedOperation::trash(item))});
    auto outcome = outcomeOf(lineAfter(output, "answer: "));
    EXPECT_TRUE(outcome.ok) << outcome.message << "\n" << daemon.log();
    EXPECT_EQ(daemon.log().find("can't be examined"), std::string::npos) << daemon.log();
    EXPECT_FALSE(exists(item));
    EXPECT_EQ(listTree(trashFiles(alice())), std::vector<std::string>{"com.example.cache"});
}

TEST_F(HelperAttack, ALibraryPreloadedBehindAHugeEnvironmentIsStillNamed) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    // Over 4 MiB of environment before the variable that loads the library: the kernel lets it
    // through only with a larger stack limit. What the loader mapped decides, not the variables.
    rlimit stack{}, saved{};
    ::getrlimit(RLIMIT_STACK, &saved);
    stack = saved;
    stack.rlim_cur = std::min<rlim_t>(saved.rlim_max, rlim_t(64) << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_STACK, &stack), 0);
    Probe probe = attack("perform", testProgram);
    for (int i = 0; i < 40; ++i)
        probe.environment["FILLER" + std::to_string(i)] = std::string(120 * 1024, 'x');
    probe.environment["LD_PRELOAD"] = attackerLibrary;
    std::string answer = runProbe(probe);
    ::setrlimit(RLIMIT_STACK, &saved);
    EXPECT_TRUE(refused(answer)) << answer.substr(0, 400);
    auto outcome = PrivilegedCoding::decode<PrivilegedOutcome>(answer);
    ASSERT_TRUE(outcome) << answer.substr(0, 400);
    EXPECT_NE(outcome->message.find(std::string("runs code from ") + attackerLibrary), std::string::npos)
        << outcome->message;
    EXPECT_EQ(state(), before_);
}

TEST_F(HelperAttack, AConnectionPassedOnToAnotherProgramIsRefused) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    // The trusted program asks for the version; a program of the user's own sends the operation.
    std::string answer = runProbe(attack("hand-off", testProgram));
    EXPECT_TRUE(refused(answer)) << answer;
    EXPECT_NE(daemon.log().find("written by another process than the one that connected"), std::string::npos)
        << daemon.log();
    EXPECT_EQ(state(), before_);
}

TEST_F(HelperAttack, AConnectionWhoseMakerBecomesTheTrustedProgramIsRefused) {
    // On a running daemon, the peer is examined while the maker is still the user's program, or
    // after it became the trusted one; either way the operation comes from its child.
    {
        Daemon daemon;
        ASSERT_TRUE(daemon.ready()) << daemon.log();
        for (int i = 0; i < 100; ++i) {
            std::string answer = runProbe(attack("fork-exec"));
            ASSERT_TRUE(refused(answer)) << "try " << i << ": " << answer;
        }
    }
    EXPECT_EQ(state(), before_);
    // Started on demand: the connections wait in the backlog until every maker is the trusted
    // program, and only then does the daemon look at them. A batch stays within one user's share.
    constexpr int batch = 8;
    for (int tries = 0; tries < 100; tries += batch) {
        int listening = listenLikeTheSocketUnit();
        ASSERT_GE(listening, 0);
        std::vector<RunningProbe> probes;
        for (int i = 0; i < batch; ++i)
            probes.push_back(startProbe(attack("fork-exec")));
        for (auto& probe : probes)
            EXPECT_TRUE(awaitLine(probe, "ready", 10s)) << probe.seen;
        auto daemon = Daemon::activated(listening);
        ::close(listening);
        ASSERT_TRUE(daemon->ready());
        for (auto& probe : probes) {
            std::string answer = finishProbe(probe);
            EXPECT_TRUE(refused(answer.substr(answer.find('\n') + 1))) << answer << daemon->log();
        }
    }
    EXPECT_EQ(state(), before_);
}

TEST_F(HelperAttack, ARequestNestedTooDeepIsNotUnderstoodAndTheDaemonLivesOn) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    const std::string notUnderstood = R"({"ok":false,"message":"The helper didn't understand the request."})";
    struct Case {
        int depth;
        std::string answer;
    };
    // 64 levels below the request's own object are still read (and are no operation).
    const Case cases[] = {{100000, notUnderstood}, {64, notUnderstood}, {1000, notUnderstood}};
    for (const auto& c : cases) {
        Connection connection;
        ASSERT_TRUE(connection.sendFrame(HelperMessage::versionRequest()));
        ASSERT_EQ(connection.readFrame().payload, version);
        std::string nested = std::string(size_t(c.depth), '[') + std::string(size_t(c.depth), ']');
        ASSERT_TRUE(connection.sendFrame(R"({"request":"perform","operation":)" + nested + "}"));
        auto answer = connection.readFrame(10s);
        EXPECT_EQ(answer.status, HelperMessage::ReadStatus::ok) << c.depth;
        EXPECT_EQ(nlohmann::json::parse(answer.payload, nullptr, false), nlohmann::json::parse(c.answer))
            << c.depth;
        EXPECT_EQ(askVersion(), version) << "after " << c.depth;
    }
    EXPECT_EQ(state(), before_);
}

TEST_F(HelperAttack, IdleConnectionsOfOthersCannotStarveAnAdministrator) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    pid_t holder = holdConnections(nobody().uid, 100);
    ASSERT_GT(holder, 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(probeVersion(alice()), version) << "try " << i;
    auto outcome = PrivilegedCoding::decode<PrivilegedOutcome>(
        probePerform(PrivilegedCoding::encode(PrivilegedOperation::trash(item)), alice()));
    EXPECT_TRUE(outcome && outcome->ok) << (outcome ? outcome->message : "no outcome");
    release(holder);
}

TEST_F(HelperAttack, OneUserCannotTakeEverySlot) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    // alice's own idle connections fill her share only; root is still served.
    pid_t holder = holdConnections(alice().uid, 8);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(
        probeVersion(alice()),
        R"({"refused":"Ostrilan's helper is busy with other requests from this account. Try again in a moment."})");
    EXPECT_EQ(askVersion(), version);
    release(holder);
    EXPECT_EQ(state(), before_);
}

TEST_F(HelperAttack, AProgramThatPointsItsProgramLinkAtTheTrustedOneIsRefused) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    // As alice, in a user namespace of its own: unmaps its own file, points /proc/self/exe at the
    // trusted program, then connects. Where the kernel allows no part of that, it asks as itself.
    std::string output =
        runProgram(forgedClient,
                   {std::to_string(alice().uid), std::to_string(alice().gid), testProgram,
                    HelperIdentity::socketPath, PrivilegedCoding::encode(PrivilegedOperation::trash(item))});
    std::string path = lineAfter(output, "path: "), answer = lineAfter(output, "answer: ");
    RecordProperty("path", path);
    std::printf("forged program link: %s\n", path.c_str());
    EXPECT_TRUE(refused(answer)) << output;
    EXPECT_NE(answer.find("Ostrilan's helper only answers the copy of Ostrilan it was installed for."),
              std::string::npos)
        << output;
    if (path == "forged") {
        EXPECT_NE(daemon.log().find("it runs in another user namespace"), std::string::npos) << daemon.log();
    }
    EXPECT_EQ(state(), before_);
}

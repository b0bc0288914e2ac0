// The daemon over its real socket: the framed protocol, who it serves, and its idle exit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/HelperMessage.h"
#include "Sandbox.h"
#include "helper/HelperClient.h"

using namespace ostrilan;
using namespace sandbox;
using namespace std::chrono_literals;

namespace {

const std::string notUnderstood = R"({"ok":false,"message":"The helper didn't understand the request."})";
const std::string notTrusted =
    R"({"refused":"Ostrilan's helper only answers the copy of Ostrilan it was installed for. Remove the helper and install it again in Settings › General."})";
const std::string notAdministrator =
    R"({"refused":"Only an administrator can use Ostrilan's helper, and this account isn't one. Ask an administrator to clean this up."})";
const std::string noTrust =
    R"({"refused":"Ostrilan's helper doesn't know which program to trust, so it serves nobody. Remove it and install it again in Settings › General."})";

std::string header(uint32_t length) {
    return {char(length >> 24), char((length >> 16) & 0xff), char((length >> 8) & 0xff), char(length & 0xff)};
}

// JSON compared as values, since writers keep no key order; other text as it is.
nlohmann::json value(const std::string& text) {
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json(text) : parsed;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class HelperDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SANDBOX();
        resetFolders();
        if (PrivilegedHelper::status() != PrivilegedHelper::ServiceStatus::enabled) installHelper();
    }
};

} // namespace

TEST_F(HelperDaemon, AnswersVersionOne) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    EXPECT_EQ(askVersion(), R"({"version":1})");
    EXPECT_NE(
        daemon.log().find("Ostrilan helper 1 listening as uid 0, trusting /opt/ostrilan/bin/test_helper."),
        std::string::npos)
        << daemon.log();
    EXPECT_NE(daemon.log().find("Accepted a connection from user 0"), std::string::npos);
}

TEST_F(HelperDaemon, MalformedInputGetsAnAnswerOrACloseAndTheNextClientIsServed) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    struct Case {
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {
        {"garbage bytes", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"oversized frame", header(HelperMessage::maxFrame + 1) + "{}"},
        {"frame that is not JSON", header(5) + "hello"},
        {"JSON that is no request", header(2) + "[]"},
        {"operation before the version", header(47) + R"({"request":"perform","operation":{"bootout":{}}})"},
        {"empty frame", header(0)},
    };
    for (const auto& c : cases) {
        Connection attacker;
        ASSERT_TRUE(attacker.connected()) << c.name;
        attacker.sendBytes(c.bytes);
        auto answer = attacker.readFrame(10s);
        if (answer.status == HelperMessage::ReadStatus::ok) {
            EXPECT_EQ(value(answer.payload), value(notUnderstood)) << c.name;
        }
        EXPECT_TRUE(attacker.closedWithin(10s)) << c.name;
        EXPECT_EQ(askVersion(), R"({"version":1})") << "after " << c.name;
    }
}

TEST_F(HelperDaemon, AnOperationThatIsNoOperationIsNotUnderstoodAndNotLogged) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    for (const char* operation :
         {"{}", R"({"trash":{}})", "null", "7", R"({"trash":{"path":"/a"},"bootout":{"label":"b"}})"})
        EXPECT_EQ(value(rawPerform(operation)), value(notUnderstood)) << operation;
    EXPECT_EQ(daemon.log().find(" for user "), std::string::npos) << daemon.log();
}

TEST_F(HelperDaemon, AClientThatStallsMidFrameIsCutOffWithoutHurtingOthers) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    Connection staller;
    ASSERT_TRUE(staller.connected());
    staller.sendBytes(header(40).substr(0, 2));
    Connection midBody;
    midBody.sendBytes(header(40) + R"({"request")");
    // While both hang, others are served.
    EXPECT_EQ(askVersion(), R"({"version":1})");
    EXPECT_EQ(askVersion(), R"({"version":1})");
    EXPECT_TRUE(staller.closedWithin(HelperMessage::frameTimeLimit + 10s));
    EXPECT_TRUE(midBody.closedWithin(HelperMessage::frameTimeLimit + 10s));
    EXPECT_EQ(askVersion(), R"({"version":1})");
}

TEST_F(HelperDaemon, AnUntrustedProgramIsRefused) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    // The same code, at another place than the one the trust file names.
    makeFolder("/opt/other");
    writeFile("/opt/other/test_helper", readFile(testProgram).value(), 0755);
    EXPECT_EQ(probeVersion(std::nullopt, "/opt/other/test_helper"), notTrusted);
    EXPECT_EQ(probeVersion(std::nullopt), R"({"version":1})");
    EXPECT_NE(daemon.log().find("isn't the trusted /opt/ostrilan/bin/test_helper"), std::string::npos)
        << daemon.log();
}

TEST_F(HelperDaemon, ALibraryTheSessionLoadsIsJudgedByTheFileItMaps) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    // The C++ library the trusted program runs, and a copy of it that alice can change, where the
    // loader finds it first or where it is preloaded.
    const std::string cxx = mappedLibrary("libstdc++.so.6");
    ASSERT_FALSE(cxx.empty());
    const std::string folder = alice().home + "/lib", copy = folder + "/libstdc++.so.6";
    makeFolder(folder, 0755, alice().uid, alice().gid);
    writeFile(copy, readFile(cxx).value(), 0755, alice().uid, alice().gid);
    const std::string refused =
        R"({"refused":"Ostrilan's helper won't answer Ostrilan while it runs code from )" + copy +
        R"(, which others than root can change. Keep that library out of Ostrilan (a desktop theme, input )"
        R"(method or add-on, or the session's LD_PRELOAD, loads it) and open Ostrilan again."})";
    const std::string served = R"({"version":1})";
    struct Case {
        std::string name, value, answer;
    };
    const Case cases[] = {
        // As an X session preloads a library of root's by its bare name for every program.
        {"LD_PRELOAD", "libz.so.1", served},
        {"LD_PRELOAD", cxx, served},
        {"LD_PRELOAD", "", served},
        {"LD_LIBRARY_PATH", "/nowhere", served},
        // An audit library without the audit interface is dropped again by the loader.
        {"LD_AUDIT", "libz.so.1", served},
        {"LD_PRELOAD", copy, refused},
        {"LD_LIBRARY_PATH", folder, refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value(probeVersion(std::nullopt, testProgram, {{c.name, c.value}})), value(c.answer))
            << c.name << "=" << c.value;
    EXPECT_NE(daemon.log().find("it runs code from " + copy + ", which isn't root's alone"),
              std::string::npos)
        << daemon.log();
    removeTree(folder);
}

TEST_F(HelperDaemon, TheTrustedProgramMustBeRootsAlone) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    struct Case {
        std::string path;
        mode_t mode;
        uid_t owner;
    };
    const Case cases[] = {
        {testProgram, 0775, 0},         {testProgram, 0757, 0},         {testProgram, 0755, alice().uid},
        {"/opt/ostrilan/bin", 0775, 0}, {"/opt/ostrilan/bin", 0757, 0}, {"/opt/ostrilan", 0755, alice().uid},
    };
    for (const auto& c : cases) {
        struct stat before {};
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(c.path.c_str(), c.owner, 0), 0);
        EXPECT_EQ(askVersion(), notTrusted) << c.path << " " << std::oct << c.mode;
        ::chown(c.path.c_str(), before.st_uid, before.st_gid);
        ::chmod(c.path.c_str(), before.st_mode & 07777);
    }
    EXPECT_EQ(askVersion(), R"({"version":1})");
}

TEST_F(HelperDaemon, OnlyAdministratorsAreServed) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    EXPECT_EQ(probeVersion(nobody()), notAdministrator);
    EXPECT_EQ(probeVersion(bob()), notAdministrator);
    EXPECT_EQ(probeVersion(alice()), R"({"version":1})");
    // The user is the socket's, whatever a request might claim.
    std::string outcome = probePerform(R"({"bootout":{"label":"example-x.service"}})", bob());
    EXPECT_NE(outcome.find("Only an administrator can use Ostrilan's helper"), std::string::npos) << outcome;
}

TEST_F(HelperDaemon, WithoutTrustEveryoneIsRefused) {
    std::string trust = readFile(HelperIdentity::trustFile).value();
    struct Case {
        std::string name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"no trust file", [] { ::unlink(HelperIdentity::trustFile); }},
        {"a trust file others can change", [] { ::chmod(HelperIdentity::trustFile, 0666); }},
        {"a trust file of another owner", [] { ::chown(HelperIdentity::trustFile, alice().uid, 0); }},
        {"a relative path", [] { writeFile(HelperIdentity::trustFile, "opt/ostrilan/bin/test_helper\n"); }},
        {"a link for the trust file",
         [] {
             writeFile("/etc/elsewhere", std::string(testProgram) + "\n");
             ::unlink(HelperIdentity::trustFile);
             ::symlink("/etc/elsewhere", HelperIdentity::trustFile);
         }},
    };
    for (const auto& c : cases) {
        c.spoil();
        {
            Daemon daemon;
            ASSERT_TRUE(daemon.ready()) << daemon.log();
            EXPECT_EQ(askVersion(), noTrust) << c.name;
            EXPECT_EQ(probeVersion(alice()), noTrust) << c.name;
            EXPECT_NE(daemon.log().find("trusting none."), std::string::npos) << daemon.log();
        }
        ::unlink(HelperIdentity::trustFile);
        writeFile(HelperIdentity::trustFile, trust);
    }

    // Refused connections never keep it alive: it ends while clients keep knocking.
    ::unlink(HelperIdentity::trustFile);
    Daemon daemon({"--idle-seconds", "2"});
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    std::optional<int> status;
    for (int i = 0; i < 600 && !status; ++i) {
        askVersion();
        status = daemon.waitForExit(0s);
        if (!status) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status, 0);
    writeFile(HelperIdentity::trustFile, trust);
}

TEST_F(HelperDaemon, ExitsWhenIdle) {
    Daemon daemon({"--idle-seconds", "1"});
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    EXPECT_EQ(daemon.waitForExit(30s), 0);
    EXPECT_EQ(count(daemon.log(), "Idle; exiting."), 1u) << daemon.log();
}

TEST_F(HelperDaemon, AnOpenConnectionKeepsItAliveAndItsEndArmsTheTimer) {
    Daemon daemon({"--idle-seconds", "1"});
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    {
        Connection first, second;
        ASSERT_TRUE(first.connected());
        ASSERT_TRUE(second.connected());
        ASSERT_TRUE(first.sendFrame(HelperMessage::versionRequest()));
        ASSERT_EQ(first.readFrame().payload, R"({"version":1})");
        ASSERT_TRUE(second.sendFrame(HelperMessage::versionRequest()));
        ASSERT_EQ(second.readFrame().payload, R"({"version":1})");
        // Both wait in the middle of their exchange for longer than the idle interval.
        EXPECT_EQ(daemon.waitForExit(3s), std::nullopt);
    }
    EXPECT_EQ(daemon.waitForExit(30s), 0);
    EXPECT_EQ(count(daemon.log(), "Idle; exiting."), 1u) << daemon.log();
}

TEST(HelperDaemonOptions, DefaultIdleIsOneMinute) {
    REQUIRE_SANDBOX();
    EXPECT_EQ(HelperIdentity::idleExitSeconds, 60);
    Daemon daemon({"--no-such-option"}, std::string(bundle) + "/ostrilan-helper");
    EXPECT_EQ(daemon.waitForExit(10s), 64);
    EXPECT_NE(daemon.log().find("exit after N seconds without a connection (default 60)"), std::string::npos)
        << daemon.log();
}

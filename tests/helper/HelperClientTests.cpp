// The app side's client against stand-in daemons on the helper's socket, and registration.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/HelperMessage.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "Sandbox.h"
#include "helper/HelperClient.h"

using namespace ostrilan;
using namespace sandbox;
using namespace std::chrono_literals;

namespace ostrilan {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrivilegedOutcome. Failed comparisons then show the message and the path instead of raw bytes.
void PrintTo(const PrivilegedOutcome& o, std::ostream* os) {
    *os << (o.ok ? "ok: " : "failed: ") << o.message << (o.trashedPath ? " -> " + *o.trashedPath : "");
}
} // namespace ostrilan

namespace {

const std::string notInstalled = "Ostrilan's helper isn't installed. Install it in Settings › General, or "
                                 "copy the command and run it in a terminal.";
// An operation that passes the client's own rules, so its outcome depends on the installation and
// on what the socket answers.
const PrivilegedOperation allowed = PrivilegedOperation::bootout("example-agent.service");

// A stand-in daemon: accepts connections on the helper's socket and runs `script` for each.
class FakeServer {
  public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns and waits in the backlog until it is accepted. The old path is
    // unlinked first because bind fails on a name that exists.
    explicit FakeServer(std::function<void(int)> script) : script_(std::move(script)) {
        ::unlink(HelperIdentity::socketPath);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = helperAddress();
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        thread_ = std::thread([this] {
            // The wait is cut into slices of 50 ms so that stop_ is noticed without a connection
            // to wake the thread.
            while (!stop_) {
                pollfd entry{fd_, POLLIN, 0};
                if (::poll(&entry, 1, 50) <= 0) continue;
                int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                ++accepted;
                // Scripts run on this thread, one connection at a time, and only borrow the
                // descriptor: the loop closes it when the script returns. A script that just
                // returns therefore looks to the client like a daemon that hung up.
                script_(client);
                ::close(client);
            }
        });
    }
    // The join has to come before the descriptor is closed, as the thread still polls it. It also
    // waits for a running script to end, so whatever a script captured by reference must be
    // declared before the server.
    ~FakeServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        ::unlink(HelperIdentity::socketPath);
    }
    // Written by the server's thread and read by the test's, hence atomic. It counts a connection
    // before its script runs.
    std::atomic<int> accepted{0};

  private:
    std::function<void(int)> script_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    // Left empty until the constructor's body assigns it, so the thread can't run before the
    // members it uses are set.
    std::thread thread_;
};

// Turns the limit into a fixed deadline for the whole frame. The limit also keeps a script whose
// client stays silent from blocking the server's destructor for good.
HelperMessage::ReadResult readRequest(int fd, std::chrono::milliseconds limit = 5s) {
    return HelperMessage::readFrame(fd, std::chrono::steady_clock::now() + limit);
}
// Sends the payload as it is, without checking it, so scripts can answer with text that isn't JSON
// or with no bytes at all.
void reply(int fd, const std::string& payload) {
    HelperMessage::writeFrame(fd, payload, std::chrono::steady_clock::now() + 5s);
}

// Starts no daemon: each test puts a fake server, the real daemon or nothing at the same socket
// path, and two at once would get in each other's way.
class HelperClient : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SANDBOX();
        resetFolders();
        // Needed between tests as well: ARuleRefusalIsAnsweredWithoutAConnection removes the link
        // that makes the socket unit enabled, and the next test installs again because of it.
        if (PrivilegedHelper::status() != PrivilegedHelper::ServiceStatus::enabled) installHelper();
        // These tests mostly call the client from their own process, so what it moves lands in
        // root's trash.
        makeTrash(root());
    }
};

} // namespace

TEST_F(HelperClient, ARuleRefusalIsAnsweredWithoutAConnection) {
    // The script does nothing, since only the count of accepted connections matters here.
    FakeServer server([](int) {});
    auto outcome = PrivilegedHelper::perform(PrivilegedOperation::trash("/etc/passwd"), 600);
    EXPECT_EQ(outcome,
              PrivilegedOutcome::failure("It's inside the system's settings. Ostrilan never touches that."));
    ::unlink(HelperIdentity::socketWantsLink);
    // The link is gone by now, yet the answer is still the rule's. So the rules are applied before
    // the client looks at whether the helper is installed.
    EXPECT_EQ(PrivilegedHelper::perform(PrivilegedOperation::bootout("-x.service"), 600).message,
              "That isn't a plain unit name, so the helper won't pass it to systemctl.");
    // This operation passes the rules and a server is listening, but the client stops at the
    // missing installation and doesn't try the socket.
    EXPECT_EQ(PrivilegedHelper::perform(allowed, 600).message, notInstalled);
    EXPECT_EQ(server.accepted, 0);
}

TEST_F(HelperClient, ADaemonOfAnotherVersionGetsNoOperation) {
    // Declared before the server, whose thread writes to it, so that it outlives that thread.
    std::atomic<bool> operationArrived{false};
    // An exchange has two rounds: the client's first frame is answered with the version, and only
    // the second frame carries the operation. The script offers version 2 and then waits up to two
    // seconds for a second frame that mustn't come.
    FakeServer server([&](int fd) {
        readRequest(fd);
        reply(fd, R"({"version":2})");
        if (readRequest(fd, 2s).status == HelperMessage::ReadStatus::ok) operationArrived = true;
    });
    auto outcome = PrivilegedHelper::perform(allowed, 600);
    EXPECT_EQ(outcome, PrivilegedOutcome::failure(
                           "The installed helper is from another version of Ostrilan (2, this "
                           "app needs 1). Remove it and install it again in Settings › General."));
    EXPECT_FALSE(operationArrived);
}

TEST_F(HelperClient, AnswersThatGoWrong) {
    struct Case {
        std::string name;
        std::function<void(int)> script;
        // In seconds, passed to perform. Only the first case is meant to reach it; the others
        // leave ten seconds so that a slow machine doesn't turn them into timeouts.
        double timeout;
        std::string message;
    };
    const Case cases[] = {
        {"never answers",
         [](int fd) {
             readRequest(fd);
             // Keeps the connection open and silent for longer than the client's one second.
             // Returning earlier would close it, and the client would then report a missing answer
             // instead of a late one.
             std::this_thread::sleep_for(2s);
         },
         1.0, "Ostrilan's helper didn't answer in time."},
        {"answers no outcome",
         [](int fd) {
             readRequest(fd);
             reply(fd, R"({"version":1})");
             // The version was accepted, so this reads the operation. What is sent after it is
             // taken as the outcome, and text that can't be decoded gets its own sentence.
             readRequest(fd);
             reply(fd, "certainly not an outcome");
         },
         10, "The helper's answer couldn't be read."},
        {"answers empty bytes",
         [](int fd) {
             readRequest(fd);
             reply(fd, R"({"version":1})");
             readRequest(fd);
             // An empty frame is still a complete answer, so it counts as unreadable. That sets it
             // apart from the next case, where the connection closes and no frame comes.
             reply(fd, "");
         },
         10, "The helper's answer couldn't be read."},
        {"closes without an answer", [](int fd) { readRequest(fd); }, 10, "Ostrilan's helper didn't answer."},
        {"speaks another protocol",
         [](int fd) {
             readRequest(fd);
             // Valid JSON, but without a version, so the first round fails and the client says it
             // couldn't reach the helper, not that an answer was unreadable.
             reply(fd, R"({"hello":"world"})");
         },
         10, "Couldn't reach Ostrilan's helper."},
        {"refuses the client",
         [](int fd) {
             // Sent without reading the client's first frame. The refusal takes the place of the
             // version, and its sentence reaches the user unchanged.
             reply(fd, HelperMessage::refusedReply("Only an administrator can use Ostrilan's helper."));
         },
         10, "Only an administrator can use Ostrilan's helper."},
    };
    for (const auto& c : cases) {
        // Each case gets its own server, destroyed at the end of the turn. That frees the socket
        // path before the next one binds to it.
        FakeServer server(c.script);
        auto outcome = PrivilegedHelper::perform(allowed, c.timeout);
        EXPECT_EQ(outcome, PrivilegedOutcome::failure(c.message)) << c.name;
    }
}

TEST_F(HelperClient, AnAnswerFollowedByAResetIsKept) {
    FakeServer server([](int fd) {
        readRequest(fd);
        reply(fd, R"({"version":1})");
        readRequest(fd);
        // The unknown key has to be ignored: the outcome expected below holds just the flag, the
        // message and no path.
        reply(fd, R"({"ok":true,"message":"launchd forgot it.","extra":1})");
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    });
    // The parentheses around the braced value are needed, or the macro would take its commas as
    // separators between arguments.
    EXPECT_EQ(PrivilegedHelper::perform(allowed, 10),
              (PrivilegedOutcome{true, "launchd forgot it.", std::nullopt}));
}

TEST_F(HelperClient, NothingListening) {
    ::unlink(HelperIdentity::socketPath);
    // The fixture has installed the helper, so the client gets past that check and fails on
    // connecting. The system's words for a missing path are then part of the sentence, unlike the
    // plain notInstalled one.
    EXPECT_EQ(PrivilegedHelper::perform(allowed, 10).message,
              "Couldn't reach Ostrilan's helper: No such file or directory.");
}

// The whole way without any fake: the client in this process, the socket, the daemon and the move
// on disk.
TEST_F(HelperClient, TheRealDaemonServesTheClient) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    writeFile("/Library/Caches/thing", "x");
    auto moved = PrivilegedHelper::perform(PrivilegedOperation::trash("/Library/Caches/thing"), 600);
    // Root is the one asking here, so the path that comes back lies in root's trash and keeps the
    // item's name.
    EXPECT_EQ(moved, (PrivilegedOutcome{true, "Moved to the Trash.", trashFiles(root()) + "/thing"}));
}

TEST_F(HelperClient, OnATerminalAnAgentForThisProcessAsksForThePassword) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    // The request below is made as alice, so it is her trash that has to exist, not only root's
    // from the fixture.
    makeTrash(alice());
    // Records how it was started, says it is registered by closing the descriptor, then waits.
    writeFile("/usr/local/bin/pkttyagent",
              "#!/bin/sh\necho \"$@\" > /tmp/pkttyagent.args\necho $$ > /tmp/pkttyagent.pid\n"
              "eval \"exec $5>&-\"\nexec sleep 60\n",
              0755);
    writeFile("/Library/Caches/thing", "x");
    // The exchange runs in a separate process, because it needs another account and a terminal,
    // which this one can't take on for a single test.
    Probe probe;
    probe.mode = "perform";
    probe.operation = PrivilegedCoding::encode(PrivilegedOperation::trash("/Library/Caches/thing"));
    probe.user = alice();
    probe.terminal = true;
    std::string outcome = runProbe(probe);
    EXPECT_NE(outcome.find(R"("ok":true)"), std::string::npos) << outcome;
    auto arguments = readFile("/tmp/pkttyagent.args").value_or("");
    // The order of the arguments matters to the script as well. With "--process 41,977 --fallback
    // --notify-fd 7" the fifth one is 7, and the script closes that descriptor. It needs eval for
    // it, as a shell takes no variable for the number in a redirection.
    EXPECT_TRUE(std::regex_match(arguments, std::regex("--process \\d+,\\d+ --fallback --notify-fd \\d+\n")))
        << arguments;
    // Gone with the exchange.
    auto pid = readFile("/tmp/pkttyagent.pid").value_or("0");
    struct stat info {};
    // The script's last exec keeps its process number, so the recorded one is that of the sleep.
    // Left alone it would run for a minute, so a missing entry in /proc means the client ended it.
    // The number is cut at the newline that echo added.
    EXPECT_NE(::stat(("/proc/" + pid.substr(0, pid.find('\n'))).c_str(), &info), 0);

    // Without a terminal there is nobody to ask on it.
    ::unlink("/tmp/pkttyagent.args");
    writeFile("/Library/Caches/other", "x");
    probe.operation = PrivilegedCoding::encode(PrivilegedOperation::trash("/Library/Caches/other"));
    // Only the terminal and the item differ from the first run. A new item is needed because the
    // first one has been moved already.
    probe.terminal = false;
    outcome = runProbe(probe);
    EXPECT_NE(outcome.find(R"("ok":true)"), std::string::npos) << outcome;
    // The file was unlinked before this run, so its absence shows that no agent was started. The
    // operation still succeeds, as alice needs no password.
    EXPECT_FALSE(readFile("/tmp/pkttyagent.args"));
    ::unlink("/usr/local/bin/pkttyagent");
    ::unlink("/tmp/pkttyagent.pid");
}

TEST(HelperRegistration, StatusFollowsTheInstalledUnits) {
    REQUIRE_SANDBOX();
    using PrivilegedHelper::ServiceStatus;
    EXPECT_TRUE(PrivilegedHelper::isBundled());
    EXPECT_EQ(PrivilegedHelper::bundleFolder(), bundle);
    // Whatever ran before may have left the helper installed. The log is deleted after this
    // removal, so that it holds just the commands of the registration below.
    if (PrivilegedHelper::status() != PrivilegedHelper::ServiceStatus::notRegistered)
        PrivilegedHelper::unregisterHelper().get();
    ::unlink(systemctlLog);
    PrivilegedHelper::registerHelper();
    EXPECT_EQ(PrivilegedHelper::status(), ServiceStatus::enabled);
    EXPECT_TRUE(PrivilegedHelper::isEnabled());
    // The file names the one program the helper was registered for, followed by a newline.
    EXPECT_EQ(readFile(HelperIdentity::trustFile), std::string(testProgram) + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(HelperIdentity::installedHelper, &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    // The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits, so
    // this also shows that none of them is set.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // Compares the whole log, so it fixes the order of the two calls and that there are no others.
    EXPECT_EQ(readFile(systemctlLog),
              "daemon-reload\nenable --now " + std::string(HelperIdentity::socketUnit) + "\n");
    auto socketUnit =
        readFile(std::string(HelperIdentity::unitFolder) + "/" + HelperIdentity::socketUnit).value_or("");
    EXPECT_NE(socketUnit.find(std::string("ListenStream=") + HelperIdentity::socketPath), std::string::npos);
    auto serviceUnit =
        readFile(std::string(HelperIdentity::unitFolder) + "/" + HelperIdentity::serviceUnit).value_or("");
    EXPECT_NE(serviceUnit.find(std::string("ExecStart=") + HelperIdentity::installedHelper),
              std::string::npos);

    ::unlink(HelperIdentity::socketWantsLink);
    // Everything is still in place but the link that enables the socket unit, and that alone turns
    // enabled into requiresApproval.
    EXPECT_EQ(PrivilegedHelper::status(), ServiceStatus::requiresApproval);
    PrivilegedHelper::registerHelper();
    ::unlink(HelperIdentity::trustFile);
    // The registration just before has restored the link, so this state comes from the missing
    // trust file alone.
    EXPECT_EQ(PrivilegedHelper::status(), ServiceStatus::notFound);
    // The removal hands back a future: get waits until it is done and rethrows its error. It also
    // has to cope with an installation that lacks a file.
    PrivilegedHelper::unregisterHelper().get();
    EXPECT_EQ(PrivilegedHelper::status(), ServiceStatus::notRegistered);
    EXPECT_NE(::stat(HelperIdentity::installedHelper, &info), 0);

    // Being bundled is looked at first: without it even status 1, which otherwise means enabled,
    // gives notBundled. A number without a meaning, such as 9, counts as notRegistered.
    EXPECT_EQ(PrivilegedHelper::availability(false, 1), PrivilegedHelper::Availability::notBundled);
    EXPECT_EQ(PrivilegedHelper::availability(true, 0), PrivilegedHelper::Availability::notRegistered);
    EXPECT_EQ(PrivilegedHelper::availability(true, 1), PrivilegedHelper::Availability::enabled);
    EXPECT_EQ(PrivilegedHelper::availability(true, 2), PrivilegedHelper::Availability::requiresApproval);
    EXPECT_EQ(PrivilegedHelper::availability(true, 3), PrivilegedHelper::Availability::notFound);
    EXPECT_EQ(PrivilegedHelper::availability(true, 9), PrivilegedHelper::Availability::notRegistered);
}

// pkexec's stand-in: records its arguments, then does what `body` says (runs them as root, here
// the sandbox's, or answers as pkexec does when it is refused).
const std::string standInFolder = "/opt/ostrilan/stand-in";
const std::string standInPkexec = standInFolder + "/pkexec";
const std::string pkexecLog = "/tmp/pkexec.log";
// What the install program said, where the stand-in keeps it.
const std::string removalSaid = "/tmp/removal.out";

// Deletes the log too, so what is read later comes from calls made since the last placement, and
// no log at all means that pkexec wasn't run.
void placePkexec(const std::string& body) {
    makeFolder(standInFolder);
    ::unlink(pkexecLog.c_str());
    // The arguments are written down before the body runs, as a body that begins with exec
    // replaces the shell and nothing after it would be reached.
    writeFile(standInPkexec, "#!/bin/sh\necho \"$*\" >> " + pkexecLog + "\n" + body, 0755);
}

// Returned by value, so a test can change one field, such as the client or the path of pkexec,
// without touching the others.
PrivilegedHelper::Installer askingInstaller() {
    PrivilegedHelper::Installer installer;
    installer.pkexec = standInPkexec;
    installer.alwaysAsk = true;
    return installer;
}

// Turns both results into text, so one comparison covers them and a mismatch shows the sentence
// itself. The word for success is in angle brackets, so it can't pass for an error. Exceptions of
// other types go through and fail the test.
std::string installFailure(const PrivilegedHelper::Installer& installer) {
    try {
        PrivilegedHelper::registerHelper(installer);
        return "<installed>";
    } catch (const PrivilegedHelper::RegistrationError& e) {
        return e.what();
    }
}

// The get call belongs inside the try, because an error stored in the future is thrown only there.
std::string removeFailure(const PrivilegedHelper::Installer& installer) {
    try {
        PrivilegedHelper::unregisterHelper(installer).get();
        return "<removed>";
    } catch (const PrivilegedHelper::RegistrationError& e) {
        return e.what();
    }
}

// The tests below have no fixture, so each calls this itself after checking for the sandbox. It
// waits for the removal, or the test could start while files are still disappearing.
void startUninstalled() {
    if (PrivilegedHelper::status() != PrivilegedHelper::ServiceStatus::notRegistered)
        PrivilegedHelper::unregisterHelper().get();
}

// Everything an installation puts in place, for "nothing is left behind".
std::vector<std::string> installedPaths() {
    // Folders above the helper's own, such as /usr/local/libexec, aren't listed, because they may
    // have been there before the installation.
    return {HelperIdentity::installedHelper,
            HelperIdentity::installedHelperFolder,
            std::string(HelperIdentity::unitFolder) + "/" + HelperIdentity::socketUnit,
            std::string(HelperIdentity::unitFolder) + "/" + HelperIdentity::serviceUnit,
            HelperIdentity::socketWantsLink,
            HelperIdentity::trustFile,
            HelperIdentity::madeFoldersRecord,
            HelperIdentity::trustFolder,
            HelperIdentity::installedPolicy};
}

// systemctl's stand-in, failing at the step that enables the socket unit, and what the user reads.
const std::string systemctlPath = "/usr/local/bin/systemctl";
// Only the enable step fails. Every other command, daemon-reload included, is logged and succeeds,
// so an installation gets as far as having its files in place before it has to undo them.
const std::string failingSystemctl =
    "#!/bin/sh\necho \"$*\" >> " + std::string(systemctlLog) +
    "\ncase \"$1\" in enable) echo 'Failed to enable unit: Unit file is masked.' >&2; "
    "exit 1;; esac\nexit 0\n";
// Quotes what systemctl wrote to standard error, without its final full stop, as the text goes on
// after the bracket.
const std::string enableFailed =
    "systemd couldn't start Ostrilan's helper (Failed to enable unit: Unit file is "
    "masked), so it wasn't installed. Try installing it again.";

TEST(HelperInstallProgram, InstallsAndRemovesThroughPkexecAgainAndAgain) {
    REQUIRE_SANDBOX();
    startUninstalled();
    // Runs the command it was given in place of the shell, so the caller gets the install
    // program's own output and exit status.
    placePkexec("exec \"$@\"\n");
    const std::string program = std::string(bundle) + "/ostrilan-helper";
    EXPECT_EQ(installFailure(askingInstaller()), "<installed>");
    EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::enabled);
    // One line means one request, so a whole installation asks for the password once.
    EXPECT_EQ(readFile(pkexecLog), program + " --install " + testProgram + "\n");
    EXPECT_EQ(readFile(HelperIdentity::trustFile), std::string(testProgram) + "\n");
    auto policy = readFile(HelperIdentity::installedPolicy).value_or("");
    EXPECT_NE(policy.find(std::string(HelperIdentity::machService) + ".install"), std::string::npos);
    EXPECT_EQ(ownerOf(HelperIdentity::installedHelper), (Owner{0, 0, 0755}));

    // Installing over an installation changes nothing.
    auto before = treeState(HelperIdentity::installedHelperFolder) + treeState(HelperIdentity::trustFolder);
    EXPECT_EQ(installFailure(askingInstaller()), "<installed>");
    EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::enabled);
    EXPECT_EQ(treeState(HelperIdentity::installedHelperFolder) + treeState(HelperIdentity::trustFolder),
              before);

    ::unlink(pkexecLog.c_str());
    EXPECT_EQ(removeFailure(askingInstaller()), "<removed>");
    // The log was deleted just before, so it holds the removal alone. Unlike the installation, it
    // names no client.
    EXPECT_EQ(readFile(pkexecLog), program + " --uninstall\n");
    EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::notRegistered);
    for (const auto& path : installedPaths())
        EXPECT_FALSE(exists(path)) << path;
    // Removing what is gone already is no failure.
    EXPECT_EQ(removeFailure(askingInstaller()), "<removed>");
}

TEST(HelperInstallProgram, WordsEachWayPkexecRefuses) {
    REQUIRE_SANDBOX();
    startUninstalled();
    struct Case {
        // pkexec exits with 126 when the dialog is dismissed and with 127 when authorization fails
        // or can't be had. Three cases share 127, so only the text on standard error tells them
        // apart.
        int status;
        std::string said; // pkexec's standard error
        std::string installSentence;
        std::string removeSentence;
    };
    const Case cases[] = {
        {126, "Error executing command as another user: Request dismissed",
         "The request for an administrator's password was dismissed, so Ostrilan's helper wasn't installed.",
         "The request for an administrator's password was dismissed, so Ostrilan's helper wasn't removed."},
        {127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.",
         "This account wasn't authorized to install Ostrilan's helper: it takes an administrator's password.",
         "This account wasn't authorized to remove Ostrilan's helper: it takes an administrator's password."},
        {127, "Error executing command as another user: No authentication agent found.",
         "Nothing can ask for an administrator's password here: no authentication agent runs in this "
         "session, "
         "and Ostrilan isn't running in a terminal. To install the helper, use Ostrilan in a desktop session "
         "or in a terminal.",
         "Nothing can ask for an administrator's password here: no authentication agent runs in this "
         "session, "
         "and Ostrilan isn't running in a terminal. To remove the helper, use Ostrilan in a desktop session "
         "or in a terminal."},
        {127, "Error getting authority: Error initializing authority: Could not connect: No such file",
         "The authorization service (polkit) isn't running, so nobody can be asked for an administrator's "
         "password to install Ostrilan's helper.",
         "The authorization service (polkit) isn't running, so nobody can be asked for an administrator's "
         "password to remove Ostrilan's helper."},
    };
    for (const auto& c : cases) {
        // The text stands in single quotes in the script, so a case added to the table mustn't
        // contain one.
        placePkexec("echo '" + c.said + "' >&2\nexit " + std::to_string(c.status) + "\n");
        EXPECT_EQ(installFailure(askingInstaller()), c.installSentence);
        // Checked after every refusal, which also makes sure that the next case starts
        // uninstalled.
        EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::notRegistered);
        EXPECT_FALSE(exists(HelperIdentity::installedHelper));
    }
    placePkexec("exec \"$@\"\n");
    // The removal half needs something to remove, so the helper is really installed once. It stays
    // through the whole loop, as each refused removal has to leave it enabled.
    PrivilegedHelper::registerHelper(askingInstaller());
    for (const auto& c : cases) {
        placePkexec("echo '" + c.said + "' >&2\nexit " + std::to_string(c.status) + "\n");
        EXPECT_EQ(removeFailure(askingInstaller()), c.removeSentence);
        EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::enabled);
    }

    auto missing = askingInstaller();
    // No file has this name, so the failure is pkexec's absence and not an answer from it.
    missing.pkexec = standInFolder + "/no-pkexec";
    EXPECT_EQ(
        installFailure(missing),
        "pkexec isn't on this computer, so Ostrilan can't ask for an administrator's password to install "
        "its helper. Install polkit's pkexec, or run Ostrilan with sudo.");
    PrivilegedHelper::unregisterHelper().get();
}

TEST(HelperInstallProgram, RunsOnlyAProgramNobodyButRootCanChange) {
    REQUIRE_SANDBOX();
    startUninstalled();
    placePkexec("exec \"$@\"\n");
    const std::string program = std::string(bundle) + "/ostrilan-helper";
    const std::string refused =
        "The helper that comes with this copy of Ostrilan could be changed by others (";
    ::chmod(program.c_str(), 0757);
    // Searching backwards from position 0 finds the text only at the very start, so this checks
    // how the sentence begins. The reason in the brackets differs between the cases and is left
    // open.
    EXPECT_EQ(installFailure(askingInstaller()).rfind(refused, 0), 0u);
    EXPECT_EQ(removeFailure(askingInstaller()).rfind(refused, 0), 0u);
    ::chmod(program.c_str(), 0755);
    ASSERT_EQ(::chown(program.c_str(), alice().uid, alice().gid), 0);
    // The mode is the usual 0755 again. The owner alone is enough for a refusal, since alice could
    // write to the program.
    EXPECT_EQ(installFailure(askingInstaller()).rfind(refused, 0), 0u);
    // The program must be root's again before the probe below, or that run would end at this same
    // check and not reach the install program.
    ASSERT_EQ(::chown(program.c_str(), 0, 0), 0);
    ::chmod(program.c_str(), 0755);
    // The log was deleted when the script was placed, so its absence shows that all three attempts
    // ended before pkexec was run.
    EXPECT_FALSE(readFile(pkexecLog)) << "pkexec was asked to run an untrusted program";
    EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::notRegistered);

    // Run by someone who isn't root, the install program itself refuses.
    Probe probe;
    probe.mode = "register";
    probe.user = alice();
    // This pkexec only passes the command on and grants nothing, so the install program runs as
    // alice and has to notice by itself that it isn't root.
    probe.environment = {{"OSTRILAN_TEST_PKEXEC", standInPkexec}};
    EXPECT_EQ(runProbe(probe),
              "Only an administrator can install Ostrilan's helper. Run Ostrilan with sudo to install it.");
    EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::notRegistered);
}

TEST(HelperInstallProgram, AFailedInstallationLeavesWhatWasThereBefore) {
    REQUIRE_SANDBOX();
    startUninstalled();
    placePkexec("exec \"$@\"\n");
    const std::string& systemctl = systemctlPath;
    // Kept to be put back later, as other tests use the same systemctl. If the file is missing,
    // value throws and nothing has been replaced yet.
    const std::string working = readFile(systemctl).value();
    const std::string& failing = failingSystemctl;
    const std::string& sentence = enableFailed;

    writeFile(systemctl, failing, 0755);
    EXPECT_EQ(installFailure(askingInstaller()), sentence);
    EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::notRegistered);
    for (const auto& path : installedPaths())
        EXPECT_FALSE(exists(path)) << path;

    // Over a working installation, a failed one for another client keeps the first.
    writeFile(systemctl, working, 0755);
    PrivilegedHelper::registerHelper(askingInstaller());
    // Taken while the installation works. It covers the helper, the trust file and the units, so a
    // half-undone attempt shows up in whichever of them it touched.
    auto before = treeState(HelperIdentity::installedHelperFolder) + treeState(HelperIdentity::trustFolder) +
                  treeState(HelperIdentity::unitFolder);
    writeFile(systemctl, failing, 0755);
    auto other = askingInstaller();
    // Another client would change the trust file. With the same one, a file left over from the
    // failed attempt would look just like the old one.
    other.client = forgedClient;
    EXPECT_EQ(installFailure(other), sentence);
    writeFile(systemctl, working, 0755);
    EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::enabled);
    EXPECT_EQ(treeState(HelperIdentity::installedHelperFolder) + treeState(HelperIdentity::trustFolder) +
                  treeState(HelperIdentity::unitFolder),
              before);
    PrivilegedHelper::unregisterHelper().get();
}

TEST(HelperInstallProgram, AFailedInstallationPutsBackLinksAsTheyWere) {
    REQUIRE_SANDBOX();
    startUninstalled();
    // The units as `systemctl link` leaves them, and a trust file that is a link too.
    const std::string elsewhere = "/opt/ostrilan/linked";
    makeFolder(elsewhere);
    makeFolder(HelperIdentity::trustFolder);
    std::vector<std::pair<std::string, std::string>> links; // link, its target
    for (const char* unit : {HelperIdentity::serviceUnit, HelperIdentity::socketUnit})
        links.emplace_back(std::string(HelperIdentity::unitFolder) + "/" + unit, elsewhere + "/" + unit);
    links.emplace_back(HelperIdentity::trustFile, elsewhere + "/trusted-client");
    // Each target's text names its own path, so targets that were exchanged or overwritten would
    // show in the comparison.
    for (const auto& [link, target] : links) {
        writeFile(target, "kept: " + target + "\n");
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
    }
    // The folder with the targets is included because writing through a link changes the file
    // behind it while the link itself stays the same.
    auto state = [&elsewhere] {
        return treeState(HelperIdentity::unitFolder) + treeState(HelperIdentity::trustFolder) +
               treeState(elsewhere);
    };
    const std::string before = state();

    const std::string working = readFile(systemctlPath).value();
    writeFile(systemctlPath, failingSystemctl, 0755);
    EXPECT_EQ(installFailure({}), enableFailed);
    writeFile(systemctlPath, working, 0755);
    EXPECT_EQ(state(), before);
    // Asks each link directly for its target. readlink fails on a plain file, so a link replaced
    // by a copy with the same content is caught. It doesn't end the text with a zero, which is why
    // the buffer starts out zeroed and one byte is held back.
    for (const auto& [link, target] : links) {
        char text[PATH_MAX] = {};
        EXPECT_EQ(::readlink(link.c_str(), text, sizeof text - 1), ssize_t(target.size())) << link;
        EXPECT_EQ(std::string(text), target) << link;
        ::unlink(link.c_str());
    }
    ::rmdir(HelperIdentity::trustFolder);
    removeTree(elsewhere);
}

TEST(HelperInstallProgram, RemovingTakesAwayTheFoldersTheInstallationMade) {
    REQUIRE_SANDBOX();
    startUninstalled();
    const std::string libexec = "/usr/local/libexec";
    const std::string other = libexec + "/another-program";
    // The folder has to be missing at first, so that the installation makes it and is answerable
    // for it.
    removeTree(libexec);

    // Made by the first installation, kept by the second, removed with the helper.
    PrivilegedHelper::registerHelper();
    EXPECT_TRUE(exists(HelperIdentity::installedHelper));
    // This time the folder exists already. The second installation must not conclude from that
    // that somebody else made it, or the removal would leave it behind.
    PrivilegedHelper::registerHelper();
    PrivilegedHelper::unregisterHelper().get();
    EXPECT_FALSE(exists(libexec));
    EXPECT_FALSE(exists(HelperIdentity::trustFolder));
    EXPECT_TRUE(exists("/usr/local"));

    // Not while something else is in it, and the removal says so; it keeps its record until the
    // folder is empty, and the next removal takes the folder away.
    PrivilegedHelper::registerHelper();
    makeFolder(other);
    // Keeps a copy of what the install program prints, then prints it again and exits with the
    // program's own status, so the caller notices no difference.
    placePkexec("\"$@\" > " + removalSaid + "; status=$?; cat " + removalSaid + "; exit $status\n");
    // A shared folder that stays because of someone else's content doesn't make the removal a
    // failure. It is only mentioned in the output.
    EXPECT_EQ(removeFailure(askingInstaller()), "<removed>");
    EXPECT_EQ(
        readFile(removalSaid),
        "Ostrilan's helper was removed. Folders its installation made stay while they hold what the helper "
        "didn't put there: /usr/local/libexec (another-program). A later removal of the helper takes "
        "them away once they're empty.\n");
    EXPECT_TRUE(exists(other));
    // The helper's own folder went with the helper; only the one above it, which holds the other
    // program, stays.
    EXPECT_FALSE(exists(HelperIdentity::installedHelperFolder));
    removeTree(other);
    // The helper itself is gone by now, so this run works from the record the previous one kept.
    EXPECT_EQ(removeFailure(askingInstaller()), "<removed>");
    EXPECT_EQ(readFile(removalSaid), "");
    EXPECT_FALSE(exists(libexec));
    EXPECT_FALSE(exists(HelperIdentity::trustFolder));
    ::unlink(removalSaid.c_str());

    // Nor one that someone else made again in its place since.
    PrivilegedHelper::registerHelper();
    makeFolder(other);
    PrivilegedHelper::unregisterHelper().get();
    // The removal before this left the folder and its record, because the other program was still
    // inside. Now the folder is deleted and made again at the same path, so the path alone can't
    // decide whether it is the installation's.
    removeTree(libexec);
    makeFolder(libexec);
    PrivilegedHelper::unregisterHelper().get();
    EXPECT_TRUE(exists(libexec));
    removeTree(libexec);

    // And never one that was there before the installation.
    makeFolder(libexec);
    // The folder is there before this installation, so the removal has to leave it even though it
    // is empty by then.
    PrivilegedHelper::registerHelper();
    PrivilegedHelper::unregisterHelper().get();
    EXPECT_TRUE(exists(libexec));
    EXPECT_FALSE(exists(HelperIdentity::installedHelperFolder));
    removeTree(libexec);
}

TEST(HelperInstallProgram, ARemovalKeepsItsRecordUntilEveryFolderTheInstallationMadeIsGone) {
    REQUIRE_SANDBOX();
    startUninstalled();
    removeTree("/usr/local/libexec");
    PrivilegedHelper::registerHelper();
    // The folders the installation made, as its record names them.
    std::vector<std::string> made;
    // A missing record becomes an empty text, which gives no lines, and the check for the three
    // folders then fails.
    std::istringstream record(readFile(HelperIdentity::madeFoldersRecord).value_or(""));
    // A line holds the path, a tab and more about the folder. The list is copied now because the
    // record is gone by the time the folders are checked.
    for (std::string line; std::getline(record, line);)
        made.push_back(line.substr(0, line.find('\t')));
    // These three have to be in the record. It may name others, and the last part of the test
    // checks those too.
    for (const std::string folder :
         {"/usr/local/libexec", HelperIdentity::installedHelperFolder, HelperIdentity::trustFolder})
        EXPECT_NE(std::find(made.begin(), made.end(), folder), made.end()) << folder;

    // A file of root's that the helper didn't put in its folder keeps the folder, and the removal
    // says so.
    const std::string notes = std::string(HelperIdentity::installedHelperFolder) + "/notes";
    writeFile(notes, "kept\n");
    // Something foreign in the helper's own folder makes the removal fail, while in the shared
    // folder above it the same thing is only reported.
    EXPECT_EQ(
        removeFailure({}),
        "Ostrilan's helper couldn't be removed completely. " +
            std::string(HelperIdentity::installedHelperFolder) +
            " stayed, as it holds notes, which the helper didn't put there. Once that's dealt with, install "
            "the helper and remove it again in Settings › General to finish.");
    // The removal didn't stop at the folder: the units and the program are gone, so the helper no
    // longer counts as registered.
    EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::notRegistered);
    EXPECT_FALSE(exists(HelperIdentity::installedHelper));
    EXPECT_EQ(readFile(notes), "kept\n");
    // Without the record the next removal wouldn't know which folders are the installation's.
    EXPECT_TRUE(exists(HelperIdentity::madeFoldersRecord));

    // Once it is gone, the next removal takes away every folder the installation made.
    ::unlink(notes.c_str());
    EXPECT_EQ(removeFailure({}), "<removed>");
    for (const auto& folder : made)
        EXPECT_FALSE(exists(folder)) << folder;
    for (const auto& path : installedPaths())
        EXPECT_FALSE(exists(path)) << path;
    EXPECT_TRUE(exists("/usr/local"));
}

TEST(HelperInstallProgram, ARemovalThatStoppedHalfWayIsFinishedByTheNext) {
    REQUIRE_SANDBOX();
    startUninstalled();
    // polkit's folder as a file system of its own, without the actions folder, which the
    // installation then makes; read-only, it keeps the helper's actions file.
    const std::string polkit = "/usr/share/polkit-1";
    const std::string actions = polkit + "/actions";
    // The new file system covers whatever the folder held. The assertion matters: if the mount
    // fails, the test ends before it installs into the real folder.
    ASSERT_EQ(::mount("tmpfs", polkit.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0);
    // Detaches the file system however the test ends, including at a failed assertion. It is
    // created after the mount has succeeded, so there is always something to detach.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{polkit};
    PrivilegedHelper::registerHelper();
    ASSERT_TRUE(exists(HelperIdentity::installedPolicy));

    // Makes this one mount read-only while its files stay. Deleting the actions file then fails
    // even for root, which file permissions couldn't bring about.
    ASSERT_EQ(::mount(nullptr, polkit.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(removeFailure({}),
              "Ostrilan's helper couldn't be removed completely. " +
                  std::string(HelperIdentity::installedPolicy) +
                  " stayed (Read-only file system). Once that's dealt with, install the helper "
                  "and remove it again in Settings › General to finish.");
    EXPECT_TRUE(exists(HelperIdentity::installedPolicy));
    // One file that can't be deleted doesn't stop the removal: the program is gone, and just the
    // file that stayed is named.
    EXPECT_FALSE(exists(HelperIdentity::installedHelper));

    // The same call without the read-only flag makes the folder writable again.
    ASSERT_EQ(::mount(nullptr, polkit.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr), 0);
    EXPECT_EQ(removeFailure({}), "<removed>");
    for (const auto& path : installedPaths())
        EXPECT_FALSE(exists(path)) << path;
    // The first removal couldn't take this folder away, so its record had to survive for the
    // second one to do it.
    EXPECT_FALSE(exists(actions)) << "the folder the installation made stayed";
    EXPECT_TRUE(exists(polkit));
}

// The package in /usr ships the helper's polkit actions where polkit reads them: enabling and
// disabling the helper leaves that file, the package's, as it is.
TEST(HelperInstallProgram, LeavesThePackagesPolkitActionsToThePackage) {
    REQUIRE_SANDBOX();
    startUninstalled();
    const std::string packaged = "/usr/libexec/ostrilan";
    // Differs from the helper's real actions file, so any rewrite by the installation would show.
    const std::string shipped = "<!-- the package's own copy -->\n";
    makeFolder(packaged);
    for (const char* file : {"ostrilan-helper", HelperIdentity::socketUnit, HelperIdentity::serviceUnit,
                             HelperIdentity::policyFile}) {
        std::string from = std::string(bundle) + "/" + file;
        struct stat st {};
        ASSERT_EQ(::stat(from.c_str(), &st), 0) << from;
        // The mode is copied as well: the program has to stay executable, and files that others
        // could write to would be refused.
        writeFile(packaged + "/" + file, readFile(from).value_or(""), st.st_mode & 0777);
    }
    makeFolder("/usr/share/polkit-1/actions");
    writeFile(HelperIdentity::installedPolicy, shipped);

    PrivilegedHelper::Installer installer;
    installer.bundle = packaged;
    PrivilegedHelper::registerHelper(installer);
    // Only the actions file is left to the package. The program itself is still copied to its
    // usual place.
    EXPECT_TRUE(exists(HelperIdentity::installedHelper));
    EXPECT_EQ(readFile(HelperIdentity::installedPolicy), shipped);
    // Gets the same installer as the registration, so both work with the package's folder as their
    // bundle.
    PrivilegedHelper::unregisterHelper(installer).get();
    EXPECT_FALSE(exists(HelperIdentity::installedHelper));
    EXPECT_EQ(readFile(HelperIdentity::installedPolicy), shipped);

    // A copy elsewhere still installs its actions, and removes them again.
    PrivilegedHelper::registerHelper();
    // From the ordinary bundle the actions file is replaced, and it then belongs to the
    // installation. That is why the removal deletes it and doesn't bring back the package's text.
    EXPECT_NE(readFile(HelperIdentity::installedPolicy), shipped);
    PrivilegedHelper::unregisterHelper().get();
    EXPECT_FALSE(exists(HelperIdentity::installedPolicy));
    removeTree(packaged);
}

TEST(HelperRegistration, RefusesWhatItCannotTrust) {
    REQUIRE_SANDBOX();
    startUninstalled();
    EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::notRegistered);
    struct Case {
        std::string path;
        // The mode the path is given for the length of its case. In 0775 it is the group that may
        // write, in 0757 everyone else, and either is enough for a refusal.
        mode_t mode;
        std::string words;
    };
    const Case cases[] = {
        {testProgram, 0775,
         "this one can be changed (the program /opt/ostrilan/bin/test_helper can be changed by others)"},
        {"/opt/ostrilan/bin", 0777,
         "this one can be changed (its folder /opt/ostrilan/bin can be changed by others)"},
        {std::string(bundle) + "/ostrilan-helper", 0757,
         "The helper that comes with this copy of Ostrilan could be changed"},
        {std::string(bundle) + "/" + HelperIdentity::serviceUnit, 0666,
         "could be changed by others, so Ostrilan's helper wasn't installed"},
    };
    for (const auto& c : cases) {
        // The original mode is read from the disk and put back after the case, so that each case
        // has a single thing wrong.
        struct stat before {};
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        ::chmod(c.path.c_str(), c.mode);
        try {
            PrivilegedHelper::registerHelper();
            // Records the failure without leaving the test, so the mode is still restored below. A
            // fatal assertion would skip that and spoil the tests that follow.
            ADD_FAILURE() << c.path << " was trusted";
        } catch (const PrivilegedHelper::RegistrationError& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
        ::chmod(c.path.c_str(), before.st_mode & 07777);
        // A refusal must leave nothing installed, and the next case relies on it too.
        EXPECT_EQ(PrivilegedHelper::status(), PrivilegedHelper::ServiceStatus::notRegistered) << c.path;
    }
}

TEST(PrivilegedRulesOnDisk, VerifyOnDisk) {
    REQUIRE_SANDBOX();
    resetFolders();
    makeFolder("/Library/Caches/real");
    ::symlink("/Library/Caches/real", "/Library/Caches/link");
    ::symlink("/Library/Caches", "/Library/CachesLink");
    const std::string linkSentence = "It's a link, not a real file or folder. Ostrilan won't move it.";
    struct Case {
        std::string path;
        bool mustExist;
        // The sentence that refuses the path; no value means that nothing speaks against it.
        std::optional<std::string> expected;
    };
    // A link is refused whether or not the item has to exist, and so is a real folder reached
    // through a link. A missing item is fine when it needn't exist, provided the folder it would
    // be in can be read: /Library/Caches passes, /Library/Nowhere doesn't.
    const Case cases[] = {
        {"/Library/Caches/real", true, std::nullopt},
        {"/Library/Caches/link", true, linkSentence},
        {"/Library/Caches/link", false, linkSentence},
        {"/Library/CachesLink/real", true,
         "A folder on the way to it is a link to somewhere else. Ostrilan won't move it."},
        {"/Library/Caches/missing", false, std::nullopt},
        {"/Library/Caches/missing", true, "It's not there anymore."},
        {"/Library/Nowhere/missing", false, "The folder it's in can't be read."},
        {"relative", false, "The folder it's in can't be read."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedRules::verifyOnDisk(c.path, c.mustExist), c.expected) << c.path;
}

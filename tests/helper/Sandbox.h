#pragma once
// The helper's tests run as root inside a private mount namespace whose root is a tmpfs: the
// system folders are overlays of the machine's own (writes land in memory), /Library, /home,
// /root, /run and /tmp are empty tmpfs folders, /dev holds its own few devices, and the test program runs
// from a copy under /opt/ostrilan/bin, root's alone, like an installed program. Nothing of the machine
// changes.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/un.h>
#include <vector>

#include <gtest/gtest.h>

#include "OstrilanPrivileged/HelperMessage.h"
#include "OstrilanPrivileged/PrivilegedOperation.h"
#include "OstrilanPrivileged/PrivilegedOutcome.h"

namespace sandbox {

// Why the tests cannot have their namespace, or nothing when they run inside it.
const std::optional<std::string>& unavailable();

// Called by main before the tests: enters the namespace and starts the test program again in it.
void enter(int argc, char** argv);

inline constexpr const char* testProgram = "/opt/ostrilan/bin/test_helper";
// The desktop program, installed beside it.
inline constexpr const char* desktopProgram = "/opt/ostrilan/bin/ostrilan";
inline constexpr const char* bundle = "/opt/ostrilan/lib/ostrilan/helper";
inline constexpr const char* systemctlLog = "/tmp/systemctl.log";

struct User {
    uid_t uid;
    gid_t gid;
    std::string name;
    std::string home;
};
// alice is in the sudo group; bob is an ordinary user; nobody is uid 65534. carol and dave are in
// the sudo group too, but the authorization service's rules deny carol and leave dave to the
// helper's own policy (an administrator's password).
const User& root();
const User& alice();
const User& bob();
const User& carol();
const User& dave();
const User& nobody();

void writeFile(const std::string& path, const std::string& contents, mode_t mode = 0644, uid_t uid = 0,
               gid_t gid = 0);
std::optional<std::string> readFile(const std::string& path);
void makeFolder(const std::string& path, mode_t mode = 0755, uid_t uid = 0, gid_t gid = 0);
void removeTree(const std::string& path);
// Every entry below `path`, relative, sorted.
std::vector<std::string> listTree(const std::string& path);
// The user's freedesktop Trash: files and info, owned by the user.
std::string makeTrash(const User& user);
std::string trashFiles(const User& user);
// Empties /Library, the homes' Trash folders and the helper's record, keeping the installation.
void resetFolders();

// The helper installed the way registration installs it (with the stand-in systemctl), and the
// sandbox's system bus and authorization service running.
void installHelper();
// The helper registered to serve `client` while this lives; the test program again after, even when
// the registration fails.
class TrustedClient {
  public:
    explicit TrustedClient(const std::string& client);
    ~TrustedClient();
    TrustedClient(const TrustedClient&) = delete;
    TrustedClient& operator=(const TrustedClient&) = delete;

  private:
    static void retrust();
};

// The sandbox's own system bus and authorization service (polkitd), with rules in
// /etc/polkit-1/rules.d that allow alice every helper action and deny bob and carol. Both end with
// the test program, however it ends. startAuthority is a no-op when it already runs.
bool startAuthority();
void stopAuthority();

class Daemon {
  public:
    // Starts the installed daemon (or `program`) by hand on the helper's socket.
    explicit Daemon(std::vector<std::string> arguments = {}, std::string program = "");
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Starts the installed daemon the way its socket unit does, handing it `listenFd` (already
    // listening on the helper's socket, with clients perhaps waiting in its backlog).
    static std::unique_ptr<Daemon> activated(int listenFd);

    bool ready() const { return ready_; }
    // Waits up to `limit` for the daemon to end; its exit status, or nothing if it still runs.
    std::optional<int> waitForExit(std::chrono::seconds limit);
    std::string log() const;

  private:
    Daemon(int listenFd, bool);
    void awaitReady();
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool ready_ = false;
    int exitStatus_ = -1;
    std::string logPath_;
};

// The helper socket's address.
sockaddr_un helperAddress();

// A raw client on the helper's socket.
class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool sendBytes(const std::string& bytes);
    bool sendFrame(const std::string& payload);
    ostrilan::HelperMessage::ReadResult readFrame(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Whether the other end closes the connection within `limit`.
    bool closedWithin(std::chrono::milliseconds limit);

  private:
    int fd_ = -1;
};

// The answer to the version request, "<closed>" when the connection ended without one.
std::string askVersion();
// A full exchange: the outcome's JSON (or whatever came back) for the operation's JSON text.
std::string rawPerform(const std::string& operationJson);

// Runs the test program (or a copy elsewhere) as a client in a child process, as `user`.
struct Probe {
    std::string mode;      // "perform", "version", "register" or "restore-entry" (a history put-back)
    std::string operation; // JSON, for perform
    std::optional<User> user;
    std::string program = testProgram;
    std::map<std::string, std::string> environment;
    bool terminal = false; // standard input a terminal
};
std::string runProbe(const Probe& probe);
// The same, started now and finished later; `awaitLine` waits for one line of its output.
struct RunningProbe {
    pid_t pid = -1;
    int output = -1;
    int terminal = -1;
    std::string seen;
};
RunningProbe startProbe(const Probe& probe);
bool awaitLine(RunningProbe& probe, const std::string& line, std::chrono::milliseconds limit);
std::string finishProbe(RunningProbe& probe);

// A listening socket at the helper's path, made as its socket unit makes it.
int listenLikeTheSocketUnit();
// Owner and permission bits of `path` itself (not what a link points to); uid and gid -1 when absent.
struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const Owner&) const = default;
};
Owner ownerOf(const std::string& path);
// Whether anything, a dangling link too, is at `path`.
bool exists(const std::string& path);
// Names, kinds, modes, owners, contents and link targets of everything below `path`, for comparing
// before and after.
std::string treeState(const std::string& path);
// The file of this program's mapping whose name begins with `name` ("libz.so.1"), as the loader
// found it; empty when it maps none.
std::string mappedLibrary(const std::string& name);
// Where the attack probes run from: a copy of the test program that alice owns.
inline constexpr const char* attackerProgram = "/home/alice/attacker";
// And a library of alice's that hides how it was loaded.
inline constexpr const char* attackerLibrary = "/home/alice/blank.so";
inline constexpr const char* preloadSource = "/opt/ostrilan/bin/blank.so";
// And one that also swaps its own file mappings for anonymous copies of them.
inline constexpr const char* anonymousLibrary = "/home/alice/anonymous.so";
inline constexpr const char* anonymousPreloadSource = "/opt/ostrilan/bin/anonymous.so";
// And one that swaps them for private copies of root's C library, written over with its code.
inline constexpr const char* copyOnWriteLibrary = "/home/alice/copy-on-write.so";
inline constexpr const char* copyOnWritePreloadSource = "/opt/ostrilan/bin/copy-on-write.so";
// A client that is not position-independent (its arguments: uid gid socket operation); root's.
inline constexpr const char* nonPieClient = "/opt/ostrilan/bin/nopie-client";
// A program that points its own program link at the trusted program before it connects (its
// arguments: uid gid trusted-program socket operation); root's, like the test program.
inline constexpr const char* forgedClient = "/opt/ostrilan/bin/forged-client";
void placeAttacker();
std::string probeVersion(const std::optional<User>& user, const std::string& program = testProgram,
                         const std::map<std::string, std::string>& environment = {});
std::string probePerform(const std::string& operation, const User& user);
std::string probeRegister(const User& user);
// The outcome an answer's JSON holds, or a failure quoting the text when it holds none.
ostrilan::PrivilegedOutcome outcomeOf(const std::string& text);
// The operation sent by a probe running as `user`, and the daemon's outcome.
ostrilan::PrivilegedOutcome perform(const ostrilan::PrivilegedOperation& operation,
                                    const User& user = alice());

// As `user`, the app's cleanup of a leftover machine unit at `unitFile` (stopped through the
// helper, then trashed); one line per step.
std::string probeClean(const std::string& unitFile, const User& user);
// What a probe does, in the child; returns its exit status.
int probeMain();

} // namespace sandbox

#define REQUIRE_SANDBOX()                                                                                    \
    do {                                                                                                     \
        if (const auto& reason = ::sandbox::unavailable()) GTEST_SKIP() << *reason;                          \
    } while (false)

#pragma once
// Who is on the other end of an accepted connection, and whether the daemon serves it. The client
// must be the one program named in the root-owned trust file, running unaltered, and its user must
// be root or an administrator. The user is the one the kernel reports for the socket. None of this
// can tell Ostrilan from other code its user runs; it is a first filter before the authorization
// service is asked.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

#include "OstrilanPrivileged/Descriptor.h"

namespace ostrilan::PeerCheck {

// The process that connected, as the kernel reported it for the socket.
struct Credentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

struct Peer {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    unsigned long long startTime = 0; // clock ticks since boot, as /proc/<pid>/stat gives it
    Descriptor pidfd;                 // the very process, whatever happens to its number
};

struct Verdict {
    std::optional<Peer> peer; // set when the client is served
    pid_t pid = 0;            // as far as known, for the log
    uid_t uid = 0;
    std::string sentence; // for the client, when refused
    std::string why;      // for the log, when refused
};

// The program the trust file names, or nothing when there is no usable trust file (missing, not
// root's, changeable by others, or not naming an absolute path); `why` says which.
std::optional<std::string> trustedClient(const std::string& trustFile, std::string& why);

// The socket's peer credentials; nothing when the kernel has none for it.
std::optional<Credentials> credentials(int socket);

// Examines the peer of `socket`, whose `credentials` were read when it was accepted at `acceptedAt`
// (CLOCK_BOOTTIME, in clock ticks).
Verdict examine(int socket, const Credentials& credentials, const std::string& trustedPath,
                unsigned long long acceptedAt);

// Why a client is refused: the log's reason and the client's sentence.
struct Problem {
    std::string why;
    std::string sentence;
};

// Examines the peer again when its operation arrives: still the same process (same pidfd and
// start time), still running the trusted program unaltered. Nothing when it passes.
std::optional<Problem> recheck(const Peer& peer, const std::string& trustedPath);

// The current CLOCK_BOOTTIME in the clock ticks that /proc/<pid>/stat counts start times in.
unsigned long long bootTicks();

// Whether the user is root or a member of sudo, wheel or admin in the user database.
bool isAdministrator(uid_t uid);

inline constexpr const char* notAdministrator =
    "Only an administrator can use Ostrilan's helper, and this account isn't one. Ask an administrator to "
    "clean this up.";
inline constexpr const char* notTrusted = "Ostrilan's helper only answers the copy of Ostrilan it was "
                                          "installed for. Remove the helper and install it "
                                          "again in Settings › General.";
inline constexpr const char* codeInMemory =
    "Ostrilan's helper won't answer Ostrilan while it runs code that a library made in memory rather than "
    "loaded from its file. Open Ostrilan again without the desktop's add-ons for it (themes, input "
    "methods) and try again.";
inline constexpr const char* codeUnexamined =
    "Ostrilan's helper couldn't look at all the code Ostrilan runs, so it didn't answer. Open Ostrilan "
    "again and try again.";
inline constexpr const char* noTrust = "Ostrilan's helper doesn't know which program to trust, so it serves "
                                       "nobody. Remove it and install it again "
                                       "in Settings › General.";
inline constexpr const char* busy =
    "Ostrilan's helper is busy with other requests from this account. Try again in a moment.";

} // namespace ostrilan::PeerCheck

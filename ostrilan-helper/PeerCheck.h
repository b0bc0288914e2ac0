#pragma once
// Who is on the other end of an accepted connection, and whether the daemon serves it. The client
// must be the one program named in the root-owned trust file, running unaltered, and its user must
// be root or an administrator. The user is the one the kernel reports for the socket.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace ostrilan::PeerCheck {

struct Peer {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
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

// Examines the peer of `socket`, accepted at `acceptedAt` (CLOCK_BOOTTIME, in clock ticks).
Verdict examine(int socket, const std::string& trustedPath, unsigned long long acceptedAt);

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
inline constexpr const char* noTrust = "Ostrilan's helper doesn't know which program to trust, so it serves "
                                       "nobody. Remove it and install it again "
                                       "in Settings › General.";

} // namespace ostrilan::PeerCheck

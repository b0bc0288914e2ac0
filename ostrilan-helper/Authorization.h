#pragma once
// Whether the system's authorization service (polkit) allows the peer's user this operation now.
// It may ask for an administrator's password through the user's authentication agent. No answer
// refuses: nothing here ever falls back to allowing.
#include <optional>
#include <string>

#include "OstrilanPrivileged/PrivilegedOperation.h"
#include "PeerCheck.h"

namespace ostrilan::Authorization {

// The action the authorization service is asked about for an operation of this kind.
std::string actionFor(PrivilegedOperation::Kind kind);

// Nothing when allowed; otherwise the sentence for the user. Logs why it refused.
std::optional<std::string> check(const PeerCheck::Peer& peer, const PrivilegedOperation& operation);

inline constexpr const char* noAnswer =
    "Ostrilan's helper couldn't ask the system's authorization service (polkit) whether you may do this, so "
    "nothing was done. Make sure polkit is installed and running, then try again.";
inline constexpr const char* passwordNeeded =
    "This needs an administrator's password, and none was given, so nothing was done. Try again and enter "
    "the password when you're asked for it.";
inline constexpr const char* notAllowed = "The system's authorization service doesn't let this account do "
                                          "that, so nothing was done. Ask an administrator to clean this up.";

} // namespace ostrilan::Authorization

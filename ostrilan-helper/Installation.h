#pragma once
// The helper's own install program: `ostrilan-helper --install CLIENT` puts this program, the
// systemd units and the polkit actions beside it in place, names CLIENT as the one program the
// daemon serves and enables the socket unit; `ostrilan-helper --uninstall` takes all of it away.
// Run as root (by pkexec, or by root itself). Both are idempotent, and a failed installation puts
// back what was there before.
#include <string>

namespace ostrilan::Installation {

// Exit statuses; 126 and 127 are left to pkexec, which uses them for a refused authorization.
inline constexpr int succeeded = 0;
inline constexpr int failed = 1;

struct Result {
    int status = succeeded;
    std::string sentence; // empty on success, else one sentence for the user
};

Result install(const std::string& trustedClient);
Result uninstall();

} // namespace ostrilan::Installation

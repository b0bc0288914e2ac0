#pragma once
// Which programs belong to the OS itself (its service manager, its desktop, its terminals) rather
// than to work a developer started. Read-only tables built once; safe from any thread.
#include <string>
#include <unordered_set>
#include <vector>

namespace ostrilan::platform {

struct SystemPrograms {
    std::vector<std::string> prefixes;     // folders, each ending in "/", whose programs are the system's
    std::unordered_set<std::string> names; // program names that are the system's wherever they lie
};

// This OS's rows. Here: the service manager's and the desktop's folders ("/usr/lib/systemd/",
// "/usr/libexec/", "/usr/sbin/", "/sbin/") and, by name wherever they lie, the service manager
// (a session's own "systemd --user" too), the display servers, the desktop shells and session
// programs, and the terminals.
// "/usr/bin/" and "/usr/lib/" are not among them: interpreters and build tools live there.
const SystemPrograms& systemPrograms();

} // namespace ostrilan::platform

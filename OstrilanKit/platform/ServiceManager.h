#pragma once
// Where this OS keeps the jobs that start on their own, and how its service manager is asked about
// them. Here: systemd units (the user's ~/.config/systemd/user, the machine's /etc/systemd/system;
// the vendor folders under /usr/lib/systemd and /lib/systemd are the distribution's own) and XDG
// autostart entries (~/.config/autostart, /etc/xdg/autostart).
//
// The seams (the machine root, the home folder and the two tools) are fields, so a test points them
// at a test root and fake tools. Every query blocks its caller; none throws.
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace ostrilan::platform {

struct ServiceManager {
    enum class Scope { user, system };

    std::string root; // prefix of /etc, /usr, /lib and /run; empty for this machine
    std::string home; // the user's home folder
    std::string systemctl = "systemctl";
    std::string journalctl = "journalctl";

    // The machine's own: the real root, the user's home and the tools found on the search path.
    static ServiceManager current();

    std::string userUnits() const;       // ~/.config/systemd/user
    std::string systemUnits() const;     // /etc/systemd/system
    std::string userAutostart() const;   // ~/.config/autostart
    std::string systemAutostart() const; // /etc/xdg/autostart
    // The vendor unit folders that exist, one entry per real folder (/lib is often a link to /usr/lib).
    std::vector<std::string> vendorSystemUnits() const;
    std::vector<std::string> vendorUserUnits() const;

    // True when a service manager of this kind runs the machine (its runtime folder exists). Without
    // one no query is made: each answers "no answer" at once.
    bool isRunning() const;

    // `systemctl [--user] show -p ActiveState,SubState,ExecMainStatus,NRestarts,ExecMainPID,FragmentPath
    // <unit>` (10 s). The caller checks the unit name first.
    Shell::Result show(const std::string& unit, Scope scope) const;

    // The last 24 hours of the manager's journal as JSON lines, only the fields restarts are told by
    // (600 s).
    Shell::Result journal(Scope scope) const;

    // The words that stop and disable a unit, as run: "systemctl [--user] disable --now <unit>".
    static std::vector<std::string> disableArguments(const std::string& unit, Scope scope);
};

} // namespace ostrilan::platform

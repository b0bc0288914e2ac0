#pragma once
// The jobs that start on their own: launchd property lists where they exist, the service manager's
// units and the desktop's autostart entries here. Reads what each asks to run and when, asks the
// service manager about it and picks out the leftovers of removed apps. Writes nothing.
//
// Every function blocks its caller (the status queries take up to 10 s each) and keeps no state,
// so two scans may run at once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "foundation/Json.h"
#include "platform/ServiceManager.h"
#include "platform/UnitFile.h"

namespace ostrilan {

// Where a job's file lies. The first three are launchd's folders; the rest are this OS's rows.
enum class LaunchdFolder {
    userAgents,      // ~/Library/LaunchAgents
    systemAgents,    // /Library/LaunchAgents
    daemons,         // /Library/LaunchDaemons
    userUnits,       // ~/.config/systemd/user
    systemUnits,     // /etc/systemd/system, regular files only
    userAutostart,   // ~/.config/autostart
    systemAutostart, // /etc/xdg/autostart
    vendorUnits,     // /usr/lib/systemd/system (and /lib/systemd/system): the system's own
    vendorUserUnits, // /usr/lib/systemd/user: the system's own
};

const std::vector<LaunchdFolder>& allLaunchdFolders();
std::string toString(LaunchdFolder folder);
// "system" for daemons and system units, "gui/<uid>" for launch agents, "user" for user units and
// "session" for autostart entries (no service manager holds those).
std::string domain(LaunchdFolder folder, uint32_t uid);
bool isUnitFolder(LaunchdFolder folder);
bool isAutostartFolder(LaunchdFolder folder);
bool isVendorFolder(LaunchdFolder folder);
// The user's own folders: what the user may remove alone.
bool isUserFolder(LaunchdFolder folder);
// Whether a job's name may be handed to the service manager (a unit name) or launchctl (a plain label).
bool isPassableName(const std::string& label, bool isUnit);
// What kind of job a folder holds: "Launch agent", "Your own service", "Starts with your desktop"…
std::string kindText(LaunchdFolder folder);
// The command that stops a unit and keeps it from starting again, for the machine's or the user's manager.
std::string unitDisableCommand(const std::string& unit, bool system);

struct LaunchdSchedule {
    bool runAtLoad = false;
    bool keepAlive = false;
    std::optional<int64_t> interval; // seconds, > 0
    std::vector<std::string> times;  // worded calendar starts
    bool watchesPaths = false;
    bool onDemand = false;
    bool atStartup = false; // runAtLoad means the machine's start-up rather than the user's login
    bool isOff = false;     // an autostart entry that is hidden or turned off

    static LaunchdSchedule parse(plist_t dictionary);
    std::string description() const;
    static std::string span(int64_t seconds);

    bool operator==(const LaunchdSchedule&) const = default;
};

struct LaunchdPlist {
    std::string path;
    LaunchdFolder folder = LaunchdFolder::userAgents;
    std::optional<std::string> label;
    std::optional<std::string> program;
    LaunchdSchedule schedule;
    bool isUnreadable = false;
    bool isMalformed = false; // unreadable though its bytes could be read: they don't parse
    int64_t size = 0;
    std::optional<std::string> description; // a unit's Description=, an autostart entry's Name=
    bool isEnabled = false;                 // a unit with a link in a *.wants/ folder beside it

    static LaunchdPlist parse(plist_t dictionary, const std::string& path, LaunchdFolder folder);
    // A unit file read into the same record: the label is the unit's name (absent for a file with no
    // setting at all), the program the first word of ExecStart=.
    static LaunchdPlist parseUnit(const platform::UnitFile& unit, const std::string& path,
                                  LaunchdFolder folder);

    bool operator==(const LaunchdPlist&) const = default;
};

struct LaunchdStatus {
    bool isRunning = false;
    int runs = 0;
    std::optional<int> lastExitCode;
    std::optional<std::string> program;
    std::optional<std::string> path;
    std::optional<std::string> parentBundleID;
    bool keepAlive = false;

    // The output of `launchctl print` for one job.
    static LaunchdStatus parse(const std::string& text);
    // The output of `systemctl show -p ActiveState,SubState,ExecMainStatus,NRestarts,ExecMainPID,
    // FragmentPath`; nothing when the manager has no file for the unit (it doesn't know it).
    static std::optional<LaunchdStatus> parseUnitShow(const std::string& text);

    bool operator==(const LaunchdStatus&) const = default;
};

struct LaunchdLeftover {
    enum class Reason { programGone, emptyStub, cannotRun };
    LaunchdPlist plist;
    Reason reason = Reason::programGone;
    std::optional<LaunchdStatus> status;
    // The program lies on a disk that may only be unplugged or unmounted now (a removable disk's
    // folder, a listed mount point not mounted), as the scan found it; "/Volumes/" always is.
    bool onDetachableDisk = false;

    const std::string& id() const { return plist.path; }
    // Why it is a leftover, in one or two sentences.
    std::string note() const;
    // Leftovers of a program on a disk that may not be mounted, or that cannot run, need review.
    bool needsReview() const;
    bool programOnDetachableDisk() const;
    // The name shown: the label, else the file name without its extension.
    std::string name() const;
    // The title shown: the unit's Description= or the entry's Name=, else a readable form of `name`.
    std::string title() const;
    // Commands to copy into a terminal, one a line: stop the job, then move its file to the Trash.
    std::string adminCommands(uint32_t uid) const;

    bool operator==(const LaunchdLeftover&) const = default;
};

// The exit code with which a job's program was found but could not be run: launchd's EX_CONFIG,
// the service manager's EXEC failure.
int cannotRunExitCode(LaunchdFolder folder);

// The seams of a scan: the home folder, a root for the machine's folders, the tools and the user.
struct BackgroundEnvironment {
    std::string home;
    std::string root; // prefix of the machine's folders; empty for this machine
    platform::ServiceManager manager;
    std::string launchctl = "/bin/launchctl";
    std::string log = "/usr/bin/log";
    uint32_t uid = 0;
    // The mounts now and the mounts this system knows of (the kernel's table, /etc/fstab); empty:
    // none read, only the folders of removable disks count.
    std::string mountTable;
    std::string mountList;

    static BackgroundEnvironment current();
    // The folder's paths (the vendor rows may be two real folders).
    std::vector<std::string> paths(LaunchdFolder folder) const;
};

struct CleanupItem;
struct Finding;
struct FindingItem;

// One scan: every file found in scan order, the leftovers in the same order, and when.
struct BackgroundReport {
    std::vector<LaunchdPlist> plists;
    std::vector<LaunchdLeftover> leftovers;
    Date date{};

    std::vector<LaunchdPlist> unreadable() const;
    std::vector<LaunchdLeftover> removable() const; // in the user's own folders
    std::vector<LaunchdLeftover> adminOnly() const; // in the machine's folders
    Finding finding() const;
    Finding adminFinding(bool helper) const;
    std::vector<CleanupItem> cleanupItems(bool onlySafe, uint32_t uid, bool helper) const;
};

struct BackgroundScanner {
    static BackgroundReport scan();
    static BackgroundReport scan(const BackgroundEnvironment& environment);
    static std::vector<LaunchdPlist> plists(const std::vector<LaunchdFolder>& folders);
    static std::vector<LaunchdPlist> plists(const std::vector<LaunchdFolder>& folders,
                                            const BackgroundEnvironment& environment);
    // What the service manager says of the job, when it is asked and answers.
    static std::optional<LaunchdStatus> status(const LaunchdPlist& plist,
                                               const BackgroundEnvironment& environment);
    // The same for a job known by its name and domain ("system", "user" or "gui/<uid>").
    static std::optional<LaunchdStatus> status(const std::string& label, bool isUnit,
                                               const std::string& domain,
                                               const BackgroundEnvironment& environment);
};

} // namespace ostrilan

/*
 * Decides whether an item may be moved to the Trash, run as a command or replaced by a clone, and
 * supplies the sentence to show when it may not. preflight() first refuses while an app that has
 * to quit is running, then passes the item to the check for its kind of action. Paths go through
 * resolvedSafePath(), which joins the protection tables, a look at the item itself, the links on
 * the way and the mounts. The tables are built once per process, on first use. Nothing is moved or
 * locked here, so an answer describes the moment of the check.
 */
#include "cleanup/SafetyGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "OstrilanPrivileged/FolderWalk.h"
#include "OstrilanPrivileged/MountBoundary.h"
#include "OstrilanPrivileged/PrivilegedOperation.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "foundation/Text.h"
#include "platform/DesktopApps.h"
#include "platform/Mounts.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Trash.h"
#include "scan/Exclusions.h"
#include "scan/GitSafety.h"

namespace ostrilan {

namespace {

// The system's own folders here that are never removed themselves, each with why it is here.
struct SystemFolder {
    const char* path;
    const char* why;
};
// These go into the exact table, which protects the folder itself and not what it holds: "/opt" is
// refused by it, "/opt/tool" is not.
constexpr SystemFolder systemFolders[] = {
    {"/home", "every user's home folder"},
    {"/root", "the administrator's home folder"},
    {"/srv", "what this computer serves to others: sites, repositories, shares"},
    {"/mnt", "where disks are mounted by hand"},
    {"/media", "where removable disks are mounted"},
    {"/boot", "the kernel and what starts it"},
    {"/run", "the running system's state, in memory"},
    {"/proc", "the kernel's view of processes"},
    {"/sys", "the kernel's view of devices"},
    {"/dev", "the device files"},
    {"/opt", "programs installed outside the package manager"},
    {"/usr/local", "programs the administrator installed by hand"},
    {"/lost+found", "what a file system check recovered from a damaged disk: often the only copy"},
    {"/var/tmp", "temporary files kept across restarts, shared by every user"},
    {"/var/log", "the system's logs"},
    {"/var/lib", "the state of the system's programs: package databases, services' data"},
    {"/var/lib/flatpak", "the system-wide Flatpak installation: moving it removes every system-wide app"},
};

// Every spelling of the home folder a checked path can have once normalised: the home as given and,
// when links lead to it, its real place, which is where a path that passes the link checks lies.
std::vector<std::string> homeForms(const std::string& home) {
    // The form as given comes first. A home "/home/u" that is a link to "/data/u" gives both, so
    // the tables match whichever spelling a path arrives in.
    std::vector<std::string> forms{PrivilegedRules::normalize(home)};
    if (auto real = Paths::canonical(home)) {
        std::string resolved = PrivilegedRules::normalize(*real);
        if (resolved != forms.front()) forms.push_back(resolved);
    }
    return forms;
}

// A unit file of the machine or an autostart entry for every user, which the shared rules let out
// of /etc although the rest of /etc stays protected.
bool isJobFile(const std::string& path) {
    // No verdict means the path is no job file at all, and a verdict that isn't ok means the
    // shared rules refuse it; both give false.
    auto verdict = PrivilegedRules::jobFileVerdict(path);
    return verdict && verdict->isOk();
}

// Other users can write to it: group- or world-writable, or someone else's.
bool isShared(const struct stat& info) {
    // Someone else's item counts as shared when its owner may write: for an ordinary user, root's
    // folder with mode 0755 is shared, and with mode 0555 it is not.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
           (info.st_uid != ::geteuid() && (info.st_mode & S_IWUSR));
}

// Follows links, so a linked folder is judged by its target. A folder that can't be examined reads
// as not shared.
bool isSharedFolder(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && isShared(info);
}

// Whether any folder below the open folder `folder` is shared; links are not followed.
bool holdsSharedFolder(int folder) {
    // Takes over the descriptor: closedir() below closes it, and when fdopendir() fails it has to
    // be closed by hand.
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return false;
    }
    bool found = false;
    while (!found) {
        const struct dirent* entry = ::readdir(listing);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        // Some file systems don't report an entry's type, so unknown ones go on to fstatat(),
        // which settles it.
        if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode))
            continue;
        // The folder is judged before it is entered, and the first shared one ends the search on
        // every level.
        if (isShared(info)) {
            found = true;
        } else {
            int inner =
                ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The inner call closes `inner`, so it must not be closed here. One descriptor stays
            // open per level of depth.
            if (inner >= 0) found = holdsSharedFolder(inner);
        }
    }
    ::closedir(listing);
    return found;
}

// Other users may have put or opened something where the item lies: its folder, the item itself or
// any folder inside it is one they can write to.
bool othersCanReach(const std::string& path) {
    if (isSharedFolder(PrivilegedRules::splitPath(path).first)) return true;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    // Links are left out because Linux shows them with mode 0777, which would make every link look
    // shared.
    if (isShared(info) && !S_ISLNK(info.st_mode)) return true;
    if (!S_ISDIR(info.st_mode)) return false;
    int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // holdsSharedFolder() owns the descriptor from here on.
    return folder >= 0 && holdsSharedFolder(folder);
}

// The first reason to block wins, and the warnings are gathered only once nothing blocks. The
// cheap path checks stand before the git inspection, which may have to walk a whole folder.
Preflight preflightTrash(const CleanupItem& item, const std::string& path, const RunningState& running,
                         bool helperReady, const std::vector<std::string>& kept) {
    if (Exclusions::covers(path, kept))
        return Preflight::blocked(
            "You told Ostrilan to keep this. Offer it again from its folder in Storage.");
    struct stat seen {};
    // `seen` is filled by the check's own lstat and used again below to tell whether the item is a
    // folder.
    auto safe = SafetyGuard::resolvedSafePath(path, seen);
    if (!safe.isSafe()) return Preflight::blocked(safe.payload);
    const std::string& p = safe.payload;
    // Without the helper the item is refused outright; with it, the helper's own rules are asked
    // now, so that a refusal shows before anything starts.
    if (SafetyGuard::needsAdministrator(p)) {
        if (!helperReady) return Preflight::blocked(SafetyGuard::rootSentence);
        auto verdict = PrivilegedRules::trashablePath(p);
        if (auto reason = verdict.reason())
            return Preflight::blocked("Belongs to root, and Ostrilan's helper won't touch it: " + *reason);
    }
    if (item.identicalTo) {
        // Compares sizes and nothing more; the contents of the two files are not read here. A
        // missing file on either side blocks as well.
        struct stat a {
        }, b{};
        if (::stat(path.c_str(), &a) != 0 || ::stat(item.identicalTo->c_str(), &b) != 0 ||
            a.st_size != b.st_size)
            return Preflight::blocked("It or the kept copy changed since the scan. Scan again.");
    }
    auto users = running.users(path);
    if (!users.empty()) return Preflight::blocked(RunningProcesses::inUseSentence(users));
    // Only a folder can hold a checkout (the item is no link: that was refused above).
    auto inspection = S_ISDIR(seen.st_mode) ? GitSafety::inspect(path) : GitSafety::Inspection{};
    // Added up over all checkouts found in the folder: two with 1 and 2 changes give "Has 3
    // uncommitted changes".
    size_t changes = 0;
    for (const auto& status : inspection.statuses)
        changes += status.changes.size();
    if (changes > 0)
        return Preflight::blocked("Has " + std::to_string(changes) + " uncommitted change" +
                                  (changes == 1 ? "" : "s") + " in git. Commit or copy them first.");
    // Both warnings can apply to one item; the second is then joined to the first with a blank.
    std::string warning;
    if (!inspection.broken.empty())
        warning =
            "Contains a git checkout git can't read. Anything unsaved in it would go to the Trash with it.";
    // Another user's programs may hold it open, and what they hold couldn't be seen.
    if (running.othersUnchecked && othersCanReach(p))
        warning += std::string(warning.empty() ? "" : " ") + SafetyGuard::othersUncheckedSentence;
    if (!warning.empty()) return Preflight::warning(warning);
    return Preflight::ready();
}

// A command that needs an administrator is settled entirely in the first branch, so the list of
// known commands, the search for the tool and `requiresRunning` apply to the other commands only.
Preflight preflightCommand(const CommandSpec& commandSpec, const RunningState& running, bool helperReady) {
    if (commandSpec.needsAdmin) {
        // Asked before `helperReady`, so that nobody is told to install the helper for a command
        // it would not run anyway.
        if (!PrivilegedOperation::fromAdminCommand(commandSpec))
            return Preflight::blocked("Needs an administrator, and it isn't one of the commands Ostrilan's "
                                      "helper runs. Copy it and run it in a terminal.");
        if (helperReady) return Preflight::ready();
        return Preflight::blocked(
            "Needs an administrator. Install Ostrilan's helper in Settings \u203a General to "
            "run it from here, or copy the command and run it in a terminal.");
    }
    if (!SafetyGuard::isKnownCommand(commandSpec))
        return Preflight::blocked("Ostrilan didn't make this command, so it won't run it. Scan again.");
    if (!Shell::which(commandSpec.executable))
        return Preflight::blocked(commandSpec.executable + " isn't installed.");
    if (commandSpec.requiresRunning && !running.isRunning(*commandSpec.requiresRunning))
        return Preflight::blocked("Open " + *commandSpec.requiresRunning +
                                  " first; this command needs it running.");
    return Preflight::ready();
}

// The duplicate is the file to be replaced, so it goes through the full path check; the keeper is
// only measured.
Preflight preflightClone(const std::string& duplicate, const std::string& keeper) {
    auto safe = SafetyGuard::resolvedSafePath(duplicate);
    if (!safe.isSafe()) return Preflight::blocked(safe.payload);
    struct stat a {
    }, b{};
    if (::stat(duplicate.c_str(), &a) != 0 || ::stat(keeper.c_str(), &b) != 0)
        return Preflight::blocked("One of the files is gone.");
    // Files can share storage only within one file system, and the device number tells them apart.
    if (a.st_dev != b.st_dev)
        return Preflight::blocked("The copies are on different disks, so they can't share storage.");
    if (a.st_size != b.st_size) return Preflight::blocked("The files changed since the scan. Scan again.");
    return Preflight::ready();
}

} // namespace

const std::string& SafetyGuard::home() {
    static const std::string value = PrivilegedRules::normalize(Paths::home());
    return value;
}

std::vector<std::string> SafetyGuard::accountHomes() {
    std::vector<std::string> homes;
    static std::mutex lock; // the database's walk is one per process
    std::lock_guard hold(lock);
    ::setpwent();
    // The string is copied at once because the next getpwent() may overwrite the record. Accounts
    // with an empty or relative home are left out.
    while (const struct passwd* account = ::getpwent())
        if (account->pw_dir && account->pw_dir[0] == '/') homes.emplace_back(account->pw_dir);
    ::endpwent();
    return homes;
}

// Builds the tables from its arguments alone, apart from the fixed lists. The user's own home gets
// the full set of folders and prefixes, while the other homes add just themselves and the folders
// above them.
SafetyGuard::Protections SafetyGuard::Protections::forHome(const std::string& homeFolder,
                                                           const std::string& trashFolder,
                                                           const std::string& appSupport,
                                                           const std::vector<std::string>& otherHomes) {
    Protections tables;
    std::set<std::string>& out = tables.exact;
    out = PrivilegedRules::systemProtectedExact();
    // The top-level folders of this system, and every folder that holds a user's home.
    for (const auto& folder : systemFolders)
        out.insert(PrivilegedRules::normalize(folder.path));
    // `homes` keeps only the forms of the user's own home; `allHomes` adds those of the other
    // accounts. The loops below depend on this difference.
    const std::vector<std::string> homes = homeForms(homeFolder);
    std::vector<std::string> allHomes = homes;
    for (const std::string& other : otherHomes)
        for (const std::string& form : homeForms(other))
            allHomes.push_back(form);
    // Every account's home is never removed itself, wherever the account database puts it
    // (/var/lib/postgresql, /var/mail, /usr/games …); what lies inside stays as open as before.
    for (const std::string& h : allHomes)
        out.insert(h);
    for (const std::string& h : allHomes)
        for (std::string folder = PrivilegedRules::splitPath(h).first; !folder.empty() && folder != h;) {
            // Protects each folder on the way up: a home at "/var/lib/postgresql" adds "/var/lib"
            // and then "/var".
            out.insert(folder);
            std::string up = PrivilegedRules::splitPath(folder).first;
            // Ends the walk at the top, where a folder is its own parent; without it the loop
            // would not end there.
            if (up == folder) break;
            folder = up;
        }
    for (const std::string& h : homes) {
        out.insert(h);
        for (const char* suffix : {"/Library",
                                   "/Desktop",
                                   "/Documents",
                                   "/Downloads",
                                   "/Pictures",
                                   "/Movies",
                                   "/Music",
                                   "/Public",
                                   "/Applications",
                                   "/Library/Application Support",
                                   "/Library/Caches",
                                   "/Library/Containers",
                                   "/Library/Group Containers",
                                   "/Library/Preferences",
                                   "/Library/Developer",
                                   "/Library/Logs",
                                   "/.Trash",
                                   "/.config",
                                   "/.local",
                                   "/.cache",
                                   "/dev"})
            out.insert(h + suffix);
        // The shared folders apps are installed into and keep their data in.
        for (const char* suffix :
             {"/.local/share", "/.local/state", "/.local/bin", "/.local/share/applications",
              "/.local/share/flatpak", "/.var", "/.var/app", "/AppImages", "/.config/autostart"})
            out.insert(h + suffix);
    }
    // This platform's Trash folder, wherever the data folder points.
    const std::string trash = PrivilegedRules::normalize(trashFolder);
    // Exact entries, so the Trash folders themselves are protected while an item inside "files" is
    // not refused on their account.
    for (const std::string& path : {trash, trash + "/files", trash + "/info"})
        out.insert(path);

    // The order matters for the wording: reason() takes the first prefix that fits, so a wallet
    // folder is named as a wallet even when a later prefix covers it too.
    std::vector<ProtectedPrefix>& prefixes = tables.prefixes;
    for (const std::string& h : homes)
        for (auto name : walletFolders)
            prefixes.push_back(
                {h + "/" + std::string(name) + "/", "a cryptocurrency wallet (the keys to funds)"});
    for (const auto& [prefix, label] : PrivilegedRules::systemProtectedPrefixes())
        prefixes.push_back({prefix, label});
    // Each suffix begins with a slash to join onto the home and ends with one so that it matches
    // whole names: "/.ssh/" doesn't cover "/.ssh-old".
    const std::pair<const char*, const char*> personal[] = {
        {"/Library/Keychains/", "your keychains"},
        {"/Library/Mobile Documents/", "iCloud Drive (deleting here deletes everywhere)"},
        {"/Library/CloudStorage/", "a cloud drive (use its Remove Download option)"},
        {"/Library/Mail/", "your email"},
        {"/Library/Messages/", "your messages"},
        {"/Library/Application Support/AddressBook/", "your contacts"},
        {"/Library/Application Support/CallHistoryDB/", "your call history"},
        {"/Library/Application Support/CallHistoryTransactions/", "your call history"},
        {"/Library/Application Support/com.apple.TCC/", "your privacy permissions"},
        {"/Library/Application Support/com.apple.sharedfilelist/", "your recent items and login items"},
        {"/Library/Application Support/Knowledge/", "Screen Time and usage history"},
        {"/Library/Application Support/FileProvider/", "cloud file syncing"},
        {"/Library/Calendars/", "your calendars"},
        {"/Library/Accounts/", "your internet accounts"},
        {"/Library/Safari/", "your Safari bookmarks and history"},
        {"/Library/Photos/", "your photo libraries"},
        {"/Library/Group Containers/group.com.apple.notes/", "your notes"},
        {"/Library/Group Containers/group.com.apple.reminders/", "your reminders"},
        {"/Library/Group Containers/group.com.apple.calendar/", "your calendars"},
        {"/.ssh/", "your SSH keys"},
        {"/.gnupg/", "your GPG keys"},
    };
    for (const auto& [suffix, label] : personal)
        for (const std::string& h : homes)
            prefixes.push_back({h + suffix, label});
    // A data folder at the root already ends in a slash; adding another would give "//", which no
    // normalised path begins with.
    for (const std::string& own : homeForms(appSupport))
        prefixes.push_back({own == "/" ? own : own + "/", "Ostrilan's own records"});
    return tables;
}

const SafetyGuard::Protections& SafetyGuard::protections() {
    // Built by the first caller and kept, so a home, Trash or account that changes later is not
    // noticed until the program starts again.
    static const Protections tables = Protections::forHome(Paths::home(), platform::Trash::homeTrash(),
                                                           Paths::appSupportPath(), accountHomes());
    return tables;
}

const std::set<std::string>& SafetyGuard::protectedExact() {
    return protections().exact;
}

const std::vector<SafetyGuard::ProtectedPrefix>& SafetyGuard::protectedPrefixes() {
    return protections().prefixes;
}

std::optional<std::string> SafetyGuard::protectionReason(const std::string& p) {
    return protections().reason(p);
}

// Expects a normalised path, since the comparisons are plain text. The exact table is asked first
// and decides the wording when both tables fit.
std::optional<std::string> SafetyGuard::Protections::reason(const std::string& p) const {
    if (exact.contains(p)) return "This is a system or top-level folder. Ostrilan never removes it.";
    for (const auto& [prefix, label] : prefixes)
        if (p.starts_with(prefix) ||
            (prefix.size() == p.size() + 1 && prefix.back() == '/' && prefix.starts_with(p)))
            return "It's inside " + label + ". Ostrilan never touches that.";
    // Looks anywhere in the path, so the library itself is refused as well as everything inside
    // it.
    if (p.find(".photoslibrary") != std::string::npos)
        return "It's part of a Photos library. Manage it in the Photos app.";
    return std::nullopt;
}

// Resolves the links in the parent but leaves the last name alone, so that an item that is itself
// a link can still be recognised as one. Callers compare the result with the normalised path to
// detect a link on the way.
std::string SafetyGuard::resolvingAncestors(const std::string& path) {
    auto [parent, name] = PrivilegedRules::splitPath(path);
    if (parent.empty() || parent == path) return PrivilegedRules::normalize(path);
    // A folder reached with no link on the way is its own resolved form.
    auto real = FolderWalk::reachedWithoutLinks(parent) ? std::optional(parent) : Paths::canonical(parent);
    // With a parent that can't be resolved the normalised path comes back, which a caller's
    // comparison reads as no difference.
    if (!real) return PrivilegedRules::normalize(path);
    std::string normalized = PrivilegedRules::normalize(*real);
    // The root already is a slash, so "/" and "x" give "/x" and not "//x".
    return normalized == "/" ? "/" + name : normalized + "/" + name;
}

SafetyGuard::SafePath SafetyGuard::resolvedSafePath(const std::string& path) {
    struct stat info {};
    return resolvedSafePath(path, info);
}

// Goes from checks on the text to checks on the disk: validity, protection, presence, link, links
// on the way, mounts. `info` is filled by the lstat here, so it means something only when that
// step was reached and succeeded.
SafetyGuard::SafePath SafetyGuard::resolvedSafePath(const std::string& path, struct stat& info) {
    if (!PrivilegedRules::isValidPath(path)) return SafePath::refused("Not a valid path.");
    std::string p = PrivilegedRules::normalize(path);
    // A job file gets past any protection reason, not just the one for its folder. The later
    // checks still apply to it.
    if (auto reason = protectionReason(p); reason && !isJobFile(path)) return SafePath::refused(*reason);
    // lstat() describes the link and not its target, which the test after it relies on.
    if (::lstat(p.c_str(), &info) != 0) return SafePath::refused("It's not there anymore.");
    if (S_ISLNK(info.st_mode))
        return SafePath::refused("It's a link, not a real file or folder. Ostrilan won't remove it.");
    // If "/home/u/link" leads to "/data", then "/home/u/link/x" resolves to "/data/x", differs
    // from `p` and is refused.
    if (resolvingAncestors(p) != p) return SafePath::refused(linkOnTheWaySentence);
    if (auto mounted = mountAtOrBelow(p)) return SafePath::refused(mountSentence(p, *mounted));
    return SafePath::safe(p);
}

// No value means no mount was found, `p` itself means the item is a mount point, and a longer path
// names a mount below it. An empty string means the table couldn't be read; it still counts as a
// value, so resolvedSafePath() refuses.
std::optional<std::string> SafetyGuard::mountAtOrBelow(const std::string& p, const std::string& table) {
    // The item itself: another device than its folder's, or the kernel's mark on a mount's root.
    struct stat folder {};
    struct statx item {};
    if (::stat(PrivilegedRules::splitPath(p).first.c_str(), &folder) == 0 &&
        MountBoundary::examine(AT_FDCWD, p.c_str(), 0, item) && MountBoundary::crosses(item, folder.st_dev))
        return p;
    // Below it: the mount table names every mount, including those hidden under another.
    const auto mounts = platform::readMounts(table);
    if (mounts.empty()) return std::string(); // no table to read: nothing can be ruled out
    // The added slash keeps a mount at "/a/bc" from counting as inside "/a/b". For the root every
    // mount point other than "/" itself lies below.
    for (const auto& mount : mounts)
        if (mount.mountPoint == p ||
            (p == "/" ? mount.mountPoint.size() > 1 : mount.mountPoint.starts_with(p + "/")))
            return mount.mountPoint;
    return std::nullopt;
}

// Tells apart the three answers of mountAtOrBelow(). The empty one must be tested first, as it
// stands for an unreadable table and not for a place.
std::string SafetyGuard::mountSentence(const std::string& p, const std::string& mountPoint) {
    if (mountPoint.empty())
        return "Ostrilan couldn't read the list of mounted file systems, so it can't tell whether one is "
               "mounted inside it. Nothing was moved.";
    if (mountPoint == p)
        return "It's a mount point: another file system is mounted here, and that isn't part of it. "
               "Ostrilan won't move it.";
    return "A file system is mounted inside it, at " + Fmt::path(mountPoint) +
           ", and that isn't part of it. Ostrilan won't move it; unmount that file system first.";
}

// Uses the same text and link checks as resolvedSafePath(), but doesn't look for an item at the
// path: for a put-back the place is normally empty.
SafetyGuard::SafePath SafetyGuard::restorableDestination(const std::string& path) {
    if (!PrivilegedRules::isValidPath(path)) return SafePath::refused("The saved location isn't valid.");
    std::string p = PrivilegedRules::normalize(path);
    if (auto reason = protectionReason(p); reason && !isJobFile(path)) return SafePath::refused(*reason);
    if (resolvingAncestors(p) != p) return SafePath::refused(linkOnTheWayBackSentence);
    return SafePath::safe(p);
}

// True when this user lacks the rights to move the item out of its folder. An item or parent that
// can't be examined gives false, which leaves it to the other checks to report.
bool SafetyGuard::needsAdministrator(const std::string& path) {
    if (::geteuid() == 0) return false;
    struct stat item {};
    // The user's own items stop here with false, so everything below is about items of other
    // owners.
    if (::lstat(path.c_str(), &item) != 0 || item.st_uid == ::geteuid()) return false;
    auto parent = PrivilegedRules::splitPath(path).first;
    struct stat folder {};
    if (parent.empty() || ::stat(parent.c_str(), &folder) != 0) return false;
    // Taking an entry out of a folder changes that folder, so write access to the parent is what
    // counts, not access to the item.
    if (::access(parent.c_str(), W_OK) != 0) return true;
    // In a sticky folder such as /tmp an entry can be moved only by its owner, the folder's owner
    // or root. The item is already known to be someone else's, so owning the folder is the last
    // way out.
    if ((folder.st_mode & S_ISVTX) && folder.st_uid != ::geteuid()) return true;
    if (!S_ISDIR(item.st_mode)) return false;
    // Moving a folder to another parent rewrites its ".." entry, which needs write access to the
    // folder itself.
    return ::access(path.c_str(), W_OK) != 0;
}

bool SafetyGuard::isName(const std::string& text) {
    // The first character must be an ASCII letter or digit, so a name can't begin with "-" and be
    // read as an option: "llama3:8b" passes, "-f" doesn't. The tests for 0x80 keep the result free
    // of the locale that isalnum() follows.
    if (text.empty() || text.size() > 200 || !std::isalnum(static_cast<unsigned char>(text[0])) ||
        static_cast<unsigned char>(text[0]) >= 0x80)
        return false;
    for (unsigned char c : text)
        if (c >= 0x80 ||
            !(std::isalnum(c) || std::string_view("._:@+/-").find(char(c)) != std::string_view::npos))
            return false;
    // Slashes are allowed in names, so ".." is ruled out to keep a name from climbing up a path.
    return text.find("..") == std::string::npos;
}

// Accepts exactly four words: "uninstall", the scope, "--noninteractive" and the app's id. Any
// extra word, environment value or required app makes it fail.
bool SafetyGuard::isFlatpakUninstall(const CommandSpec& commandSpec) {
    const auto& a = commandSpec.arguments;
    const std::string& tool = commandSpec.executable;
    if ((tool != "flatpak" && tool != "/usr/bin/flatpak") || !commandSpec.environment.empty() ||
        commandSpec.requiresRunning || a.size() != 4 || a[0] != "uninstall" || a[2] != "--noninteractive")
        return false;
    // The scope has to agree with the rights asked for: "--system" goes with `needsAdmin` and
    // "--user" without it. A mix of the two is refused.
    bool scopeFits = commandSpec.needsAdmin ? a[1] == "--system" : a[1] == "--user";
    return scopeFits && platform::isFlatpakID(a[3]);
}

// A closed list: arguments are compared as whole lists, so a missing, added or reordered word
// fails. Where a name varies, the number of words is fixed and the name must pass isName().
bool SafetyGuard::isKnownCommand(const CommandSpec& commandSpec) {
    if (!commandSpec.environment.empty()) return false;
    using Words = std::vector<std::string>;
    const Words& a = commandSpec.arguments;
    const std::string& tool = commandSpec.executable;
    if (tool == "brew") return a == Words{"cleanup", "--prune=all"};
    if (tool == "docker")
        return a == Words{"system", "prune", "--all", "--force"} ||
               a == Words{"builder", "prune", "--force"} || a == Words{"image", "prune", "--force"};
    if (tool == "conda") return a == Words{"clean", "--all", "--yes"};
    if (tool == "go") return a == Words{"clean", "-modcache"};
    if (tool == "pnpm") return a == Words{"store", "prune"};
    if (tool == "rustup") return a.size() == 3 && a[0] == "toolchain" && a[1] == "uninstall" && isName(a[2]);
    if (tool == "ollama") return a.size() == 2 && a[0] == "rm" && isName(a[1]);
    if (tool == "pyenv") return a.size() == 3 && a[0] == "uninstall" && a[1] == "-f" && isName(a[2]);
    if (tool == "ccache") return a == Words{"-C"};
    if (tool == "flatpak" || tool == "/usr/bin/flatpak") return isFlatpakUninstall(commandSpec);
    if (tool == "xcrun")
        return a == Words{"simctl", "delete", "unavailable"} ||
               (a.size() == 4 && a[0] == "simctl" && a[1] == "runtime" && a[2] == "delete" && isName(a[3]));
    // Any other tool is refused, so a new cleanup command has to be added here before
    // preflightCommand() lets it through.
    return false;
}

// True only for something inside a Trash folder, not for the folder itself. The path's parents are
// resolved first, so a link leading into the Trash doesn't hide where the item lies.
bool SafetyGuard::isInTrash(const std::string& path) {
    std::string p = resolvingAncestors(PrivilegedRules::normalize(path));
    if (p.starts_with(PrivilegedRules::normalize(home() + "/.Trash") + "/")) return true;
    const auto parts = Text::splitDropEmpty(p, '/');
    // "/Volumes/Disk/.Trashes/501/x" splits into five parts; asking for five leaves out the user's
    // Trash folder itself, and the fourth must be this user's id.
    if (parts.size() >= 5 && parts[0] == "Volumes" && parts[2] == ".Trashes" &&
        parts[3] == std::to_string(::geteuid()))
        return true;
    // The freedesktop Trash folders, each with its links resolved as the path's are.
    for (const std::string& folder : platform::Trash::filesFolders()) {
        // A Trash folder that can't be resolved is compared under the name it was given.
        std::string real = Paths::canonical(folder).value_or(folder);
        std::string normalized = PrivilegedRules::normalize(real);
        if (p.size() > normalized.size() + 1 && p.starts_with(normalized + "/")) return true;
    }
    return false;
}

// Reads the stored list of kept folders for this call; the overload below takes the list from its
// caller.
Preflight SafetyGuard::preflight(const CleanupItem& item, const RunningState& running, bool helperReady) {
    return preflight(item, running, helperReady, Exclusions::stored());
}

Preflight SafetyGuard::preflight(const CleanupItem& item, const RunningState& running, bool helperReady,
                                 const std::vector<std::string>& kept) {
    std::vector<std::string> matchedNames;
    bool matchedBundle = false;
    // The ids in `running` are already lower-cased, so the item's id has to be folded the same way
    // or it would not match.
    for (const auto& id : item.quitBundleIDs)
        if (running.bundleIDs.contains(RunningState::lowerCased(id))) matchedBundle = true;
    for (const auto& name : item.quitApps)
        if (running.runsApp(name)) matchedNames.push_back(name);
    if (matchedBundle || !matchedNames.empty()) {
        // A match by bundle id alone doesn't tell which name belongs to it, so all the item's apps
        // are listed. When names matched, only those are shown.
        std::vector<std::string> names = matchedNames.empty() ? item.quitApps : matchedNames;
        std::sort(names.begin(), names.end());
        // unique() drops neighbours only, which is why the names are sorted first.
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::string joined;
        for (const auto& name : names)
            joined += (joined.empty() ? "" : ", ") + name;
        // An item that lists ids but no names still gets a sentence: "Quit the app first."
        return Preflight::blocked("Quit " + (joined.empty() ? std::string("the app") : joined) + " first.");
    }
    if (auto trash = std::get_if<CleanupAction::Trash>(&item.action.value))
        return preflightTrash(item, trash->path, running, helperReady, kept);
    if (auto command = std::get_if<CleanupAction::Command>(&item.action.value))
        return preflightCommand(command->commandSpec, running, helperReady);
    // The last kind is fetched without a test, so a further kind of action would make std::get
    // throw here until it gets a branch of its own.
    const auto& clone = std::get<CleanupAction::CloneReplace>(item.action.value);
    return preflightClone(clone.duplicate, clone.keeper);
}

} // namespace ostrilan

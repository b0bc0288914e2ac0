/*
 * Checks the decisions on what may be moved to the Trash, restored, cloned over or run as a
 * command, from lookups in the protection tables, through resolving a path on the disk, to the
 * full preflight and the executor that acts on it. Most expectations are exact sentences, because
 * the user reads them. Running programs are either written into a RunningState by hand or read
 * from /proc with real child processes. Tests that change user or mount file systems do so in a
 * forked child and report through its exit status. The home folder and the stored preferences are
 * shared by the tests, so whatever one puts there it must remove again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "../TinyFuse.h"
#include "CleanupTestSupport.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/SafetyGuard.h"
#include "platform/DesktopApps.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "platform/RunningApps.h"
#include "platform/Shell.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"

using namespace ostrilan;
using namespace ostrilan::testing;
namespace fs = std::filesystem;

namespace {

// Expected paths are built from the very home the guard protects, so they hold wherever the tests'
// home lies.
std::string homeFolder() {
    return SafetyGuard::home();
}

// The identity is given on the command line so that a commit works on a machine with no git
// settings. These options must stand before the subcommand, hence the insertion at the front.
void git(const std::string& folder, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"-C", folder, "-c", "user.email=t@example.org", "-c", "user.name=T"});
    auto result = Shell::run("git", arguments, 30);
    // A fatal assertion leaves only this helper, not the test that called it, and it needs a
    // function returning void.
    ASSERT_EQ(result.status, 0) << result.stderrText;
}

} // namespace

TEST(SafetyGuard, ProtectedPlacesGiveTheirSentences) {
    const std::string top = "This is a system or top-level folder. Ostrilan never removes it.";
    const std::string wallet =
        "It's inside a cryptocurrency wallet (the keys to funds). Ostrilan never touches that.";
    struct Case {
        std::string path;
        std::optional<std::string> reason;
    };
    // Two kinds of protection show here. Documents is refused only as itself, so the report inside
    // it gives no reason, while Mail and the wallet folders cover whatever lies below them. The
    // match goes by whole path components: "/.bitcoin" is a text prefix of "/.bitcoinx/file" but
    // not a folder above it.
    const Case cases[] = {
        {homeFolder(), top},
        {homeFolder() + "/Documents", top},
        {homeFolder() + "/Documents/report.txt", std::nullopt},
        {homeFolder() + "/Library/Mail", "It's inside your email. Ostrilan never touches that."},
        {homeFolder() + "/Library/Mail/V10/x", "It's inside your email. Ostrilan never touches that."},
        {homeFolder() + "/.bitcoin/wallet.dat", wallet},
        {homeFolder() + "/.bisq", wallet},
        {homeFolder() + "/.bitcoinx/file", std::nullopt},
        {homeFolder() + "/.ssh/id_ed25519", "It's inside your SSH keys. Ostrilan never touches that."},
        {"/Volumes/Disk/Photos Library.photoslibrary/database",
         "It's part of a Photos library. Manage it in the Photos app."},
        {"/usr/bin/git", "It's inside the system's own files. Ostrilan never touches that."},
        {"/", top},
        {PrivilegedRules::normalize(platform::Trash::homeTrash()), top},
        {PrivilegedRules::normalize(platform::Trash::homeTrash()) + "/files", top},
        {Paths::appSupport() + "/history.json",
         "It's inside Ostrilan's own records. Ostrilan never touches that."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyGuard::protectionReason(c.path), c.reason) << c.path;
}

// The tables of a home anywhere, written with or without a trailing slash or a doubled one, protect
// the places below it as every checked path is normalised.
TEST(SafetyGuard, HomeProtectionsHoldWhereverTheHomeLiesAndHoweverItIsWritten) {
    const std::string top = "This is a system or top-level folder. Ostrilan never removes it.";
    auto inside = [](const std::string& label) {
        return "It's inside " + label + ". Ostrilan never touches that.";
    };
    struct Case {
        std::string below;
        std::optional<std::string> reason;
    };
    // The same suffixes are tried under each home below. The first two both mean the home itself,
    // and the last two show that a file in Documents or in a cache stays open.
    const Case cases[] = {
        {"", top},
        {"/", top},
        {"/Documents", top},
        {"/Documents/", top},
        {"/.bitcoin/w.dat", inside("a cryptocurrency wallet (the keys to funds)")},
        {"/.ssh/id_ed25519", inside("your SSH keys")},
        {"/.gnupg/k", inside("your GPG keys")},
        {"/.local/share/Ostrilan/history.json", inside("Ostrilan's own records")},
        {"/.local/share/Trash/files", top},
        {"/Documents/report.txt", std::nullopt},
        {"/.cache/app/x", std::nullopt},
    };
    for (const std::string home :
         {"/home/u", "/var/tmp/h", "/tmp/h", "/home/u/", "/var/tmp/h/", "/home//u"}) {
        // Built from the home as written, so "/home/u/" hands in "/home/u//.local/share/Trash".
        // The tables have to normalise the Trash and records folders as well as the home, or the
        // normalised paths asked about below would miss them.
        const std::string data = home + "/.local/share";
        const auto tables = SafetyGuard::Protections::forHome(home, data + "/Trash", data + "/Ostrilan");
        for (const auto& c : cases)
            EXPECT_EQ(tables.reason(PrivilegedRules::normalize(home + c.below)), c.reason)
                << "home " << home << ", path " << home + c.below;
    }
}

// The system's top-level folders and every folder holding a user's home, for homes under /home,
// /var/tmp and /srv and other accounts' homes elsewhere; the folders below them stay open.
TEST(SafetyGuard, TheTopLevelFoldersAndEveryFolderHoldingAHomeAreRefused) {
    const std::string top = "This is a system or top-level folder. Ostrilan never removes it.";
    // Each of these adds the folders above it to the refused ones: the home of carol, trailing
    // slash and all, brings in /data/homes and /data.
    const std::vector<std::string> others = {"/srv/people/bob", "/var/lib/service", "/data/homes/carol/"};
    for (const std::string home : {"/home/u", "/var/tmp/homes/u", "/srv/users/u", "/home//u/"}) {
        SCOPED_TRACE("home " + home);
        const std::string data = home + "/.local/share";
        const auto tables =
            SafetyGuard::Protections::forHome(home, data + "/Trash", data + "/Ostrilan", others);
        for (const char* folder :
             {"/home", "/root", "/srv", "/mnt", "/media", "/boot", "/run", "/proc", "/sys", "/dev", "/opt",
              "/usr/local", "/var/tmp", "/srv/people", "/var/lib", "/data", "/data/homes"})
            EXPECT_EQ(tables.reason(PrivilegedRules::normalize(folder)), top) << folder;
        // The folders leading to this home.
        for (std::string folder = PrivilegedRules::splitPath(PrivilegedRules::normalize(home)).first;
             folder != "/"; folder = PrivilegedRules::splitPath(folder).first)
            EXPECT_EQ(tables.reason(folder), top) << folder;
        // Neighbours and children of refused folders. Refusing /srv/people and what leads to it
        // must not spread downwards, so a cache inside the home of bob is still allowed.
        for (const char* open : {"/home/other", "/srv/www", "/var/tmp/build-1", "/srv/people/bob/cache",
                                 "/media/usb/old", "/opt/tool", "/data/scratch"})
            EXPECT_EQ(tables.reason(open), std::nullopt) << open;
    }
}

// The homes the account database names, wherever they lie (service accounts keep theirs under /var
// and /usr), are never removed themselves, as the user's own is not; nor is the system's log folder.
// What lies inside them is judged as before.
TEST(SafetyGuard, EveryAccountsHomeAndTheLogFolderAreRefusedThemselves) {
    const std::string top = "This is a system or top-level folder. Ostrilan never removes it.";
    // Written partly with a trailing or doubled slash, as an account database may have them;
    // "/srv//git" must protect /srv/git.
    const std::vector<std::string> accounts = {
        "/var/lib/postgresql", "/var/backups",    "/var/mail", "/usr/games",
        "/home/alice",         "/var/cache/man/", "/srv//git"};
    const std::string home = "/home/u", data = home + "/.local/share";
    const auto tables =
        SafetyGuard::Protections::forHome(home, data + "/Trash", data + "/Ostrilan", accounts);
    for (const char* folder : {"/var/lib/postgresql", "/var/backups", "/var/mail", "/usr/games",
                               "/home/alice", "/var/cache/man", "/srv/git", "/var/log"})
        EXPECT_EQ(tables.reason(PrivilegedRules::normalize(folder)), top) << folder;
    // An account's home is refused as a folder but not as a subtree: /var/cache/man is kept while
    // cat1 inside it may go. The log folder follows the same rule.
    for (const char* open : {"/var/log/app.log.1", "/var/log/journal/old", "/var/cache/man/cat1"})
        EXPECT_EQ(tables.reason(open), std::nullopt) << open;

    // The same through the whole check, for this machine's own accounts and log folder.
    std::vector<std::string> onDisk = SafetyGuard::accountHomes();
    onDisk.push_back("/var/log");
    for (const auto& folder : onDisk)
        if (existsNoFollow(folder)) {
            // Only the refusal is asserted, not its sentence, because an account's home may also
            // lie in the system's own files or be a link, and would then be refused in other
            // words.
            EXPECT_FALSE(SafetyGuard::resolvedSafePath(folder).isSafe()) << folder;
        }
}

TEST(SafetyGuard, TheFolderOfAllHomesIsRefusedThroughTheWholeCheck) {
    const std::string top = "This is a system or top-level folder. Ostrilan never removes it.";
    // The loop below climbs from the home by taking the parent each time and stops before "/". For
    // a home at /tmp/x/home it would add /tmp/x and /tmp.
    std::vector<std::string> folders = {"/home", "/var/tmp", "/srv"};
    // Every folder that leads to this user's home, the test's own temporary one.
    for (std::string folder = PrivilegedRules::splitPath(SafetyGuard::home()).first; folder != "/";
         folder = PrivilegedRules::splitPath(folder).first)
        folders.push_back(folder);
    for (const auto& folder : folders) {
        if (!existsNoFollow(folder)) continue;
        EXPECT_EQ(SafetyGuard::resolvedSafePath(folder), SafetyGuard::SafePath::refused(top)) << folder;
        // The helper is passed as ready, to show that having administrator rights at hand doesn't
        // open these folders.
        EXPECT_TRUE(SafetyGuard::preflight(trashItem(folder), RunningState{}, true, {}).isBlocked())
            << folder;
        EXPECT_EQ(SafetyGuard::restorableDestination(folder), SafetyGuard::SafePath::refused(top)) << folder;
    }
}

// The same on the disk: the tests' home lies under the temporary folder.
TEST(SafetyGuard, TheUsersOwnPlacesAreRefusedThroughTheWholeCheck) {
    const std::string h = Paths::home();
    // A name of its own, so that the test neither overwrites nor deletes a real history file in
    // the records folder.
    const std::string records = Paths::appSupport() + "/history-protected-test.json";
    for (const std::string& file :
         {h + "/.bitcoin/w.dat", h + "/.ssh/id_ed25519", h + "/.gnupg/k", h + "/Documents/keep", records})
        writeFile(file, "mine");
    // The doubled and trailing slashes go in unnormalised on purpose: each of the three entry
    // points has to tidy the path itself before it consults the tables.
    for (const std::string& path : {h, h + "/", h + "/Documents", h + "/Documents/", h + "/.bitcoin/w.dat",
                                    h + "//.ssh/id_ed25519", h + "/.gnupg/k", records}) {
        EXPECT_FALSE(SafetyGuard::resolvedSafePath(path).isSafe()) << path;
        EXPECT_TRUE(SafetyGuard::preflight(trashItem(path), RunningState{}, false, {}).isBlocked()) << path;
        EXPECT_FALSE(SafetyGuard::restorableDestination(path).isSafe()) << path;
    }
    // The counterpart to the refusals: a file inside Documents can go although Documents can't.
    EXPECT_TRUE(SafetyGuard::resolvedSafePath(h + "/Documents/keep").isSafe());
    // Only the one file is removed, since other tests may use the records folder. The folders
    // below are deleted whole, which is acceptable only because the home is a temporary one; this
    // test must not run against a real home.
    fs::remove(records);
    for (const char* folder : {"/.bitcoin", "/.ssh", "/.gnupg", "/Documents"})
        fs::remove_all(h + folder);
}

TEST(SafetyGuard, PathsAreResolvedAndLinksRefused) {
    TestFolder folder;
    writeFile(folder / "real/file", "x");
    // One link stands for a folder and one for a file, because a link on the way to an item and an
    // item that is itself a link get different sentences.
    fs::create_symlink(folder / "real", folder / "linked");
    fs::create_symlink(folder / "real/file", folder / "file-link");
    struct Case {
        std::string path;
        SafetyGuard::SafePath expected;
    };
    // The long name exceeds what Linux accepts as a path and must be called invalid, not missing.
    // In the last case "/./real/../real/file" comes back as "/real/file": the resolved path is
    // what a caller gets to act on, not the spelling it passed in.
    const Case cases[] = {
        {"relative/file", SafetyGuard::SafePath::refused("Not a valid path.")},
        {folder.path() + "/" + std::string(262000, 'a'), SafetyGuard::SafePath::refused("Not a valid path.")},
        {folder / "gone", SafetyGuard::SafePath::refused("It's not there anymore.")},
        {folder / "file-link",
         SafetyGuard::SafePath::refused("It's a link, not a real file or folder. Ostrilan won't remove it.")},
        {folder / "linked/file",
         SafetyGuard::SafePath::refused(
             "A folder on the way to it is a link to somewhere else. Ostrilan won't remove it.")},
        {folder.path() + "/./real/../real/file", SafetyGuard::SafePath::safe(folder / "real/file")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyGuard::resolvedSafePath(c.path), c.expected) << c.path;
    // A restore has its own wording for the same finding, as here the link is on the way to where
    // the item would be put back.
    EXPECT_EQ(SafetyGuard::restorableDestination(folder / "linked/file"),
              SafetyGuard::SafePath::refused(
                  "A folder on the way to the original location is a link. Nothing was moved."));
    // A destination that isn't there, even one whose parent folder is gone, is the ordinary case
    // for a restore and so is allowed.
    EXPECT_EQ(SafetyGuard::restorableDestination(folder / "missing/file"),
              SafetyGuard::SafePath::safe(folder / "missing/file"));
    EXPECT_FALSE(SafetyGuard::needsAdministrator(folder / "real/file")); // root, or the owner
}

TEST(SafetyGuard, TheMachinesJobFilesAreLetOutOfTheProtectedSettings) {
    using SafePath = SafetyGuard::SafePath;
    // The two sentences tell which step answered. A job file that is let out gets as far as the
    // disk and is reported missing, while a name that stays protected is refused with this
    // sentence although it is just as absent.
    const std::string settings = "It's inside the system's settings. Ostrilan never touches that.";
    // Read only: names that aren't on this machine, so each reaches the check of the disk.
    EXPECT_EQ(SafetyGuard::resolvedSafePath("/etc/systemd/system/ostrilan-test-absent.service"),
              SafePath::refused("It's not there anymore."));
    EXPECT_EQ(SafetyGuard::resolvedSafePath("/etc/xdg/autostart/ostrilan-test-absent.desktop"),
              SafePath::refused("It's not there anymore."));
    // The same kind of absent name that can't be removed is a valid place to restore to.
    EXPECT_EQ(SafetyGuard::restorableDestination("/etc/systemd/system/ostrilan-test-absent.timer"),
              SafePath::safe("/etc/systemd/system/ostrilan-test-absent.timer"));
    // The rest of /etc stays protected, as do the vendor's units.
    EXPECT_EQ(SafetyGuard::resolvedSafePath("/etc/systemd/system/ostrilan-test-absent.conf"),
              SafePath::refused(settings));
    // Only files directly in the folder are let out; a .service name one level further down is
    // still refused.
    EXPECT_EQ(SafetyGuard::resolvedSafePath("/etc/systemd/system/multi-user.target.wants/x.service"),
              SafePath::refused(settings));
    EXPECT_EQ(SafetyGuard::restorableDestination("/etc/passwd"), SafePath::refused(settings));
    EXPECT_EQ(SafetyGuard::resolvedSafePath("/usr/lib/systemd/system/ostrilan-test-absent.service"),
              SafePath::refused("It's inside the system's own files. Ostrilan never touches that."));
}

TEST(SafetyGuard, OnlyTheFixedCleanupCommandsAreKnown) {
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool known;
    };
    // The whole command has to match: the bare program name, the arguments in their number and
    // order, and an empty environment. A path to brew or one extra variable makes a known command
    // unknown. Where a free part is allowed, such as a model or toolchain name, it can't be empty,
    // begin with a dash and so pass as an option, contain "..", hold characters outside ASCII or
    // run to 201 characters.
    const Case cases[] = {
        {"ollama", {"rm", "llama3:latest"}, {}, true},
        {"ollama", {"rm", "library/qwen2.5-coder:7b"}, {}, true},
        {"ollama", {"rm", "-x"}, {}, false},
        {"ollama", {"rm", "a..b"}, {}, false},
        {"ollama", {"rm", ""}, {}, false},
        {"ollama", {"rm", std::string(201, 'a')}, {}, false},
        {"ollama", {"rm", "caf\xc3\xa9"}, {}, false},
        {"ollama", {"rm", "a", "b"}, {}, false},
        {"rm", {"-x"}, {}, false},
        {"brew", {"cleanup", "--prune=all"}, {}, true},
        {"brew", {"cleanup", "--prune=all"}, {{"HOMEBREW_X", "1"}}, false},
        {"/usr/local/bin/brew", {"cleanup", "--prune=all"}, {}, false},
        {"docker", {"system", "prune", "--all", "--force"}, {}, true},
        {"docker", {"builder", "prune", "--force"}, {}, true},
        {"docker", {"volume", "prune", "--force"}, {}, false},
        {"go", {"clean", "-modcache"}, {}, true},
        {"rustup", {"toolchain", "uninstall", "nightly-2024-01-01"}, {}, true},
        {"rustup", {"toolchain", "uninstall", "--help"}, {}, false},
        {"xcrun", {"simctl", "runtime", "delete", "6A1B-22"}, {}, true},
        {"xcrun", {"simctl", "delete", "unavailable"}, {}, true},
        {"pnpm", {"store", "prune"}, {}, true},
        {"conda", {"clean", "--all", "--yes"}, {}, true},
    };
    for (const auto& c : cases) {
        CommandSpec commandSpec{"t", c.executable, c.arguments, c.environment, false, std::nullopt};
        EXPECT_EQ(SafetyGuard::isKnownCommand(commandSpec), c.known) << commandSpec.displayString();
    }
}

TEST(SafetyGuard, RunningAppsBlockByNameOrBundleIdentifier) {
    TestFolder folder;
    writeFile(folder / "cache", "x");
    // Filled in by hand, so the programs really running on the machine have no influence on the
    // outcome.
    RunningState running;
    running.bundleIDs = {"com.acme.editor", "org.other.tool"};
    running.appNames = {"Editor", "Other"};
    struct Case {
        std::vector<std::string> quitApps;
        std::vector<std::string> quitBundleIDs;
        Preflight expected;
    };
    // Identifiers match whatever their case but only as a whole, so "com.acme" doesn't match the
    // editor. The sentence lists the item's own names, sorted and without repeats: Other, Editor,
    // Other becomes "Editor, Other". When only an identifier matches, the listed name is used even
    // if it isn't among the running ones, and with no name given it says "the app".
    const Case cases[] = {
        {{}, {"COM.Acme.Editor"}, Preflight::blocked("Quit the app first.")},
        {{"Whatever"}, {"com.acme.editor"}, Preflight::blocked("Quit Whatever first.")},
        {{"Other", "Editor", "Other"}, {}, Preflight::blocked("Quit Editor, Other first.")},
        {{"editor"}, {}, Preflight::ready()}, // names compare exactly
        {{}, {"com.acme"}, Preflight::ready()},
    };
    for (const auto& c : cases) {
        CleanupItem item = trashItem(folder / "cache");
        item.quitApps = c.quitApps;
        item.quitBundleIDs = c.quitBundleIDs;
        EXPECT_EQ(SafetyGuard::preflight(item, running, false), c.expected);
    }
}

TEST(SafetyGuard, TrashItemsMeetTheKeepListProcessesAndGit) {
    TestFolder folder;
    writeFile(folder / "kept/file", "x");
    writeFile(folder / "busy/file", "x");
    writeFile(folder / "plain", "x");
    writeFile(folder / "installing/file", "x");
    writeFile(folder / "mixed/file", "x");
    // The keep list is a stored preference, seen by every later preflight in this process until it
    // is removed below. Keeping a folder covers the file inside it.
    platform::UserDefaults::setStringArray("excludedPaths", {folder / "kept"});
    RunningState running;
    // A process counts against an item when it works in the item or in a folder below it, which is
    // why zsh in busy/sub blocks busy. The folder busy/sub needn't exist, as only the paths are
    // compared.
    running.workingDirectories = {{42, "vim", folder / "busy"},
                                  {43, "zsh", folder / "busy/sub"},
                                  {44, "apt-get", folder / "installing"},
                                  {45, "dpkg", folder / "mixed"},
                                  {46, "vim", folder / "mixed"}};

    struct Case {
        std::string path;
        Preflight expected;
    };
    // One entry for each outcome. With both kinds of program in one folder, dpkg is waited for and
    // vim is to be quit, and the sentence has to say both.
    const Case cases[] = {
        {folder / "kept/file",
         Preflight::blocked("You told Ostrilan to keep this. Offer it again from its folder in Storage.")},
        {folder / "busy", Preflight::blocked("In use by vim, zsh. Quit it first.")},
        // A package manager is waited for, never quit.
        {folder / "installing", Preflight::blocked("In use by apt-get. Wait for apt-get to finish.")},
        {folder / "mixed", Preflight::blocked("In use by dpkg, vim. Wait for dpkg to finish, and quit vim.")},
        {folder / "gone", Preflight::blocked("It's not there anymore.")},
        {folder / "plain", Preflight::ready()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyGuard::preflight(trashItem(c.path), running, false), c.expected) << c.path;
    // Left in place, this would go on blocking paths in the tests that follow.
    platform::UserDefaults::remove("excludedPaths");

    // An item offered as a duplicate is compared with the kept copy again at this point. One byte
    // against six means they can't be identical any longer, so the last good copy isn't given up
    // on the word of an old scan.
    CleanupItem duplicate = trashItem(folder / "plain");
    writeFile(folder / "keeper", "longer");
    duplicate.identicalTo = folder / "keeper";
    EXPECT_EQ(SafetyGuard::preflight(duplicate, running, false),
              Preflight::blocked("It or the kept copy changed since the scan. Scan again."));
}

TEST(SafetyGuard, UncommittedGitChangesAreCounted) {
    TestFolder folder;
    const std::string repo = folder / "project";
    writeFile(repo + "/a", "1");
    writeFile(repo + "/b", "1");
    writeFile(repo + "/c", "1");
    // All three files are committed first, so the count below starts from zero.
    git(repo, {"init", "-q"});
    git(repo, {"add", "."});
    git(repo, {"commit", "-q", "-m", "start"});
    struct Case {
        std::vector<std::string> edited;
        Preflight expected;
    };
    // The edits add up from case to case, since nothing is reset in between; the order must stay
    // from none to all. They cover both the singular and the plural sentence.
    const Case cases[] = {
        {{}, Preflight::ready()},
        {{"a"}, Preflight::blocked("Has 1 uncommitted change in git. Commit or copy them first.")},
        {{"a", "b", "c"}, Preflight::blocked("Has 3 uncommitted changes in git. Commit or copy them first.")},
    };
    for (const auto& c : cases) {
        for (const auto& name : c.edited)
            writeFile(repo + "/" + name, "changed");
        EXPECT_EQ(SafetyGuard::preflight(trashItem(repo), RunningState{}, false), c.expected);
    }
    // The .git folder remains, so this is still recognised as a checkout, but git can no longer
    // answer. Not knowing gives a warning rather than ready, and rather than a block that the user
    // could never clear.
    fs::remove_all(repo + "/.git/objects");
    EXPECT_EQ(
        SafetyGuard::preflight(trashItem(repo), RunningState{}, false),
        Preflight::warning(
            "Contains a git checkout git can't read. Anything unsaved in it would go to the Trash with it."));
}

TEST(SafetyGuard, CommandsNeedTheirToolAndTheHelperWhenAdministered) {
    RunningState running;
    running.processNames = {"ollama"};
    const std::string notMade = "Ostrilan didn't make this command, so it won't run it. Scan again.";
    const std::string adminNeedsHelper =
        "Needs an administrator. Install Ostrilan's helper in Settings \u203a "
        "General to run it from here, or copy the command and run it in a terminal.";
    struct Case {
        CommandSpec commandSpec;
        bool helperReady;
        Preflight expected;
    };
    // The checks run from the command itself to the means of running it. An unknown command is
    // refused outright. The pnpm case takes its expectation from this machine, so it holds with or
    // without the tool. An administrator's command needs the helper, and brew shows that a command
    // known for the user isn't thereby one the helper will run, ready or not.
    const Case cases[] = {
        {{"t", "rm", {"-rf", "/"}, {}, false, std::nullopt}, false, Preflight::blocked(notMade)},
        {{"t", "pnpm", {"store", "prune"}, {}, false, std::nullopt},
         false,
         Shell::which("pnpm") ? Preflight::ready() : Preflight::blocked("pnpm isn't installed.")},
        {{"t", "launchctl", {"bootout", "system/com.acme.job"}, {}, true, std::nullopt},
         false,
         Preflight::blocked(adminNeedsHelper)},
        {{"t", "launchctl", {"bootout", "system/com.acme.job"}, {}, true, std::nullopt},
         true,
         Preflight::ready()},
        {{"t", "brew", {"cleanup", "--prune=all"}, {}, true, std::nullopt},
         true,
         Preflight::blocked(
             "Needs an administrator, and it isn't one of the commands Ostrilan's helper runs. "
             "Copy it and run it in a terminal.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyGuard::preflight(commandItem(c.commandSpec), running, c.helperReady), c.expected)
            << c.commandSpec.displayString();
}

TEST(SafetyGuard, ClonesNeedBothFilesOnOneDiskWithOneSize) {
    TestFolder folder;
    writeFile(folder / "copy", "same");
    writeFile(folder / "keeper", "same");
    writeFile(folder / "longer", "longer");
    // The order of the paths matters: the first is the copy to be replaced, from which the item's
    // id is made, and the second is the file that stays.
    auto clone = [](const std::string& duplicate, const std::string& keeper) {
        CleanupItem item;
        item.id = CleanupItem::cloneID(duplicate);
        item.action = CleanupAction::cloneReplace(duplicate, keeper);
        return item;
    };
    EXPECT_EQ(SafetyGuard::preflight(clone(folder / "copy", folder / "keeper"), {}, false),
              Preflight::ready());
    EXPECT_EQ(SafetyGuard::preflight(clone(folder / "copy", folder / "gone"), {}, false),
              Preflight::blocked("One of the files is gone."));
    // Four bytes against six: a differing size is enough to call the scan outdated.
    EXPECT_EQ(SafetyGuard::preflight(clone(folder / "copy", folder / "longer"), {}, false),
              Preflight::blocked("The files changed since the scan. Scan again."));
    // A file in /proc reports size 0, so the sizes differ here too. The answer about disks shows
    // that the disk is compared before the size.
    EXPECT_EQ(SafetyGuard::preflight(clone(folder / "copy", "/proc/self/status"), {}, false),
              Preflight::blocked("The copies are on different disks, so they can't share storage."));
}

TEST(SafetyGuard, TrashFoldersAreRecognised) {
    // What lies inside a Trash counts as trashed, but the folder that holds the items doesn't. The
    // per-disk folders carry the user's number, so the paths below use the effective user of this
    // process.
    const std::string trash = platform::Trash::homeTrash();
    EXPECT_TRUE(SafetyGuard::isInTrash(trash + "/files/thing"));
    EXPECT_FALSE(SafetyGuard::isInTrash(trash + "/files"));
    EXPECT_TRUE(SafetyGuard::isInTrash(homeFolder() + "/.Trash/thing"));
    EXPECT_TRUE(SafetyGuard::isInTrash("/Volumes/Disk/.Trashes/" + std::to_string(::geteuid()) + "/thing"));
    EXPECT_FALSE(SafetyGuard::isInTrash("/Volumes/Disk/.Trashes/" + std::to_string(::geteuid())));
    EXPECT_TRUE(SafetyGuard::isInTrash("/.Trash-" + std::to_string(::geteuid()) + "/files/x"));
    EXPECT_FALSE(SafetyGuard::isInTrash(homeFolder() + "/Documents/thing"));
}

TEST(RunningState, ToolsCountAsRunningByProcessOrApp) {
    struct Case {
        std::set<std::string> processes;
        std::set<std::string> apps;
        std::string tool;
        bool running;
    };
    // An app's display name and a process's name are matched by different rules: Docker is found
    // through "Docker Desktop" or its backend process, whereas Git counts only as a process, not
    // as an app of that name. The kernel's short name keeps 15 characters, which turns
    // "com.docker.backend" into the third case, so the state has to be filled with full names.
    const Case cases[] = {
        {{}, {"Docker Desktop"}, "Docker", true},
        {{"com.docker.backend"}, {}, "Docker", true},
        {{"com.docker.back"}, {}, "Docker", false}, // the kernel's cut-short name never matches
        {{"ollama"}, {}, "Ollama", true},
        {{"git"}, {}, "Git", true},
        {{}, {"git"}, "Git", false},
        {{}, {}, "Ollama", false},
    };
    for (const auto& c : cases) {
        RunningState state;
        state.processNames = c.processes;
        state.appNames = c.apps;
        EXPECT_EQ(state.isRunning(c.tool), c.running) << c.tool;
    }
}

TEST(RunningState, TheCurrentStateTakesAppsFromTheInterfaceAndProcessesFromProc) {
    // Two apps, one complete and one with neither identifier nor name. The second must leave no
    // empty entry in either set, as an empty name could match an item by accident.
    struct FakeApps : platform::RunningApps {
        std::vector<App> list() const override {
            return {{10, "COM.Example.Viewer", "Viewer", "/opt/viewer"}, {11, std::nullopt, "", "/opt/x"}};
        }
        bool quit(const App&) override { return false; }
        bool launch(const std::string&) override { return false; }
    } apps;
    RunningState state = RunningState::current(apps);
    // The identifier is stored in lower case, which is what lets items match it whatever their
    // spelling; the name keeps its case.
    EXPECT_EQ(state.bundleIDs, std::set<std::string>{"com.example.viewer"});
    EXPECT_EQ(state.appNames, std::set<std::string>{"Viewer"});
    // Found by reading the real /proc, where this test program itself is running; renaming the
    // test binary means changing this line.
    EXPECT_TRUE(state.processNames.contains("test_cleanup"));
}

namespace {

// A child process started here, killed and reaped at the end of the test however it ends.
struct GuardChild {
    // Stays at -1 when no child was started, and both the constructor and the destructor stop at
    // that. Without the check, kill with -1 would signal every process this user may signal.
    pid_t pid = -1;
    // `program` with standard input read from `input`, working in "/". posix_spawn returns once the
    // child has begun to run the program, before the kernel has mapped it: the child is waited for
    // until its maps name the program.
    GuardChild(const std::string& program, const std::string& input) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The file becomes the child's standard input and so stays open for as long as the child
        // lives, without the program having to open anything itself.
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        // Moves the child out of the folder the tests run in, so that a match can come only from
        // the open file or the program and not from its working directory.
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        // The argument makes sleep run for 1000 seconds, far longer than a test needs, so it can't
        // end in the middle of one.
        const char* argv[] = {program.c_str(), "1000", nullptr};
        const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
        // The error comes back as the return value, and the pid is unspecified after a failure, so
        // it is set to -1 again.
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv),
                          const_cast<char**>(envp)) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid <= 0) return;
        const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
        // At most 3000 waits of 10 ms, about 30 seconds. If the program is still not seen, the
        // constructor returns all the same and the test's own expectations fail.
        for (int tries = 0; tries < 3000; ++tries) {
            std::ifstream in(maps);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find(program) != std::string::npos) return;
            ::usleep(10'000);
        }
    }
    // The kill has to come first: waiting alone would last until sleep ends by itself.
    ~GuardChild() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Reports no apps, so what a state built with it knows comes from /proc and the desktop entries
// alone.
struct NoApps : platform::RunningApps {
    std::vector<App> list() const override { return {}; }
    bool quit(const App&) override { return false; }
    bool launch(const std::string&) override { return false; }
};

} // namespace

// Neither process works in the folders: one holds a file open inside one, the other runs a program
// copied into the other.
TEST(RunningState, AFileHeldOpenOrAProgramRunFromInsideBlocksTheFolder) {
    TestFolder folder;
    writeFile(folder / "open/held.txt", "x");
    writeFile(folder / "idle/file", "x");
    fs::create_directories(folder / "program");
    // The program has to be a real copy, since a link would make the process appear to run from
    // /usr/bin.
    fs::copy_file("/usr/bin/sleep", folder / "program/napper");
    ::chmod((folder / "program/napper").c_str(), 0755);
    // Both children are declared after the folder and so are destroyed before it, which ends their
    // use of the files before the folder goes.
    GuardChild holder("/usr/bin/sleep", folder / "open/held.txt");
    GuardChild runner(folder / "program/napper", "/dev/null");
    ASSERT_GT(holder.pid, 0);
    ASSERT_GT(runner.pid, 0);

    const RunningState running = RunningState::current(NoApps(), "/proc");
    struct Case {
        std::string path;
        Preflight expected;
    };
    // Holding a file blocks the folder around it as well as the file. The idle folder shows that
    // the two children don't block whatever lies beside them.
    const Case cases[] = {
        {folder / "open", Preflight::blocked("In use by sleep. Quit it first.")},
        {folder / "open/held.txt", Preflight::blocked("In use by sleep. Quit it first.")},
        {folder / "program", Preflight::blocked("In use by napper. Quit it first.")},
        {folder / "idle", Preflight::ready()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyGuard::preflight(trashItem(c.path), running, false), c.expected) << c.path;
}

namespace {

// A stand-in for an app's program: a copy of sleep at `path` under the test's root.
void standIn(const std::string& path) {
    // copy_file doesn't create missing parents, and the layouts below are several folders deep.
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file("/usr/bin/sleep", path, fs::copy_options::overwrite_existing);
    ::chmod(path.c_str(), 0755);
}

} // namespace

// A browser's cache rule names it as "Firefox", "Chromium" or "Google Chrome"; the running browser
// is matched through what Linux knows of it, for each way it is installed here.
TEST(RunningState, TheRulesBrowserNamesMatchEveryLinuxLayout) {
    TestFolder root;
    const std::string home = root / "home";
    const std::string entries = root / "usr/share/applications";
    // The entry's name is "Firefox ESR" while the rule says "Firefox", so comparing the two names
    // for equality wouldn't be enough.
    writeFile(entries + "/firefox-esr.desktop", "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=" +
                                                    (root / "usr/lib/firefox-esr/firefox-esr") +
                                                    " %u\nStartupWMClass=Firefox-esr\n");
    writeFile(entries + "/chromium.desktop", "[Desktop Entry]\nType=Application\nName=Chromium\nExec=" +
                                                 (root / "usr/bin/chromium") + " %U\n");
    writeFile(entries + "/google-chrome.desktop",
              "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=" +
                  (root / "usr/bin/google-chrome-stable") + " %U\n");
    // Debian's chromium and Google's package start their browsers through scripts.
    writeFile(root / "usr/bin/chromium", "#!/bin/sh\nexec /usr/lib/chromium/chromium \"$@\"\n", 0755);
    writeFile(root / "opt/google/chrome/google-chrome", "#!/bin/sh\nexec chrome \"$@\"\n", 0755);
    // The entry points at this link, the link at a script and the script at another program. The
    // running process therefore has a path that appears nowhere in the entry.
    fs::create_symlink(root / "opt/google/chrome/google-chrome", root / "usr/bin/google-chrome-stable");
    // Everything that is looked up for installed apps is moved below the test's root, so browsers
    // installed on this machine don't take part.
    const auto roots = platform::DesktopAppRoots::forHome(home, root.path());

    struct Case {
        std::string layout;
        std::string program; // what runs, below the root
        std::string rule;    // the name the rule's quit list gives
    };
    // The first three have a desktop entry written above; the Flatpak, the snap and Brave have
    // none and must be recognised from the path of the running program.
    const Case cases[] = {
        {"Debian's Firefox ESR", "usr/lib/firefox-esr/firefox-esr", "Firefox"},
        {"Debian's Chromium", "usr/lib/chromium/chromium", "Chromium"},
        {"Google's package", "opt/google/chrome/chrome", "Google Chrome"},
        {"a Flatpak", "app/lib/firefox/firefox", "Firefox"},
        {"a snap", "snap/firefox/4793/usr/lib/firefox/firefox", "Firefox"},
        {"Brave's package", "opt/brave.com/brave/brave-browser", "Brave Browser"},
    };
    CleanupItem cache = trashItem(root / "home/.cache/browser");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        standIn(root / c.program);
        // Lives for one pass of the loop only. Were it still running in the next one, the check
        // that other browsers' rules stay ready would fail.
        GuardChild browser(root / c.program, "/dev/null");
        ASSERT_GT(browser.pid, 0);
        // Made after the child has started, so that it is there to be found when the state is
        // taken.
        auto apps = platform::RunningApps::make("/proc", roots);
        const RunningState running = RunningState::current(*apps, "/proc", platform::desktopApps(roots));
        EXPECT_TRUE(running.runsApp(c.rule));
        cache.quitApps = {c.rule};
        EXPECT_EQ(SafetyGuard::preflight(cache, running, false, {}),
                  Preflight::blocked("Quit " + c.rule + " first."));
        // Another browser's rule stays ready.
        for (const char* other : {"Firefox", "Chromium", "Google Chrome"}) {
            // Only the case's own rule is skipped. For Brave nothing is skipped, which shows that
            // a browser built on Chromium isn't taken for Chromium or Google Chrome.
            if (other == c.rule) continue;
            EXPECT_FALSE(running.runsApp(other)) << other;
        }
    }
    // By now the browsers have been ended, but their entries are still there: being installed
    // doesn't count as running.
    EXPECT_FALSE(RunningState::current(NoApps(), "/proc", platform::desktopApps(roots)).runsApp("Firefox"));
}

// Run as an unprivileged user in a child: root's items need an administrator except where the folder
// lets anyone change it, and without the helper such an item is blocked before anything moves.
TEST(SafetyGuard, AnotherUsersItemsNeedAnAdministratorOnlyWhereTheFolderSaysSo) {
    // mkdtemp replaces the six X characters in place, so it needs a string it can write to, and
    // the result is the folder's name.
    std::string pattern = (fs::temp_directory_path() / "ostrilan-owners-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string root = pattern;
    ::chmod(root.c_str(), 0755);
    // The mode is set by chmod after creation because the umask would take bits away from it. In
    // the sticky folder anyone may add files, but only the owner of a file or of the folder may
    // move one.
    for (auto [name, mode] : {std::pair{"closed", 0755}, {"open", 0777}, {"sticky", 01777}}) {
        fs::create_directories(root + "/" + name);
        ::chmod((root + "/" + name).c_str(), mode_t(mode));
        writeFile(root + "/" + name + "/roots", "r", 0644);
    }
    fs::create_directories(root + "/mine/data");
    // Giving files to another user needs root, so this test has to be run as root; the files made
    // above stay root's.
    ASSERT_EQ(::chown((root + "/mine").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((root + "/mine/data").c_str(), 65534, 65534), 0);
    writeFile(root + "/mine/file", "m", 0644);
    ASSERT_EQ(::chown((root + "/mine/file").c_str(), 65534, 65534), 0);

    // A process that gives up root can't take it back, so the change happens in a child and the
    // other tests keep their rights.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process would no longer be allowed to
        // change it. The child leaves by _exit so that it doesn't run the test program's own
        // cleanup, and 77 tells the parent that the switch wasn't possible.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(77);
        ::setenv("XDG_DATA_HOME", (root + "/mine/data").c_str(), 1);
        int failures = 0;
        // A failed gtest assertion in the child would be recorded in the child's memory only.
        // Failures are printed and counted here, and the count becomes the exit status.
        auto check = [&](bool ok, int line) {
            if (!ok) {
                std::fprintf(stderr, "check failed at line %d\n", line);
                ++failures;
            }
        };
        // Moving a file is a right over the folder that holds it. Root's file can be moved out of
        // the open folder by anyone, but not out of the closed or the sticky one. A missing file
        // needs no administrator, since there is nothing to move.
        check(SafetyGuard::needsAdministrator(root + "/closed/roots"), __LINE__);
        check(!SafetyGuard::needsAdministrator(root + "/open/roots"), __LINE__);
        check(SafetyGuard::needsAdministrator(root + "/sticky/roots"), __LINE__);
        check(!SafetyGuard::needsAdministrator(root + "/mine/file"), __LINE__);
        check(!SafetyGuard::needsAdministrator(root + "/closed/missing"), __LINE__);
        check(
            SafetyGuard::preflight(trashItem(root + "/closed/roots"), RunningState{}, false) ==
                Preflight::blocked("Belongs to root. Install Ostrilan's helper in Settings \u203a General to "
                                   "move it from here, or copy the commands and run them in a terminal."),
            __LINE__);
        // A ready helper doesn't settle it: the helper's own rules are asked too, and their reason
        // is quoted at the end. The dereference relies on those rules refusing this path.
        check(SafetyGuard::preflight(trashItem(root + "/closed/roots"), RunningState{}, true) ==
                  Preflight::blocked("Belongs to root, and Ostrilan's helper won't touch it: " +
                                     *PrivilegedRules::trashablePath(root + "/closed/roots").reason()),
              __LINE__);
        check(SafetyGuard::preflight(trashItem(root + "/mine/file"), RunningState{}, false) ==
                  Preflight::ready(),
              __LINE__);
        ::_exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Removal comes before the assertions, which may end the test early, and takes an error code
    // so that a failure to delete doesn't throw.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    // A child ended by a signal has no exit status to read, so a crash fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "can't switch to uid 65534 here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace ostrilan::testing {
namespace {

// Another user's processes can't be read, so what they hold open is unknown: an item that lies in a
// folder others can write to, is such a folder itself, or holds one anywhere below it says so in its
// line, and still goes. A link inside is not followed.
TEST(SafetyGuard, AnItemOthersCanReachSaysWhenOtherUsersProgramsCouldntBeChecked) {
    TestFolder folder;
    writeFile(folder / "shared/file", "x");
    writeFile(folder / "own/file", "x");
    // A private folder (as ~/.cache is) holding a world-writable folder, one deep inside a tree, a
    // world-writable file, a folder of its own and a link to a shared folder.
    writeFile(folder / "own/open/held", "x");
    // The open folder lies several levels down behind private ones, so only a walk of the whole
    // tree can find it.
    writeFile(folder / "own/tree/a/b/open/held", "x");
    writeFile(folder / "own/tree/a/other", "x");
    writeFile(folder / "own/writable", "x");
    writeFile(folder / "own/plain/a/file", "x");
    fs::create_directories(folder / "own/linking");
    fs::create_symlink(folder / "shared", folder / "own/linking/to-shared");
    // Whatever the umask made them, the private ones are private.
    for (const char* mine :
         {"own/tree", "own/tree/a", "own/tree/a/b", "own/plain", "own/plain/a", "own/linking", "own/open"})
        ::chmod((folder / mine).c_str(), 0755);
    for (const char* mine : {"own/file", "own/open/held", "own/tree/a/b/open/held", "own/tree/a/other",
                             "own/plain/a/file", "shared/file"})
        ::chmod((folder / mine).c_str(), 0644);
    ::chmod((folder / "shared").c_str(), 01777);
    ::chmod((folder / "own").c_str(), 0700);
    ::chmod((folder / "own/open").c_str(), 0777);
    ::chmod((folder / "own/tree/a/b/open").c_str(), 01777);
    ::chmod((folder / "own/writable").c_str(), 0666);
    RunningState unchecked;
    // Set by hand, so the outcome doesn't depend on which user runs the tests.
    unchecked.othersUnchecked = true;
    const Preflight warned = Preflight::warning("Other users' programs couldn't be checked.");
    struct Case {
        std::string path;
        Preflight expected;
    };
    // An item is reachable through the folder around it, as shared/file is, or through its own
    // mode or that of something below, as for own/tree with a/b/open inside. The outer folder
    // being private at 0700 doesn't cancel that. For own/linking neither the link's own permission
    // bits, which Linux shows as open to everyone, nor the shared folder it points to may count.
    const Case cases[] = {
        {folder / "shared/file", warned},
        {folder / "own/file", Preflight::ready()},
        {folder / "own/open", warned},
        {folder / "own/tree", warned},
        {folder / "own/tree/a/b", warned},
        {folder / "own/writable", warned},
        {folder / "own/plain", Preflight::ready()},
        {folder / "own/linking", Preflight::ready()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafetyGuard::preflight(trashItem(c.path), unchecked, false, {}), c.expected) << c.path;
        // When every process could be read, what they hold is known and nothing is added.
        EXPECT_EQ(SafetyGuard::preflight(trashItem(c.path), RunningState{}, false, {}), Preflight::ready())
            << c.path;
    }
}

// Read as an ordinary user, the files that this test process (root's) holds can't be listed: the
// picture says so.
TEST(SafetyGuard, ARunningStateTellsWhenOtherUsersProcessesCouldntBeRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // The parent stays root's and waits, so it is itself the process whose open files the child
    // isn't allowed to list.
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(77);
        ::_exit(RunningState::current(NoApps(), "/proc").othersUnchecked ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "can't become another user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace ostrilan::testing

namespace ostrilan::testing {
namespace {

// Runs `work` in a child with a private mount namespace, so what it mounts is its own; the child's
// exit status (77 when the namespace can't be had, 78 with `skipped` set when the kind isn't here).
int inPrivateMounts(const std::function<int()>& work) {
    // Mounts are made in a child so that the test process stays in its own namespace. They
    // disappear when the child, the last process in the new one, ends, and need no unmounting.
    pid_t child = ::fork();
    if (child < 0) return 77;
    if (child == 0) {
        // A new namespace starts with copies of the old mounts, which may still pass events back
        // to the originals. Marking the tree private stops that; without it a mount made here
        // could appear on the host.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        ::_exit(work());
    }
    // An exit status holds eight bits and 77 and 78 are taken, so the work should return a small
    // count of failures. A child that died from a signal gives -1, which can't be mistaken for
    // success.
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A folder with a file system mounted at it or anywhere below it is not an item of its own: the
// clean would carry the mounted disk into the Trash with it (and the next Empty Trash would empty
// that disk). The preflight refuses it, naming the mount point, and so does the executor at the
// moment of acting; a bind mount of the same file system counts as much as a tmpfs or a FUSE mount.
// A run's checks (RunFacts, one statx relative to the item's open folder) say what the checks by
// name say, and a run's moves keep refusing what they refuse, item after item.
TEST(SafetyGuard, ARunsChecksSayWhatTheChecksByNameSay) {
    TestFolder folder;
    writeFile(folder / "real/file", "x");
    writeFile(folder / "real/other", "y");
    fs::create_symlink(folder / "real", folder / "linked");
    fs::create_symlink(folder / "real/file", folder / "real/file-link");
    // The user and the mount points are gathered once and then used for each path below, in place
    // of being looked up for every item.
    const SafetyGuard::RunFacts facts;
    EXPECT_EQ(facts.user(), ::geteuid());
    ASSERT_TRUE(facts.mountPoints());
    // A mix of paths that pass and paths refused for different reasons: relative, missing, a link,
    // behind a link, or protected. The spelling with dots checks that both ways also resolve to
    // the same path.
    const std::string paths[] = {"relative/file",        folder / "gone",
                                 folder / "gone/file",   folder / "real/file-link",
                                 folder / "linked/file", folder.path() + "/./real/../real/file",
                                 folder / "real/other",  folder / "real",
                                 "/etc/passwd",          homeFolder()};
    for (const auto& path : paths) {
        const auto byName = SafetyGuard::resolvedSafePath(path);
        const auto checked = SafetyGuard::checkedItem(path, facts);
        EXPECT_EQ(checked.has_value(), byName.isSafe()) << path;
        // The payload is the resolved path when safe and the sentence when refused, so one
        // comparison covers both outcomes.
        EXPECT_EQ(checked ? checked->path : checked.error(), byName.payload) << path;
        if (checked) {
            // The inode is compared with an independent lstat, which shows that the details
            // gathered belong to the file that was named and not to another with a similar path.
            struct stat seen {};
            ASSERT_EQ(::lstat(path.c_str(), &seen), 0);
            EXPECT_EQ(checked->info.stx_ino, seen.st_ino) << path;
            EXPECT_EQ(checked->name, fs::path(checked->path).filename().string());
        }
    }

    // One run over several items: each moves, from the folder kept open, and a link is still refused.
    CleanupExecutor::Run run;
    // Both files lie in one folder, so the second move uses what the first one left in the run.
    for (const char* name : {"real/file", "real/other"}) {
        const CleanupOutcome outcome =
            CleanupExecutor::runSync(trashItem(folder / name), CleanupExecutor::Helper::system(), {}, run);
        EXPECT_TRUE(outcome.success) << name << ": " << outcome.message;
        EXPECT_FALSE(existsNoFollow(folder / name)) << name;
    }
    // A real file in a folder the run has already used, but reached through the link this time.
    // Knowing the folder must not excuse the path: the link is checked for each item, and the file
    // stays where it is.
    writeFile(folder / "real/third", "z");
    const CleanupOutcome throughLink = CleanupExecutor::runSync(trashItem(folder / "linked/third"),
                                                                CleanupExecutor::Helper::system(), {}, run);
    EXPECT_FALSE(throughLink.success);
    EXPECT_EQ(throughLink.message,
              "A folder on the way to it is a link to somewhere else. Ostrilan won't remove it.");
    EXPECT_TRUE(existsNoFollow(folder / "real/third"));
}

TEST(SafetyGuard, AnItemThatIsOrHoldsAMountPointIsRefusedNamingIt) {
    enum class Kind { tmpfs, bind, fuse };
    struct Case {
        std::string name;
        Kind kind;
        std::string mountBelow; // below the item; "" for the item itself
    };
    // Each kind of mount is tried below the item, and the tmpfs and the bind mount also on the
    // item itself. FUSE comes last because it may be skipped without ending the test.
    const Case cases[] = {
        {"a disk mounted below the folder", Kind::tmpfs, "/disk"},
        {"a disk mounted deep below the folder", Kind::tmpfs, "/images/2024/disk"},
        {"the folder is itself a mount point", Kind::tmpfs, ""},
        {"a bind mount of the same file system below it", Kind::bind, "/shared"},
        {"the folder is a bind mount of the same file system", Kind::bind, ""},
        {"a FUSE mount of the user's below it", Kind::fuse, "/remote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        const std::string item = folder / "cache/vm";
        const std::string mountPoint = item + c.mountBelow;
        fs::create_directories(mountPoint);
        // Written before anything is mounted, so it lies on the ordinary file system beside the
        // mount, or hidden under it when the item is the mount point.
        writeFile(item + "/vm.conf", "memory=4G");
        writeFile(folder / "elsewhere/disk.img", std::string(4096, 'd'));
        // The mount point is named in the form shown to users, so the expectation goes through the
        // same path formatter.
        const std::string sentence =
            c.mountBelow.empty()
                ? "It's a mount point: another file system is mounted here, and that isn't part of it. "
                  "Ostrilan won't move it."
                : "A file system is mounted inside it, at " + Fmt::path(mountPoint) +
                      ", and that isn't part of it. Ostrilan won't move it; unmount that file system first.";
        // The child works on its own copy of these variables, so nothing it sets reaches the
        // parent and the result has to be the returned number. Files it moves on the ordinary file
        // system do stay moved; only its mounts are private.
        int status = inPrivateMounts([&] {
            // Declared ahead of the switch so that it is still alive while the checks below run
            // against its mount.
            TinyFuse fuse;
            switch (c.kind) {
            case Kind::tmpfs:
                if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "mode=0755") != 0) return 77;
                writeFile(mountPoint + "/disk.img", std::string(4096, 'd'));
                break;
            case Kind::bind:
                // The mounted folder has the same device number as its surroundings, so comparing
                // device numbers would miss it; the mount itself has to be recognised.
                if (::mount((folder / "elsewhere").c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) !=
                    0)
                    return 77;
                break;
            case Kind::fuse:
                if (auto why = fuse.mount(mountPoint, {{"notes.txt", "remote"}}, ::geteuid(), ::getegid())) {
                    std::printf("[ SKIPPED  ] %s: %s\n", c.name.c_str(), why->c_str());
                    return 78;
                }
                break;
            }
            int failures = 0;
            auto expect = [&](bool ok, const std::string& what) {
                if (!ok) std::fprintf(stderr, "%s\n", what.c_str());
                failures += ok ? 0 : 1;
            };
            const Preflight verdict = SafetyGuard::preflight(trashItem(item), RunningState{}, false, {});
            expect(verdict == Preflight::blocked(sentence), "preflight: " + verdict.message);
            // The executor is called even though the preflight refused, as a disk may be mounted
            // between the two. It must refuse by itself, with the same sentence, and leave no
            // ledger entry for a move that didn't happen.
            const CleanupOutcome outcome = CleanupExecutor::runSync(trashItem(item));
            expect(!outcome.success && outcome.message == sentence && !outcome.ledger,
                   "executor: " + outcome.message);
            expect(existsNoFollow(item), "the item moved");
            // What lies beside the mount inside the item can still go on its own.
            if (!c.mountBelow.empty()) {
                // Run last, since it really moves a file out of the item. It is left out when the
                // item is the mount point, because the mount then hides this file.
                const CleanupOutcome beside = CleanupExecutor::runSync(trashItem(item + "/vm.conf"));
                expect(beside.success, "the file beside it: " + beside.message);
            }
            return failures;
        });
        // No namespace means that none of the cases can run, so the whole test is skipped; a
        // missing FUSE skips its own case only.
        if (status == 77) GTEST_SKIP() << "no private mount namespace here (unshare or mount refused)";
        if (status == 78) continue;
        EXPECT_EQ(status, 0);
        // Read in the parent, outside the child's mounts: the source of the bind mount must have
        // come through the attempts unchanged.
        EXPECT_EQ(readFile(folder / "elsewhere/disk.img"), std::string(4096, 'd'));
    }
}

// /lost+found holds what a file system check recovered, and /var/lib/flatpak is the system-wide
// Flatpak installation (moving it removes every system-wide app): both are the system's own, as
// every top-level folder is; what lies elsewhere in /var/lib stays judged as before.
TEST(SafetyGuard, LostAndFoundAndTheSystemFlatpakInstallationAreRefused) {
    const std::string top = "This is a system or top-level folder. Ostrilan never removes it.";
    const std::string home = "/home/u", data = home + "/.local/share";
    // No accounts are passed in, so the refusals below don't rest on a service having its home
    // under /var/lib.
    const auto tables = SafetyGuard::Protections::forHome(home, data + "/Trash", data + "/Ostrilan");
    for (const char* folder : {"/lost+found", "/var/lib/flatpak", "/var/lib/flatpak/", "/var/lib"})
        EXPECT_EQ(tables.reason(PrivilegedRules::normalize(folder)), top) << folder;
    EXPECT_EQ(tables.reason("/var/lib/app-cache/old"), std::nullopt);
    // These two exist on some machines only. Where they do, the full preflight must give the same
    // sentence as the tables, even with the helper ready.
    for (const char* folder : {"/lost+found", "/var/lib/flatpak"})
        if (existsNoFollow(folder)) {
            EXPECT_EQ(SafetyGuard::preflight(trashItem(folder), RunningState{}, true, {}),
                      Preflight::blocked(top))
                << folder;
        }
}

} // namespace
} // namespace ostrilan::testing

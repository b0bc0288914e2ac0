/*
 * Runs CleanupExecutor's moves, commands, clone replacements and put-backs on real files, then
 * checks the outcome's message, its ledger entry and what is left on disk. Operations meant for
 * the administrator helper go to a FakeHelper, which answers from a script and remembers what it
 * was asked. Cases that need another user or their own mounts run in a forked child that reports
 * through its exit status: 0 passes, 77 means the set-up isn't possible here and becomes a skip,
 * and other values fail. A put-back starts from the ledger entry of an earlier move, so those
 * tests move first and restore that entry afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "CleanupTestSupport.h"
#include "apps/BackgroundScanner.h"
#include "cleanup/CleanupExecutor.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Trash.h"

using namespace ostrilan;
using namespace ostrilan::testing;
namespace fs = std::filesystem;

namespace {

// An item that runs `executable` (as an administrator when `admin`), estimated at 5000 bytes.
CleanupItem runItem(const std::string& executable, std::vector<std::string> arguments, bool admin = false) {
    // The 5000 is an estimate that a successful run reports as its bytes; a failed one reports 0.
    return commandItem({"Run " + executable, executable, std::move(arguments), {}, admin, std::nullopt},
                       5000);
}

// The order of the arguments matters: the first path is the one that gets replaced, and the item's
// id is made from it alone. The second path is the copy that stays.
CleanupItem cloneItem(const std::string& duplicate, const std::string& keeper) {
    CleanupItem item;
    item.id = CleanupItem::cloneID(duplicate);
    item.title = "Copy";
    item.size = 4096;
    item.action = CleanupAction::cloneReplace(duplicate, keeper);
    return item;
}

// A helper that is off, or on and answering from a script; it counts the operations it got.
struct FakeHelper {
    // Read through the lambda at each call, so a test can switch it after helper() has been
    // called.
    bool enabled = false;
    PrivilegedOutcome answer{true, "ok", std::nullopt};
    std::vector<PrivilegedOperation> asked;
    // Both callbacks hold `this`, so the FakeHelper must outlive the calls made through them. A
    // temporary FakeHelper{} lasts to the end of the full expression, which is enough for runSync;
    // the test with futures keeps a named one.
    CleanupExecutor::Helper helper() {
        return {[this] { return enabled; },
                [this](const PrivilegedOperation& operation, double) {
                    // Recorded before answering, so an operation that the script refuses is
                    // counted too.
                    asked.push_back(operation);
                    return answer;
                }};
    }
};

// What a move and a put-back must leave as it was: contents, mode with the file type bits, and
// modification time to the nanosecond.
struct Stamp {
    std::string bytes;
    mode_t mode;
    struct timespec modified;
};
Stamp stamp(const std::string& path) {
    // Zeroed first, so a path lstat can't read gives mode 0 and time 0 instead of leftover stack
    // bytes.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return {readFile(path), info.st_mode, info.st_mtim};
}
// Compared field by field because timespec has no equality of its own.
bool operator==(const Stamp& a, const Stamp& b) {
    return a.bytes == b.bytes && a.mode == b.mode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

// Sets or clears the immutable flag on a folder. While it is set, entries can't be added, removed
// or renamed there, even by root, so the caller has to clear it before the folder can be deleted.
// A failed ASSERT returns from this function alone; the calling test goes on.
void setImmutable(const std::string& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    // FS_IOC_SETFLAGS replaces the whole set of flags, so one bit is changed in the value just
    // read and the others are kept.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ASSERT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    ::close(fd);
}

} // namespace

TEST(CleanupExecutor, TheOutputTailKeepsTheLastSixNonEmptyLines) {
    std::string twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += "line " + std::to_string(i) + "\n\n";
    struct Case {
        std::string out, err, tail;
    };
    // The cases fix the rules. Blank lines don't count towards the six, so of twenty numbered
    // lines with blanks between them, 15 to 20 remain. The error text is used when the output is
    // empty, but output wins when both have some ("out", not "err"). The tail ends without a
    // newline.
    const Case cases[] = {
        {twenty, "", "line 15\nline 16\nline 17\nline 18\nline 19\nline 20"},
        {"", "e1\n\ne2\ne3\n", "e1\ne2\ne3"},
        {"out\n", "err\n", "out"},
        {"", "", ""},
        {"no newline", "", "no newline"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanupExecutor::outputTail(c.out, c.err), c.tail);
}

TEST(CleanupExecutor, MovesAwkwardNamesToTheTrashAndPutsThemBack) {
    TestFolder folder;
    // Each name is awkward in its own way: a space, a line break, a leading dash that could pass
    // for an option, a byte that isn't valid UTF-8, and a folder instead of a file.
    const std::string names[] = {"with space", "new\nline", "-rf", "bad\xff.name", "folder with files"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        if (name.starts_with("folder")) {
            writeFile(path + "/inner/a.txt", "inside", 0600);
        } else {
            writeFile(path, "contents of " + name, 0640);
        }
        Stamp before = stamp(path);
        FakeHelper helper;
        CleanupOutcome outcome = CleanupExecutor::runSync(trashItem(path), helper.helper());
        ASSERT_TRUE(outcome.success) << outcome.message;
        EXPECT_EQ(outcome.message, "Moved to the Trash.");
        // The files written here hold fewer than 30 bytes, so this figure isn't their length.
        EXPECT_EQ(outcome.bytes, 100);
        ASSERT_TRUE(outcome.ledger);
        EXPECT_EQ(outcome.ledger->kind, LedgerEntry::Kind::trash);
        EXPECT_EQ(outcome.ledger->originalPath, path);
        ASSERT_TRUE(outcome.ledger->trashedPath);
        EXPECT_TRUE(outcome.ledger->trashedPath->starts_with(platform::Trash::homeTrash() + "/files/"));
        EXPECT_FALSE(existsNoFollow(path));
        EXPECT_FALSE(outcome.ledger->source || outcome.ledger->runID);

        // Back through the history's text form, as a put-back from History reads it.
        LedgerEntry stored = Json::parse(encodeHistory({*outcome.ledger}))[0].get<LedgerEntry>();
        // The entry has been through text by now, so for "bad\xff.name" this also shows that a
        // byte outside UTF-8 survives the trip. If it were lost, the recorded path would no longer
        // be the one the file came from.
        CleanupExecutor::restore(stored, helper.helper());
        EXPECT_TRUE(stamp(path) == before);
        // The folder's stamp says nothing of what lies deeper, so the inner file is read on its
        // own.
        if (name.starts_with("folder")) {
            EXPECT_EQ(readFile(path + "/inner/a.txt"), "inside");
        }
        // Neither the move nor the put-back of such an item turns to the helper.
        EXPECT_TRUE(helper.asked.empty());
    }
}

TEST(CleanupExecutor, ALinkIsNeverFollowedAndAHardLinkLeavesTheOtherName) {
    TestFolder folder;
    writeFile(folder / "target", "precious");
    fs::create_symlink(folder / "target", folder / "link");
    CleanupOutcome link = CleanupExecutor::runSync(trashItem(folder / "link"), FakeHelper{}.helper());
    EXPECT_FALSE(link.success);
    EXPECT_EQ(link.message, "It's a link, not a real file or folder. Ostrilan won't remove it.");
    EXPECT_EQ(readFile(folder / "target"), "precious");
    EXPECT_TRUE(fs::is_symlink(folder / "link"));

    // Unlike the symbolic link, a hard link is a regular file in its own right, so it is moved.
    // One name leaves the folder, and the shared inode stays reachable through `target`.
    ASSERT_EQ(::link((folder / "target").c_str(), (folder / "second").c_str()), 0);
    CleanupOutcome hard = CleanupExecutor::runSync(trashItem(folder / "second"), FakeHelper{}.helper());
    ASSERT_TRUE(hard.success);
    EXPECT_EQ(readFile(folder / "target"), "precious");
    EXPECT_EQ(readFile(*hard.ledger->trashedPath), "precious");
}

TEST(CleanupExecutor, TrashItemsThatChangedOrVanishedAreLeftAlone) {
    TestFolder folder;
    writeFile(folder / "copy", "same");
    writeFile(folder / "keeper", "edited");
    CleanupItem duplicate = trashItem(folder / "copy");
    // Makes the move conditional on the two files still being identical when it happens. "same"
    // and "edited" differ, so the item must stay.
    duplicate.identicalTo = folder / "keeper";
    CleanupOutcome changed = CleanupExecutor::runSync(duplicate, FakeHelper{}.helper());
    // Comparing the whole outcome also covers the 0 bytes and the absent ledger entry: a refusal
    // leaves nothing to put back.
    EXPECT_EQ(changed, (CleanupOutcome{duplicate.id, duplicate.title, false,
                                       "It or the kept copy changed since the scan, so it's no longer a "
                                       "duplicate. Nothing was moved.",
                                       0, std::nullopt}));
    EXPECT_TRUE(existsNoFollow(folder / "copy"));

    CleanupOutcome gone = CleanupExecutor::runSync(trashItem(folder / "gone"), FakeHelper{}.helper());
    EXPECT_EQ(gone.message, "It's not there anymore.");
    EXPECT_FALSE(gone.ledger);

    // The same item without the condition is moved, which shows that the comparison alone held it
    // back.
    duplicate.identicalTo.reset();
    EXPECT_TRUE(CleanupExecutor::runSync(duplicate, FakeHelper{}.helper()).success);
}

TEST(CleanupExecutor, ASystemJobIsSkippedWithoutTheHelperAndAStoppedJobIsReportedWhenTheFileStays) {
    TestFolder folder;
    writeFile(folder / "jobs/com.acme.agent.plist", "<plist/>");
    CleanupItem item = trashItem(folder / "jobs/com.acme.agent.plist");
    // The "system/" prefix marks a job that the helper has to stop. With the helper off, that step
    // is passed over and the file is moved all the same.
    item.launchdService = "system/com.acme.agent";
    FakeHelper off;
    CleanupOutcome skipped = CleanupExecutor::runSync(item, off.helper());
    EXPECT_TRUE(skipped.success) << skipped.message;
    EXPECT_TRUE(off.asked.empty());

    // The helper stops the job, then the move is refused (the folder is immutable, even for root).
    writeFile(folder / "jobs/com.acme.agent.plist", "<plist/>");
    setImmutable(folder / "jobs", true);
    FakeHelper on;
    on.enabled = true;
    CleanupOutcome stayed = CleanupExecutor::runSync(item, on.helper());
    // Cleared before any check: an ASSERT that returned early would otherwise leave behind a
    // folder that can't be deleted.
    setImmutable(folder / "jobs", false);
    EXPECT_FALSE(stayed.success);
    // The job can't be counted as untouched once the helper has stopped it, so the message gives
    // both halves: why the move failed and what was already done.
    EXPECT_EQ(stayed.message,
              "Permission denied. It belongs to another user or the system. Its background job "
              "was already stopped; the file stayed where it was.");
    ASSERT_EQ(on.asked.size(), 1u);
    // The operation carries the bare label, without the "system/" prefix.
    EXPECT_EQ(on.asked[0], PrivilegedOperation::bootout("com.acme.agent"));
    EXPECT_TRUE(existsNoFollow(folder / "jobs/com.acme.agent.plist"));
}

namespace {

// Runs `work` in a child (in a private mount namespace first when `privateMounts`, so that what it
// mounts stays its own); its exit status, 77 when the child can't be set up.
int asNobody(const std::function<int()>& work, bool privateMounts = false) {
    // The fork keeps changes of user, environment and mounts out of the test process. `work` runs
    // on a copy of the memory, so gtest failures noted there would be lost; it prints to stderr
    // and returns a number instead. The child leaves through _exit, so destructors such as
    // TestFolder's don't run a second time on the parent's files.
    pid_t child = ::fork();
    if (child < 0) return 77;
    if (child == 0) {
        // A new namespace alone isn't enough: where the root mount is shared, mounts made in the
        // child would still spread to the parent's. Marking the whole tree private, recursively,
        // stops that.
        if (privateMounts && (::unshare(CLONE_NEWNS) != 0 ||
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
            ::_exit(77);
        ::_exit(work());
    }
    int status = 0;
    // A child killed by a signal gives -1, which is neither 0 nor 77, so the caller reports a
    // failure and not a skip.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The group has to go first: once the user id is no longer root's, the process may not change its
// group. The drop can't be undone, so this is called in a child.
bool dropToNobody() {
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// Gives 0 for the expected refusal and 1 otherwise, ready to be used as an exit status. A success
// counts as a mismatch whatever its message says.
int expectMessage(const CleanupOutcome& outcome, const std::string& expected) {
    if (outcome.success || outcome.message != expected) {
        std::fprintf(stderr, "got: %s\nexpected: %s\n", outcome.message.c_str(), expected.c_str());
        return 1;
    }
    return 0;
}

} // namespace

// The user's own file with no Trash it can use on its file system: the refusal names that Trash and
// why, not another owner. Tests run as root, so the user is uid 65534 in a child.
TEST(CleanupExecutor, AnUnusableTrashIsNamedWithWhyAndWhatToDo) {
    std::string pattern = (fs::temp_directory_path() / "ostrilan-trashless-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // mkdtemp writes the chosen name over the X's in place, so the path is read after the call. It
    // also creates the folder with mode 0700, which is why it is then opened to 0755: uid 65534
    // has to pass through it.
    const std::string root = pattern;
    ::chmod(root.c_str(), 0755);
    auto give = [](const std::string& path) { return ::chown(path.c_str(), 65534, 65534) == 0; };
    fs::create_directories(root + "/home");
    writeFile(root + "/home/file", "mine");
    // A Trash folder of another owner, and one of the user's whose files folder isn't writable.
    fs::create_directories(root + "/others/Trash");
    fs::create_directories(root + "/closed/Trash/files");
    fs::create_directories(root + "/closed/Trash/info");
    // "/others/Trash" is left out on purpose and keeps the owner that runs the test, as the first
    // case needs. "/home" is given along with its file because moving a file out takes write
    // access to its folder; otherwise a refusal could come from there instead of from the Trash.
    for (const char* path :
         {"/home", "/home/file", "/closed/Trash", "/closed/Trash/files", "/closed/Trash/info"})
        ASSERT_TRUE(give(root + path));
    ::chmod((root + "/closed/Trash/files").c_str(), 0555);
    fs::create_directories(root + "/mnt");

    struct Case {
        std::string data, expected;
    };
    // The message names the exact folder that gets in the way: the Trash itself when its owner is
    // wrong, but its files folder when the owner is right and the mode 0555 forbids writing.
    // `data` becomes XDG_DATA_HOME, under which the Trash is looked for.
    const Case cases[] = {
        {root + "/others", "Ostrilan couldn't use your Trash at " + root +
                               "/others/Trash (Owned by another user), so nothing was moved. Make sure that "
                               "folder belongs to you and can be written to, then try again."},
        {root + "/closed", "Ostrilan couldn't use your Trash at " + root +
                               "/closed/Trash/files (Permission denied), so nothing was moved. Make sure "
                               "that folder belongs to you and can be written to, then try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        // One child for each case, since the parent has to stay root to start the next one.
        int status = asNobody([&] {
            if (!dropToNobody()) return 77;
            ::setenv("XDG_DATA_HOME", c.data.c_str(), 1);
            return expectMessage(
                CleanupExecutor::runSync(trashItem(root + "/home/file"), FakeHelper{}.helper()), c.expected);
        });
        if (status == 77) GTEST_SKIP() << "can't switch to uid 65534 here";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readFile(root + "/home/file"), "mine");
    }

    // On another file system whose top folder the user can't write: that file system's Trash.
    const std::string mountPoint = root + "/mnt";
    // Mounting and giving files away need root, so both come before the change of user. The top
    // folder stays root's with mode 0755, which lets uid 65534 read it but not create anything in
    // it.
    int status = asNobody(
        [&] {
            if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "mode=0755") != 0) return 77;
            fs::create_directories(mountPoint + "/mine");
            writeFile(mountPoint + "/mine/file", "mine");
            if (!give(mountPoint + "/mine") || !give(mountPoint + "/mine/file") || !dropToNobody()) return 77;
            ::setenv("XDG_DATA_HOME", (root + "/others").c_str(), 1);
            // XDG_DATA_HOME points at the unusable Trash of the first case, yet the message must
            // name the one on the file's own file system: the mount's top folder plus the uid,
            // ".Trash-65534". Creating that folder is what is denied.
            int failed = expectMessage(
                CleanupExecutor::runSync(trashItem(mountPoint + "/mine/file"), FakeHelper{}.helper()),
                "It's on another file system than your Trash, and Ostrilan couldn't use that file system's "
                "own "
                "Trash at " +
                    mountPoint +
                    "/.Trash-65534 (Permission denied), so nothing was moved. Ask an administrator to make "
                    "that folder and give it to you, then try again.");
            // Adds up to 0, 1 or 2, so a failure can't be mistaken for the 77 that means skip.
            return failed + (readFile(mountPoint + "/mine/file") == "mine" ? 0 : 1);
        },
        true);
    std::error_code ignored;
    // Done before the skip and the check below so that both ways out leave the folder removed; the
    // error_code form doesn't throw if something can't be deleted.
    fs::remove_all(root, ignored);
    if (status == 77) GTEST_SKIP() << "no private mount namespace or uid 65534 here";
    EXPECT_EQ(status, 0);
}

// A user unit goes to the Trash only once the user's service manager has disabled it: where the
// manager can't be reached (ssh, su) the file stays where it is, with a sentence that says so,
// instead of a success that leaves the unit enabled. The service manager is a fake systemctl found
// first on the search path in a private mount namespace, over a /run of its own that says a
// service manager runs the machine.
TEST(CleanupExecutor, AUserUnitWhoseDisableFailsStaysWhereItIs) {
    TestFolder folder;
    // Has to lie outside the two folders the child mounts over, or the parent couldn't read what
    // the fake systemctl wrote.
    const std::string log = folder / "systemctl.log";
    struct Case {
        std::string script;
        bool moved;
        std::string message;
    };
    const Case cases[] = {
        {"echo 'Failed to connect to bus: No medium found' >&2\nexit 1", false,
         "Ostrilan couldn't disable the service gone.service (Failed to connect to bus: No medium found), so "
         "it left its file where it is. Run the cleanup again from your desktop session, where your service "
         "manager runs, or disable it there with \"systemctl --user disable --now gone.service\"."},
        {"exit 0", true, "Moved to the Trash."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string unit = folder / "units/gone.service";
        writeFile(unit, "[Service]\nExecStart=/opt/gone/daemon\n");
        // The script appends, so a log left from the previous case would add a second line to the
        // comparison below.
        std::filesystem::remove(log);
        CleanupItem item = trashItem(unit);
        item.source = "Background";
        // The "user/" prefix sends this to the user's own service manager through systemctl, not
        // to the helper.
        item.launchdService = "user/gone.service";
        int status = asNobody(
            [&] {
                // Two empty file systems hide the machine's own /usr/local and /run. They exist in
                // the child's namespace alone and vanish with it.
                if (::mount("tmpfs", "/usr/local", "tmpfs", 0, "mode=0755") != 0 ||
                    ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
                    return 77;
                // The presence of this directory is the usual sign that systemd runs the machine.
                // With an empty /run the answer would be the one the next test expects, that there
                // is no service manager.
                fs::create_directories("/run/systemd/system");
                writeFile("/usr/local/bin/systemctl",
                          "#!/bin/sh\necho \"$@\" >> '" + log + "'\n" + c.script + "\n", 0755);
                CleanupOutcome outcome = CleanupExecutor::runSync(item, FakeHelper{}.helper());
                // A ledger entry must be there exactly when the file was moved; a refusal with an
                // entry would offer a put-back of something that never left.
                if (outcome.success != c.moved || outcome.message != c.message ||
                    bool(outcome.ledger) != c.moved) {
                    std::fprintf(stderr, "got: %d %s\n", int(outcome.success), outcome.message.c_str());
                    return 1;
                }
                return 0;
            },
            true);
        if (status == 77) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(status, 0);
        // One line means one call. The "--" keeps a unit name that begins with a dash from being
        // read as an option.
        EXPECT_EQ(readFile(log), "--user disable --now -- gone.service\n");
        EXPECT_EQ(existsNoFollow(unit), !c.moved);
    }

    // The same for a unit of the machine that the helper couldn't disable.
    const std::string unit = folder / "system/stale.service";
    writeFile(unit, "[Service]\n");
    CleanupItem item = trashItem(unit);
    item.launchdService = "system/stale.service";
    FakeHelper helper;
    helper.enabled = true;
    // The helper is on but reports a failure. Its text reappears in brackets in the outcome's
    // message, and the file must stay although the move itself was never tried.
    helper.answer = {false, "systemctl disable failed (1): Access denied", std::nullopt};
    CleanupOutcome stayed = CleanupExecutor::runSync(item, helper.helper());
    EXPECT_EQ(stayed,
              (CleanupOutcome{item.id, item.title, false,
                              "Ostrilan couldn't disable the service stale.service (systemctl disable "
                              "failed (1): Access denied), so it left its file where it is. Disable it "
                              "with \"sudo systemctl disable --now stale.service\" in a terminal, then "
                              "run the cleanup again.",
                              0, std::nullopt}));
    EXPECT_EQ(helper.asked,
              (std::vector<PrivilegedOperation>{PrivilegedOperation::bootout("stale.service")}));
    EXPECT_TRUE(existsNoFollow(unit));
}

// A user unit the service manager couldn't be asked about (no service manager runs here: a
// container, another init) is not moved with its enable links left pointing into nothing: the
// scan's item names the unit all the same, the manager is asked again at the moment of acting, and
// without one the file and its links stay, with a sentence that says so. The world is a child's
// private mount namespace whose /run has no service manager in it.
TEST(CleanupExecutor, AUserUnitWithNoServiceManagerToAskStaysWithItsLinks) {
    TestFolder folder;
    const std::string units = folder / ".config/systemd/user";
    const std::string unit = units + "/gone.service";
    writeFile(unit, "[Service]\nExecStart=/opt/gone/daemon\n[Install]\nWantedBy=default.target\n");
    fs::create_directories(units + "/default.target.wants");
    // The kind of link that enabling a unit makes. It points at the unit's path, so moving the
    // file away would leave it dangling.
    fs::create_symlink(unit, units + "/default.target.wants/gone.service");
    // The report is filled in by hand with one leftover unit, but the item comes out of
    // cleanupItems, so its service name is made by the same code that serves a real report.
    BackgroundReport report;
    LaunchdPlist plist;
    plist.path = unit;
    plist.folder = LaunchdFolder::userUnits;
    plist.label = "gone.service";
    plist.program = "/opt/gone/daemon";
    plist.isEnabled = true;
    report.plists = {plist};
    report.leftovers = {{plist, LaunchdLeftover::Reason::programGone, std::nullopt}};
    const auto items = report.cleanupItems(false, ::geteuid(), false);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].launchdService, "user/gone.service");
    int status = asNobody(
        [&] {
            // An empty /run hides the machine's own, so the sign of a running service manager is
            // missing even where systemd does run.
            if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return 77;
            return expectMessage(
                CleanupExecutor::runSync(items[0], FakeHelper{}.helper()),
                "Ostrilan couldn't ask the service manager about gone.service (none runs on this computer), "
                "so it left its file where it is. Run the cleanup again where your service manager runs, or "
                "disable it there with \"systemctl --user disable --now gone.service\".");
        },
        true);
    if (status == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(existsNoFollow(unit));
    // fs::exists follows the link, so this holds while the unit is still at its path; a check of
    // the link itself would pass even if it were dangling.
    EXPECT_TRUE(fs::exists(units + "/default.target.wants/gone.service")); // the link still leads somewhere
}

TEST(CleanupExecutor, CommandsRunOnlyWhenKnownAndRecordTheirOutput) {
    std::string twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += "echo step " + std::to_string(i) + "\n";
    FakeTool pnpm("pnpm", twenty + "exit 2\n");
    // Writes to the error stream alone, with one blank line, so the ledger's output must come from
    // there and hold three lines.
    FakeTool conda("conda", "echo one >&2\necho >&2\necho two >&2\necho three >&2\n");

    CleanupItem failing = runItem("pnpm", {"store", "prune"});
    CleanupOutcome failed = CleanupExecutor::runSync(failing, FakeHelper{}.helper());
    EXPECT_FALSE(failed.success);
    // The exit status, then the tail of the output: of twenty steps the last six, 15 to 20.
    EXPECT_EQ(failed.message, "Failed (2): step 15\nstep 16\nstep 17\nstep 18\nstep 19\nstep 20");
    EXPECT_EQ(failed.bytes, 0);
    // A failed command is still recorded, but without an original path, since there is no file to
    // put back.
    ASSERT_TRUE(failed.ledger);
    EXPECT_EQ(failed.ledger->kind, LedgerEntry::Kind::command);
    EXPECT_EQ(failed.ledger->command, "pnpm store prune");
    EXPECT_FALSE(failed.ledger->originalPath);

    CleanupOutcome done =
        CleanupExecutor::runSync(runItem("conda", {"clean", "--all", "--yes"}), FakeHelper{}.helper());
    EXPECT_TRUE(done.success);
    EXPECT_EQ(done.message, "Done.");
    EXPECT_EQ(done.bytes, 5000);
    EXPECT_EQ(done.ledger->output, "one\ntwo\nthree");

    FakeHelper helper;
    // The helper is on for the refusals that follow, so they can't be put down to its absence.
    helper.enabled = true;
    EXPECT_EQ(CleanupExecutor::runSync(runItem("rm", {"-rf", "--", "-x"}), helper.helper()).message,
              "Ostrilan didn't make this command, so it won't run it.");
    // Asking for an administrator narrows the choice: the command must also match an operation the
    // helper has, and "brew cleanup" doesn't.
    EXPECT_EQ(CleanupExecutor::runSync(runItem("brew", {"cleanup"}, true), helper.helper()).message,
              "Needs an administrator, and it isn't one of the commands Ostrilan's helper runs.");
    // Both refusals were decided before the helper was asked anything.
    EXPECT_TRUE(helper.asked.empty());
    helper.answer = {true, "Booted out.", std::nullopt};
    // "launchctl bootout system/..." does match a helper operation, so it goes there, and the
    // helper's message becomes the recorded output.
    CleanupOutcome admin = CleanupExecutor::runSync(
        runItem("launchctl", {"bootout", "system/com.acme.x"}, true), helper.helper());
    EXPECT_EQ(admin.message, "Done, through Ostrilan's helper.");
    EXPECT_EQ(admin.ledger->output, "Booted out.");
}

TEST(CleanupExecutor, AFileSystemWithoutReflinksKeepsTheOriginal) {
    TestFolder folder;
    writeFile(folder / "keeper", std::string(8192, 'k'));
    // The mode differs from the default on purpose, so that the check of st_mode would notice a
    // file made anew.
    writeFile(folder / "copy", std::string(8192, 'k'), 0600);
    struct stat before {};
    ::lstat((folder / "copy").c_str(), &before);
    CleanupOutcome outcome =
        CleanupExecutor::runSync(cloneItem(folder / "copy", folder / "keeper"), FakeHelper{}.helper());
    struct stat after {};
    ASSERT_EQ(::lstat((folder / "copy").c_str(), &after), 0);
    // The refusal can't be provoked where cloning works; the next test covers that side.
    if (outcome.success) GTEST_SKIP() << "the test home's file system makes reflinks";
    EXPECT_EQ(outcome.message, "Couldn't create the clone (" + std::string(std::strerror(EOPNOTSUPP)) +
                                   "). The original was put back.");
    EXPECT_FALSE(outcome.ledger);
    // The same inode shows that the original file itself is back at its name, not a copy with
    // equal bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(readFile(folder / "copy"), std::string(8192, 'k'));

    // As long as the copy, 8192 bytes, but with other contents, so the size alone can't tell them
    // apart.
    writeFile(folder / "other", std::string(8192, 'o'));
    EXPECT_EQ(
        CleanupExecutor::runSync(cloneItem(folder / "copy", folder / "other"), FakeHelper{}.helper()).message,
        "The files are no longer identical. Nothing was changed.");
    // The bytes reached through this link are identical to the copy's; it is refused because the
    // kept copy must itself be a regular file.
    fs::create_symlink(folder / "keeper", folder / "keeper-link");
    EXPECT_EQ(
        CleanupExecutor::runSync(cloneItem(folder / "copy", folder / "keeper-link"), FakeHelper{}.helper())
            .message,
        "The kept copy is gone or isn't a regular file. Nothing was changed.");
}

// On a file system with reflinks the clone takes the duplicate's place with the original's metadata,
// and putting it back swaps the clone out again. The image is mounted in a private mount namespace.
TEST(CleanupExecutor, ACloneReplacesTheDuplicateOnAFileSystemWithReflinks) {
    if (!Shell::which("mkfs.btrfs")) GTEST_SKIP() << "mkfs.btrfs isn't installed";
    TestFolder folder;
    const std::string image = folder / "disk.img", mountPoint = folder / "mnt";
    fs::create_directories(mountPoint);
    { std::ofstream(image).close(); }
    // 160 << 20 is 167772160 bytes, or 160 MiB, which gives mkfs.btrfs room to work. Extending an
    // empty file leaves it sparse, so little of that is really taken on disk.
    fs::resize_file(image, 160 << 20);
    auto made = Shell::run("mkfs.btrfs", {"-q", image}, 60);
    ASSERT_EQ(made.status, 0) << made.stderrText;

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        if (Shell::run("mount", {"-o", "loop", image, mountPoint}, 60).status != 0) ::_exit(77);
        int failures = 0;
        // Stands in for EXPECT in the child, whose gtest results the parent never sees. It prints
        // the line and counts, so later checks still run.
        auto check = [&](bool ok, int line) {
            if (!ok) {
                std::fprintf(stderr, "check failed at line %d\n", line);
                ++failures;
            }
        };
        const std::string keeper = mountPoint + "/keeper", copy = mountPoint + "/-copy with space";
        writeFile(keeper, std::string(65536, 'z'), 0644);
        writeFile(copy, std::string(65536, 'z'), 0600);
        ::setxattr(copy.c_str(), "user.tag", "blue", 4, 0);
        // Access time first, modification time second. The 7 nanoseconds are there so that a clone
        // given whole seconds alone fails the check below.
        struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
        ::utimensat(AT_FDCWD, copy.c_str(), times, 0);

        CleanupOutcome outcome = CleanupExecutor::runSync(cloneItem(copy, keeper), FakeHelper{}.helper());
        check(outcome.success, __LINE__);
        check(outcome.message == "Replaced with a clone. The original is in the Trash.", __LINE__);
        check(outcome.ledger && outcome.ledger->kind == LedgerEntry::Kind::clone, __LINE__);
        struct stat clone {};
        ::lstat(copy.c_str(), &clone);
        // The mask 07777 drops the file type bits. The keeper has mode 0644, so 0600 shows that
        // the clone took its metadata from the file it replaced and not from the one it was cloned
        // from.
        check((clone.st_mode & 07777) == 0600 && clone.st_mtim.tv_sec == 1100000000 &&
                  clone.st_mtim.tv_nsec == 7,
              __LINE__);
        char tag[8] = {};
        // The attribute is 4 bytes with no terminator; the zeroed buffer of 8 supplies the one
        // std::string needs.
        check(::getxattr(copy.c_str(), "user.tag", tag, sizeof tag) == 4 && std::string(tag) == "blue",
              __LINE__);
        check(readFile(copy) == std::string(65536, 'z'), __LINE__);
        // A missing entry was already counted as a failure above; this keeps the optional from
        // being read while empty.
        if (outcome.ledger) {
            // The mounted image is a file system of its own, and a rename can't cross file
            // systems, so the original goes to the Trash at the top of that mount.
            check(outcome.ledger->trashedPath && outcome.ledger->trashedPath->starts_with(
                                                     mountPoint + "/.Trash-" + std::to_string(::geteuid())),
                  __LINE__);
            // The clone was changed after the replacement: nothing moves.
            writeFile(copy, "edited", 0600);
            try {
                CleanupExecutor::restore(*outcome.ledger, FakeHelper{}.helper());
                // Reached when restore doesn't throw, which is the failure here.
                check(false, __LINE__);
            } catch (const CleanupExecutor::RestoreError& error) {
                check(std::string(error.what()) ==
                          "What's there now isn't the clone Ostrilan made. Nothing was changed.",
                      __LINE__);
            }
            // The same bytes and mode as the clone had. That is enough for the put-back to go
            // ahead, although writing has given the file a new modification time.
            writeFile(copy, std::string(65536, 'z'), 0600);
            try {
                CleanupExecutor::restore(*outcome.ledger, FakeHelper{}.helper());
                struct stat back {};
                ::lstat(copy.c_str(), &back);
                // This time can only be the original's, since the rewrite just above gave the file
                // in its place a current one.
                check(back.st_mtim.tv_sec == 1100000000, __LINE__);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                check(false, __LINE__);
            }
        }
        ::umount2(mountPoint.c_str(), MNT_DETACH);
        ::_exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no loop device or private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CleanupExecutor, PutBackNeverReplacesAndRecreatesMissingFolders) {
    TestFolder folder;
    writeFile(folder / "deep/er/file", "mine");
    CleanupOutcome moved =
        CleanupExecutor::runSync(trashItem(folder / "deep/er/file"), FakeHelper{}.helper());
    ASSERT_TRUE(moved.success);
    const LedgerEntry entry = *moved.ledger;

    // Takes the original's name, as a program that makes its cache again would.
    writeFile(folder / "deep/er/file", "new one");
    try {
        CleanupExecutor::restore(entry, FakeHelper{}.helper());
        FAIL() << "replaced the new file";
    } catch (const CleanupExecutor::RestoreError& error) {
        EXPECT_EQ(std::string(error.what()), "Something else is already at the original location.");
        EXPECT_EQ(error.code, CleanupExecutor::RestoreError::Code::fileExists);
    }
    EXPECT_EQ(readFile(folder / "deep/er/file"), "new one");
    // A refused put-back leaves the item in the Trash, so the same entry is used again below.
    EXPECT_EQ(readFile(*entry.trashedPath), "mine");

    // Removes the file in the way and both folders above it, so the put-back has to make "deep"
    // and "deep/er" again.
    fs::remove_all(folder / "deep");
    CleanupExecutor::restore(entry, FakeHelper{}.helper());
    EXPECT_EQ(readFile(folder / "deep/er/file"), "mine");

    LedgerEntry command;
    command.kind = LedgerEntry::Kind::command;
    LedgerEntry outside = entry;
    // This path exists, but it doesn't lie in a Trash; being named in a record must not be enough
    // to have a file moved.
    outside.trashedPath = folder / "not-a-trash/file";
    writeFile(*outside.trashedPath, "x");
    LedgerEntry gone = entry; // already put back
    // Three different reasons with one answer: a record without a trashed path, a path outside a
    // Trash, and an item already put back. For the last two the original location is occupied as
    // well, so the Trash is checked before that.
    for (const LedgerEntry& e : {command, outside, gone}) {
        try {
            CleanupExecutor::restore(e, FakeHelper{}.helper());
            // ADD_FAILURE doesn't return, so the remaining records are still tried.
            ADD_FAILURE() << "restored";
        } catch (const CleanupExecutor::RestoreError& error) {
            EXPECT_EQ(std::string(error.what()), "It's no longer in the Trash.");
        }
    }
}

TEST(CleanupExecutor, RunAndPutBackReturnFuturesFinishedOffTheMainThread) {
    TestFolder folder;
    writeFile(folder / "file", "x");
    FakeHelper helper;
    CleanupOutcome outcome = await(CleanupExecutor::run(trashItem(folder / "file"), helper.helper()));
    ASSERT_TRUE(outcome.success);
    // restoreInBackground hands an error back as text where restore throws; nullopt means that the
    // item is back.
    EXPECT_EQ(await(CleanupExecutor::restoreInBackground(*outcome.ledger, helper.helper())), std::nullopt);
    EXPECT_EQ(readFile(folder / "file"), "x");
    EXPECT_EQ(await(CleanupExecutor::restoreInBackground(*outcome.ledger, helper.helper())),
              "It's no longer in the Trash.");
}

// The first item went back another way and a later clean took its name in the Trash: putting the
// first record back must not move the second item to the first one's place.
TEST(CleanupExecutor, PutBackOfAStaleRecordLeavesTheItemThatTookItsNameInTheTrash) {
    TestFolder folder;
    // Both items are called "cache", so the second can get the first one's name in the Trash once
    // it is free.
    writeFile(folder / "first/cache", "first");
    CleanupOutcome first = CleanupExecutor::runSync(trashItem(folder / "first/cache"), FakeHelper{}.helper());
    ASSERT_TRUE(first.success);
    const std::string trashed = *first.ledger->trashedPath;
    // Put back by another program: the item and its .trashinfo leave the Trash.
    fs::rename(trashed, folder / "first/cache");
    // From <Trash>/files/cache, two parents up gives <Trash>, so the record is
    // <Trash>/info/cache.trashinfo.
    const std::string info = fs::path(trashed).parent_path().parent_path() / "info" /
                             (fs::path(trashed).filename().string() + ".trashinfo");
    // Were the record left behind, the name could still count as taken and the second item would
    // get another, which the check on trashedPath below would catch.
    ASSERT_TRUE(fs::remove(info));
    writeFile(folder / "second/cache", "second");
    CleanupOutcome second =
        CleanupExecutor::runSync(trashItem(folder / "second/cache"), FakeHelper{}.helper());
    ASSERT_TRUE(second.success);
    ASSERT_EQ(*second.ledger->trashedPath, trashed); // the name was free again

    // Frees the first location, so the refusal can't be about something already there; what lies
    // in the Trash is the one reason left.
    fs::remove(folder / "first/cache");
    try {
        CleanupExecutor::restore(*first.ledger, FakeHelper{}.helper());
        FAIL() << "moved the other item";
    } catch (const CleanupExecutor::RestoreError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "This isn't the item Ostrilan moved there, so it left it in the Trash.");
        EXPECT_EQ(error.code, CleanupExecutor::RestoreError::Code::notTheItem);
    }
    EXPECT_FALSE(existsNoFollow(folder / "first/cache"));
    // The refusal must leave the second item where its own record expects it, or the put-back that
    // follows couldn't work.
    EXPECT_EQ(readFile(trashed), "second");
    // The second item's own record still puts it back.
    CleanupExecutor::restore(*second.ledger, FakeHelper{}.helper());
    EXPECT_EQ(readFile(folder / "second/cache"), "second");
}

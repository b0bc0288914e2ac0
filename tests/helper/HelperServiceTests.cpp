// The four operations carried out by the daemon for a client, and what an attacker tries on them.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "Sandbox.h"
#include "helper/HelperClient.h"

using namespace ostrilan;
using namespace sandbox;
using namespace std::chrono_literals;

namespace {

const std::string noTrash = "Your Trash folder couldn't be found, so nothing was moved.";
const std::string changedSentence = "It was changed in the Trash, so Ostrilan's helper won't put it back.";
const std::string notRecorded = "Ostrilan's helper didn't move this to your Trash, so it won't put it back.";
const std::string notTheSame =
    "This isn't the item Ostrilan's helper moved to your Trash, so it won't put it back.";

std::string trashJson(const std::string& path) {
    return PrivilegedCoding::encode(PrivilegedOperation::trash(path));
}
std::string restoreJson(const std::string& trashed, const std::string& original) {
    return PrivilegedCoding::encode(PrivilegedOperation::restore(trashed, original));
}

class HelperService : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SANDBOX();
        resetFolders();
        if (PrivilegedHelper::status() != PrivilegedHelper::ServiceStatus::enabled) installHelper();
        trash_ = makeTrash(alice());
        daemon_ = std::make_unique<Daemon>();
        ASSERT_TRUE(daemon_->ready()) << daemon_->log();
    }
    void TearDown() override { daemon_.reset(); }

    // A cache folder with a nested file, a link to a system file and a file with another hard link.
    void makeCacheTree(const std::string& top) {
        makeFolder(top, 0755);
        makeFolder(top + "/sub dir", 0700);
        writeFile(top + "/sub dir/a.txt", "alpha", 0640);
        writeFile(top + "/b.bin", std::string("\0\1\2", 3), 0600);
        ::symlink("/etc/passwd", (top + "/passwd-link").c_str());
        writeFile("/Library/keep.txt", "kept");
        ::link("/Library/keep.txt", (top + "/hard").c_str());
    }

    std::string trash_;
    std::unique_ptr<Daemon> daemon_;
};

} // namespace

TEST_F(HelperService, MovesAPlistToTheTrashAndPutsItBack) {
    const std::string original = "/Library/LaunchDaemons/com.example.d.plist";
    writeFile(original, "<plist>daemon</plist>", 0644);
    auto moved = perform(PrivilegedOperation::trash(original));
    ASSERT_TRUE(moved.ok) << moved.message << daemon_->log();
    EXPECT_EQ(moved.message, "Moved to the Trash.");
    const std::string trashed = trash_ + "/com.example.d.plist";
    EXPECT_EQ(moved.trashedPath, trashed);
    EXPECT_FALSE(exists(original));
    EXPECT_EQ(ownerOf(trashed), (Owner{alice().uid, alice().gid, 0644}));
    auto info = readFile(alice().home + "/.local/share/Trash/info/com.example.d.plist.trashinfo");
    ASSERT_TRUE(info);
    EXPECT_TRUE(std::regex_match(
        *info, std::regex("\\[Trash Info\\]\nPath=/Library/LaunchDaemons/com.example.d.plist\n"
                          "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << *info;
    EXPECT_EQ(ownerOf(HelperIdentity::stateFolder), (Owner{0, 0, 0700}));
    EXPECT_NE(daemon_->log().find(
                  "Move com.example.d.plist to the Trash for user 4101: done · Moved to the Trash."),
              std::string::npos)
        << daemon_->log();

    auto back = perform(PrivilegedOperation::restore(trashed, original));
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.message, "Put back.");
    EXPECT_EQ(back.trashedPath, std::nullopt);
    EXPECT_EQ(readFile(original), "<plist>daemon</plist>");
    EXPECT_EQ(ownerOf(original), (Owner{0, 0, 0644}));
    EXPECT_TRUE(listTree(alice().home + "/.local/share/Trash").size() == 2u) << "files and info only";
    EXPECT_EQ(listTree("/Library/LaunchDaemons"), std::vector<std::string>{"com.example.d.plist"});
    // Put back once: the record is gone with it.
    writeFile(trashed, "<plist>daemon</plist>", 0644, alice().uid, alice().gid);
    ::unlink(original.c_str());
    EXPECT_EQ(perform(PrivilegedOperation::restore(trashed, original)).message, notRecorded);
}

TEST_F(HelperService, GivesAWholeTreeAwayWithoutFollowingLinksOrHardLinks) {
    const std::string original = "/Library/Caches/com.example.cache";
    makeCacheTree(original);
    auto moved = perform(PrivilegedOperation::trash(original + "/"));
    ASSERT_TRUE(moved.ok) << moved.message;
    const std::string trashed = trash_ + "/com.example.cache";
    Owner aliceDir{alice().uid, alice().gid, 0755};
    EXPECT_EQ(ownerOf(trashed), aliceDir);
    EXPECT_EQ(ownerOf(trashed + "/sub dir"), (Owner{alice().uid, alice().gid, 0700}));
    EXPECT_EQ(ownerOf(trashed + "/sub dir/a.txt"), (Owner{alice().uid, alice().gid, 0640}));
    EXPECT_EQ(ownerOf(trashed + "/passwd-link").uid, alice().uid);
    EXPECT_EQ(ownerOf("/etc/passwd").uid, 0u) << "the link's target stays root's";
    EXPECT_EQ(ownerOf(trashed + "/hard").uid, 0u) << "a file with another name elsewhere stays root's";
    EXPECT_EQ(ownerOf("/Library/keep.txt").uid, 0u);

    auto back = perform(PrivilegedOperation::restore(trashed, original));
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(ownerOf(original), (Owner{0, 0, 0755}));
    EXPECT_EQ(ownerOf(original + "/sub dir"), (Owner{0, 0, 0700}));
    EXPECT_EQ(ownerOf(original + "/sub dir/a.txt"), (Owner{0, 0, 0640}));
    EXPECT_EQ(readFile(original + "/sub dir/a.txt"), "alpha");
    EXPECT_EQ(readFile(original + "/b.bin"), std::string("\0\1\2", 3));
    char target[64] = {};
    EXPECT_GT(::readlink((original + "/passwd-link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/etc/passwd");
    EXPECT_EQ(ownerOf(original + "/passwd-link").uid, 0u);
    EXPECT_FALSE(exists(trashed));
    EXPECT_EQ(listTree("/Library/Caches").size(), 6u);
}

TEST_F(HelperService, NamesTakenInTheTrashGetAStamp) {
    struct Case {
        std::string original;
        bool folder;
        std::string before, after; // around the stamp
    };
    const Case cases[] = {
        {"/Library/LaunchAgents/x.plist", false, "x ", "\\.plist"},
        {"/Library/Caches/com.example.cache", true, "com\\.example ", "\\.cache"},
        {"/Library/Developer/CoreSimulator/Caches", true, "Caches ", ""},
    };
    // A second item within the same second takes a number after the stamp.
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d\\.\\d\\d\\.\\d\\d( 2)?";
    for (const auto& c : cases) {
        std::string name = PrivilegedRules::splitPath(c.original).second;
        writeFile(trash_ + "/" + name, "already here", 0644, alice().uid, alice().gid);
        for (int round = 0; round < 2; ++round) {
            if (c.folder)
                makeFolder(c.original);
            else
                writeFile(c.original, "new");
            auto moved = perform(PrivilegedOperation::trash(c.original));
            ASSERT_TRUE(moved.ok) << c.original << ": " << moved.message;
            ASSERT_TRUE(moved.trashedPath);
            std::string movedName = PrivilegedRules::splitPath(*moved.trashedPath).second;
            EXPECT_TRUE(std::regex_match(movedName, std::regex(c.before + stamp + c.after))) << movedName;
            EXPECT_TRUE(exists(alice().home + "/.local/share/Trash/info/" + movedName + ".trashinfo"))
                << movedName;
        }
        EXPECT_EQ(readFile(trash_ + "/" + name), "already here");
    }
    EXPECT_EQ(listTree(trash_).size(), 9u);
}

TEST_F(HelperService, ATrashFolderThatIsALinkOrSomeoneElsesIsNotUsed) {
    const std::string original = "/Library/LaunchAgents/a.plist";
    const std::string share = alice().home + "/.local/share";
    struct Case {
        std::string name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"a link",
         [&] {
             removeTree(share + "/Trash");
             makeFolder(alice().home + "/decoy/files", 0700, alice().uid, alice().gid);
             ::symlink((alice().home + "/decoy").c_str(), (share + "/Trash").c_str());
         }},
        {"another user's", [&] { ::chown((share + "/Trash").c_str(), bob().uid, bob().gid); }},
        {"files being a link",
         [&] {
             removeTree(share + "/Trash/files");
             ::symlink("/Library/LaunchDaemons", (share + "/Trash/files").c_str());
         }},
        {"missing", [&] { removeTree(share + "/Trash"); }},
    };
    for (const auto& c : cases) {
        removeTree(alice().home + "/decoy");
        removeTree(share + "/Trash");
        makeTrash(alice());
        c.spoil();
        writeFile(original, "agent");
        EXPECT_EQ(perform(PrivilegedOperation::trash(original)).message, noTrash) << c.name;
        EXPECT_EQ(readFile(original), "agent") << c.name;
        EXPECT_EQ(perform(PrivilegedOperation::restore(trash_ + "/a.plist", "/Library/LaunchAgents/b.plist"))
                      .message,
                  "The helper doesn't know whose Trash to look in.")
            << c.name;
        EXPECT_TRUE(listTree("/Library/LaunchDaemons").empty()) << c.name;
    }
}

TEST_F(HelperService, PutsNothingBackOverSomethingElse) {
    const std::string original = "/Library/LaunchDaemons/x.plist";
    writeFile(original, "one");
    auto moved = perform(PrivilegedOperation::trash(original));
    ASSERT_TRUE(moved.ok) << moved.message;
    writeFile(original, "new one");
    EXPECT_EQ(perform(PrivilegedOperation::restore(*moved.trashedPath, original)).message,
              "Something else is already at the original location.");
    EXPECT_EQ(readFile(original), "new one");
    EXPECT_TRUE(exists(*moved.trashedPath));
}

TEST_F(HelperService, TheDaemonAppliesTheRulesItself) {
    // Sent straight to the socket, past the client's own check, as root.
    makeTrash(root());
    writeFile("/Library/LaunchDaemons/notes.txt", "x");
    struct Case {
        std::string operation, message;
    };
    const Case cases[] = {
        {trashJson("/etc/passwd"), "It's inside the system's settings. Ostrilan never touches that."},
        {trashJson("/Library/LaunchDaemons/notes.txt"),
         "Only .plist files are moved out of /Library/LaunchDaemons."},
        {trashJson("/Library/Caches/../../etc/shadow"),
         "It's inside the system's settings. Ostrilan never touches that."},
        {trashJson("/Library/Caches/missing"), "It's not there anymore."},
        // Longer than any path the kernel takes: nothing there could be missing.
        {trashJson("/Library/Caches/" + std::string(262000, 'x')), "Not a valid path."},
        {restoreJson("/root/.local/share/Trash/files/x", "/Library/Caches/" + std::string(262000, 'x')),
         "Not a valid path."},
        {restoreJson("/root/.local/share/Trash/files/x", "/etc/x.plist"),
         "It's inside the system's settings. Ostrilan never touches that."},
        {R"({"bootout":{"label":"com.apple.Finder"}})",
         "That isn't a plain unit name, so the helper won't pass it to systemctl."},
        {R"({"bootout":{"label":"x; rm -rf /.service"}})",
         "That isn't a plain unit name, so the helper won't pass it to systemctl."},
        {R"({"deleteSnapshot":{"name":"--all"}})", "That isn't one of Time Machine's local snapshots."},
    };
    for (const auto& c : cases) {
        auto outcome = outcomeOf(rawPerform(c.operation));
        EXPECT_FALSE(outcome.ok) << c.operation;
        EXPECT_EQ(outcome.message, c.message) << c.operation;
    }
    EXPECT_EQ(readFile("/Library/LaunchDaemons/notes.txt"), "x");
    EXPECT_EQ(ownerOf("/etc/passwd").uid, 0u);
    EXPECT_NE(daemon_->log().find(
                  "Move passwd to the Trash for user 0: refused · It's inside the system's settings."),
              std::string::npos)
        << daemon_->log();
}

TEST_F(HelperService, LinksInThePlaceAreRefused) {
    makeFolder("/Library/Caches/real");
    ::symlink("/Library/Caches/real", "/Library/Caches/link");
    ::symlink("/Library/Caches", "/Library/CachesLink");
    EXPECT_EQ(perform(PrivilegedOperation::trash("/Library/Caches/link")).message,
              "It's a link, not a real file or folder. Ostrilan won't move it.");
    EXPECT_TRUE(exists("/Library/Caches/real"));
}

TEST_F(HelperService, ForgettingAJobRunsSystemctlWithAFixedCommand) {
    struct Case {
        std::string script;
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {"exit 0", true, "The service manager stopped and disabled it."},
        {"echo 'Failed to disable unit: Unit file example-agent.service does not exist.' >&2; exit 1", true,
         "The service manager didn't have it."},
        {"echo 'Failed to stop example-agent.service: Unit example-agent.service not loaded.' >&2; exit 5",
         true, "The service manager didn't have it."},
        {"echo '  Access denied  ' >&2; exit 1", false, "systemctl disable failed (1): Access denied"},
        {"printf '\\377bad'; exit 2", false,
         "systemctl disable failed (2): \xEF\xBF\xBD"
         "bad"},
    };
    for (const auto& c : cases) {
        writeFile("/usr/bin/systemctl",
                  "#!/bin/sh\necho \"$*\" > /tmp/systemctl.args\nenv > /tmp/systemctl.env\n" + c.script +
                      "\n",
                  0755);
        auto outcome = perform(PrivilegedOperation::bootout("example-agent.service"));
        EXPECT_EQ(outcome.ok, c.ok) << c.script;
        EXPECT_EQ(outcome.message, c.message) << c.script;
        EXPECT_EQ(readFile("/tmp/systemctl.args"), "disable --now -- example-agent.service\n");
        auto environment = readFile("/tmp/systemctl.env").value_or("");
        EXPECT_NE(environment.find("PATH=/usr/bin:/bin:/usr/sbin:/sbin\n"), std::string::npos) << environment;
        EXPECT_EQ(environment.find("HOME="), std::string::npos) << environment;
    }
    EXPECT_NE(daemon_->log().find("systemctl disable --now example-agent.service for user 4101: done · The "
                                  "service manager stopped and disabled it."),
              std::string::npos)
        << daemon_->log();
    writeFile("/usr/bin/systemctl", "#!/nonexistent/sh\n", 0755);
    auto missing = perform(PrivilegedOperation::bootout("example-agent.service"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message.starts_with("systemctl disable failed (126): ")) << missing.message;
}

TEST_F(HelperService, ASystemctlThatHangsIsStoppedAfterThirtySeconds) {
    writeFile("/usr/bin/systemctl", "#!/bin/sh\nsleep 100\n", 0755);
    auto outcome = perform(PrivilegedOperation::bootout("example-agent.service"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "systemctl disable failed (124): Timed out after 30 seconds.");
}

TEST_F(HelperService, DeleteSnapshotRunsTmutilWithTheDate) {
    struct Case {
        std::string script;
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {"exit 0", true, "Deleted."},
        {"echo 'Deleted local snapshot 2024-05-01-101112'", true, "Deleted local snapshot 2024-05-01-101112"},
        {"echo nope; exit 1", false, "tmutil failed (1): nope"},
    };
    for (const auto& c : cases) {
        writeFile("/usr/bin/tmutil", "#!/bin/sh\necho \"$*\" > /tmp/tmutil.args\n" + c.script + "\n", 0755);
        auto outcome =
            perform(PrivilegedOperation::deleteSnapshot("com.apple.TimeMachine.2024-05-01-101112.local"));
        EXPECT_EQ(outcome.ok, c.ok) << c.script;
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(readFile("/tmp/tmutil.args"), "deletelocalsnapshots 2024-05-01-101112\n");
    }
}

// Attacks on putting back: whatever the user changes in the Trash, root never installs it.
TEST_F(HelperService, AnItemChangedInTheTrashIsNotPutBack) {
    const std::string original = "/Library/Caches/com.example.cache";
    struct Case {
        std::string name;
        std::function<void(const std::string& trashed)> tamper;
        std::string message;
    };
    const Case cases[] = {
        {"file edited",
         [](const std::string& t) {
             writeFile(t + "/sub dir/a.txt", "ALPHA", 0640, alice().uid, alice().gid);
         },
         changedSentence},
        {"file grown",
         [](const std::string& t) {
             writeFile(t + "/b.bin", std::string("\0\1\2\3", 4), 0600, alice().uid, alice().gid);
         },
         changedSentence},
        {"mode changed", [](const std::string& t) { ::chmod((t + "/sub dir/a.txt").c_str(), 04755); },
         changedSentence},
        {"file added",
         [](const std::string& t) {
             writeFile(t + "/planted.plist", "evil", 0644, alice().uid, alice().gid);
         },
         changedSentence},
        {"file replaced by a link",
         [](const std::string& t) {
             ::unlink((t + "/b.bin").c_str());
             ::symlink("/etc/shadow", (t + "/b.bin").c_str());
         },
         changedSentence},
        {"folder renamed",
         [](const std::string& t) { ::rename((t + "/sub dir").c_str(), (t + "/sub").c_str()); },
         changedSentence},
        {"replaced by an identical copy",
         [](const std::string& t) {
             std::string copy = t + ".copy";
             ::rename(t.c_str(), copy.c_str());
             makeFolder(t, 0755, alice().uid, alice().gid);
             ::rename((copy + "/sub dir").c_str(), (t + "/sub dir").c_str());
             ::rename((copy + "/b.bin").c_str(), (t + "/b.bin").c_str());
             ::rename((copy + "/passwd-link").c_str(), (t + "/passwd-link").c_str());
             ::rename((copy + "/hard").c_str(), (t + "/hard").c_str());
             removeTree(copy);
         },
         notTheSame},
    };
    for (const auto& c : cases) {
        removeTree(original);
        makeCacheTree(original);
        auto moved = perform(PrivilegedOperation::trash(original));
        ASSERT_TRUE(moved.ok) << c.name << ": " << moved.message;
        c.tamper(*moved.trashedPath);
        auto back = perform(PrivilegedOperation::restore(*moved.trashedPath, original));
        EXPECT_FALSE(back.ok) << c.name;
        EXPECT_EQ(back.message, c.message) << c.name;
        EXPECT_FALSE(exists(original)) << c.name;
        // Nothing is left behind in the system folder, not even the copy that was checked.
        EXPECT_EQ(listTree("/Library/Caches"), std::vector<std::string>{}) << c.name;
        removeTree(*moved.trashedPath);
        ::unlink((alice().home + "/.local/share/Trash/info/com.example.cache.trashinfo").c_str());
    }
}

TEST_F(HelperService, APlistEditedBeforeItsRestoreIsNotPutBack) {
    const std::string original = "/Library/LaunchDaemons/com.example.d.plist";
    writeFile(original, "<plist>ProgramArguments=/usr/bin/true</plist>");
    auto moved = perform(PrivilegedOperation::trash(original));
    ASSERT_TRUE(moved.ok) << moved.message;
    writeFile(*moved.trashedPath, "<plist>ProgramArguments=/home/alice/evil</plist>", 0644, alice().uid,
              alice().gid);
    EXPECT_EQ(perform(PrivilegedOperation::restore(*moved.trashedPath, original)).message, changedSentence);
    EXPECT_TRUE(listTree("/Library/LaunchDaemons").empty());
    // Edited back to what it was, it may go back.
    writeFile(*moved.trashedPath, "<plist>ProgramArguments=/usr/bin/true</plist>", 0644, alice().uid,
              alice().gid);
    EXPECT_EQ(perform(PrivilegedOperation::restore(*moved.trashedPath, original)).message, "Put back.");
    EXPECT_EQ(readFile(original), "<plist>ProgramArguments=/usr/bin/true</plist>");
}

TEST_F(HelperService, AFileKeptOpenInTheTrashCannotChangeWhatWentBack) {
    const std::string original = "/Library/LaunchDaemons/com.example.d.plist";
    writeFile(original, "<plist>good</plist>");
    auto moved = perform(PrivilegedOperation::trash(original));
    ASSERT_TRUE(moved.ok) << moved.message;
    int held = ::open(moved.trashedPath->c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(perform(PrivilegedOperation::restore(*moved.trashedPath, original)).message, "Put back.");
    ASSERT_EQ(::pwrite(held, "<plist>evil</plist>", 19, 0), 19);
    ::close(held);
    EXPECT_EQ(readFile(original), "<plist>good</plist>");
}

TEST_F(HelperService, AnItemTheDaemonNeverMovedIsNotPutBack) {
    // A plist the user made in their own Trash, asked to go into the system folder.
    writeFile(trash_ + "/evil.plist", "<plist>evil</plist>", 0644, alice().uid, alice().gid);
    EXPECT_EQ(
        perform(PrivilegedOperation::restore(trash_ + "/evil.plist", "/Library/LaunchDaemons/evil.plist"))
            .message,
        notRecorded);
    // A moved item asked to go somewhere else than where it came from.
    writeFile("/Library/Caches/a", "a");
    auto moved = perform(PrivilegedOperation::trash("/Library/Caches/a"));
    ASSERT_TRUE(moved.ok) << moved.message;
    EXPECT_EQ(
        perform(PrivilegedOperation::restore(*moved.trashedPath, "/Library/LaunchDaemons/a.plist")).message,
        notRecorded);
    EXPECT_TRUE(listTree("/Library/LaunchDaemons").empty());
    EXPECT_TRUE(listTree("/Library/Caches").empty());
    EXPECT_EQ(ownerOf(HelperIdentity::stateFolder).mode, 0700u);
}

// Attacks on moving: the Trash folder is swapped for a link while requests run.
TEST_F(HelperService, ATrashFolderSwappedForALinkNeverMovesAnythingElsewhere) {
    const std::string trashRoot = alice().home + "/.local/share/Trash";
    makeFolder("/Library/Decoy/files");
    makeFolder("/Library/Decoy/info");
    struct Case {
        std::string name, folder, linkTarget;
    };
    const Case cases[] = {
        {"the Trash folder", alice().home + "/.local/share/Trash", "/Library/Decoy"},
        {"its files folder", trashRoot + "/files", "/Library/LaunchDaemons"},
        {"the share folder", alice().home + "/.local/share", "/Library/Decoy"},
    };
    for (const auto& c : cases) {
        std::string link = c.folder + ".link";
        ::symlink(c.linkTarget.c_str(), link.c_str());
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop)
                ::renameat2(AT_FDCWD, c.folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        });
        int movedCount = 0;
        for (int i = 0; i < 20; ++i) {
            std::string name = "/Library/Caches/item" + std::to_string(i);
            makeFolder(name);
            writeFile(name + "/data", "d");
            auto outcome = perform(PrivilegedOperation::trash(name));
            if (outcome.ok) {
                ++movedCount;
                EXPECT_FALSE(exists(name)) << c.name;
            } else {
                EXPECT_TRUE(outcome.message == noTrash ||
                            outcome.message.starts_with("Couldn't move it to the Trash"))
                    << c.name << ": " << outcome.message;
                EXPECT_EQ(ownerOf(name).uid, 0u) << c.name;
            }
        }
        stop = true;
        swapper.join();
        // Whatever moved is in the real Trash, the user's; nothing reached the link's target.
        struct stat info {};
        if (::lstat(c.folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            ::renameat2(AT_FDCWD, c.folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        ::unlink(link.c_str());
        EXPECT_EQ(listTree("/Library/Decoy"), (std::vector<std::string>{"files", "info"})) << c.name;
        EXPECT_TRUE(listTree("/Library/LaunchDaemons").empty()) << c.name;
        auto inTrash = listTree(trash_);
        size_t folders = size_t(std::count_if(inTrash.begin(), inTrash.end(), [](const std::string& n) {
            return n.find('/') == std::string::npos;
        }));
        EXPECT_EQ(folders, size_t(movedCount)) << c.name;
        for (const auto& entry : inTrash)
            EXPECT_EQ(ownerOf(trash_ + "/" + entry).uid, alice().uid) << entry;
        removeTree(trash_);
        removeTree(trashRoot + "/info");
        makeTrash(alice());
        for (int i = 0; i < 20; ++i)
            removeTree("/Library/Caches/item" + std::to_string(i));
    }
}

TEST_F(HelperService, ARecordWithANumberOutOfRangeNeverAllowsAPutBack) {
    const std::string record = std::string(HelperIdentity::stateFolder) + "/moved.json";
    const std::vector<std::pair<std::string, std::string>> mutations{
        {"uid", "1e10"},  {"uid", "4294967296"}, {"uid", "-1"},   {"device", "-1.5"},
        {"inode", "1.0"}, {"bytes", "1e300"},    {"bytes", "-5"}, {"entries", "18446744073709551615"},
    };
    for (const auto& [key, number] : mutations) {
        SCOPED_TRACE(key + " = " + number);
        const std::string original = "/Library/LaunchDaemons/com.example.range.plist";
        writeFile(original, "<plist>range</plist>", 0644);
        auto moved = perform(PrivilegedOperation::trash(original));
        ASSERT_TRUE(moved.ok) << moved.message;
        auto text = readFile(record);
        ASSERT_TRUE(text);
        auto records = nlohmann::json::parse(*text);
        ASSERT_EQ(records.size(), 1u);
        records[0][key] = nlohmann::json::parse(number);
        writeFile(record, records.dump(), 0600);

        EXPECT_EQ(perform(PrivilegedOperation::restore(*moved.trashedPath, original)).message, notRecorded);
        EXPECT_FALSE(exists(original));
        EXPECT_TRUE(exists(*moved.trashedPath));
        resetFolders();
        trash_ = makeTrash(alice());
    }
}
TEST_F(HelperService, SetIdModesComeBackAsTheyWereAndOnlyThen) {
    const std::string top = "/Library/Caches/com.example.tools";
    makeFolder(top, 02755);
    writeFile(top + "/setuid", "#!/bin/sh\n", 04755);
    writeFile(top + "/setgid", "#!/bin/sh\n", 02711);
    writeFile(top + "/plain", "#!/bin/sh\n", 0755);
    auto moved = perform(PrivilegedOperation::trash(top));
    ASSERT_TRUE(moved.ok) << moved.message;
    // In the Trash the user owns them, without the bits.
    EXPECT_EQ(ownerOf(*moved.trashedPath + "/setuid").mode & 06000, 0u);
    // A bit the user sets in the Trash never comes back with root's copy.
    ASSERT_EQ(::chmod((*moved.trashedPath + "/plain").c_str(), 04755), 0);
    auto back = perform(PrivilegedOperation::restore(*moved.trashedPath, top));
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(ownerOf(top), (Owner{0, 0, 02755}));
    EXPECT_EQ(ownerOf(top + "/setuid"), (Owner{0, 0, 04755}));
    EXPECT_EQ(ownerOf(top + "/setgid"), (Owner{0, 0, 02711}));
    EXPECT_EQ(ownerOf(top + "/plain"), (Owner{0, 0, 0755}));
}

TEST_F(HelperService, AFolderHoldingAMountPointIsNotMoved) {
    const std::string top = "/Library/Caches/com.example.mounted";
    struct Case {
        std::string name;
        std::function<bool()> mount;
    };
    const Case cases[] = {
        {"another file system",
         [&] { return ::mount("tmpfs", (top + "/inner").c_str(), "tmpfs", 0, nullptr) == 0; }},
        {"a folder of the same one, bound",
         [&] {
             return ::mount((top + "/source").c_str(), (top + "/inner").c_str(), nullptr, MS_BIND, nullptr) ==
                    0;
         }},
    };
    for (const auto& c : cases) {
        makeFolder(top + "/inner");
        makeFolder(top + "/source");
        ASSERT_TRUE(c.mount()) << c.name;
        auto outcome = perform(PrivilegedOperation::trash(top));
        ::umount2((top + "/inner").c_str(), MNT_DETACH);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.message,
                  "A file system is mounted at " + top + "/inner, so Ostrilan's helper won't move it.")
            << c.name;
        EXPECT_TRUE(exists(top + "/inner")) << c.name;
        EXPECT_EQ(listTree(trash_), std::vector<std::string>{}) << c.name;
        removeTree(top);
    }
    // Nor put back with a file system mounted inside it since it went to the Trash.
    makeFolder(top + "/inner");
    writeFile(top + "/inner/kept", "mine");
    auto moved = perform(PrivilegedOperation::trash(top));
    ASSERT_TRUE(moved.ok) << moved.message;
    const std::string inner = *moved.trashedPath + "/inner";
    ASSERT_EQ(::mount("tmpfs", inner.c_str(), "tmpfs", 0, nullptr), 0);
    writeFile(inner + "/on-the-stick", "theirs");
    auto refused = perform(PrivilegedOperation::restore(*moved.trashedPath, top));
    EXPECT_EQ(readFile(inner + "/on-the-stick"), "theirs");
    ::umount2(inner.c_str(), MNT_DETACH);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message,
              "A file system is mounted at " + inner + ", so Ostrilan's helper won't move it.");
    EXPECT_FALSE(exists(top));
    auto back = perform(PrivilegedOperation::restore(*moved.trashedPath, top));
    EXPECT_TRUE(back.ok) << back.message;
    EXPECT_EQ(readFile(top + "/inner/kept"), "mine");
    removeTree(top);
}

TEST_F(HelperService, WithTheHomeOnItsOwnFileSystemAnItemGoesToItsOwnMountsTrash) {
    const std::string item = "/Library/Caches/com.example.cache";
    writeFile(item, "cache");
    const std::string local = alice().home + "/.local";
    removeTree(local);
    makeFolder(local, 0700, alice().uid, alice().gid);
    ASSERT_EQ(::mount("tmpfs", local.c_str(), "tmpfs", 0, "mode=0700,uid=4101,gid=4101"), 0);
    makeTrash(alice());
    auto moved = perform(PrivilegedOperation::trash(item));
    // The sandbox's root is the top of the item's mount.
    EXPECT_TRUE(moved.ok) << moved.message;
    EXPECT_EQ(moved.trashedPath, "/.Trash-4101/files/com.example.cache");
    EXPECT_EQ(ownerOf("/.Trash-4101"), (Owner{alice().uid, alice().gid, 0700}));
    EXPECT_NE(readFile("/.Trash-4101/info/com.example.cache.trashinfo")
                  .value_or("")
                  .find("Path=Library/Caches/com.example.cache\n"),
              std::string::npos);
    auto back = perform(PrivilegedOperation::restore("/.Trash-4101/files/com.example.cache", item));
    ::umount2(local.c_str(), MNT_DETACH);
    EXPECT_TRUE(back.ok) << back.message;
    EXPECT_EQ(readFile(item), "cache");
    EXPECT_EQ(listTree("/.Trash-4101"), (std::vector<std::string>{"files", "info"}));
    removeTree("/.Trash-4101");
}

TEST_F(HelperService, AnItemOnAnotherMountGoesToThatMountsTrashOnlyWhenItIsSafe) {
    const std::string top = "/Library/Caches";
    const std::string own = top + "/.Trash-4101", shared = top + "/.Trash";
    const std::string item = top + "/com.example.cache";
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::string trash; // the Trash folder used; empty when refused
    };
    const Case cases[] = {
        {"nothing there yet", [] {}, own},
        {"root's sticky .Trash", [&] { makeFolder(shared, 01777); }, shared + "/4101"},
        {"root's sticky .Trash with alice's folder in it",
         [&] {
             makeFolder(shared, 01777);
             makeFolder(shared + "/4101", 0700, alice().uid, alice().gid);
         },
         shared + "/4101"},
        {"a .Trash that isn't sticky", [&] { makeFolder(shared, 0777); }, own},
        {"a sticky .Trash of bob's", [&] { makeFolder(shared, 01777, bob().uid, bob().gid); }, own},
        {"a .Trash that is a link to a sticky folder", [&] { ::symlink("/tmp", shared.c_str()); }, own},
        {"someone else's folder in the sticky .Trash",
         [&] {
             makeFolder(shared, 01777);
             makeFolder(shared + "/4101", 0700, bob().uid, bob().gid);
         },
         own},
        {"a .Trash-4101 that is a link to alice's own folder",
         [&] {
             makeFolder(top + "/alices", 0700, alice().uid, alice().gid);
             ::symlink("alices", own.c_str());
         },
         ""},
        {"a .Trash-4101 that others may write", [&] { makeFolder(own, 0777, alice().uid, alice().gid); }, ""},
        {"a .Trash-4101 of bob's", [&] { makeFolder(own, 0700, bob().uid, bob().gid); }, ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::mount("tmpfs", top.c_str(), "tmpfs", 0, "mode=0755"), 0) << c.name;
        c.prepare();
        writeFile(item, "cache");
        const std::string before = treeState(top);
        auto moved = perform(PrivilegedOperation::trash(item));
        if (c.trash.empty()) {
            EXPECT_FALSE(moved.ok) << c.name;
            EXPECT_TRUE(
                moved.message.starts_with("It's on another file system than your Trash, and Ostrilan's "
                                          "helper couldn't use that file system's own Trash ("))
                << c.name << ": " << moved.message;
            EXPECT_EQ(treeState(top), before) << c.name;
        } else {
            EXPECT_TRUE(moved.ok) << c.name << ": " << moved.message;
            EXPECT_EQ(moved.trashedPath, c.trash + "/files/com.example.cache") << c.name;
            EXPECT_EQ(ownerOf(c.trash).uid, alice().uid) << c.name;
            EXPECT_EQ(ownerOf(c.trash).mode & 077, 0u) << c.name;
            EXPECT_EQ(ownerOf(c.trash + "/files/com.example.cache").uid, alice().uid) << c.name;
            EXPECT_NE(readFile(c.trash + "/info/com.example.cache.trashinfo")
                          .value_or("")
                          .find("\nPath=com.example.cache\n"),
                      std::string::npos)
                << c.name;
            EXPECT_EQ(listTree(trash_), std::vector<std::string>{}) << c.name;
            // And back from there, as the history puts it back.
            Probe history;
            history.mode = "restore-entry";
            history.operation = restoreJson(*moved.trashedPath, item);
            history.user = alice();
            EXPECT_EQ(runProbe(history), "ok") << c.name;
            EXPECT_EQ(readFile(item), "cache") << c.name;
            EXPECT_EQ(ownerOf(item), (Owner{0, 0, 0644})) << c.name;
            EXPECT_EQ(listTree(c.trash), (std::vector<std::string>{"files", "info"})) << c.name;
        }
        ::umount2(top.c_str(), MNT_DETACH);
    }
}

/*
 * Moves real files into and out of a Trash, empties it, and checks the disk afterwards. The
 * fixture gives each test a fresh folder and points XDG_DATA_HOME into it, so the home Trash under
 * test is never the user's own. Tests that need other file systems fork a child that mounts them
 * in a private namespace; the child reports through its exit status or a report file, since a
 * failed expectation there would not reach the parent's test run. The emptying tests plant files
 * that must survive beside files that must go, then compare what is left.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <set>
#include <sstream>

#include "../TinyFuse.h"
#include "platform/Trash.h"
#include "platform/TrashEmptier.h"

using namespace ostrilan::platform;
namespace fs = std::filesystem;

namespace {

// A missing file and an empty one both read as an empty string, so tests that care about absence
// ask present() instead.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next line runs. An existing file is overwritten, and a missing folder raises no
// error.
void put(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// lstat looks at the name itself, so a dangling link counts as present. A check that follows links
// would call it gone.
bool present(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A temporary folder holding the data folder (so the home Trash) and the items.
class TrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ostrilan-trash-XXXXXX").string();
        // mkdtemp replaces the six X in the string's own buffer, so the folder's real name is
        // known only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv("XDG_DATA_HOME")) savedData = old;
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        items = root + "/items";
        // Only the items folder is made here. The data folder isn't, so the first move of a test
        // has to create the Trash and its subfolders itself.
        fs::create_directories(items);
    }
    void TearDown() override {
        // A variable that was unset before is unset again. Setting it to an empty string instead
        // would leave the environment different from how it was found.
        if (savedData)
            ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string trash() const { return root + "/data/Trash"; }

    std::string root, items;
    // Empty when the variable was not set at all, which is different from being set to an empty
    // value.
    std::optional<std::string> savedData;
};

} // namespace

TEST_F(TrashTest, MovesAwkwardNamesAndWritesTheRecordFirst) {
    struct Case {
        std::string name;
        std::string expectedName; // inside files/
    };
    // In the fourth case neither 0xff nor 0xfe can occur in UTF-8. Each becomes the three bytes ef
    // bf bd, the replacement character U+FFFD, so two bad bytes turn into six. The other names are
    // kept as they are, line break and percent signs included.
    const Case cases[] = {
        {"with space.txt", "with space.txt"},
        {"new\nline", "new\nline"},
        {"-leading-dash", "-leading-dash"},
        {"bad\xff\xfe.bin", "bad\xef\xbf\xbd\xef\xbf\xbd.bin"}, // the record keeps the real bytes
        {"%percent%", "%percent%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = items + "/" + c.name;
        put(path, "bytes of " + c.name);
        auto moved = Trash::moveToTrash(path);
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_EQ(*moved, trash() + "/files/" + c.expectedName);
        EXPECT_FALSE(present(path));
        EXPECT_EQ(slurp(*moved), "bytes of " + c.name);
        // The record is named after the item's name inside files/, not after its original name.
        // For the fourth case the two differ, and only the name in files/ leads to the record.
        std::string info = slurp(trash() + "/info/" + c.expectedName + ".trashinfo");
        EXPECT_TRUE(
            info.starts_with("[Trash Info]\nPath=" + Trash::encodeInfoPath(path) + "\nDeletionDate="));
        // Reading the path back from the record must give the original bytes, even where the name
        // in files/ had to change.
        EXPECT_EQ(Trash::recordedPath(*moved), path);
        EXPECT_TRUE(Trash::isInTrash(*moved));
    }
}

TEST_F(TrashTest, ANameAlreadyInTheTrashGetsAnotherNameAndNothingIsReplaced) {
    std::vector<std::string> trashed;
    for (int i = 0; i < 3; ++i) {
        // Each report.pdf gets a folder of its own, so three items with one name can exist before
        // they meet in the Trash.
        fs::create_directories(items + "/" + std::to_string(i));
        const std::string path = items + "/" + std::to_string(i) + "/report.pdf";
        put(path, "version " + std::to_string(i));
        auto moved = Trash::moveToTrash(path);
        ASSERT_TRUE(moved);
        trashed.push_back(*moved);
    }
    // A record left behind without its item still claims its name.
    put(trash() + "/info/notes.trashinfo", "[Trash Info]\nPath=/elsewhere/notes\n");
    put(items + "/notes", "mine");
    // At this point files/notes doesn't exist, only its record. Looking at files/ alone would find
    // the name free and overwrite the record of another item.
    auto notes = Trash::moveToTrash(items + "/notes");
    ASSERT_TRUE(notes);

    EXPECT_EQ(trashed[0], trash() + "/files/report.pdf");
    // The number goes before the extension and starts at 2, so the file keeps its type. A name
    // without an extension gets it at the end, as "notes.2" below.
    EXPECT_EQ(trashed[1], trash() + "/files/report.2.pdf");
    EXPECT_EQ(trashed[2], trash() + "/files/report.3.pdf");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slurp(trashed[i]), "version " + std::to_string(i));
    EXPECT_EQ(*notes, trash() + "/files/notes.2");
}

TEST_F(TrashTest, ALinkGoesItselfAndItsTargetStays) {
    put(items + "/target", "kept");
    fs::create_symlink(items + "/target", items + "/link");
    fs::create_symlink(items + "/nowhere", items + "/dangling");
    // The dangling link shows that the move never needs the target: there is nothing behind it to
    // open, and it must still arrive as a link.
    for (const char* name : {"link", "dangling"}) {
        auto moved = Trash::moveToTrash(items + "/" + name);
        ASSERT_TRUE(moved);
        EXPECT_TRUE(fs::is_symlink(*moved));
    }
    EXPECT_EQ(slurp(items + "/target"), "kept");
}

TEST_F(TrashTest, AHardLinkGoesAndTheOtherNameKeepsTheBytes) {
    put(items + "/first", "shared");
    ASSERT_EQ(::link((items + "/first").c_str(), (items + "/second").c_str()), 0);
    auto moved = Trash::moveToTrash(items + "/second");
    ASSERT_TRUE(moved);
    // Two names still share the bytes, one of them now in the Trash. A move done by copying and
    // deleting would leave the count at 1.
    EXPECT_EQ(fs::hard_link_count(items + "/first"), 2u);
    auto back = Trash::putBack(*moved, items + "/second");
    ASSERT_TRUE(back);
    EXPECT_EQ(fs::hard_link_count(items + "/first"), 2u);
}

TEST_F(TrashTest, PutBackRestoresTheItemAndRemovesItsRecordButNeverReplaces) {
    fs::create_directories(items + "/folder/inner");
    put(items + "/folder/inner/file", "deep");
    ::chmod((items + "/folder").c_str(), 0750);
    auto moved = Trash::moveToTrash(items + "/folder");
    ASSERT_TRUE(moved);

    // A file now occupies the folder's old place, so the put-back has to choose between refusing
    // and replacing.
    put(items + "/folder", "someone else's");
    auto refused = Trash::putBack(*moved, items + "/folder");
    ASSERT_FALSE(refused);
    // The refusal must leave both sides whole: the newcomer keeps its bytes, and the trashed
    // folder keeps its contents, so a later attempt can still succeed.
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(slurp(items + "/folder"), "someone else's");
    EXPECT_EQ(slurp(*moved + "/inner/file"), "deep");

    fs::remove(items + "/folder");
    ASSERT_TRUE(Trash::putBack(*moved, items + "/folder"));
    EXPECT_EQ(slurp(items + "/folder/inner/file"), "deep");
    // The mode 0750 set before the move has to come back with the folder, as it does when the
    // folder is renamed and not rebuilt.
    EXPECT_EQ(fs::status(items + "/folder").permissions(), fs::perms(0750));
    EXPECT_FALSE(present(trash() + "/info/folder.trashinfo"));
    EXPECT_FALSE(present(*moved));
}

// The folders on the way are walked without links: a link there ends the move or the put-back,
// and the file behind it stays where it is.
TEST_F(TrashTest, ALinkOnTheWayEndsTheMoveAndThePutBack) {
    fs::create_directories(items + "/real");
    fs::create_directories(root + "/outside");
    put(root + "/outside/file", "not chosen");
    fs::create_symlink(root + "/outside", items + "/swapped");
    // The last part of this path is an ordinary file; the link is one step above it. Checking only
    // the item itself would miss it.
    auto moved = Trash::moveToTrash(items + "/swapped/file");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, ELOOP);
    // An empty trash field marks a failure that lies with the item's own path. The test of
    // replaced Trash folders expects the opposite.
    EXPECT_TRUE(moved.error().trash.empty());
    EXPECT_EQ(slurp(root + "/outside/file"), "not chosen");

    put(items + "/real/chosen", "chosen");
    auto trashed = Trash::moveToTrash(items + "/real/chosen");
    ASSERT_TRUE(trashed);
    auto back = Trash::putBack(*trashed, items + "/swapped/chosen");
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().code, ELOOP);
    EXPECT_FALSE(present(root + "/outside/chosen"));
    // A refused put-back costs nothing: the item stays in files/ and its record stays in info/, so
    // it can still be restored elsewhere.
    EXPECT_EQ(slurp(*trashed), "chosen");
    EXPECT_TRUE(present(trash() + "/info/chosen.trashinfo"));
}

// The Trash's folders stay open from one move to the next: a files folder moved aside and replaced
// by a link or by a new folder between two moves is seen at the next move, and nothing goes to the
// folder that was moved aside or through the link.
TEST_F(TrashTest, ATrashFolderReplacedBetweenMovesIsLookedAtAfresh) {
    put(items + "/first", "1");
    ASSERT_TRUE(Trash::moveToTrash(items + "/first"));
    // An open descriptor follows the folder and not its path, so one kept from the first move
    // would now lead into files-aside.
    fs::rename(trash() + "/files", trash() + "/files-aside");
    fs::create_directories(root + "/elsewhere");
    fs::create_symlink(root + "/elsewhere", trash() + "/files");

    put(items + "/second", "2");
    auto refused = Trash::moveToTrash(items + "/second");
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().trash.empty()); // the Trash's failure, not the item's
    EXPECT_EQ(slurp(items + "/second"), "2");
    EXPECT_TRUE(fs::is_empty(root + "/elsewhere"));
    EXPECT_FALSE(present(trash() + "/files-aside/second"));

    // This removes only the link. The folder made next has the old name but is a different folder
    // from the one moved aside.
    fs::remove(trash() + "/files");
    fs::create_directory(trash() + "/files");
    put(items + "/third", "3");
    auto moved = Trash::moveToTrash(items + "/third");
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(*moved, trash() + "/files/third");
    EXPECT_EQ(slurp(trash() + "/files/third"), "3");
    EXPECT_FALSE(present(trash() + "/files-aside/third"));
    EXPECT_TRUE(present(trash() + "/files-aside/first"));
}

TEST_F(TrashTest, AMissingItemOrARelativePathIsAnError) {
    auto missing = Trash::moveToTrash(items + "/not-there");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(Trash::moveToTrash("relative/path"));
    // A move that fails for want of an item must not leave a record, which would go on claiming
    // the name.
    EXPECT_FALSE(present(trash() + "/info/not-there.trashinfo"));
}

TEST_F(TrashTest, TheRecordPathRoundTripsEveryByte) {
    std::string every;
    // Zero is left out because no path can contain it. The counter is an int so that it can reach
    // 256 and end the loop.
    for (int c = 1; c < 256; ++c)
        every.push_back(char(c));
    EXPECT_EQ(Trash::decodeInfoPath(Trash::encodeInfoPath("/a/" + every)), "/a/" + every);
    // The slash stays, the space becomes %20, and the two UTF-8 bytes of the accented letter
    // become %C3 and %A9, in capital hex digits.
    EXPECT_EQ(Trash::encodeInfoPath("/x y/\xc3\xa9"), "/x%20y/%C3%A9");
    // An escape cut short, or one with characters that aren't hex digits, makes the whole path
    // invalid instead of being taken literally.
    EXPECT_FALSE(Trash::decodeInfoPath("/bad%2"));
    EXPECT_FALSE(Trash::decodeInfoPath("/bad%zz"));
}

TEST_F(TrashTest, TrashFoldersComeFromTheHomeAndEveryMount) {
    const std::string table = root + "/mountinfo";
    // The fifth field is the mount point, with a blank written as the octal escape \040, which has
    // to be decoded to give "/media/usb stick". The root mount must not produce a double slash.
    put(table, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "40 22 8:2 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n");
    const std::string uid = std::to_string(::geteuid());
    auto folders = Trash::filesFolders(table);
    EXPECT_EQ(folders, (std::vector<std::string>{trash() + "/files", "/.Trash/" + uid + "/files",
                                                 "/.Trash-" + uid + "/files",
                                                 "/media/usb stick/.Trash/" + uid + "/files",
                                                 "/media/usb stick/.Trash-" + uid + "/files"}));
    struct Case {
        std::string path;
        bool inTrash;
    };
    // Only what lies below files/ counts, not the folder itself and not a record. The entry with
    // an x after the user's number shows that the match must end at a folder boundary: for user 0,
    // ".Trash-0x" is not ".Trash-0".
    const Case cases[] = {
        {trash() + "/files/a", true},
        {trash() + "/files", false},
        {trash() + "/info/a.trashinfo", false},
        {"/media/usb stick/.Trash-" + uid + "/files/x/y", true},
        {"/media/usb stick/.Trash/" + uid + "/files/x", true},
        {"/media/usb stick/.Trash-" + uid + "x/files/x", false},
        {"/media/usb stick/photo", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trash::isInTrash(c.path, table), c.inTrash) << c.path;
}

// An item on another file system goes to that mount's own Trash, never copied to the home Trash.
// The tmpfs is mounted in a private mount namespace of a child, so the machine never sees it.
TEST_F(TrashTest, AnItemOnAnotherMountGoesToThatMountsTopDirectoryTrash) {
    const std::string mountPoint = root + "/mnt";
    fs::create_directories(mountPoint);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit status 77 tells the parent that the system refuses private mounts, which leads to a
        // skip and not to a failure.
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        // A new namespace can still share mount events with the old one. Making every mount
        // private first keeps the mounts below from spreading to the machine.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "mode=0755") != 0) ::_exit(77);
        const std::string uid = std::to_string(::geteuid());
        int failures = 0;
        // Failures are only counted here, and the exit status carries the outcome to the parent.
        auto check = [&](bool ok) { failures += ok ? 0 : 1; };
        // No .Trash: the per-user .Trash-$uid.
        put(mountPoint + "/one", "1");
        auto first = Trash::moveToTrash(mountPoint + "/one");
        check(first && *first == mountPoint + "/.Trash-" + uid + "/files/one");
        // In a mount's own Trash the record holds the path relative to the mount's top, so it
        // stays right when the mount appears elsewhere. recordedPath puts the top back in front.
        check(slurp(mountPoint + "/.Trash-" + uid + "/info/one.trashinfo").find("Path=one\n") !=
              std::string::npos);
        check(first && Trash::recordedPath(*first) == mountPoint + "/one");
        check(first && Trash::isInTrash(*first));
        // A sticky .Trash: the per-user folder inside it.
        fs::create_directories(mountPoint + "/.Trash");
        ::chmod((mountPoint + "/.Trash").c_str(), 01777);
        put(mountPoint + "/two", "2");
        auto second = Trash::moveToTrash(mountPoint + "/two");
        check(second && *second == mountPoint + "/.Trash/" + uid + "/files/two");
        check(second && Trash::recordedPath(*second) == mountPoint + "/two");
        // Besides testing the put-back, this returns the file "two" to its place, where the next
        // step trashes it again.
        check(second && Trash::putBack(*second, mountPoint + "/two").has_value());
        check(slurp(mountPoint + "/two") == "2");
        // A .Trash that is a link is not trusted.
        fs::remove_all(mountPoint + "/.Trash");
        fs::create_directories(mountPoint + "/elsewhere");
        ::chmod((mountPoint + "/elsewhere").c_str(), 01777);
        fs::create_symlink(mountPoint + "/elsewhere", mountPoint + "/.Trash");
        auto third = Trash::moveToTrash(mountPoint + "/two");
        check(third && *third == mountPoint + "/.Trash-" + uid + "/files/two");
        // Falling back to the home Trash would have meant copying across file systems, so neither
        // name may appear there.
        check(!present(trash() + "/files/one") && !present(trash() + "/files/two"));
        // Nor is a sticky .Trash that isn't root's: its owner could take any user's folder away.
        fs::remove(mountPoint + "/.Trash");
        fs::create_directories(mountPoint + "/.Trash");
        ::chmod((mountPoint + "/.Trash").c_str(), 01777);
        // Mode and stickiness are the same as in the accepted case, so the owner alone decides
        // this one.
        check(::chown((mountPoint + "/.Trash").c_str(), 65534, 65534) == 0);
        put(mountPoint + "/four", "4");
        auto sharedByOther = Trash::moveToTrash(mountPoint + "/four");
        check(sharedByOther && *sharedByOther == mountPoint + "/.Trash-" + uid + "/files/four");
        // The home Trash's own file system seen through a bind mount: renaming across the mounts
        // fails, so the bind mount's top directory takes it.
        const std::string bound = root + "/bound";
        fs::create_directories(bound);
        if (::mount(items.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(77);
        put(bound + "/three", "3");
        auto fourth = Trash::moveToTrash(bound + "/three");
        check(fourth && *fourth == bound + "/.Trash-" + uid + "/files/three");
        ::umount2(bound.c_str(), MNT_DETACH);
        ::umount2(mountPoint.c_str(), MNT_DETACH);
        ::_exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // This status is looked at before the real result, or a system without private mounts would
    // count as a failure.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here (unshare or mount refused)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// Every file below `folder` with its bytes, as "path=bytes" lines relative to it.
std::string contents(const std::string& folder) {
    // The set sorts the lines, so two snapshots compare equal whatever order the folder is read
    // in. Links are neither entered nor listed, and folders without files leave no trace. A
    // missing folder gives an empty string.
    std::set<std::string> lines;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && !it->is_symlink())
            lines.insert(fs::relative(it->path(), folder).string() + "=" + slurp(it->path().string()) + "\n");
    std::string out;
    for (const auto& line : lines)
        out += line;
    return out;
}

} // namespace

// Empty Trash empties only the Trash folders a user may have: never through a link, never a shared
// .Trash without root's sticky bit, never a folder of another user's. Each one left alone is named.
TEST_F(TrashTest, EmptyingLeavesEveryFolderThatIsNoTrashOfTheUsersAloneAndNamesIt) {
    const uid_t other = 65534;
    const std::string uid = std::to_string(::geteuid());
    const std::string own = ".Trash-" + uid;
    // What a planted link points at: someone's work, with files/ and info/ as a Trash has them.
    const std::string victim = root + "/victim/work";
    // Rebuilt before each case, so damage done in one cannot carry over into the next. The folder
    // named after the user's number is there for the case where .Trash itself is a link: following
    // it would lead straight to thesis.txt.
    auto plantVictim = [&] {
        fs::remove_all(root + "/victim");
        fs::create_directories(victim + "/files");
        fs::create_directories(victim + "/info");
        put(victim + "/files/report.txt", "mine");
        put(victim + "/info/notes.txt", "also mine");
        fs::create_directories(victim + "/" + uid + "/files");
        put(victim + "/" + uid + "/files/thesis.txt", "keep");
    };
    // The mode is set in a separate step because the one used on creation is subject to the umask
    // and would lack the sticky bit.
    auto sharedFolder = [&](const std::string& top, mode_t mode, uid_t owner) {
        fs::create_directories(top + "/.Trash");
        ::chmod((top + "/.Trash").c_str(), mode);
        EXPECT_EQ(::lchown((top + "/.Trash").c_str(), owner, 0), 0);
    };
    auto trashWith = [&](const std::string& trash, const std::string& name) {
        fs::create_directories(trash + "/files");
        fs::create_directories(trash + "/info");
        put(trash + "/files/" + name, std::string(5000, 'x'));
        put(trash + "/info/" + name + ".trashinfo", "[Trash Info]\nPath=" + name + "\n");
    };
    struct Case {
        std::string name;
        std::function<void(const std::string& top)> arrange;
        // An empty list expects silence. That holds for the last case too: its .Trash has mode
        // 0755 and no sticky bit, but it contains no folder of the user's, so there is nothing to
        // name.
        std::vector<std::pair<std::string, std::string>> skipped; // folder below the top, reason
        // Written in the form contents() returns. A record ends with a line break of its own and
        // contents() adds another, hence the two at the end of each expected record.
        std::string kept{};                                       // contents left below the top
        bool emptied = false;                                     // something was removed
    };
    const Case cases[] = {
        {"own folder a link",
         [&](const std::string& top) { fs::create_directory_symlink(victim, top + "/" + own); },
         {{own, "a link"}}},
        {"own folder's files a link",
         [&](const std::string& top) {
             fs::create_directories(top + "/" + own + "/info");
             fs::create_directory_symlink(victim + "/files", top + "/" + own + "/files");
         },
         {{own + "/files", "a link"}}},
        {"own folder another user's",
         [&](const std::string& top) {
             // Only the folder itself changes hands, not what is in it, so its owner alone must be
             // enough for it to be left as it is.
             trashWith(top + "/" + own, "theirs");
             EXPECT_EQ(::chown((top + "/" + own).c_str(), other, other), 0);
         },
         {{own, "another user's"}},
         own + "/files/theirs=" + std::string(5000, 'x') + "\n" + own +
             "/info/theirs.trashinfo=[Trash Info]\nPath=theirs\n\n"},
        {"user's folder in .Trash a link",
         [&](const std::string& top) {
             sharedFolder(top, 01777, 0);
             fs::create_directory_symlink(victim, top + "/.Trash/" + uid);
         },
         {{".Trash/" + uid, "a link"}}},
        {".Trash a link",
         [&](const std::string& top) { fs::create_directory_symlink(victim, top + "/.Trash"); },
         {{".Trash/" + uid, ".Trash is a link"}}},
        {".Trash without the sticky bit",
         [&](const std::string& top) {
             sharedFolder(top, 0777, 0);
             trashWith(top + "/.Trash/" + uid, "kept");
         },
         {{".Trash/" + uid, ".Trash has no sticky bit"}},
         ".Trash/" + uid + "/files/kept=" + std::string(5000, 'x') + "\n.Trash/" + uid +
             "/info/kept.trashinfo=[Trash Info]\nPath=kept\n\n"},
        {".Trash another user's",
         [&](const std::string& top) {
             sharedFolder(top, 01777, other);
             trashWith(top + "/.Trash/" + uid, "kept");
         },
         {{".Trash/" + uid, ".Trash isn't root's"}},
         ".Trash/" + uid + "/files/kept=" + std::string(5000, 'x') + "\n.Trash/" + uid +
             "/info/kept.trashinfo=[Trash Info]\nPath=kept\n\n"},
        {"user's folder in .Trash another user's",
         [&](const std::string& top) {
             sharedFolder(top, 01777, 0);
             fs::create_directories(top + "/.Trash/" + uid + "/files");
             EXPECT_EQ(::chown((top + "/.Trash/" + uid).c_str(), other, other), 0);
         },
         {{".Trash/" + uid, "another user's"}}},
        {"both real Trash folders",
         [&](const std::string& top) {
             sharedFolder(top, 01777, 0);
             trashWith(top + "/.Trash/" + uid, "a");
             trashWith(top + "/" + own, "b");
         },
         {},
         "",
         true},
        {"a .Trash with no folder of the user's is no concern",
         [&](const std::string& top) { sharedFolder(top, 0755, 0); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plantVictim();
        const std::string top = root + "/top";
        fs::remove_all(top);
        fs::create_directories(top);
        c.arrange(top);
        // Taken after the case is arranged and just before emptying, so any difference later comes
        // from the emptying.
        const std::string before = contents(root + "/victim");
        // Both places are passed each time, though most cases create just one. A folder that
        // doesn't exist must be neither a failure nor named as skipped.
        auto result = TrashEmptier::empty({top + "/.Trash/" + uid + "/files", top + "/" + own + "/files"});
        std::vector<TrashEmptier::Skipped> expected;
        for (const auto& [folder, reason] : c.skipped)
            expected.push_back({top + "/" + folder, reason});
        EXPECT_EQ(result.skipped.size(), expected.size());
        // The smaller of the two sizes bounds the loop, so a wrong count is reported above without
        // reading past the end of either list.
        for (size_t i = 0; i < std::min(expected.size(), result.skipped.size()); ++i) {
            EXPECT_EQ(result.skipped[i].folder, expected[i].folder);
            EXPECT_EQ(result.skipped[i].reason, expected[i].reason);
        }
        EXPECT_EQ(contents(root + "/victim"), before);
        EXPECT_EQ(result.failed, 0) << result.error.value_or("");
        EXPECT_EQ(contents(top), c.kept);
        // One flag governs both figures: when nothing may be removed, no bytes may be reported as
        // freed either.
        EXPECT_EQ(result.removed > 0, c.emptied);
        EXPECT_EQ(result.bytes > 0, c.emptied);
    }
}

// The home Trash too: a link in its place, or at its files/, is left alone; the folder holding it is
// the user's own setting, and a link at that place is followed as it says.
TEST_F(TrashTest, EmptyingTheHomeTrashNeverGoesThroughALinkAtTheTrash) {
    const std::string victim = root + "/victim";
    fs::create_directories(victim + "/files");
    put(victim + "/files/report.txt", "mine");
    fs::create_directories(root + "/data");
    fs::create_directory_symlink(victim, trash());
    auto result = TrashEmptier::empty({trash() + "/files"});
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].folder, trash());
    EXPECT_EQ(result.skipped[0].reason, "a link");
    EXPECT_EQ(slurp(victim + "/files/report.txt"), "mine");

    fs::remove(trash());
    fs::create_directories(root + "/real/Trash/files/inner");
    put(root + "/real/Trash/files/inner/old", std::string(9000, 'o'));
    // Here the link stands one level higher, at the folder that holds the Trash, and is followed.
    // The Trash and its files/ are real folders.
    fs::create_directory_symlink(root + "/real", root + "/linked");
    result = TrashEmptier::empty({root + "/linked/Trash/files"});
    EXPECT_TRUE(result.skipped.empty());
    // Two entries go, the folder "inner" and the file "old" in it, while files/ itself stays and
    // is empty.
    EXPECT_EQ(result.removed, 2);
    EXPECT_GE(result.bytes, 9000);
    EXPECT_TRUE(fs::is_empty(root + "/real/Trash/files"));
}

// A file system mounted inside the Trash is not the Trash's: Empty Trash never walks into one,
// whether it is a bind mount of the user's own folder (the same file system), a tmpfs standing in
// for a USB stick, or a FUSE mount of the user's own (as sshfs is), at the Trash's top or deep in a
// trashed folder. Nothing on it goes, its bytes don't count as freed, and each is named. Mounted in
// a child's private mount namespace.
TEST_F(TrashTest, EmptyingTheTrashNeverGoesIntoAMountInsideItAndNamesEach) {
    enum class Kind { bind, tmpfs, fuse };
    struct Case {
        std::string name;
        Kind kind;
        std::string below; // the mount point below files/
    };
    const Case cases[] = {
        {"a bind mount of Documents at the Trash's top", Kind::bind, "bound"},
        {"a bind mount of Pictures below a trashed folder", Kind::bind, "old project/assets/pictures"},
        {"a tmpfs at the Trash's top", Kind::tmpfs, "usb"},
        {"a tmpfs below a trashed folder", Kind::tmpfs, "old project/stick"},
        {"a FUSE mount at the Trash's top", Kind::fuse, "remote"},
        {"a FUSE mount below a trashed folder", Kind::fuse, "old project/sshfs/server"},
    };
    std::set<std::string> skippedKinds;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(trash());
        fs::create_directories(trash() + "/info");
        const std::string mountPoint = trash() + "/files/" + c.below;
        // Made before the fork, so the mount point is an ordinary folder in the parent's view as
        // well and can be checked there after the child has gone.
        fs::create_directories(mountPoint);
        put(trash() + "/files/old.txt", std::string(8192, 'o'));
        put(trash() + "/info/old.txt.trashinfo", "[Trash Info]\nPath=/x/old.txt\n");
        put(trash() + "/info/old project.trashinfo", "[Trash Info]\nPath=/x/old%20project\n");
        const std::string documents = root + "/documents";
        fs::remove_all(documents);
        fs::create_directories(documents + "/letters");
        // Each file is larger than everything that may be freed. The Trash's own old.txt has 8192
        // bytes and the records are tiny, so the limit of 20000 used below is passed as soon as
        // one of these is counted.
        for (const char* name : {"a.txt", "b.txt", "letters/c.txt"})
            put(documents + "/" + name, std::string(20000, 'd'));
        // What the child saw, one line per finding: "failed: …".
        const std::string report = root + "/report";
        fs::remove(report);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(77);
            std::ofstream out(report);
            ostrilan::testing::TinyFuse fuse;
            std::set<std::string> mounted;
            switch (c.kind) {
            case Kind::bind:
                // The source lies on the same file system as the Trash, so comparing device
                // numbers could not tell this mount from an ordinary folder.
                if (::mount(documents.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    ::_exit(77);
                mounted = {"a.txt", "b.txt", "letters/c.txt"};
                break;
            case Kind::tmpfs:
                if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "mode=0755") != 0) ::_exit(77);
                put(mountPoint + "/photo.jpg", std::string(30000, 'p'));
                mounted = {"photo.jpg"};
                break;
            case Kind::fuse:
                if (auto why = fuse.mount(mountPoint, {{"one", "1"}, {"two", "22"}, {"deep/three", "333"}},
                                          ::geteuid(), ::getegid())) {
                    out << "skip: " << *why << "\n";
                    ::_exit(78);
                }
                mounted = {"one", "two", "deep/three"};
                break;
            }
            auto result = TrashEmptier::empty({trash() + "/files"});
            for (const auto& name : mounted)
                if (!present(mountPoint + "/" + name)) out << "removed from the mount: " << name << "\n";
            // The three files handed to the mount and the folder "deep" around one of them make
            // four.
            if (c.kind == Kind::fuse && fuse.present().size() != 4) out << "the FUSE tree changed\n";
            if (present(trash() + "/files/old.txt")) out << "the trashed file stayed\n";
            if (result.bytes >= 20000) out << "counted the mount's bytes: " << result.bytes << "\n";
            if (result.failed != 0)
                out << "failed: " << result.failed << " " << result.error.value_or("") << "\n";
            // Exactly one name is expected, the full path of the mount, also when it lies several
            // folders deep.
            if (result.mountPoints != std::vector<std::string>{mountPoint})
                out << "named " << result.mountPoints.size() << " mount points\n";
            // Closed by hand because _exit runs no destructors, and lines still in the buffer
            // would never reach the parent.
            out.close();
            fuse.unmount();
            ::umount2(mountPoint.c_str(), MNT_DETACH);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "no private mount namespace here (unshare or mount refused)";
        // Unlike 77, which skips the whole test, this status passes over a single case and the
        // loop goes on to the next.
        if (WEXITSTATUS(status) == 78) {
            std::printf("[ SKIPPED  ] %s: %s", c.name.c_str(), slurp(report).c_str());
            skippedKinds.insert(c.name);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Each finding of the child is a line in the report, so an empty one means that none of
        // its checks failed, and a full one shows in the failure message what went wrong.
        EXPECT_EQ(slurp(report), "");
        // The folders holding the mount point stay, as it does; the other trashed item's record goes.
        EXPECT_TRUE(fs::is_directory(mountPoint));
        EXPECT_FALSE(present(trash() + "/info/old.txt.trashinfo"));
        // The trashed folder left for the mount inside it keeps its record: it is still in the Trash.
        EXPECT_EQ(present(trash() + "/info/old project.trashinfo"), c.below.starts_with("old project/"));
        // In the bind cases these are the very files seen through the mount, so walking into it
        // would have deleted them here.
        for (const char* name : {"a.txt", "b.txt", "letters/c.txt"})
            EXPECT_TRUE(present(documents + "/" + name)) << name;
    }
}

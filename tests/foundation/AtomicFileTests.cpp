/*
 * Checks that AtomicFile replaces a file completely or leaves the old one alone, and that its
 * reads keep to a size limit. The fixture gives each of its tests a fresh folder under /tmp and
 * removes it afterwards. Tests set up files with plain streams, call AtomicFile, then compare both
 * the content and the folder listing, since a leftover temporary file would show only in the
 * listing.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ostrilan;

namespace {

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/ostrilan-atomic-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // One test takes away write permission on the folder; without it back, rm could not delete
        // the entries unless run as root.
        chmod(root_.c_str(), 0755);
        EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0) << "can't remove " << root_;
    }

    // Names starting with a dot are kept, apart from "." and "..", so a hidden temporary file is
    // caught too. The order is whatever readdir gives, so comparing with a list is reliable only
    // when at most one entry is expected. A folder that can't be opened gives an empty list.
    std::vector<std::string> entries(const std::string& folder) const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir))
                if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }

    // The stream is a temporary, so the file is flushed and closed before this returns.
    static void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    std::string root_;
};

} // namespace

TEST_F(AtomicFileTest, WritesNewFileWithMode) {
    const std::string path = root_ + "/state.json";
    ASSERT_TRUE(AtomicFile::write(path, "{\"a\":1}", 0640).has_value());
    EXPECT_EQ(AtomicFile::read(path), "{\"a\":1}");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(root_), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNoTemporaryFile) {
    const std::string path = root_ + "/last scan.bin";
    put(path, "old contents that are longer");
    // The explicit length keeps the text past the zero byte; without it the string would end after
    // "a". Its 5 bytes replace 28, so any tail left from the old file would show.
    std::string binary("a\0b\nc", 5);
    ASSERT_TRUE(AtomicFile::write(path, binary).has_value());
    EXPECT_EQ(AtomicFile::read(path), binary);
    ASSERT_TRUE(AtomicFile::write(path, "").has_value());
    EXPECT_EQ(AtomicFile::read(path), "");
    EXPECT_EQ(entries(root_), std::vector<std::string>{"last scan.bin"});
}

TEST_F(AtomicFileTest, MissingFolderIsAnError) {
    auto result = AtomicFile::write(root_ + "/missing/state.json", "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(std::strerror(ENOENT)), std::string::npos) << result.error();
    EXPECT_NE(result.error().find("Ostrilan"), std::string::npos);
}

TEST_F(AtomicFileTest, FailedRenameRemovesTheTemporaryFile) {
    const std::string path = root_ + "/occupied";
    // A file can't be renamed over a folder, so the write fails at its last step, when the new
    // content has already been written elsewhere.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    put(path + "/inside", "keep");
    auto result = AtomicFile::write(path, "new");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(entries(root_), std::vector<std::string>{"occupied"});
    EXPECT_EQ(AtomicFile::read(path + "/inside"), "keep");
}

// Root ignores folder permissions, so the write runs in a child that has dropped to nobody.
TEST_F(AtomicFileTest, ReadOnlyFolderKeepsTheOldFile) {
    const std::string path = root_ + "/settings.json";
    put(path, "old");
    ASSERT_EQ(chmod(root_.c_str(), 0555), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because a process that has given up root may no longer change it.
        // When the tests don't run as root, the folder's permissions already apply and nothing is
        // dropped.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        auto result = AtomicFile::write(path, "new");
        if (result.has_value()) _exit(1);
        // The child reports through its exit status, and _exit keeps it from running the parent's
        // exit handlers or going on with the remaining tests.
        _exit(result.error().find(std::strerror(EACCES)) != std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: reported success, 2: error lacks the reason, 3: could not drop to nobody";
    EXPECT_EQ(AtomicFile::read(path), "old");
    EXPECT_EQ(entries(root_), std::vector<std::string>{"settings.json"});
}

// The limit is inclusive: 10 bytes pass a limit of 10. Past it the result is nullopt and not the
// first 9 bytes, the same answer as for an absent file or a folder.
TEST_F(AtomicFileTest, ReadRespectsTheLimit) {
    const std::string path = root_ + "/data";
    put(path, "0123456789");
    EXPECT_EQ(AtomicFile::read(path, 10), "0123456789");
    EXPECT_EQ(AtomicFile::read(path, 9), std::nullopt);
    EXPECT_EQ(AtomicFile::read(root_ + "/absent"), std::nullopt);
    EXPECT_EQ(AtomicFile::read(root_), std::nullopt);
}

TEST(AtomicFileRead, FilesWithoutASizeAreStillLimited) {
    // /proc files report a size of 0; the limit must still hold while reading.
    auto whole = AtomicFile::read("/proc/self/status");
    ASSERT_TRUE(whole.has_value());
    EXPECT_FALSE(whole->empty());
    EXPECT_EQ(AtomicFile::read("/proc/self/status", 8), std::nullopt);
}

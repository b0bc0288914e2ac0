/*
 * Checks that FolderWalk opens or makes a folder from an absolute path, refuses a symbolic link at
 * any tested position in it, and leaves the reason in errno. The fixture builds a small tree of
 * real folders, one file and two links. Results are compared by device and inode, because a path
 * alone would not show which folder the descriptor really refers to.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "OstrilanPrivileged/FolderWalk.h"

using namespace ostrilan;
namespace fs = std::filesystem;

namespace {

// Below root, "link" points to the empty folder "outside", and "real/innerLink" points to its
// sibling "real/inner", which holds one file.
class FolderWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ostrilan-walk-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root + "/real/inner");
        std::ofstream(root + "/real/inner/file") << "x";
        fs::create_directories(root + "/outside");
        fs::create_symlink(root + "/outside", root + "/link");
        fs::create_symlink(root + "/real/inner", root + "/real/innerLink");
    }
    void TearDown() override {
        // The overload with an error code doesn't throw, so a failed cleanup doesn't fail the
        // test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The folder the descriptor names, as device and inode.
    static std::pair<dev_t, ino_t> identity(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) return {0, 0};
        return {info.st_dev, info.st_ino};
    }
    static std::pair<dev_t, ino_t> identity(const std::string& path) {
        struct stat info {};
        // lstat describes a link itself and not its target, so a path that turned out to be a link
        // would not match the folder behind it.
        if (::lstat(path.c_str(), &info) != 0) return {0, 0};
        return {info.st_dev, info.st_ino};
    }
    std::string root;
};

} // namespace

TEST_F(FolderWalkTest, OpensRealFoldersAndRefusesEveryLinkOnTheWay) {
    // Doubled slashes, "." and a closing slash are accepted and lead to the same folder as the
    // plain spelling.
    for (const std::string& path : {root + "/real/inner", root + "//real/./inner/", std::string("/")}) {
        SCOPED_TRACE(path);
        for (int flags : {O_RDONLY, O_PATH}) {
            Descriptor folder = FolderWalk::open(path, flags);
            ASSERT_TRUE(folder) << std::strerror(errno);
            EXPECT_EQ(identity(folder.get()), identity(path == "/" ? path : root + "/real/inner"));
        }
    }
    struct Case {
        std::string path;
        int error;
    };
    const Case refused[] = {
        {root + "/link", ELOOP},                   // the folder itself is a link
        {root + "/link/anything", ELOOP},          // a link on the way
        {root + "/real/innerLink", ELOOP},         // a link to a real folder is still a link
        {root + "/real/inner/file", ENOTDIR},      // not a folder
        {root + "/real/inner/file/more", ENOTDIR}, // a file on the way
        {root + "/real/missing", ENOENT},
        {"relative/path", EINVAL},
        {"", EINVAL},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        // Cleared so that an errno left by the previous case can't pass for this one's.
        errno = 0;
        EXPECT_FALSE(FolderWalk::open(c.path));
        EXPECT_EQ(errno, c.error);
    }
}

TEST_F(FolderWalkTest, MakesMissingFoldersButNeverThroughALink) {
    // Both "new" and "deeper" are missing, so more than one level is made in a single call.
    Descriptor made = FolderWalk::make(root + "/real/new/deeper");
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(root + "/real/new/deeper"));
    EXPECT_EQ(identity(made.get()), identity(root + "/real/new/deeper"));
    // Walking an existing chain makes nothing and opens the same folder.
    EXPECT_EQ(identity(FolderWalk::make(root + "/real/inner").get()), identity(root + "/real/inner"));

    errno = 0;
    EXPECT_FALSE(FolderWalk::make(root + "/link/new"));
    EXPECT_EQ(errno, ELOOP);
    // The link's target must still be empty: the walk has to stop at the link before it makes
    // anything behind it.
    EXPECT_TRUE(fs::is_empty(root + "/outside"));
    errno = 0;
    EXPECT_FALSE(FolderWalk::make(root + "/real/inner/file/new"));
    EXPECT_EQ(errno, ENOTDIR);
}

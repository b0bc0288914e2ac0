#include <gtest/gtest.h>

#include "platform/Mounts.h"

using namespace ostrilan::platform;

namespace {
std::string table(const char* name) {
    return std::string(OSTRILAN_TEST_FIXTURES) + "/" + name;
}
} // namespace

TEST(MountTable, ReadsEntriesAndDecodesEscapes) {
    auto mounts = readMounts(table("mountinfo-home-partition"));
    ASSERT_EQ(mounts.size(), 6u);
    EXPECT_EQ(mounts[2].mountPoint, "/");
    EXPECT_EQ(mounts[2].fsType, "ext4");
    EXPECT_EQ(mounts[2].source, "/dev/nvme0n1p2");
    EXPECT_EQ(mounts[2].major, 259u);
    EXPECT_EQ(mounts[2].minor, 2u);
    EXPECT_EQ(mounts[5].mountPoint, "/media/alice/USB STICK");
    EXPECT_TRUE(readMounts(table("no-such-table")).empty());
    // Malformed lines are skipped.
    EXPECT_EQ(readMounts(table("mountinfo-stacked")).size(), 4u);
}

TEST(MountTable, HomeOnAFileSystemOfItsOwn) {
    struct Case {
        const char* table;
        const char* home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"mountinfo-home-partition", "/home/alice", "/home"},
        {"mountinfo-home-partition", "/home/alice/", "/home"},
        {"mountinfo-home-partition", "/root", std::nullopt},
        {"mountinfo-home-partition", "/homework", std::nullopt}, // not below /home
        {"mountinfo-btrfs-subvolume", "/home/bob", "/home"},     // same device numbers in the table
        {"mountinfo-bind-home", "/home/carol", "/home"},
        {"mountinfo-stacked", "/home/alice work", "/home/alice work"},
        {"mountinfo-stacked", "/home/dave", "/home"},
        {"no-such-table", "/home/alice", std::nullopt},
        {"mountinfo-home-partition", "relative/home", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.home);
        EXPECT_EQ(homeMountPoint(c.home, table(c.table)), c.expected);
    }
}

TEST(MountTable, TheMountHoldingAPathIsTheTopmostLongest) {
    auto holder = mountHolding("/home/dave/file", table("mountinfo-stacked"));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->source, "/dev/sdd1"); // the later of the two mounts on /home
    holder = mountHolding("/", table("mountinfo-home-partition"));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->source, "/dev/nvme0n1p2");
    EXPECT_FALSE(mountHolding("/", table("no-such-table")));
}

// Where a disk may be away: the folders of removable and extra disks, and a mount point the mount
// list names that isn't mounted now; never a listed mount point that is, nor a commented one.
TEST(MountTable, PathsOnDisksThatMayBeAway) {
    const std::string mounted = table("mountinfo-home-partition"), list = table("fstab-extra-disks");
    const struct {
        const char* path;
        bool away;
    } cases[] = {
        {"/media/alice/USB STICK/bin/tool", true}, // mounted now, but a removable disk's
        {"/media/bob/Gone/tool", true},
        {"/run/media/alice/Disk/tool", true},
        {"/mnt/backup/tool", true},
        {"/srv/photo archive/bin/tool", true},  // listed, escaped, not mounted
        {"/data/bin/tool", true},               // listed with a trailing slash
        {"/home/alice/.local/bin/tool", false}, // listed and mounted
        {"/srv/old/tool", false},               // commented out
        {"/srv/photo/tool", false},
        {"/mediafiles/tool", false},
        {"/usr/bin/tool", false},
        {"tool", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(onDetachableDisk(c.path, mounted, list), c.away) << c.path;
    // Without the files only the folders of removable disks count.
    EXPECT_TRUE(onDetachableDisk("/mnt/x", table("no-such-table"), table("no-such-list")));
    EXPECT_FALSE(onDetachableDisk("/data/bin/tool", table("no-such-table"), table("no-such-list")));
}

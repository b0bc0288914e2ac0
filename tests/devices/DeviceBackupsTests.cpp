// The backups on this computer: XML and binary property lists, the newest of each device, sizes,
// and a folder that exists but cannot be read.
#include "DeviceTestSupport.h"

#include "devices/DeviceBackups.h"
#include "platform/Paths.h"
#include "platform/Plist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrilan;
using namespace devicetest;
namespace fs = std::filesystem;

namespace {

// Builds small backup folders on disk and checks what DeviceBackups lists, reads and marks as
// newest. The tests that write share this one folder, so each clears it first, in case an earlier
// run stopped halfway, and again at the end; they can't run side by side. backup() writes a
// folder's property lists, with binaryPlist() turning the manifest into the binary form, so one
// listing has to read both formats. Marking equal dates is tested on a list in memory.
const std::string root = "/opt/home/backups";

// Goes from XML to a node tree to binary. The result is copied before the library's buffer and the
// tree are freed.
std::string binaryPlist(const std::string& xml) {
    plist_t node = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &node);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    // The length is needed: binary lists hold zero bytes, at which a plain C string would end.
    std::string out(bytes, length);
    std::free(bytes);
    plist_free(node);
    return out;
}

// info and manifest are the inside of a dict. Without a manifest no Manifest.plist is written,
// which leaves Info.plist as the only source.
void backup(const std::string& name, const std::string& info,
            const std::optional<std::string>& manifest = {}) {
    writeFile(root + "/" + name + "/Info.plist", plistText("<dict>" + info + "</dict>"));
    if (manifest)
        writeFile(root + "/" + name + "/Manifest.plist",
                  binaryPlist(plistText("<dict>" + *manifest + "</dict>")));
    // Gives the folder a known least size, which the size check relies on.
    writeFile(root + "/" + name + "/data", std::string(8192, 'x'));
}

} // namespace

TEST(DeviceBackups, ListsReadsAndMarksTheNewest) {
    fs::remove_all(root);
    // A folder that doesn't exist counts as having no backups, not as an error.
    EXPECT_EQ(DeviceBackups::list(root), DeviceBackups::Listing{});
    // The empty Device Name has to be passed over for Display Name: "Phone" is expected below. The
    // date comes from Info.plist here.
    backup("old", "<key>Device Name</key><string></string><key>Display Name</key><string>Phone</string>"
                  "<key>Target Identifier</key><string>U1</string><key>Last Backup "
                  "Date</key><date>2024-01-01T00:00:00Z</date>");
    // Date and encryption stand only in the binary manifest, so this entry comes first only if
    // that file was read.
    backup("new",
           "<key>Device Name</key><string>Phone</string><key>Target Identifier</key><string>U1</string>",
           "<key>Date</key><date>2025-01-01T00:00:00Z</date><key>IsEncrypted</key><true/>");
    // The identifier has the wrong type, an integer. It must read as no identifier, and the Unique
    // Identifier beside it isn't taken in its place.
    backup("undated",
           "<key>Target Identifier</key><integer>5</integer><key>Unique Identifier</key><string>U9</string>");
    backup("nameless", "<key>Unique Identifier</key><string>U2</string>");
    writeFile(root + "/.hidden/Info.plist", plistText("<dict/>"));
    writeFile(root + "/plain-file", "x");
    writeFile(root + "/broken/Info.plist", "not a list");

    auto listing = DeviceBackups::list(root);
    EXPECT_FALSE(listing.unreadable);
    // Seven entries were written and four count: the hidden folder, the plain file and the folder
    // with a broken list are left out.
    ASSERT_EQ(listing.backups.size(), 4u);
    const auto& newest = listing.backups[0];
    EXPECT_EQ(newest.path, root + "/new");
    EXPECT_TRUE(newest.isEncrypted);
    EXPECT_TRUE(newest.isLatest);
    // The data file alone is 8192 bytes and the property lists add to it, so only a lower bound is
    // checked.
    EXPECT_GE(newest.size, 8192);
    EXPECT_EQ(listing.backups[1].path, root + "/old");
    EXPECT_EQ(listing.backups[1].deviceName, "Phone");
    EXPECT_FALSE(listing.backups[1].isLatest);
    // Undated backups come last; without a usable identifier each is the newest of its own.
    for (size_t i : {2u, 3u}) {
        EXPECT_FALSE(listing.backups[i].date);
        EXPECT_TRUE(listing.backups[i].isLatest);
    }
    // The order between the two undated backups isn't fixed, so the entry is picked by its path.
    auto undated = listing.backups[2].path == root + "/undated" ? listing.backups[2] : listing.backups[3];
    EXPECT_FALSE(undated.udid);
    EXPECT_EQ(undated.deviceName, "Unnamed device");
    fs::remove_all(root);
}

// With the same device and date, exactly one entry may be marked, and the list's own order decides
// which.
TEST(DeviceBackups, MarksTheFirstOfEqualDates) {
    Date day = json::fromReferenceSeconds(1000);
    std::vector<DeviceBackup> list = {{"/a", "P", {}, {}, "U", day, false, 0, false},
                                      {"/b", "P", {}, {}, "U", day, false, 0, false}};
    auto marked = DeviceBackups::markLatest(list);
    EXPECT_TRUE(marked[0].isLatest);
    EXPECT_EQ(marked[0].path, "/a");
    EXPECT_FALSE(marked[1].isLatest);
}

// The listing runs in a child process that gives up root, because root can read a folder whatever
// its mode. The parent keeps its rights and can clean up. Dropping to another user needs root, so
// without it the child exits with 2 and the test fails.
TEST(DeviceBackups, AFolderThatCannotBeListedIsUnreadable) {
    fs::remove_all(root);
    backup("one", "<key>Device Name</key><string>Phone</string>");
    fs::permissions(root, fs::perms::owner_all);
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(DeviceBackups::list(root).unreadable ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // WIFEXITED is checked too, so a child killed by a signal doesn't pass for success.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fs::remove_all(root);
}

TEST(DeviceBackups, EveryFolderIsReadAndTheNewestIsMarkedAcrossThem) {
    fs::remove_all(root);
    auto backupIn = [](const std::string& folder, const std::string& date) {
        writeFile(folder + "/Info.plist",
                  plistText("<dict><key>Device Name</key><string>Phone</string><key>Target "
                            "Identifier</key><string>U1</string><key>Last Backup Date</key><date>" +
                            date + "</date></dict>"));
    };
    backupIn(root + "/linux/first", "2024-01-01T00:00:00Z");
    backupIn(root + "/other/second", "2025-01-01T00:00:00Z");
    // The absent folder is skipped without making the listing unreadable.
    auto listing =
        DeviceBackups::list(std::vector<std::string>{root + "/absent", root + "/linux", root + "/other"});
    EXPECT_FALSE(listing.unreadable);
    ASSERT_EQ(listing.backups.size(), 2u);
    EXPECT_EQ(listing.backups[0].path, root + "/other/second");
    // Both backups belong to U1, so the mark is worked out over all folders together: 2025 wins
    // although its folder comes last, and the one in the other folder loses the mark.
    EXPECT_TRUE(listing.backups[0].isLatest);
    EXPECT_FALSE(listing.backups[1].isLatest);
    fs::remove_all(root);

    // The macOS folder first, then the one idevicebackup2 users keep under the data folder.
    const auto& roots = DeviceBackups::roots();
    // More folders may follow, but the first two are fixed. The assertion also guards the indexing
    // below.
    ASSERT_GE(roots.size(), 2u);
    EXPECT_EQ(roots[0], DeviceBackups::root());
    EXPECT_EQ(roots[1], Paths::home() + "/.local/share/MobileSync/Backup");
}

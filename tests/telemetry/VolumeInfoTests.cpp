/*
 * Checks how disk figures are put together from file system numbers, an APFS container listing or
 * a partition listing, and how they are saved, reread and summed up. The parsing tests make the
 * file system numbers with figures() and wrap tool output in listing(), so they run without the
 * tools themselves. assemble() and assemblePartitions() take both, and a listing that can't be
 * used leaves the file system numbers standing, which expectFigures() checks. The
 * VolumeInfoReading tests and the comparison with df read the real machine, so they compare with
 * values taken on the spot or ask just for plausible ones.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <array>
#include <fstream>
#include <sstream>

#include "../foundation/BinaryPlist.h"
#include "readings/VolumeInfo.h"

using namespace ostrilan;

namespace {

// Opens in binary mode so that the bytes reach the parser unchanged. A file that can't be opened
// gives an empty string, not an error.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(OSTRILAN_TEST_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds the result of a finished command. The status defaults to success, so tests about the text
// alone leave it out.
Shell::Result listing(std::string output, int status = 0) {
    Shell::Result result;
    result.status = status;
    result.stdoutText = std::move(output);
    return result;
}

// Used and available add up to 490 GB of 500 GB on purpose. The missing 10 GB tell a used figure
// that was passed through (390 GB) from one worked out as size minus available (400 GB).
VolumeInfo::FileSystemFigures figures(std::string device) {
    return {.size = 500'000'000'000, .available = 100'000'000'000, .used = 390'000'000'000, .device = device};
}

// The device is the same for each volume made here, so these volumes suit tests that look at
// names, roles and sizes, not tests that match a device.
APFSVolumeInfo volume(std::string name, std::vector<std::string> roles, int64_t used) {
    return {std::move(name), std::move(roles), used, "disk9"};
}

// The outcome when a listing contributed nothing: the numbers of figures() and no volumes. The two
// must change together.
void expectFigures(const VolumeInfo& info) {
    EXPECT_EQ(info.containerTotal, 500'000'000'000);
    EXPECT_EQ(info.containerFree, 100'000'000'000);
    EXPECT_EQ(info.dataUsed, 390'000'000'000);
    EXPECT_TRUE(info.volumes.empty());
}

} // namespace

TEST(VolumeInfoListing, TakesTheContainerThatHoldsTheDataVolume) {
    // The external disk comes first in the listing; only the internal one holds disk3s5.
    auto info = VolumeInfo::assemble(figures("disk3s5"), 123, listing(fixture("diskutil-apfs-list.plist")));
    EXPECT_EQ(info.containerTotal, 494384795648);
    EXPECT_EQ(info.containerFree, 188417474560);
    // This is not total minus free, which would be 305967321088 here. The listing's own figure for
    // the data volume is taken, so space used by the other volumes stays out of it.
    EXPECT_EQ(info.dataUsed, 279857283072);
    EXPECT_EQ(info.availableForImportantUse, 123);
    // An assertion, not an expectation, because the lines below index into the vector and must not
    // run when it is shorter.
    ASSERT_EQ(info.volumes.size(), 5u);
    EXPECT_EQ(info.volumes[0], (APFSVolumeInfo{"Macintosh HD", {"System"}, 10739478528, "disk3s1"}));
    EXPECT_EQ(info.volumes[4], (APFSVolumeInfo{"VM", {"VM"}, 8590458880, "disk3s6"}));
    EXPECT_EQ(info.swapVolumeUsed(), 8590458880);
    // The sum leaves out the 8590458880 bytes of the VM volume, which swapVolumeUsed() counts, so
    // no volume lands in both totals.
    EXPECT_EQ(info.systemVolumesUsed(), 10739478528 + 5906542592 + 1120370688);
}

TEST(VolumeInfoListing, TheOtherContainerWhenItHoldsTheDevice) {
    auto info =
        VolumeInfo::assemble(figures("disk5s1"), std::nullopt, listing(fixture("diskutil-apfs-list.plist")));
    EXPECT_EQ(info.containerTotal, 999995129856);
    // The container's one volume has the Backup role and still supplies the data figure, so that
    // figure can't depend on finding a Data role.
    EXPECT_EQ(info.dataUsed, 587665117184);
    ASSERT_EQ(info.volumes.size(), 1u);
    EXPECT_EQ(info.volumes[0].roles, std::vector<std::string>{"Backup"});
}

TEST(VolumeInfoListing, UnusableListingsKeepTheFileSystemFigures) {
    const std::string good = fixture("diskutil-apfs-list.plist");
    struct Case {
        const char* what;
        Shell::Result result;
        std::string device;
    };
    // A nonzero status rules a listing out even when its text is complete, as the cases with
    // status 1 and 124 show. With status 0 the text must still parse, have the expected shape and
    // name a container that holds the device; "vda" fails just that last condition.
    const Case cases[] = {
        {"tool not found", listing("", 127), "disk3s5"},
        {"tool failed after printing", listing(good, 1), "disk3s5"},
        {"timed out", listing(good, 124), "disk3s5"},
        {"no container holds the device", listing(good), "vda"},
        {"empty output", listing(""), "disk3s5"},
        {"not a property list", listing("Containers: disk3\n"), "disk3s5"},
        {"cut short", listing(good.substr(0, good.size() / 2)), "disk3s5"},
        {"top level is an array", listing("<plist version=\"1.0\"><array><string>x</string></array></plist>"),
         "disk3s5"},
        {"no Containers", listing("<plist version=\"1.0\"><dict><key>X</key><array/></dict></plist>"),
         "disk3s5"},
        {"Containers is not an array of dictionaries",
         listing("<plist "
                 "version=\"1.0\"><dict><key>Containers</key><array><string>disk3</string></array></dict></"
                 "plist>"),
         "disk3s5"},
    };
    for (const auto& c : cases) {
        // Adds the case's description to failures reported inside expectFigures(), whose own lines
        // are the same for each case.
        SCOPED_TRACE(c.what);
        expectFigures(VolumeInfo::assemble(figures(c.device), std::nullopt, c.result));
    }
}

TEST(VolumeInfoListing, MissingVolumeFieldsTakeTheirDefaults) {
    auto info = VolumeInfo::assemble(figures("disk3s5"), std::nullopt,
                                     listing(fixture("diskutil-odd-volumes.plist")));
    ASSERT_EQ(info.volumes.size(), 2u);
    EXPECT_EQ(info.volumes[0].name, "?");
    // A missing name costs the volume its name alone; its size is still read.
    EXPECT_EQ(info.volumes[0].used, 9000000000);
    EXPECT_EQ(info.volumes[1].name, "Data");
    EXPECT_EQ(info.volumes[1].used, 0);         // no CapacityInUse
    EXPECT_TRUE(info.volumes[1].roles.empty()); // roles that are not all text
    // Zero comes from the listing, where the data volume has no size. Once the container is
    // matched, the 390 GB of the file system reading are not brought back to fill the gap.
    EXPECT_EQ(info.dataUsed, 0);
    EXPECT_EQ(info.containerTotal, 245107195904);
}

TEST(VolumeInfoGetters, RolesDecideSystemAndSwap) {
    VolumeInfo info;
    EXPECT_EQ(info.systemVolumesUsed(), 0);
    EXPECT_EQ(info.swapVolumeUsed(), 0);
    // The volume without roles counts as a system volume: 10 + 20 + 30 + 5 makes 65. Data (1000)
    // and VM (400) stay out of that sum.
    info.volumes = {volume("Macintosh HD", {"System"}, 10),
                    volume("Data", {"Data", "User"}, 1000),
                    volume("Preboot", {"Preboot"}, 20),
                    volume("Recovery", {"Recovery"}, 30),
                    volume("VM", {"VM"}, 400),
                    volume("Update", {}, 5)};
    EXPECT_EQ(info.systemVolumesUsed(), 10 + 20 + 30 + 5);
    EXPECT_EQ(info.swapVolumeUsed(), 400);
}

TEST(VolumeInfoJson, RoundTripAndOptionalImportantUse) {
    VolumeInfo info{1, 2, 3, {volume("Data", {"Data"}, 7)}, 99};
    Json j = info;
    EXPECT_EQ(j.get<VolumeInfo>(), info);
    EXPECT_EQ(j["volumes"][0]["roles"], Json::array({"Data"}));
    // An unset optional is saved by leaving its key out, not as null, and the absent key reads
    // back as unset.
    info.availableForImportantUse.reset();
    j = info;
    EXPECT_FALSE(j.contains("availableForImportantUse"));
    EXPECT_EQ(j.get<VolumeInfo>().availableForImportantUse, std::nullopt);
}

TEST(VolumeInfoJson, MissingOrMistypedKeysMakeItUnreadable) {
    // Has neither "availableForImportantUse" nor "partitions" and must still decode, so both keys
    // are optional. The other keys are required, as the loops below show.
    const Json good = Json::parse(R"({"containerTotal":1,"containerFree":2,"dataUsed":3,
        "volumes":[{"name":"Data","roles":["Data"],"used":7,"device":"disk3s5"}]})");
    EXPECT_NO_THROW(good.get<VolumeInfo>());
    for (const char* key : {"containerTotal", "containerFree", "dataUsed", "volumes"}) {
        // Starts from a fresh copy on each pass, so that the one erased key is the sole reason for
        // the error.
        Json j = good;
        j.erase(key);
        EXPECT_THROW(j.get<VolumeInfo>(), DecodeError) << key;
    }
    // Saved volumes are held to a stricter rule than listed ones: a volume without a name becomes
    // "?" when it comes from diskutil, but makes a saved reading undecodable.
    for (const char* key : {"name", "roles", "used", "device"}) {
        Json j = good;
        j["volumes"][0].erase(key);
        EXPECT_THROW(j.get<VolumeInfo>(), DecodeError) << key;
    }
    Json j = good;
    // Text is not converted to a number here, although the lsblk parser accepts numbers written as
    // text.
    j["dataUsed"] = "3";
    EXPECT_THROW(j.get<VolumeInfo>(), DecodeError);
    j = good;
    j["volumes"][0]["roles"] = Json::array({1});
    EXPECT_THROW(j.get<VolumeInfo>(), DecodeError);
    j = good;
    // Optional means that the key may be absent. When it is present, a wrong type is still an
    // error.
    j["availableForImportantUse"] = "lots";
    EXPECT_THROW(j.get<VolumeInfo>(), DecodeError);
}

TEST(VolumeInfoPartitions, ListsThePartitionsOfTheDiskThatHoldsTheRoot) {
    const std::string laptop = fixture("lsblk-laptop.json");
    const std::string lvm = fixture("lsblk-encrypted-lvm.json");
    struct Case {
        const char* what;
        std::string output;
        std::string device;
        std::vector<APFSVolumeInfo> volumes;
    };
    // The volume that holds the root gets the Data role and the file system's used figure in place
    // of lsblk's: vda reports an fsused of 60908179456, but 390 GB is expected. With LVM inside
    // LUKS the root device is no partition itself, so the partition beneath it, sda2, takes that
    // part. A null label falls back to the device name. From the overlay case on, nothing can be
    // matched or parsed, so the volume list stays empty.
    const std::vector<Case> cases = {
        {"partitioned disk, the USB stick left out",
         laptop,
         "nvme0n1p2",
         {{"EFI", {}, 6291456, "nvme0n1p1"},
          {"debian", {"Data"}, 390'000'000'000, "nvme0n1p2"},
          {"nvme0n1p3", {"VM"}, 17179869184, "nvme0n1p3"},
          {"nvme0n1p4", {}, 0, "nvme0n1p4"}}},
        {"root on LVM inside LUKS, numbers written as text",
         lvm,
         "mapper/vg-root",
         {{"sda1", {}, 210000000, "sda1"}, {"sda2", {"Data"}, 390'000'000'000, "sda2"}}},
        {"a whole disk with no partitions",
         R"({"blockdevices":[{"name":"vda","label":null,"fstype":"ext4","type":"disk","size":274877906944,
             "fsused":60908179456,"mountpoints":["/"]}]})",
         "vda",
         {{"vda", {"Data"}, 390'000'000'000, "vda"}}},
        {"a container's overlay root", laptop, "overlay", {}},
        {"no device known", laptop, "", {}},
        {"bad JSON", "{\"blockdevices\": [", "vda", {}},
        {"not an object", "[1, 2]", "vda", {}},
        {"devices not a list", R"({"blockdevices": {"name": "vda"}})", "vda", {}},
        {"odd entries", R"({"blockdevices": [7, null, {"name": 3}, {"children": "x"}]})", "vda", {}},
        {"no output", "", "vda", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto info = VolumeInfo::assemblePartitions(figures(c.device), 123, listing(c.output));
        EXPECT_EQ(info.volumes, c.volumes);
        // The mark follows the volume list: it is set just when partitions were found, not
        // whenever lsblk succeeded.
        EXPECT_EQ(info.partitions, !c.volumes.empty());
        // The totals stay those of the file system, not of the disk. In the vda case the disk has
        // 274877906944 bytes, yet 500 GB is expected.
        EXPECT_EQ(info.containerTotal, 500'000'000'000);
        EXPECT_EQ(info.containerFree, 100'000'000'000);
        EXPECT_EQ(info.availableForImportantUse, 123);
        // Used stays what df calls used: the reserved blocks are neither used nor free.
        EXPECT_EQ(info.usedSpace(), 390'000'000'000);
        // Partitions are kept out of both sums. The laptop has a VM partition of 17179869184 bytes
        // and an EFI partition without roles, which would count as swap and system in an APFS
        // container.
        EXPECT_EQ(info.systemVolumesUsed(), 0);
        EXPECT_EQ(info.swapVolumeUsed(), 0);
    }
    // lsblk missing or failing.
    expectFigures(VolumeInfo::assemblePartitions(figures("nvme0n1p2"), std::nullopt, listing(laptop, 127)));
}

TEST(VolumeInfoPartitions, TheMarkSurvivesTheSavedFormAndTheQuickReading) {
    auto info =
        VolumeInfo::assemblePartitions(figures("nvme0n1p2"), 5, listing(fixture("lsblk-laptop.json")));
    // Without the mark set, the round trip below could pass while losing it.
    ASSERT_TRUE(info.partitions);
    Json j = info;
    EXPECT_EQ(j.get<VolumeInfo>(), info);
    // The quick reading has no listing of its own, so the mark has to be carried over together
    // with the volumes it describes.
    EXPECT_TRUE(VolumeInfo::quick(info).partitions);
    j.erase("partitions"); // a reading saved before the mark existed
    EXPECT_FALSE(j.get<VolumeInfo>().partitions);
}

TEST(VolumeInfoReading, OnLinuxTheFiguresComeFromTheFileSystem) {
    struct statvfs fs {};
    ASSERT_EQ(statvfs("/", &fs), 0);
    auto info = VolumeInfo::current();
    EXPECT_EQ(info.usedSpace(), info.dataUsed);
    EXPECT_EQ(info.systemVolumesUsed(), 0);
    // statvfs counts f_blocks in units of f_frsize, not of f_bsize. Both factors are widened first
    // so that the product is computed in 64 bits.
    EXPECT_EQ(info.containerTotal, int64_t(fs.f_blocks) * int64_t(fs.f_frsize));
    EXPECT_GT(info.dataUsed, 0);
    EXPECT_TRUE(info.availableForImportantUse.has_value());
    // The listings name devices without this prefix, as in "disk3s5" or "mapper/vg-root", so a
    // device that kept it would match no volume.
    EXPECT_FALSE(VolumeInfo::dataVolumeFigures().device.starts_with("/dev/"));
}

TEST(VolumeInfoReading, QuickKeepsTheEarlierLayout) {
    struct statvfs fs {};
    ASSERT_EQ(statvfs("/", &fs), 0);
    const int64_t size = int64_t(fs.f_blocks) * int64_t(fs.f_frsize);

    auto fresh = VolumeInfo::quick(std::nullopt);
    EXPECT_EQ(fresh.containerTotal, size);
    EXPECT_TRUE(fresh.volumes.empty());
    EXPECT_FALSE(fresh.availableForImportantUse.has_value());

    // A total of 777 can't come from a real disk, so finding it again proves that it was carried
    // over and not measured.
    VolumeInfo previous{777, 1, 2, {volume("VM", {"VM"}, 5)}, 42};
    auto kept = VolumeInfo::quick(previous);
    EXPECT_EQ(kept.containerTotal, 777);
    EXPECT_EQ(kept.volumes, previous.volumes);
    EXPECT_EQ(kept.availableForImportantUse, 42);
    EXPECT_GT(kept.dataUsed, 0);

    // A total of zero means there is no earlier layout worth keeping, so the file system's size is
    // used instead.
    previous.containerTotal = 0;
    EXPECT_EQ(VolumeInfo::quick(previous).containerTotal, size);
}

TEST(VolumeInfoReading, StartupVolumeNameIsNeverEmpty) {
    EXPECT_FALSE(VolumeInfo::startupVolumeName().empty());
    EXPECT_NE(VolumeInfo::startupVolumeName(), "Macintosh HD");
    // Equal addresses show that repeated calls return a reference to one stored string, not a new
    // one.
    EXPECT_EQ(&VolumeInfo::startupVolumeName(), &VolumeInfo::startupVolumeName());
}

// MARK: Used and free as df counts them

namespace {
// df -B1 --output=size,used,avail: the three numbers of its one data line.
std::optional<std::array<int64_t, 3>> dfColumns(const std::string& output) {
    std::istringstream lines(output);
    std::string header, line;
    // The header is read just to get past it; output without a second line gives no result.
    if (!std::getline(lines, header) || !std::getline(lines, line)) return std::nullopt;
    std::istringstream words(line);
    std::array<int64_t, 3> columns{};
    // Extraction stops at anything that isn't a number, so a placeholder such as "-" gives no
    // result instead of a zero.
    for (auto& column : columns)
        if (!(words >> column)) return std::nullopt;
    return columns;
}
} // namespace

TEST(VolumeInfoFigures, UsedAndFreeAsDfCountsThemWithReservedBlocks) {
    // An ext4 root with most of its free blocks reserved, read once by statvfs and once by
    // `df -B1 /` (1B-blocks, Used, Available): 270553174016, 18826821632, 83918458880.
    struct statvfs fs {};
    fs.f_bsize = 4096;
    fs.f_frsize = 4096;
    fs.f_blocks = 66053021;
    fs.f_bfree = 61456629;
    fs.f_bavail = 20487905;
    // Used is f_blocks minus f_bfree: 4596392 blocks of 4096 bytes, or 18826821632. Available is
    // taken from f_bavail, which leaves out the reserved blocks. The 40968724 blocks between
    // f_bfree and f_bavail make the 167807893504 reserved bytes expected further down.
    auto figures = VolumeInfo::figuresFrom(fs);
    EXPECT_EQ(figures.size, 270553174016);
    EXPECT_EQ(figures.used, 18826821632);
    EXPECT_EQ(figures.available, 83918458880);

    // Passing the available figure as the important-use figure makes purgeable 0 below, since
    // purgeable is what the second has beyond free. The share is 18826821632 of 102745280512
    // bytes, about 18.3%, which rounds up to 19.
    auto info = VolumeInfo::assemble(figures, figures.available, listing("", 127));
    EXPECT_EQ(info.usedSpace(), 18826821632) << "reserved blocks are not in use";
    EXPECT_EQ(info.containerFree, 83918458880);

    // The figures every screen and sentence takes, as df gives them: Use% 19%.
    EXPECT_EQ(info.diskFigures(),
              (VolumeInfo::DiskFigures{270553174016, 18826821632, 83918458880, 167807893504, 0, 19}));

    // With a container layout the container's own figures count.
    info.volumes = {volume("Data", {"Data"}, 1)};
    // With volumes present and no partition mark, used becomes total minus free, 186634715136
    // here. Everything that isn't free then counts as used, which leaves nothing to call reserved.
    EXPECT_EQ(info.usedSpace(), 270553174016 - 83918458880);
    EXPECT_EQ(info.diskFigures().reserved, 0);
}

// df's Use%: used ÷ (used + available), rounded up to a whole percent; reserved blocks in neither.
TEST(VolumeInfoFigures, ThePercentageAsDfRoundsIt) {
    struct Case {
        int64_t total, used, free;
        std::optional<int64_t> important;
        int percent;
        int64_t reserved, purgeable;
    };
    // In the third case 10 of 10 + 40 is 20%, reserved is 1000 - 50 = 950 and purgeable is 70 - 40
    // = 30. The second case is one byte above 88%, so rounding up must not lose that byte. With
    // used and free both zero the percentage is 0 instead of a division by zero. In the last case
    // free exceeds the total, and reserved stops at 0 instead of going negative.
    const Case cases[] = {
        {1'000'000'000'000, 880'000'000'000, 120'000'000'000, std::nullopt, 88, 0, 0}, // exactly 88
        {1'000'000'000'000, 880'000'000'001, 119'999'999'999, std::nullopt, 89, 0, 0}, // just above
        {1'000, 10, 40, 70, 20, 950, 30},
        {1'000, 0, 0, std::nullopt, 0, 1'000, 0},         // nothing to count
        {1'000'000, 0, 2'000'000, std::nullopt, 0, 0, 0}, // free beyond the capacity
    };
    for (const auto& c : cases) {
        VolumeInfo info;
        info.containerTotal = c.total;
        info.dataUsed = c.used;
        info.containerFree = c.free;
        info.availableForImportantUse = c.important;
        auto f = info.diskFigures();
        EXPECT_EQ(f.usedPercent, c.percent) << c.used;
        // The free share is the complement of the rounded used share, so the two add up to 100
        // even though used is rounded up.
        EXPECT_EQ(f.freePercent(), 100 - c.percent) << c.used;
        EXPECT_EQ(f.reserved, c.reserved) << c.used;
        EXPECT_EQ(f.purgeable, c.purgeable) << c.used;
    }
}

TEST(VolumeInfoFigures, ThisMachineAgreesWithDf) {
    auto df = Shell::run("df", {"-B1", "--output=size,used,avail", VolumeInfo::dataVolumePath()}, 15);
    if (df.status != 0) GTEST_SKIP() << "df is not available: " << df.stderrText;
    auto columns = dfColumns(df.stdoutText);
    ASSERT_TRUE(columns) << df.stdoutText;
    auto info = VolumeInfo::current();
    // Compared exactly, because writing files changes used and free but not the size of the file
    // system.
    EXPECT_EQ(info.containerTotal, (*columns)[0]);
    // Other programs write while the two readings are taken: allow a little drift.
    const int64_t drift = 256'000'000;
    EXPECT_NEAR(double(info.usedSpace()), double((*columns)[1]), double(drift));
    EXPECT_NEAR(double(info.containerFree), double((*columns)[2]), double(drift));
}

TEST(VolumeInfoListing, TextHoldingNulIsUnreadableNotAnAbort) {
    namespace tp = ostrilan::testplist;
    // Put together from pieces because a literal converted through a pointer would end at its
    // first NUL. The NUL has to sit in the middle, with text after it.
    const std::u16string nul = std::u16string(u"Dat\u00e4") + u'\0' + u"x";
    std::string bytes = tp::encode(tp::dictionary(
        {{u"Containers", tp::array({tp::dictionary({
                             {u"CapacityCeiling", tp::integer(1000)},
                             {u"CapacityFree", tp::integer(400)},
                             {u"Volumes", tp::array({
                                              tp::dictionary({
                                                  {u"DeviceIdentifier", tp::text(u"disk3s5")},
                                                  {u"Name", tp::text(nul)},
                                                  {u"Roles", tp::array({tp::text(u"Data")})},
                                                  {u"CapacityInUse", tp::integer(500)},
                                              }),
                                              tp::dictionary({
                                                  {u"DeviceIdentifier", tp::text(nul)},
                                                  {u"Name", tp::text(u"Other")},
                                                  {u"Roles", tp::array({tp::text(u"System"), tp::text(nul)})},
                                                  {u"CapacityInUse", tp::integer(7)},
                                              }),
                                          })},
                         })})}}));
    // The device identifier of the first volume is readable, so the container is still found and
    // its numbers count.
    auto info = VolumeInfo::assemble(figures("disk3s5"), std::nullopt, listing(bytes));
    EXPECT_EQ(info.containerTotal, 1000);
    EXPECT_EQ(info.containerFree, 400);
    EXPECT_EQ(info.dataUsed, 500);
    ASSERT_EQ(info.volumes.size(), 2u);
    EXPECT_EQ(info.volumes[0], (APFSVolumeInfo{"?", {"Data"}, 500, "disk3s5"}));
    // One unreadable role empties the whole list, so the readable "System" is dropped too. An
    // unreadable device becomes an empty string, while the volume and its size stay.
    EXPECT_EQ(info.volumes[1], (APFSVolumeInfo{"Other", {}, 7, ""}));
}

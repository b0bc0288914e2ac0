#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "../tools/ModelStoreTestSupport.h"
#include "cli/DiskReport.h"
#include "platform/Shell.h"
#include "scan/ScanOutcome.h"

using namespace ostrilan;

namespace {

FindingItem item(int n, SafetyLevel safety = SafetyLevel::safe) {
    FindingItem i;
    i.id = "i" + std::to_string(n);
    i.title = "Item " + std::to_string(n);
    i.path = "/x/" + std::to_string(n);
    i.size = 1000;
    i.safety = safety;
    return i;
}

Finding finding(std::string id, int items, SafetyLevel safety = SafetyLevel::safe) {
    Finding f;
    f.id = id;
    f.title = id;
    f.category = StorageCategory::caches;
    f.safety = safety;
    for (int n = 1; n <= items; ++n)
        f.items.push_back(item(n));
    return f;
}

std::shared_ptr<ScanOutcome> outcome(std::vector<Finding> findings, VolumeInfo volume = {},
                                     std::vector<ScanNode::Ptr> unreadable = {},
                                     ScanOutcome::Totals totals = {}) {
    auto root = ScanNode::make("/", "Macintosh HD", true);
    root->size = 5000;
    root->fileCount = 12;
    return std::make_shared<ScanOutcome>(root, std::move(findings), std::move(totals), std::move(volume),
                                         std::chrono::system_clock::now(), 3.0, std::move(unreadable), 0);
}

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

class DiskReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("LC_ALL", "C", 1);
        setenv("HOME", "/Users/me", 1);
    }
};

} // namespace

TEST_F(DiskReportTest, ItemLimitAndMoreLine) {
    struct Case {
        int items;
        bool detailed;
        size_t lines;
        std::string more;
    } cases[] = {
        {5, false, 4, "          \u00b7 \u2026 1 more\n"},
        {12, true, 12, ""},
        {13, true, 12, "          \u00b7 \u2026 1 more\n"},
        {1, false, 1, ""},
    };
    for (const auto& c : cases) {
        std::string text = DiskReport::body(*outcome({finding("f", c.items)}), c.detailed);
        EXPECT_EQ(countOf(text, "          \u00b7 Item "), c.lines) << c.items;
        EXPECT_EQ(countOf(text, "more\n"), c.more.empty() ? 0u : 1u) << c.items;
        if (!c.more.empty()) {
            EXPECT_NE(text.find(c.more), std::string::npos);
        }
        EXPECT_NE(text.find(c.items == 1 ? "(1 item, source" : "items, source"), std::string::npos);
    }
}

TEST_F(DiskReportTest, TagsOfFindingsThatAreNotActionable) {
    Finding info = finding("info", 0);
    Finding manual = finding("manual", 1);
    manual.manualHint = "Open the app and clear it there.";
    std::string brief = DiskReport::body(*outcome({info, manual}), false);
    EXPECT_NE(brief.find("\n[Info]    info \u2014 0 KB  (0 items, source: Knowledge base)\n"),
              std::string::npos);
    EXPECT_NE(brief.find("\n[Manual]  manual"), std::string::npos);
    EXPECT_EQ(brief.find("\u21b3"), std::string::npos);
    std::string detailed = DiskReport::body(*outcome({info, manual}), true);
    EXPECT_NE(detailed.find("          \u21b3 Open the app and clear it there.\n"), std::string::npos);
}

TEST_F(DiskReportTest, CommandsNotesAndBlockedItems) {
    Finding f = finding("f", 2);
    f.items[0].command = CommandSpec{"t", "/usr/bin/tool", {"clean", "a b"}, {}, false, std::nullopt};
    f.items[0].notes = {"A note."};
    f.items[1].blockedReason = "In use by vim. Quit it first.";
    std::string text = DiskReport::body(*outcome({f}), false);
    EXPECT_NE(text.find("Item 1 \u2014 1 KB [Safe]  $ /usr/bin/tool clean 'a b'\n              A note.\n"),
              std::string::npos);
    EXPECT_NE(text.find("              \u26d4 In use by vim. Quit it first.\n"), std::string::npos);

    f.command = CommandSpec{"t", "/usr/bin/whole", {}, {}, true, std::nullopt};
    text = DiskReport::body(*outcome({f}), false);
    EXPECT_NE(text.find("          $ sudo /usr/bin/whole\n"), std::string::npos);
    EXPECT_EQ(text.find("  $ /usr/bin/tool"), std::string::npos);
}

TEST_F(DiskReportTest, PastedCommandsRunOnlyTheProgramWithTheNameAsOneArgument) {
    namespace fs = std::filesystem;
    // A folder that stands in for the search path, with a fake program that records its arguments.
    modelstoretest::TempDir temp;
    const fs::path dir = temp.path();
    const fs::path program = dir / "rustup";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$RECORD\"\n";
    fs::permissions(program, fs::perms::owner_all);

    const std::vector<std::string> names{"$(touch${IFS}pwned)",
                                         "`touch pwned`",
                                         "a; touch pwned",
                                         "it's \"quoted\"",
                                         "with space",
                                         "line\nbreak",
                                         "'$(touch pwned)'",
                                         "back\\slash",
                                         "*",
                                         "~"};
    for (const auto& name : names) {
        Finding f = finding("rustup-toolchain", 1, SafetyLevel::review);
        f.items[0].command =
            CommandSpec{"Uninstall", "rustup", {"toolchain", "uninstall", name}, {}, false, std::nullopt};
        const std::string text = DiskReport::body(*outcome({f}), false);
        const std::string quoted = f.items[0].command->shellQuoted();
        const size_t at = text.find("  $ " + quoted + "\n");
        ASSERT_NE(at, std::string::npos) << text;
        const std::string pasted = text.substr(at + 4, quoted.size());

        EXPECT_EQ(Shell::run("/bin/sh", {"-n", "-c", pasted}, 10).status, 0) << pasted;
        const std::string record = (dir / "record").string();
        auto run = Shell::run("/bin/sh", {"-c", pasted}, 10,
                              {{"PATH", dir.string()}, {"RECORD", record}, {"IFS", " "}}, dir.string());
        EXPECT_EQ(run.status, 0) << pasted << run.stderrText;
        std::ifstream in(record, std::ios::binary);
        std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(recorded, std::string("toolchain") + '\0' + "uninstall" + '\0' + name + '\0') << pasted;
        EXPECT_FALSE(fs::exists(dir / "pwned")) << pasted;
        fs::remove(record);
    }
}

TEST_F(DiskReportTest, VolumesAboveTheThresholdOnly) {
    VolumeInfo volume;
    volume.containerTotal = 500'000'000'000;
    volume.containerFree = 100'000'000'000;
    volume.volumes = {{"Data", {"Data"}, 100'000'000, "d1"},
                      {"Mixed", {"System", "Data"}, 100'000'001, "d2"},
                      {"Bare", {}, 200'000'000, "d3"}};
    std::string text = DiskReport::body(*outcome({}, volume), false);
    EXPECT_TRUE(text.starts_with("DISK  400 GB used of 500 GB \u00b7 100 GB free\n"
                                 "      Bare                     200 MB\n"
                                 "      macOS system             100 MB\n"
                                 "SCAN  "))
        << text;
    EXPECT_EQ(text.find("Your data"), std::string::npos);
}

// The DISK line names purgeable space only when there is some, and the blocks the file system keeps
// back when used and free don't add up to the size.
TEST_F(DiskReportTest, DiskLinePurgeableAndReserved) {
    struct Case {
        int64_t total, free, dataUsed;
        std::optional<int64_t> important;
        const char* line;
    };
    Case cases[] = {
        {500'000'000'000, 100'000'000'000, 400'000'000'000, std::nullopt,
         "DISK  400 GB used of 500 GB \u00b7 100 GB free\n"},
        {500'000'000'000, 100'000'000'000, 400'000'000'000, 100'000'000'000,
         "DISK  400 GB used of 500 GB \u00b7 100 GB free\n"},
        {500'000'000'000, 100'000'000'000, 400'000'000'000, 130'000'000'000,
         "DISK  400 GB used of 500 GB \u00b7 100 GB free \u00b7 30 GB purgeable\n"},
        {500'000'000'000, 75'000'000'000, 400'000'000'000, 75'000'000'000,
         "DISK  400 GB used of 500 GB \u00b7 75 GB free \u00b7 25 GB reserved\n"},
    };
    for (const Case& c : cases) {
        VolumeInfo volume;
        volume.containerTotal = c.total;
        volume.containerFree = c.free;
        volume.dataUsed = c.dataUsed;
        volume.availableForImportantUse = c.important;
        std::string text = DiskReport::body(*outcome({}, volume), false);
        EXPECT_TRUE(text.starts_with(c.line)) << text;
    }
    // The startup disk's partitions listed below: used stays what df calls used.
    VolumeInfo volume;
    volume.containerTotal = 500'000'000'000;
    volume.containerFree = 75'000'000'000;
    volume.dataUsed = 400'000'000'000;
    volume.partitions = true;
    volume.volumes = {{"debian", {"Data"}, 400'000'000'000, "nvme0n1p2"},
                      {"nvme0n1p3", {"VM"}, 17'000'000'000, "nvme0n1p3"},
                      {"boot", {}, 300'000'000, "nvme0n1p1"}};
    std::string text = DiskReport::body(*outcome({}, volume), false);
    EXPECT_TRUE(text.starts_with("DISK  400 GB used of 500 GB \u00b7 75 GB free \u00b7 25 GB reserved\n"
                                 "      Your data                400 GB\n"
                                 "      Swap (virtual memory)    17 GB\n"
                                 "      boot                     300 MB\n"
                                 "SCAN  "))
        << text;
}

TEST_F(DiskReportTest, AtMostFifteenUnreadableFolders) {
    std::vector<ScanNode::Ptr> unreadable;
    unreadable.push_back(ScanNode::make("/Users/me", "me", true));
    for (int n = 1; n < 20; ++n)
        unreadable.push_back(ScanNode::make("/Users/me/f" + std::to_string(n), "f", true));
    std::string text = DiskReport::body(*outcome({}, {}, unreadable), false);
    EXPECT_NE(text.find(" 20 unreadable folders\n"), std::string::npos);
    auto heading = text.find("\nUNREADABLE (run as root to measure):\n  ~\n  ~/f1\n");
    ASSERT_NE(heading, std::string::npos) << text;
    EXPECT_EQ(countOf(text.substr(heading), "\n  ~"), 15u);
    EXPECT_TRUE(text.ends_with("  ~/f14\n"));
}

TEST_F(DiskReportTest, CategoriesAndEmptyReport) {
    std::string text = DiskReport::body(
        *outcome({}, {}, {}, {{StorageCategory::apps, 0}, {StorageCategory::caches, 2000}}), false);
    EXPECT_NE(
        text.find("CATEGORIES\n  Caches               2 KB       (System Data)\n"
                  "  System Data total \u2248 2 KB\n\nCAN BE CLEANED  safe: 0 KB \u00b7 review: 0 KB\n"),
        std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("CAN BE CLEANED  safe: 0 KB \u00b7 review: 0 KB\n"));
}

TEST_F(DiskReportTest, HeaderAndPadding) {
    MachineInfo machine;
    machine.computerName = "Studio";
    machine.marketingName = "Mac";
    machine.chip = "Example CPU";
    machine.memory = 17'179'869'183; // just under 16 GiB
    machine.osVersion = "Debian GNU/Linux 12 (bookworm)";
    EXPECT_EQ(DiskReport::header(machine), "Ostrilan report \u2014 Studio\nMac \u00b7 Example CPU \u00b7 15 "
                                           "GB memory \u00b7 Debian GNU/Linux 12 "
                                           "(bookworm)\n\n");
    EXPECT_EQ(DiskReport::pad("[Info]", 9), "[Info]   ");
    EXPECT_EQ(DiskReport::pad("caf\u00e9s", 4), "caf\u00e9");
    EXPECT_EQ(DiskReport::progressLine({1500, 3400, "", 2, 9}),
              "  \u2026 2 KB in 3,400 files (2/9 folders)\n");
}

TEST_F(DiskReportTest, NamesFromTheDiskStayOnTheirLines) {
    Finding f = finding("f", 1);
    f.items[0].title = "new\nline";
    f.items[0].notes = {"note\r\x1b[2K"};
    std::vector<ScanNode::Ptr> unreadable{ScanNode::make("/Users/me/dir\n\xff", "dir", true)};
    std::string text = DiskReport::body(*outcome({f}, {}, unreadable), false);
    EXPECT_NE(text.find("\u00b7 new\\nline \u2014 "), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(14, ' ') + "note\\r\\x1b[2K\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n  ~/dir\\n\\xff\n")) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

/*
 * Checks how findings are sorted into developer groups and summed up in a report. The report takes
 * the whole findings and, separately, the safe and review parts split from them; a third way in, a
 * ScanOutcome, supplies both. The whole findings give the lines on installed tools, the parts give
 * the actionable entries of a section, and findings that can't be cleaned directly are explained
 * beside them. The small builders below make findings with just the fields these rules look at.
 */
#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "foundation/Fmt.h"
#include "scan/ScanOutcome.h"
#include "tools/DeveloperReport.h"

namespace ostrilan {
namespace {

using DeveloperTools::Group;

// The title doubles as the id and as the end of the path, so titles must differ where a test tells
// items apart.
FindingItem item(const std::string& title, int64_t size, SafetyLevel safety = SafetyLevel::review,
                 bool withPath = true) {
    FindingItem made;
    made.id = title;
    made.title = title;
    made.size = size;
    made.safety = safety;
    if (withPath) made.path = "/x/" + title;
    return made;
}

// The title repeats the id, and no size is set here, so sizes come from the items.
Finding finding(const std::string& id, std::vector<FindingItem> items,
                StorageCategory category = StorageCategory::developer,
                SafetyLevel safety = SafetyLevel::review) {
    Finding made;
    made.id = id;
    made.title = id;
    made.category = category;
    made.safety = safety;
    made.items = std::move(items);
    return made;
}

// Returns a pointer into the report, valid as long as the report lives, or null when there is no
// such line. A missing line and a line with an empty value are thus different results.
const DeveloperReport::Installed* line(const DeveloperReport& report, const std::string& label) {
    for (const auto& installed : report.installed)
        if (installed.label == label) return &installed;
    return nullptr;
}

// Null when the group has no section. Like line(), it points into the report.
const DeveloperReport::Section* section(const DeveloperReport& report, Group group) {
    for (const auto& s : report.sections)
        if (s.group == group) return &s;
    return nullptr;
}

TEST(DeveloperTools, GroupsByBaseIDAndFallsBackToToolchains) {
    EXPECT_EQ(DeveloperTools::groupOf(finding("xcode-installs", {})), Group::xcode);
    // The part after # marks a split finding and is ignored when the group is looked up.
    EXPECT_EQ(DeveloperTools::groupOf(finding("simulator-runtimes#safe", {})), Group::simulators);
    EXPECT_EQ(DeveloperTools::groupOf(finding("docker", {}, StorageCategory::virtualMachines)),
              Group::containers)
        << "in the table whatever its category";
    EXPECT_EQ(DeveloperTools::groupOf(finding("homebrew-cleanup", {}, StorageCategory::caches)),
              Group::packageCaches);
    // An id that isn't in the table goes by its category: a developer finding falls back to
    // toolchains, while one from another category, as in the next check, has no group.
    EXPECT_EQ(DeveloperTools::groupOf(finding("some-new-rule", {})), Group::toolchains);
    EXPECT_EQ(DeveloperTools::groupOf(finding("browser-cache", {}, StorageCategory::caches)), std::nullopt);
    // Names and groups must convert back and forth without loss for each group, so a newly added
    // one is covered here as well.
    for (Group group : DeveloperTools::allGroups)
        EXPECT_EQ(DeveloperTools::groupFromString(DeveloperTools::toString(group)), group);
    EXPECT_EQ(DeveloperTools::toString(Group::packageCaches), "packageCaches");
    // Matching is case-sensitive: the group's name is "xcode".
    EXPECT_EQ(DeveloperTools::groupFromString("Xcode"), std::nullopt);
}

TEST(DeveloperReport, FiveNodeVersionsListFourAndOneMore) {
    auto nvm = finding("nvm-node",
                       {item("Node.js 22.1.0", 1), item("Node.js 21.7.3", 1), item("Node.js 20.12.2", 1)});
    // One title lacks the "Node.js " prefix and is taken as it stands. It is the fifth version, so
    // it shows up just as the "1 more".
    auto fnm = finding("fnm-node", {item("Node.js 18.20.2", 1), item("16.20.2", 1)});
    // fnm is passed first on purpose, yet the versions from nvm must lead the line.
    DeveloperReport report({fnm, nvm}, {});
    const auto* node = line(report, "Node.js");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->value, "22.1.0, 21.7.3, 20.12.2, 18.20.2 and 1 more")
        << "ids in table order, not scan order";
}

TEST(DeveloperReport, InstalledLinesInTheirFixedOrder) {
    // The findings are in a different order from the labels expected below, so the lines can't
    // simply follow the scan.
    std::vector<Finding> findings{
        finding("rustup-toolchain", {item("Rust toolchain stable-aarch64-apple-darwin", 1)}),
        finding("xcode-installs", {item("Xcode 16.2 (16C5032a)", 1), item("Xcode 15.4", 1)}),
        finding("pyenv", {item("Python 3.12.3", 1)}),
        finding("uv-python", {item("Python 3.11.9", 1)}),
        finding("swift-toolchain-system", {item("Swift toolchain 5.10", 1)}),
        finding("asdf", {item("nodejs 20.1.0", 1)}),
        finding("docker", {item("Docker.raw", 2'000'000'000), item("image", 500'000'000)},
                StorageCategory::virtualMachines),
        finding("lima", {}, StorageCategory::virtualMachines),
    };
    findings[6].sizeOverride = 1; // not used by the line
    DeveloperReport report(findings, {});
    std::vector<std::string> labels;
    for (const auto& installed : report.installed)
        labels.push_back(installed.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Xcode", "Swift toolchains", "Python", "Rust", "asdf",
                                                "Containers"}));
    EXPECT_EQ(line(report, "Xcode")->value, "16.2 (16C5032a), 15.4");
    EXPECT_EQ(line(report, "Swift toolchains")->value, "5.10");
    // The uv version comes first although pyenv was scanned earlier, so the order of the ids
    // decides here too.
    EXPECT_EQ(line(report, "Python")->value, "3.11.9, 3.12.3");
    EXPECT_EQ(line(report, "Rust")->value, "stable-aarch64-apple-darwin");
    // asdf gets a line of its own with the tool's name left in. Its nodejs entry does not create a
    // Node.js line.
    EXPECT_EQ(line(report, "asdf")->value, "nodejs 20.1.0");
    // The size is the sum of the items, 2000000000 + 500000000, and not the override of 1 set
    // above. lima has no items and is still named, with a size of zero.
    EXPECT_EQ(line(report, "Containers")->value, "docker " + Fmt::bytes(2'500'000'000) + ", lima 0 KB");
}

TEST(DeveloperReport, TheFirstFindingOfABaseIDWins) {
    // Both ids have the base "xcode-installs". The second is skipped, not appended, so 9.0 doesn't
    // show up.
    DeveloperReport report({finding("xcode-installs#safe", {item("Xcode 16.0", 1)}),
                            finding("xcode-installs#review", {item("Xcode 9.0", 1)})},
                           {});
    EXPECT_EQ(line(report, "Xcode")->value, "16.0");
}

TEST(DeveloperReport, SimulatorRuntimesLine) {
    // Same title as the first runtime, but kept because its files are already counted there.
    auto kept = item("iOS 17.2", 0, SafetyLevel::keep);
    kept.blockedReason = "Another entry uses the same files, so this takes no extra space. Leave it alone.";
    // Can't be deleted, but it is installed, so it must still appear in the line.
    auto blockedOnly = item("watchOS 10.2", 5);
    blockedOnly.blockedReason = "Xcode says this runtime can't be deleted.";
    DeveloperReport report({finding("simulator-runtimes", {item("iOS 17.2", 9), kept, blockedOnly})}, {});
    EXPECT_EQ(line(report, "Simulator runtimes")->value, "iOS 17.2, watchOS 10.2");

    // On its own the kept entry is left out as well, so it is not just dropped as a repeated
    // title. The line remains with an empty value, whereas a finding without items gives no line
    // at all.
    DeveloperReport allKept({finding("simulator-runtimes", {kept})}, {});
    ASSERT_TRUE(line(allKept, "Simulator runtimes"));
    EXPECT_EQ(line(allKept, "Simulator runtimes")->value, "");

    DeveloperReport none({finding("simulator-runtimes", {})}, {});
    EXPECT_FALSE(line(none, "Simulator runtimes"));
}

TEST(DeveloperReport, SectionsSplitActionableFromExplained) {
    auto runtimes = finding("simulator-runtimes", {item("a", 300, SafetyLevel::safe), item("b", 200)});
    // The two parts share the items of the whole: 300 safe and 200 for review. Whole and parts are
    // both passed to the report, and the 500 must be counted once.
    auto runtimesSafe = runtimes;
    runtimesSafe.id = "simulator-runtimes#safe";
    runtimesSafe.safety = SafetyLevel::safe;
    runtimesSafe.items = {runtimes.items[0]};
    auto runtimesReview = runtimes;
    runtimesReview.id = "simulator-runtimes#review";
    runtimesReview.items = {runtimes.items[1]};

    // Its one item is marked keep and has no path, so there is nothing to clean, but its size
    // still counts in the section.
    auto kept = finding("xcode-installs", {item("Xcode 16.2", 9'000, SafetyLevel::keep, false)},
                        StorageCategory::developer, SafetyLevel::keep);
    auto smallKept = finding("swift-toolchain", {item("Swift toolchain 6.0", 10, SafetyLevel::keep)},
                             StorageCategory::developer, SafetyLevel::keep);
    auto hinted = finding("clt", {item("CLT", 50'000)});
    // The item is open to review, yet the hint that the user must act by hand moves the finding to
    // the explained ones.
    hinted.manualHint = "Reinstall with xcode-select --install.";
    auto notDeveloper = finding("browser-cache", {item("cache", 1)}, StorageCategory::caches);

    DeveloperReport report({runtimes, smallKept, kept, hinted, notDeveloper}, {runtimesSafe, runtimesReview});
    // The browser cache has no developer group and is dropped, which leaves four of five.
    ASSERT_EQ(report.findings.size(), 4u);
    // Groups without findings get no section. The Xcode group comes first although the runtimes
    // were passed first.
    ASSERT_EQ(report.sections.size(), 2u);
    EXPECT_EQ(report.sections[0].group, Group::xcode);
    EXPECT_EQ(report.sections[1].group, Group::simulators);

    const auto* xcode = section(report, Group::xcode);
    EXPECT_TRUE(xcode->actionable.empty());
    ASSERT_EQ(xcode->explained.size(), 3u);
    EXPECT_EQ(xcode->explained[0].id, "clt") << "largest first";
    EXPECT_EQ(xcode->explained[1].id, "xcode-installs");
    EXPECT_EQ(xcode->explained[2].id, "swift-toolchain");
    EXPECT_EQ(xcode->size(), 50'000 + 9'000 + 10);
    EXPECT_EQ(xcode->id(), "xcode");

    const auto* simulators = section(report, Group::simulators);
    ASSERT_EQ(simulators->actionable.size(), 2u);
    EXPECT_EQ(simulators->actionable[0].id, "simulator-runtimes#safe");
    EXPECT_EQ(simulators->actionable[1].id, "simulator-runtimes#review");
    EXPECT_TRUE(simulators->explained.empty());
    EXPECT_EQ(simulators->size(), 500);
    EXPECT_EQ(simulators->safeSize(), 300);

    // Safe and review add up just the actionable parts. The 50000 of "clt" are marked for review
    // but belong to an explained finding, so they are missing here.
    EXPECT_EQ(report.safe(), 300);
    EXPECT_EQ(report.review(), 200);
    // The total adds the explained findings to the actionable ones: 500 + 59010 = 59510.
    EXPECT_EQ(report.total(), 500 + 9'000 + 10 + 50'000);
}

TEST(DeveloperReport, FromAnOutcomeASplitFindingLandsTwiceInItsGroup) {
    // Its category is caches, but its id is in the developer table, so it belongs in the report.
    // The larger browser cache does not.
    auto cache = finding("npm-cache", {item("big", 9'000, SafetyLevel::safe), item("risky", 100)},
                         StorageCategory::caches);
    auto other = finding("browser-cache", {item("x", 50'000, SafetyLevel::safe)}, StorageCategory::caches);
    // Just whole findings are passed in. The split into #safe and #review expected below happens
    // on the way from the outcome to the report.
    ScanOutcome outcome(tooltest::folder("/"), {other, cache}, {}, VolumeInfo{}, tooltest::testNow, 1.0, {},
                        0);
    DeveloperReport report(outcome);
    ASSERT_EQ(report.findings.size(), 1u);
    ASSERT_EQ(report.sections.size(), 1u);
    EXPECT_EQ(report.sections[0].group, Group::packageCaches);
    std::vector<std::string> actionable;
    for (const auto& part : report.sections[0].actionable)
        actionable.push_back(part.id);
    EXPECT_EQ(actionable, (std::vector<std::string>{"npm-cache#safe", "npm-cache#review"}));
    EXPECT_EQ(report.safe(), 9'000);
    EXPECT_EQ(report.review(), 100);
    EXPECT_EQ(report.total(), 9'100);
}

TEST(DeveloperReport, TotalCountsOnlyCleanableItemsOfAnActionableFindingWithoutCommand) {
    // The kept item's 900 stay out because the finding can be cleaned in part. A finding kept as a
    // whole does count in full, as "xcode-installs" does above.
    auto mixed = finding("node-modules", {item("a", 100), item("b", 900, SafetyLevel::keep)});
    DeveloperReport report({mixed}, {});
    EXPECT_EQ(report.total(), 100);
}

TEST(DeveloperReport, NoDeveloperFindingsNoReport) {
    // One finding is passed in, so this checks that it is filtered out, not merely that no input
    // gives an empty report.
    DeveloperReport report({finding("browser-cache", {item("x", 1)}, StorageCategory::caches)}, {});
    EXPECT_TRUE(report.sections.empty());
    EXPECT_TRUE(report.findings.empty());
    EXPECT_TRUE(report.installed.empty());
    EXPECT_EQ(report.total(), 0);
    EXPECT_EQ(report.safe(), 0);
    EXPECT_EQ(report.review(), 0);
}

} // namespace
} // namespace ostrilan

/*
 * Checks how the output of a Homebrew cleanup dry run becomes a finding. Size texts are read in
 * powers of 1024, removal lines become items, and the closing summary gives the total, with the
 * sum of the items as fallback. The total has to pass a floor before a finding appears. Most
 * inputs are built in memory by a small helper, and one recorded run covers the complete result.
 */
#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "tools/HomebrewFindings.h"

namespace ostrilan {
namespace {

using tooltest::result;

struct BrewSizeCase {
    const char* text;
    std::optional<int64_t> bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a case would be shown as raw bytes.
void PrintTo(const BrewSizeCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class BrewSize : public testing::TestWithParam<BrewSizeCase> {};

// The same letters mean something else in Docker's sizes: "1.2GB" is 1'288'490'188 bytes here but
// 1'200'000'000 for parseDockerSize, so the two parsers can't be swapped.
TEST_P(BrewSize, ReadsHomebrewsUnitsInPowersOf1024) {
    EXPECT_EQ(Providers::parseBrewSize(GetParam().text), GetParam().bytes) << GetParam().text;
}

// Fractions of a byte are cut off, not rounded: 15.3 × 1'048'576 is 16'043'212.8 and gives
// 16'043'212.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BrewSize,
    testing::Values(BrewSizeCase{"1.2GB", 1'288'490'188}, BrewSizeCase{"15.3MB", 16'043'212},
                    BrewSizeCase{"1,024KB", 1'048'576}, BrewSizeCase{"1,234.5KB", 1'264'128},
                    BrewSizeCase{"12B", 12}, BrewSizeCase{"0B", 0}, BrewSizeCase{" \t2.0MB\t ", 2'097'152},
                    // Refused: a unit outside the table, no unit, a blank before the unit, lower case.
                    BrewSizeCase{"2TB", std::nullopt}, BrewSizeCase{"12", std::nullopt},
                    BrewSizeCase{"12 MB", std::nullopt}, BrewSizeCase{"1.2kB", std::nullopt},
                    BrewSizeCase{"", std::nullopt}, BrewSizeCase{"GB", std::nullopt},
                    BrewSizeCase{"1e3KB", std::nullopt}, BrewSizeCase{"1.2.3MB", std::nullopt},
                    BrewSizeCase{"2MB\n", std::nullopt},
                    // Beyond the 64-bit range: unreadable rather than wrapped.
                    BrewSizeCase{"99999999999999GB", std::nullopt}));

// Puts the item lines first and the summary last. An empty summary leaves that line out, so that
// just the items remain.
std::string dryRun(const std::string& summary, const std::string& items = {}) {
    return items + (summary.empty()
                        ? ""
                        : "==> This operation would free approximately " + summary + " of disk space.\n");
}

TEST(Homebrew, RecordedDryRunListsItemsLargestFirstAndTakesHomebrewsTotal) {
    auto finding = Providers::homebrew(result(0, tooltest::readFixture("brew-cleanup-dry-run.txt")));
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "homebrew-cleanup");
    EXPECT_EQ(finding->title, "Old Homebrew versions and downloads");
    EXPECT_EQ(finding->category, StorageCategory::caches);
    EXPECT_EQ(finding->safety, SafetyLevel::safe);
    EXPECT_EQ(finding->source, "Homebrew");
    // The total comes from the summary line, even though the items have sizes of their own.
    EXPECT_EQ(finding->sizeOverride, Providers::parseBrewSize("89.3MB"));
    ASSERT_TRUE(finding->command);
    EXPECT_EQ(finding->command->executable, "brew");
    EXPECT_EQ(finding->command->arguments, (std::vector<std::string>{"cleanup", "--prune=all"}));
    EXPECT_FALSE(finding->command->needsAdmin);
    ASSERT_EQ(finding->items.size(), 5u);
    EXPECT_EQ(finding->items[0].title, "21.1.0");
    // The id keeps the full path behind a prefix, while the title is its last part. For a
    // versioned folder that is just the version, as in "21.1.0".
    EXPECT_EQ(finding->items[0].id, "brew-/opt/homebrew/Cellar/node/21.1.0");
    EXPECT_EQ(finding->items[0].size, Providers::parseBrewSize("61.4MB"));
    EXPECT_EQ(finding->items[4].title, "wget");
    for (const auto& item : finding->items) {
        // An item with a path could be handled as a file, so it has to stay empty and leave the
        // removal to the command.
        EXPECT_FALSE(item.path) << "Homebrew removes these itself, never the Trash";
        EXPECT_EQ(item.safety, SafetyLevel::safe);
    }
}

// The name describes the case in failure messages. It contains blanks and commas, so it can't be
// used as a test name.
struct TotalCase {
    const char* name;
    std::string output;
    bool expectFinding;
};

void PrintTo(const TotalCase& c, std::ostream* out) {
    *out << c.name;
}

class HomebrewTotal : public testing::TestWithParam<TotalCase> {};

// The floor itself is not enough, and it applies in the same way to a summary and to a sum of
// items: 9'000'000 + 1'000'000 gives nothing, one byte more gives a finding.
TEST_P(HomebrewTotal, TenMillionBytesIsTheFloor) {
    auto finding = Providers::homebrew(result(0, GetParam().output));
    EXPECT_EQ(finding.has_value(), GetParam().expectFinding) << GetParam().name;
}

// The last argument names each test by its index, because GoogleTest accepts just letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Floor, HomebrewTotal,
    testing::Values(TotalCase{"summary of exactly 10,000,000 bytes", dryRun("10000000B"), false},
                    TotalCase{"summary of 10,000,001 bytes", dryRun("10,000,001B"), true},
                    TotalCase{"items adding up to exactly 10,000,000 bytes",
                              "Would remove: /a (9000000B)\nWould remove: /b (3 files, 1000000B)\n", false},
                    TotalCase{"items adding up to 10,000,001 bytes",
                              "Would remove: /a (9000000B)\nWould remove: /b (3 files, 1000001B)\n", true},
                    TotalCase{"nothing to remove", "", false}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Homebrew, SummaryWithoutItemsGivesAnEmptyFindingOfHomebrewsSize) {
    auto finding = Providers::homebrew(result(0, dryRun("1.2GB")));
    ASSERT_TRUE(finding);
    EXPECT_TRUE(finding->items.empty());
    // With no items to add up, the size comes entirely from the override.
    EXPECT_EQ(finding->size(), 1'288'490'188);
}

// parseBrewSize refuses a blank before the unit, so the summary reader has to deal with it before
// the text gets there.
TEST(Homebrew, SummaryWithABlankBeforeTheUnitIsRead) {
    auto finding = Providers::homebrew(result(0, dryRun("1.5 GB")));
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->sizeOverride, Providers::parseBrewSize("1.5GB"));
}

TEST(Homebrew, WithoutSummaryTheSizeIsTheSumOfTheItems) {
    auto finding =
        Providers::homebrew(result(0, "Would remove: /x/a (10MB)\nWould remove: /x/b (2 files, 5MB)\n"));
    ASSERT_TRUE(finding);
    // 10 MB and 5 MB are 15 × 1'048'576 = 15'728'640 bytes, above the floor. The file count before
    // the second size is not part of it.
    EXPECT_EQ(finding->sizeOverride, 15 * 1'048'576);
}

// The path contains parentheses itself. Splitting at the first one would cut it to "/tmp/a" and
// take "b" for the size.
TEST(Homebrew, ItemLinesUseTheLastParenthesis) {
    auto finding = Providers::homebrew(result(0, dryRun("20MB", "Would remove: /tmp/a (b)/c (2.0MB)\n")));
    ASSERT_TRUE(finding);
    ASSERT_EQ(finding->items.size(), 1u);
    EXPECT_EQ(finding->items[0].id, "brew-/tmp/a (b)/c");
    EXPECT_EQ(finding->items[0].title, "c");
    EXPECT_EQ(finding->items[0].size, 2'097'152);
}

// A line without parentheses or with another opening word is skipped. One whose parentheses hold
// no readable size is kept with zero, so the user still sees what would be removed.
TEST(Homebrew, OddItemLinesAreSkippedOrCountZero) {
    auto finding = Providers::homebrew(result(0, dryRun("20MB", "Would remove: /no/parenthesis\n"
                                                                "Would remove: /bad/size (3 files, lots)\n"
                                                                "Would remove: /empty ()\n"
                                                                "Removing: /not/an/item (1MB)\n")));
    // The finding passes the floor through its 20 MB summary, as the items add nothing.
    ASSERT_TRUE(finding);
    ASSERT_EQ(finding->items.size(), 2u);
    EXPECT_EQ(finding->items[0].id, "brew-/bad/size");
    EXPECT_EQ(finding->items[0].size, 0);
    // Both sizes are zero, so the items stay in the order in which they were listed.
    EXPECT_EQ(finding->items[1].id, "brew-/empty");
    EXPECT_EQ(finding->items[1].size, 0);
}

TEST(Homebrew, AbsentOrSilentFailureGivesNothingButAFailedRunWithOutputIsRead) {
    // No result at all is handled like a failed run that printed nothing: there is no finding.
    EXPECT_FALSE(Providers::homebrew(std::nullopt));
    EXPECT_FALSE(Providers::homebrew(result(1, "", "Error: something")));
    EXPECT_FALSE(Providers::homebrew(result(124, "", "Timed out after 180 seconds")));
    // The exit code alone does not discard a run. Its output still holds a usable summary of 50 ×
    // 1'048'576 = 52'428'800 bytes.
    auto failedWithText = Providers::homebrew(result(1, dryRun("50MB")));
    ASSERT_TRUE(failedWithText);
    EXPECT_EQ(failedWithText->sizeOverride, 50 * 1'048'576);
}

} // namespace
} // namespace ostrilan

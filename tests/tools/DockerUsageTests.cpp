/*
 * Checks how the size texts and JSON lines of Docker's usage report are read, and how the
 * resulting rows are folded into an existing disk image finding. A single size is parsed strictly,
 * the size word wrapper turns what it cannot read into zero, and the line parser drops unusable
 * lines while keeping the others. The enrichment tests then pass such rows to enrichDocker, which
 * changes the finding in place: its notes, its size override and its explanation.
 */
#include <gtest/gtest.h>

#include "foundation/Fmt.h"
#include "tools/DockerUsage.h"

#include "ModelStoreTestSupport.h"

using namespace ostrilan;
using namespace ostrilan::Providers;
using ostrilan::modelstoretest::readFixture;

namespace {

// An absent byte count means that the text has to be refused, which is different from a readable
// zero such as "0B".
struct SizeCase {
    const char* text;
    std::optional<int64_t> bytes;
};

// Docker prints decimal units; the binary ones only with an "i".
const SizeCase sizeCases[] = {
    {"0B", 0},
    {"12B", 12},
    {"512kB", 512'000},
    {"1.2kB", 1'200},
    {"15.3MB", 15'300'000},
    {"1.2GB", 1'200'000'000},
    {"1.23456789GB", 1'234'567'890},
    {"3.456GB", 3'456'000'000},
    {"2TB", 2'000'000'000'000},
    {"1,234.5kB", 1'234'500},
    {".5MB", 500'000},
    {" 3.9kB\t", 3'900},
    {"100KiB", 102'400},
    {"1.5GiB", 1'610'612'736},
    {"1.5gib", 1'610'612'736},
    {"2MiB", 2'097'152},
    {"12", std::nullopt},
    {"12 MB", std::nullopt},
    {"MB", std::nullopt},
    {"", std::nullopt},
    {"-5MB", std::nullopt},
    {"+5MB", std::nullopt},
    {"1e3B", std::nullopt},
    {"1.2.3GB", std::nullopt},
    {"5XB", std::nullopt},
    {"N/A", std::nullopt},
    {"99999999999999999999B", std::nullopt},
    {"9300PB", std::nullopt},
};

} // namespace

// Blanks around the text and commas between digits are accepted, but a blank before the unit, a
// sign or an exponent is not. "1.5GiB" gives 1.5 × 1024³ = 1'610'612'736. "9300PB" would be 9.3 ×
// 10¹⁸, just above the 64-bit limit of about 9.22 × 10¹⁸, so it is refused instead of wrapping.
TEST(DockerSize, ReadsDecimalAndBinaryUnits) {
    for (const auto& c : sizeCases)
        EXPECT_EQ(parseDockerSize(c.text), c.bytes) << '"' << c.text << '"';
}

// Reading stops at the first blank after the leading ones. "12 MB" is therefore cut to "12", which
// has no unit and counts as zero, so a caller can't tell an unreadable size from an empty one.
TEST(DockerSize, SizeWordDropsThePercentageAndReadsUnknownAsZero) {
    EXPECT_EQ(dockerSizeWord("1.2GB (48%)"), 1'200'000'000);
    EXPECT_EQ(dockerSizeWord("  15.3MB (virtual 2GB)"), 15'300'000);
    EXPECT_EQ(dockerSizeWord("0B (0%)"), 0);
    EXPECT_EQ(dockerSizeWord("12 MB"), 0);
    EXPECT_EQ(dockerSizeWord("   "), 0);
    EXPECT_EQ(dockerSizeWord(""), 0);
}

TEST(DockerUsageParsing, ReadsRecordedAnswer) {
    // The numbers in a row are the total count, the active count, the size and the reclaimable
    // bytes, in that order.
    std::vector<DockerUsage> expected{
        {"Images", 12, 3, 2'500'000'000, 1'200'000'000},
        {"Containers", 4, 1, 15'400'000, 15'300'000},
        {"Local Volumes", 5, 2, 880'100'000, 512'000},
        {"Build Cache", 87, 0, 3'456'000'000, 3'456'000'000},
    };
    EXPECT_EQ(parseDockerUsage(readFixture("docker-system-df.jsonl")), expected);
}

TEST(DockerUsageParsing, DropsUnusableLinesAndKeepsTheRest) {
    // Dropped: blank lines, no "Type", not JSON, a number where a string belongs, "Type" null, an array.
    std::vector<DockerUsage> expected{
        {"Images", 2, 1, 0, 0},
        {"Local Volumes", 0, 0, 2'000'000'000'000, 1'610'612'736},
        {"Build Cache", -1, 0, 0, 0},
    };
    EXPECT_EQ(parseDockerUsage(readFixture("docker-system-df-odd.jsonl")), expected);
}

TEST(DockerUsageParsing, EmptyAnswersGiveNoRows) {
    for (const char* output : {"", "\n", "\n\n\n"})
        EXPECT_TRUE(parseDockerUsage(output).empty());
}

// "Type" is the one key a row needs. The remaining fields fall back to zero and the row is kept.
TEST(DockerUsageParsing, MissingOptionalKeysAreZero) {
    auto rows = parseDockerUsage(R"({"Type":"Containers"})");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (DockerUsage{"Containers", 0, 0, 0, 0}));
}

namespace {

// Starts with one item that already has a note and with no size override, so the tests can tell
// adding from replacing and an unset override from one set to zero.
Finding diskImageFinding() {
    Finding finding;
    finding.id = "docker";
    finding.explanation = "Docker keeps everything in one disk.";
    FindingItem item;
    item.id = "/Docker.raw";
    item.size = 20'000'000'000;
    item.notes = {"Finder shows a lot."};
    finding.items.push_back(item);
    return finding;
}

} // namespace

// Without rows nothing is known about what a prune would free, so the override stays unset and the
// size still comes from the items. Setting it to zero would hide the 20 GB disk image.
TEST(DockerEnrichment, EmptyUsageChangesNothing) {
    Finding finding = diskImageFinding();
    enrichDocker(finding, {});
    EXPECT_EQ(finding.sizeOverride, std::nullopt);
    EXPECT_EQ(finding.explanation, "Docker keeps everything in one disk.");
    EXPECT_EQ(finding.items[0].notes.size(), 1u);
}

TEST(DockerEnrichment, FoldsRowsIntoNotesSizeAndExplanation) {
    Finding finding = diskImageFinding();
    auto rows = parseDockerUsage(readFixture("docker-system-df.jsonl"));
    enrichDocker(finding, rows);

    const int64_t total = 1'200'000'000 + 15'300'000 + 3'456'000'000; // volumes are kept by the prune
    // The sum is 4'671'300'000 bytes. It replaces the item's 20 GB as the finding's size, because
    // a prune frees just the unused part.
    EXPECT_EQ(finding.sizeOverride, total);
    std::vector<std::string> notes{
        "Finder shows a lot.",
        "Images: " + Fmt::bytes(2'500'000'000) + ", " + Fmt::bytes(1'200'000'000) + " unused",
        "Containers: " + Fmt::bytes(15'400'000) + ", " + Fmt::bytes(15'300'000) + " unused",
        "Volumes: " + Fmt::bytes(880'100'000) + ", kept by the prune",
        "Build cache: " + Fmt::bytes(3'456'000'000) + ", " + Fmt::bytes(3'456'000'000) + " unused",
    };
    // New notes follow the existing one in row order. Two kinds get a label of their own: "Local
    // Volumes" becomes "Volumes", and "Build Cache" becomes "Build cache".
    EXPECT_EQ(finding.items[0].notes, notes);
    EXPECT_EQ(finding.explanation,
              "Docker keeps everything in one disk. Right now a prune would free about " + Fmt::bytes(total) +
                  ".");
}

TEST(DockerEnrichment, LargeVolumesLeaveTheTotalAlone) {
    Finding finding = diskImageFinding();
    enrichDocker(finding, {{"Local Volumes", 3, 0, 90'000'000'000, 90'000'000'000}});
    // Rows were given, so the override is set even though the 90 GB of volumes add nothing to it.
    EXPECT_EQ(finding.sizeOverride, 0);
    EXPECT_TRUE(finding.items[0].notes.back().ends_with(", kept by the prune"));
}

TEST(DockerEnrichment, NothingReclaimableSetsZero) {
    Finding finding = diskImageFinding();
    enrichDocker(finding,
                 {{"Images", 2, 2, 500, 0}, {"Containers", 1, 1, 10, 0}, {"Build Cache", 0, 0, 0, 0}});
    EXPECT_EQ(finding.sizeOverride, 0);
    // The sentence is still added when there is nothing to free. Fmt::bytes writes zero as "0 KB".
    EXPECT_TRUE(finding.explanation.ends_with(" Right now a prune would free about 0 KB."));
}

// A kind without special treatment uses its name as label and adds its reclaimable bytes to the
// total, so a new row type from Docker is not lost.
TEST(DockerEnrichment, UnknownKindKeepsItsOwnLabelAndCounts) {
    Finding finding = diskImageFinding();
    enrichDocker(finding, {{"Snapshots", 1, 0, 7'000, 5'000}});
    EXPECT_EQ(finding.sizeOverride, 5'000);
    EXPECT_EQ(finding.items[0].notes.back(),
              "Snapshots: " + Fmt::bytes(7'000) + ", " + Fmt::bytes(5'000) + " unused");
}

// The notes belong to the first item, so an empty list has to be checked before one is added. The
// total of 60 is set regardless.
TEST(DockerEnrichment, FindingWithoutItemsGetsNoLines) {
    Finding finding = diskImageFinding();
    finding.items.clear();
    enrichDocker(finding, {{"Images", 1, 0, 100, 60}});
    EXPECT_TRUE(finding.items.empty());
    EXPECT_EQ(finding.sizeOverride, 60);
}

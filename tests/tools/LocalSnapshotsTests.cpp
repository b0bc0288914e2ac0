/*
 * Checks how the text of a tmutil snapshot listing becomes a finding with one item per snapshot
 * line. The tests wrap text in a shell result and hand it to localSnapshots with a purgeable byte
 * count, so tmutil itself is not run. A well-formed name gets a delete command for an
 * administrator; an odd one is still listed, but with a reason in place of the command.
 */
#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "foundation/Fmt.h"
#include "tools/LocalSnapshots.h"

namespace ostrilan {
namespace {

using tooltest::result;

TEST(LocalSnapshots, EachSnapshotLineBecomesAnItemWithAnAdministratorCommand) {
    auto finding =
        Providers::localSnapshots(result(0, tooltest::readFixture("tmutil-listlocalsnapshots.txt")), 0);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "tm-snapshots");
    EXPECT_EQ(finding->title, "Time Machine local snapshots");
    EXPECT_EQ(finding->category, StorageCategory::systemManaged);
    EXPECT_EQ(finding->safety, SafetyLevel::review);
    EXPECT_EQ(finding->source, "Time Machine");
    // The listing gives no size per snapshot, so the finding adds up to 0 instead of showing a
    // guess.
    EXPECT_EQ(finding->size(), 0);
    ASSERT_EQ(finding->items.size(), 3u) << "the header line is not a snapshot";

    const auto& first = finding->items[0];
    EXPECT_EQ(first.id, "com.apple.TimeMachine.2024-05-30-101500.local");
    EXPECT_EQ(first.title, "2024-05-30-101500");
    EXPECT_EQ(first.detail, "Local snapshot");
    EXPECT_FALSE(first.path);
    EXPECT_FALSE(first.blockedReason);
    ASSERT_TRUE(first.command);
    EXPECT_EQ(first.command->title, "Delete the snapshot of 2024-05-30-101500");
    EXPECT_EQ(first.command->executable, "/usr/bin/tmutil")
        << "run as root: never a name a search path resolves";
    EXPECT_EQ(first.command->arguments,
              (std::vector<std::string>{"deletelocalsnapshots", "2024-05-30-101500"}));
    EXPECT_TRUE(first.command->needsAdmin);
    EXPECT_TRUE(first.command->environment.empty());
    // The text shown to the user has "sudo" and the bare tool name, while `executable` keeps the
    // full path that is run.
    EXPECT_EQ(first.command->displayString(), "sudo tmutil deletelocalsnapshots 2024-05-30-101500");

    // The blank at the end of this name is kept, not trimmed. That one extra character is enough
    // to withhold the command, because the name would become an argument of a program run as root.
    const auto& trailingBlank = finding->items[1];
    EXPECT_EQ(trailingBlank.title, "2024-05-31-093012 ");
    EXPECT_FALSE(trailingBlank.command);
    EXPECT_EQ(trailingBlank.blockedReason, "Not a snapshot name Ostrilan recognizes.");
    EXPECT_FALSE(trailingBlank.isCleanable());
}

// A count of zero or below leaves the sentence out. A positive one puts it between the base text
// and the helper text, so the order of the three parts matters.
TEST(LocalSnapshots, ThePurgeableSentenceOnlyWhenThereIsSomething) {
    auto listing = result(0, "com.apple.TimeMachine.2024-05-30-101500.local\n");
    const std::string base =
        "Snapshots Time Machine keeps on this disk while your backup drive isn't connected. "
        "macOS deletes them on its own when space runs low, so they count as purgeable "
        "space, and it doesn't say how much each one holds.";
    const std::string helper =
        " Deleting one needs an administrator: Ostrilan's helper does it when installed.";
    EXPECT_EQ(Providers::localSnapshots(listing, 0)->explanation, base + helper);
    EXPECT_EQ(Providers::localSnapshots(listing, -5)->explanation, base + helper);
    EXPECT_EQ(Providers::localSnapshots(listing, 12'000'000'000)->explanation,
              base + " Right now " + Fmt::bytes(12'000'000'000) +
                  " on this disk is purgeable, most of it these snapshots." + helper);
}

// Exit status 124 with one usable line still gives a finding, while status 0 with just the header
// gives none.
TEST(LocalSnapshots, StatusIsNotConsultedButALineMustNameASnapshot) {
    EXPECT_TRUE(Providers::localSnapshots(
        result(124, "com.apple.TimeMachine.2024-05-30-101500.local\n", "Timed out after 20 seconds"), 0));
    EXPECT_FALSE(Providers::localSnapshots(result(0, "Snapshots for disk /:\n"), 0));
    EXPECT_FALSE(Providers::localSnapshots(result(127, "", "/usr/bin/tmutil: not found"), 0));
}

// As an argument, "-rf" would read as an option and not as a date, so the item gets no command.
TEST(LocalSnapshots, AnOddNameIsShownWithoutItsMarkersAndBlocked) {
    auto finding = Providers::localSnapshots(result(0, "com.apple.TimeMachine.-rf.local\n"), 0);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->items[0].title, "-rf");
    EXPECT_FALSE(finding->items[0].command);
    EXPECT_TRUE(finding->items[0].blockedReason);
}

// Zero is also the value for which localSnapshots leaves out its purgeable sentence.
TEST(PurgeableSpace, HasNoCounterpartHere) {
    EXPECT_EQ(Providers::purgeableSpace(), 0);
}

} // namespace
} // namespace ostrilan

// System Data in the real program: opened from Home, the "Safe to remove" tab picked, every safe
// item put into Review with "Add all", confirmed on Review, and the files found in the freedesktop
// Trash with a history record each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "DesktopTestSupport.h"
#include "foundation/Json.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

// From Home's System Data, every safe item into Review and on to the Trash.
const std::string cleanSafeItems = "click System Data\n"
                                   "section systemData\n"
                                   "click Safe to remove\n"
                                   "click Add all 12 KB to Review\n"
                                   "click Review\n"
                                   "section review\n"
                                   "click Move to Trash \u00B7 12 KB\n"
                                   "click Move to Trash 12 KB\n"
                                   "text 3 of 3 done\n";

// The run is one script, taken from the first painted window to "quit". Each line of
// cleanSafeItems builds on the one before: the "Add all" label already has to name 12 KB, and both
// Move to Trash labels have to show the same total, so a wrong size stops the run at a click.
TEST(DesktopEndToEnd, AddsAllSafeItemsFromSystemDataAndMovesThemToTheTrash) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string steps = "painted\n"
                              "restored\n"
                              "section overview\n" +
                              cleanSafeItems + "quit\n";
    // Both streams go into the failure message, because an exit status alone doesn't tell which
    // step stopped the run.
    const auto result = runProgram(home, steps);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    // Checked apart from the status: a run that ends with 0 but printed a warning still fails.
    EXPECT_EQ(result.stderrText, "");

    // A set, because the order of the history's records doesn't matter here. It also folds
    // repeats, so the checks below prove that a record exists, not that there is just one.
    std::set<std::string> recorded;
    std::ifstream history(home.root + "/data/Ostrilan/history.json");
    // Stop here if the file is missing: parsing an empty stream would throw and hide the real
    // reason.
    ASSERT_TRUE(history) << "no history was written";
    const Json entries = Json::parse(history);
    ASSERT_TRUE(entries.is_array());
    for (const auto& entry : entries) {
        // The default makes a record without the key fail the comparison instead of throwing.
        EXPECT_EQ(entry.value("kind", ""), "trash");
        EXPECT_EQ(entry.value("source", ""), "System Data");
        recorded.insert(entry.value("originalPath", ""));
    }
    // The freedesktop layout: the content lies under files, and its origin in a .trashinfo of the
    // same name under info. The original must be gone too, which tells a move from a copy.
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
        const std::string original = home.root + "/.cache/thumbnails/" + name;
        EXPECT_FALSE(fs::exists(original)) << name;
        EXPECT_TRUE(fs::exists(home.root + "/data/Trash/files/" + name)) << name;
        EXPECT_TRUE(fs::exists(home.root + "/data/Trash/info/" + std::string(name) + ".trashinfo")) << name;
        EXPECT_TRUE(recorded.contains(original)) << name << " has no history record";
    }
}


// Cleans as the first test does, puts the three files back, then walks the same route again. "Add
// all 12 KB" can be clicked a second time only if the returned items are in the findings with
// their sizes.
TEST(DesktopEndToEnd, ItemsPutBackFromHistoryCanBeQueuedFromSystemDataAgain) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string steps = "painted\n"
                              "restored\n" +
                              cleanSafeItems +
                              "put-back one.bin\n"
                              "put-back two.bin\n"
                              "put-back three.bin\n"
                              "exists " +
                              home.root +
                              "/.cache/thumbnails/one.bin\n"
                              "click Home\n"
                              "section overview\n"
                              "click System Data\n"
                              "section systemData\n"
                              "click Safe to remove\n"
                              // Back in the findings with their figures: they can be queued again.
                              "click Add all 12 KB to Review\n"
                              "tooltip Review: 3 waiting, 12 KB\n"
                              "quit\n";
    const auto result = runProgram(home, steps);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    // The echoed "ok" line proves that the tooltip step itself ran and matched.
    EXPECT_NE(result.stdoutText.find("ok tooltip Review: 3 waiting, 12 KB"), std::string::npos)
        << result.stdoutText;
    // Queueing alone moves nothing: with three items waiting in Review when the program quits, the
    // files are still in place.
    for (const char* name : {"one.bin", "two.bin", "three.bin"})
        EXPECT_TRUE(fs::exists(home.root + "/.cache/thumbnails/" + name)) << name;
}

} // namespace
} // namespace ostrilan::testing

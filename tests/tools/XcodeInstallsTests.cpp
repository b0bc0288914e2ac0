/*
 * Checks how a list of Xcode copies becomes one finding, how Spotlight's date text is read, and
 * how the copies are found on disk. The finding tests hand made-up copies, an xcode-select answer
 * and a fixed now straight to the provider, so nothing there depends on the machine. The disk
 * tests build bundles in a temporary folder and put a shell script in the place of mdls, which
 * logs its arguments and prints a canned date. The date parsed in the middle tests is the one that
 * script prints, so the disk tests expect the same moment.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include "ToolTestSupport.h"
#include "foundation/Fmt.h"
#include "tools/XcodeInstalls.h"

namespace ostrilan {
namespace {

using tooltest::testNow;

// The values go in by position: path, version, no build, last use, size 0. A test that needs a
// build sets it on the returned copy.
Providers::XcodeApp app(const std::string& path, const std::string& version,
                        std::optional<Date> lastUsed = {}) {
    return Providers::XcodeApp{path, version, std::nullopt, lastUsed, 0};
}

// Compared word for word where a copy counts as selected, so a change of wording in the provider
// must be made here too.
const std::string selectedNote = "Selected with xcode-select: this is the Xcode your builds use.";

TEST(XcodeInstalls, ThreeCopiesWithTheMiddleOneSelected) {
    const Date opened = testNow - std::chrono::hours(24 * 3);
    // The copies go in as 9.4, 15.4, 16.2 and must come out as 16.2, 15.4, 9.4. Compared as text,
    // 9.4 would come first, so the numbers have to count. The answer names the Developer folder
    // inside the bundle and ends in a newline, and still has to match the bundle's own path.
    auto finding = Providers::xcodeInstalls({app("/Applications/Xcode-9.app", "9.4", opened),
                                             app("/Applications/Xcode.app", "15.4"),
                                             app("/Applications/Xcode-beta.app", "16.2")},
                                            "/Applications/Xcode.app/Contents/Developer\n", testNow);
    // Stops the test when there is no finding, before the lines below reach into it.
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "xcode-installs");
    EXPECT_EQ(finding->title, "Xcode versions");
    EXPECT_EQ(finding->safety, SafetyLevel::review);
    EXPECT_EQ(finding->quitApps, std::vector<std::string>{"Xcode"});
    EXPECT_TRUE(finding->explanation.ends_with(
        "Older copies can go; developer.apple.com has every version if an old project ever needs one."));
    ASSERT_EQ(finding->items.size(), 3u);

    // Newer than the selected copy, so its note says it is not selected, without calling it older.
    const auto& newest = finding->items[0];
    EXPECT_EQ(newest.title, "Xcode 16.2");
    EXPECT_EQ(newest.path, "/Applications/Xcode-beta.app");
    EXPECT_EQ(newest.safety, SafetyLevel::review);
    EXPECT_EQ(newest.notes, (std::vector<std::string>{"Not the selected Xcode.",
                                                      "Spotlight has no record of it being opened."}));

    const auto& selected = finding->items[1];
    EXPECT_EQ(selected.title, "Xcode 15.4");
    EXPECT_FALSE(selected.path) << "the selected Xcode offers no path";
    EXPECT_EQ(selected.safety, SafetyLevel::keep);
    EXPECT_EQ(selected.notes, std::vector<std::string>{selectedNote});

    const auto& oldest = finding->items[2];
    EXPECT_EQ(oldest.title, "Xcode 9.4");
    // The note about the selection comes first, the one about the last use second. The age is
    // worded by the same formatter with the same now, so this test does not fix that wording.
    EXPECT_EQ(oldest.notes, (std::vector<std::string>{"Older than Xcode 15.4, which is selected.",
                                                      "Last opened " + Fmt::ago(opened, testNow) + "."}));
    EXPECT_EQ(oldest.lastUsed, opened);
}

TEST(XcodeInstalls, TheOnlyCopyCountsAsSelectedWhateverXcodeSelectSays) {
    // One answer lies outside any Xcode bundle and the other is missing altogether. Both must give
    // the same result, and the finding as a whole becomes keep, where several copies give review.
    for (std::optional<std::string> answer :
         {std::optional<std::string>("/Library/Developer/CommandLineTools\n"),
          std::optional<std::string>()}) {
        auto finding = Providers::xcodeInstalls({app("/Applications/Xcode.app", "15.4")}, answer, testNow);
        ASSERT_TRUE(finding);
        EXPECT_EQ(finding->safety, SafetyLevel::keep);
        ASSERT_EQ(finding->items.size(), 1u);
        EXPECT_EQ(finding->items[0].safety, SafetyLevel::keep);
        EXPECT_FALSE(finding->items[0].path);
        EXPECT_EQ(finding->items[0].notes, std::vector<std::string>{selectedNote});
    }
}

TEST(XcodeInstalls, TwoCopiesAndNoAnswerFromXcodeSelect) {
    auto finding = Providers::xcodeInstalls(
        {app("/Applications/Xcode-15.app", "15.4"), app("/Applications/Xcode.app", "16.2")}, std::nullopt,
        testNow);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->items[0].title, "Xcode 16.2");
    // With no answer the newest copy is spared the note that it is not selected, while 15.4 below
    // it still gets that note.
    EXPECT_EQ(finding->items[0].notes,
              std::vector<std::string>{"Spotlight has no record of it being opened."});
    EXPECT_EQ(
        finding->items[1].notes,
        (std::vector<std::string>{"Not the selected Xcode.", "Spotlight has no record of it being opened."}));
    EXPECT_EQ(finding->safety, SafetyLevel::review);
}

TEST(XcodeInstalls, EqualVersionsKeepTheirOrderAndBuildsShowInTheTitle) {
    auto first = app("/Applications/Xcode-a.app", "16.0");
    first.build = "16A242d";
    // Both are 16.0, so the version cannot order them and the given order must hold, although the
    // selected copy is second. The answer comes without a newline this time.
    auto finding = Providers::xcodeInstalls({first, app("/Applications/Xcode-b.app", "16.0")},
                                            "/Applications/Xcode-b.app/Contents/Developer", testNow);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->items[0].title, "Xcode 16.0 (16A242d)");
    EXPECT_EQ(finding->items[0].notes[0], "Not the selected Xcode.") << "not older than the selected one";
    EXPECT_EQ(finding->items[1].safety, SafetyLevel::keep);
}

TEST(XcodeInstalls, LastOpenedInTheFuture) {
    auto soon = Providers::xcodeInstalls(
        {app("/A/Xcode.app", "16.0"), app("/A/Xcode2.app", "15.0", testNow + std::chrono::seconds(30))},
        std::nullopt, testNow);
    EXPECT_EQ(soon->items[1].notes.back(), "Last opened just now.");
    auto later = Providers::xcodeInstalls(
        {app("/A/Xcode.app", "16.0"), app("/A/Xcode2.app", "15.0", testNow + std::chrono::hours(2))},
        std::nullopt, testNow);
    EXPECT_EQ(later->items[1].notes.back(), "Last opened \u2014.");
}

TEST(XcodeInstalls, NoCopyNoFinding) {
    EXPECT_FALSE(Providers::xcodeInstalls({}, std::nullopt, testNow));
}

TEST(SpotlightDate, ParsesWhatMdlsPrints) {
    // 1'717'192'800 is testNow less 7,200 seconds, which is 22:00 UTC the day before. The second
    // text names the same moment: 01:00 at +0300 is 22:00 UTC.
    EXPECT_EQ(Providers::parseSpotlightDate("2024-05-31 22:00:00 +0000\n"), tooltest::at(1'717'192'800));
    EXPECT_EQ(Providers::parseSpotlightDate("  2024-06-01 01:00:00 +0300"), tooltest::at(1'717'192'800));
    // The last text has a date and a time but no offset, so it does not fix a moment and is
    // refused like the rest.
    for (const char* none :
         {"(null)", "(null)\n", "", " \n", "yesterday", "2024-05-31", "2024-05-31 22:00:00"})
        EXPECT_FALSE(Providers::parseSpotlightDate(none)) << none;
}

// Temporary application folders and a fake mdls for the search on disk. A test adds the bundles it
// needs and may change the setup before it runs the search.
class InstalledXcodes : public testing::Test {
  protected:
    tooltest::TempDir root;
    Providers::ToolSetup setup;

    void SetUp() override {
        // The middle folder is not created, so a search must step over it and still reach the
        // third.
        setup.applicationFolders = {root / "Applications", root / "missing", root / "UserApplications"};
        // The script looks at its fourth argument, which is the bundle path after "-name", the
        // attribute and "-raw". Xcode-beta.app gets "(null)"; other paths get the date.
        setup.mdls = tooltest::fakeTool(root / "bin/mdls", "echo \"$@\" >> '" + root.path() + R"sh(/mdls.log'
case "$4" in
  *Xcode-beta.app) echo "(null)" ;;
  *) echo "2024-05-31 22:00:00 +0000" ;;
esac)sh");
    }

    void bundle(const std::string& path, const std::string& plist) {
        tooltest::writeFile(path + "/Contents/Info.plist", plist);
    }
};

TEST_F(InstalledXcodes, FindsXcodeBundlesAndAsksSpotlightForEach) {
    const std::string info = tooltest::readFixture("Xcode-Info.plist");
    bundle(root / "Applications/Xcode.app", info);
    // The beta gets version 16.0, and its DTXcodeBuild key is renamed so that the build has to
    // come from elsewhere.
    bundle(root / "UserApplications/Xcode-beta.app",
           tooltest::replace(tooltest::replace(info, "15.4", "16.0"), "<key>DTXcodeBuild</key>",
                             "<key>Other</key>"));
    // This bundle and the four after it must be left out, one reason apiece: the name's start, its
    // extension, the bundle identifier, a missing version, and a plist that cannot be read.
    bundle(root / "Applications/MyXcode.app", info);
    bundle(root / "Applications/Xcode.app.zip", info);
    bundle(root / "Applications/Xcode-other.app",
           tooltest::replace(info, "com.apple.dt.Xcode", "com.example.x"));
    bundle(root / "Applications/Xcode-noversion.app",
           tooltest::replace(info, "CFBundleShortVersionString", "CFBundleSomethingElse"));
    bundle(root / "Applications/Xcode-broken.app", "not a plist");

    auto xcodes = Providers::installedXcodes(setup);
    ASSERT_EQ(xcodes.size(), 2u);
    // Results follow the order of the application folders.
    EXPECT_EQ(xcodes[0].path, root / "Applications/Xcode.app");
    EXPECT_EQ(xcodes[0].version, "15.4");
    EXPECT_EQ(xcodes[0].build, "15F31d");
    EXPECT_EQ(xcodes[0].lastUsed, tooltest::at(1'717'192'800));
    EXPECT_EQ(xcodes[0].size, 0);
    EXPECT_EQ(xcodes[1].path, root / "UserApplications/Xcode-beta.app");
    EXPECT_EQ(xcodes[1].build, "15F31c") << "ProductBuildVersion when there is no DTXcodeBuild";
    EXPECT_FALSE(xcodes[1].lastUsed);

    auto log = tooltest::readFile(root / "mdls.log");
    // Two lines and no more: mdls is not asked about the rejected bundles. The exact arguments
    // matter too, as the fake picks its answer by their position.
    EXPECT_EQ(log, "-name kMDItemLastUsedDate -raw " + (root / "Applications/Xcode.app") +
                       "\n-name kMDItemLastUsedDate -raw " + (root / "UserApplications/Xcode-beta.app") +
                       "\n");
}

TEST_F(InstalledXcodes, ReadsBinaryPropertyLists) {
    const std::string info = tooltest::readFixture("Xcode-Info.plist");
    plist_t parsed = nullptr;
    // libplist turns the XML fixture into its binary form. The tree and the buffer are both the
    // caller's to release, the first with plist_free, the second with free.
    plist_from_xml(info.data(), uint32_t(info.size()), &parsed);
    ASSERT_TRUE(parsed);
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(parsed, &binary, &length);
    plist_free(parsed);
    // The length is passed because binary data may hold zero bytes. The string takes its own copy,
    // so the buffer can be freed right after.
    bundle(root / "Applications/Xcode.app", std::string(binary, length));
    free(binary);
    auto xcodes = Providers::installedXcodes(setup);
    ASSERT_EQ(xcodes.size(), 1u);
    EXPECT_EQ(xcodes[0].version, "15.4");
}

TEST_F(InstalledXcodes, WithoutSpotlightThereIsNoDate) {
    bundle(root / "Applications/Xcode.app", tooltest::readFixture("Xcode-Info.plist"));
    // No such program exists, so the query fails; the copy must still be listed, just without a
    // date.
    setup.mdls = root / "bin/no-such-mdls";
    auto xcodes = Providers::installedXcodes(setup);
    ASSERT_EQ(xcodes.size(), 1u);
    EXPECT_FALSE(xcodes[0].lastUsed);
}

TEST_F(InstalledXcodes, NoApplicationFoldersNoXcodes) {
    setup.applicationFolders = {root / "missing"};
    EXPECT_TRUE(Providers::installedXcodes(setup).empty());
    // The fake creates this log on its first call, so a missing log shows it was not run.
    EXPECT_FALSE(std::filesystem::exists(root / "mdls.log"));
}

} // namespace
} // namespace ostrilan

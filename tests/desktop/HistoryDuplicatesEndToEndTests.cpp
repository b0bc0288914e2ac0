// History and Duplicates in the real program. Three safe items are cleaned, History is opened, one
// item is put back (it is at its place with its bytes), then the rest of the day. A search of a test
// folder finds two sets of copies; the suggested copies go to the Trash through Review, and one
// byte-identical copy of each set remains; put back, they are in their sets again. A second cleanup
// after History was used shows in History. A set with a copy this disk leaves alone counts only the
// copy that goes, and the search's options come back with its results.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopTestSupport.h"
#include "foundation/Fmt.h"
#include "platform/Reflink.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DesktopEndToEnd, PutsBackOneItemFromHistoryThenTheRestOfTheDay) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const fs::path folder = fs::path(home.root) / ".cache/thumbnails";
    const std::vector<std::string> names{"one.bin", "two.bin", "three.bin"};
    std::vector<std::string> before;
    for (const auto& name : names)
        before.push_back(contentsOf(folder / name));
    const std::string steps = "painted\n"
                              "restored\n"
                              "section overview\n"
                              "click System Data\n"
                              "section systemData\n"
                              "click Safe to remove\n"
                              "click Add all 12 KB to Review\n"
                              "click Review\n"
                              "section review\n"
                              "click Move to Trash \u00B7 12 KB\n"
                              "click Move to Trash 12 KB\n"
                              "text 3 of 3 done\n"
                              "click Open History\n"
                              "section history\n"
                              "click Put back one.bin\n"
                              "text Put back one.bin.\n"
                              "click Put back all 2\n"
                              "text Put back 2 items.\n"
                              "absent Put back all 2\n"
                              "quit\n";
    const auto result = runProgram(home, steps);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(fs::exists(folder / names[i])) << names[i] << " is not back";
        EXPECT_EQ(contentsOf(folder / names[i]), before[i]) << names[i] << " came back changed";
        EXPECT_FALSE(fs::exists(home.root + "/data/Trash/files/" + names[i])) << names[i];
    }
}

TEST(DesktopEndToEnd, KeepsOneCopyOfEachSetAndMovesTheOthersToTheTrash) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    std::mt19937 random(53);
    auto bytes = [&random](size_t size) {
        std::string out(size, '\0');
        for (auto& c : out)
            c = char(random() & 0xFF);
        return out;
    };
    const fs::path root = fs::path(home.root) / "Documents/dup-test";
    const std::string first = bytes(1'500'000), second = bytes(1'200'000);
    const std::vector<fs::path> setA{root / "a/report.pdf", root / "b/report.pdf",
                                     root / "c/report copy.pdf"};
    const std::vector<fs::path> setB{root / "a/clip.mov", root / "d/clip.mov"};
    for (const auto& p : setA)
        write(p, first);
    for (const auto& p : setB)
        write(p, second);
    write(root / "a/unique.bin", bytes(1'300'000));
    const std::string steps = "painted\n"
                              "section overview\n"
                              "click Storage\n"
                              "section storage\n"
                              "click Duplicates\n"
                              "section duplicates\n"
                              "click Find duplicates\n"
                              "text 3 copies picked. Review shows each one before anything happens.\n"
                              "click-first Add 3 to Review\n"
                              "toast Added 3 duplicates to Review.\n"
                              "click Review\n"
                              "section review\n"
                              "click-first Move to Trash\n"
                              "click-first Move to Trash\n"
                              "text 3 of 3 done\n"
                              "quit\n";
    const auto result = runProgram(home, steps);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    for (const auto& [set, contents] : {std::pair{setA, first}, std::pair{setB, second}}) {
        int left = 0;
        for (const auto& p : set)
            if (fs::exists(p)) {
                ++left;
                EXPECT_EQ(contentsOf(p), contents) << p;
            }
        EXPECT_EQ(left, 1) << set.front();
    }
    EXPECT_TRUE(fs::exists(root / "a/unique.bin"));
}

// The copies put back from History are in their sets again on the Duplicates screen, without a new
// search: it once said "No duplicates found." with every copy back in place.
TEST(DesktopEndToEnd, CopiesPutBackFromHistoryAreInTheirSetsAgain) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    std::mt19937 random(71);
    auto bytes = [&random](size_t size) {
        std::string out(size, '\0');
        for (auto& c : out)
            c = char(random() & 0xFF);
        return out;
    };
    const fs::path root = fs::path(home.root) / "Documents/put-back";
    const std::string first = bytes(1'500'000), second = bytes(1'200'000);
    for (const char* folder : {"a", "b", "c"})
        write(root / folder / "report.pdf", first);
    for (const char* folder : {"a", "d"})
        write(root / folder / "clip.mov", second);
    const std::string steps = "painted\n"
                              "click Storage\n"
                              "click Duplicates\n"
                              "section duplicates\n"
                              "click Find duplicates\n"
                              "click-first Add 3 to Review\n"
                              "click Review\n"
                              "section review\n"
                              "click-first Move to Trash\n"
                              "click-first Move to Trash\n"
                              "text 3 of 3 done\n"
                              // The run's end is handled: the sets lost their copies.
                              "click Storage\n"
                              "click Duplicates\n"
                              "section duplicates\n"
                              "text No duplicates found.\n"
                              "click Review\n"
                              "section review\n"
                              "click Open History\n"
                              "section history\n"
                              "click Put back all 3\n"
                              "text Put back 3 items.\n"
                              "click Storage\n"
                              "click Duplicates\n"
                              "section duplicates\n"
                              "text 3 copies of " +
                              Fmt::bytes(1'500'000) +
                              "\n"
                              "text 2 copies of " +
                              Fmt::bytes(1'200'000) +
                              "\n"
                              "absent No duplicates found.\n"
                              "quit\n";
    const auto result = runProgram(home, steps);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok absent No duplicates found.\n"), std::string::npos)
        << result.stdoutText;
}

// A set of three copies, one of them in a git checkout under ~/projects, on a disk that can't share
// data between files: that copy is left alone, so the set frees one copy, not two; the App data
// box's tooltip says what this disk does; and after a restart the results come back with the
// options they were found with (a new look finds the checkout's copy again).
TEST(DesktopEndToEnd, ASetCountsOnlyTheCopiesThatGoAndKeepsTheOptionsOfItsSearch) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    if (!Shell::which("git")) GTEST_SKIP() << "git is missing";
    DesktopHome home;
    if (platform::Reflink::worksInFolder(home.root))
        GTEST_SKIP() << "this disk shares data between files: no copy is left alone here";
    std::mt19937 random(79);
    std::string movie(3'000'000, '\0');
    for (auto& c : movie)
        c = char(random() & 0xFF);
    // Written in this order, the Documents copy is the oldest of the two best placed: the one kept.
    const fs::path kept = fs::path(home.root) / "Documents/holiday.mp4";
    write(kept, movie);
    write(fs::path(home.root) / "Downloads/holiday.mp4", movie);
    const fs::path checkout = fs::path(home.root) / "projects/site";
    write(checkout / "holiday.mp4", movie);
    ASSERT_EQ(Shell::run("git", {"init", "-q", checkout.string()}, 60).status, 0);
    // Changed three hours ago, so that its line reads the same whenever the program shows it.
    const auto changed = std::chrono::system_clock::now() - std::chrono::hours(3);
    struct utimbuf times {};
    times.actime = times.modtime = std::chrono::system_clock::to_time_t(changed);
    ASSERT_EQ(::utime((checkout / "holiday.mp4").c_str(), &times), 0);
    struct stat seen {};
    ASSERT_EQ(::stat(kept.c_str(), &seen), 0);
    const int64_t copy = int64_t(seen.st_blocks) * 512;
    const std::string facts = "text 3 copies of " + Fmt::bytes(3'000'000) + "\n";
    const std::string first =
        "painted\n"
        "click Storage\n"
        "click Duplicates\n"
        "section duplicates\n"
        "click Git repositories\n"
        "click Find duplicates\n" +
        facts + "text Projects \u00B7 changed " + Fmt::ago(changed) +
        "\n"
        "text Left alone\n"
        "text " +
        Fmt::bytes(copy) +
        "\n"
        "absent " +
        Fmt::bytes(2 * copy) +
        "\n"
        "tooltip Also look in hidden folders of your home folder, such as ~/.config and "
        "~/.local. Copies found there are left alone, never deleted: this file system "
        "can't share data between files.\n"
        "quit\n";
    auto result = runProgram(home, first);
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");

    // The restart: the set comes back, and a new look with the options shown finds all three copies
    // again. The new look is over once it shows a set made since the first.
    std::string notes(1'100'000, '\0');
    for (auto& c : notes)
        c = char(random() & 0xFF);
    for (const char* folder : {"Documents/notes.bin", "Documents/old/notes.bin"})
        write(fs::path(home.root) / folder, notes);
    const std::string again = "painted\n"
                              "click Storage\n"
                              "click Duplicates\n"
                              "section duplicates\n" +
                              facts +
                              "click Look again\n"
                              "text 2 copies of " +
                              Fmt::bytes(1'100'000) + "\n" + facts + "quit\n";
    result = runProgram(home, again);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok click Look again\n"), std::string::npos) << result.stdoutText;
}

// A second cleanup after History was opened and used: twelve items from System Data and Duplicates
// are cleaned, one entry, then a category, then the rest of the day are put back; the sets are found
// again and cleaned; History, opened at once, shows that cleanup (and puts it back), not the state
// from before it. The folding of the history at the end of a run once left History pointing at
// records it had freed.
TEST(DesktopEndToEnd, HistoryShowsASecondCleanupAfterPuttingBackTheFirst) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    std::mt19937 random(67);
    const fs::path root = fs::path(home.root) / "Documents/second-cleanup";
    std::vector<std::pair<fs::path, std::string>> copies;
    for (int set = 0; set < 3; ++set) {
        std::string bytes(1'100'000 + 100'000 * set, '\0');
        for (auto& c : bytes)
            c = char(random() & 0xFF);
        for (const char* folder : {"a", "b", "c", "d"})
            copies.emplace_back(root / folder / ("set-" + std::to_string(set) + ".bin"), bytes);
    }
    for (const auto& [path, bytes] : copies)
        write(path, bytes);
    const std::string clean = "click Review\n"
                              "section review\n"
                              "click-first Move to Trash\n"
                              "click-first Move to Trash\n";
    // The Duplicates tab, from the Storage section's System Data tab or, through the sidebar, from
    // History.
    const std::string findCopies = "click Storage\n"
                                   "click Duplicates\n"
                                   "section duplicates\n";
    const std::string steps = "painted\n"
                              "restored\n"
                              "section overview\n"
                              "click System Data\n"
                              "section systemData\n"
                              "click Safe to remove\n"
                              "click Add all 12 KB to Review\n" +
                              findCopies +
                              "click Find duplicates\n"
                              "text 9 copies picked. Review shows each one before anything happens.\n"
                              "click-first Add 9 to Review\n" +
                              clean +
                              "text 12 of 12 done\n"
                              "click Open History\n"
                              "section history\n"
                              "click Put back one.bin\n"
                              "text Put back one.bin.\n"
                              "click Put back 2\n"
                              "text Put back 2 items.\n"
                              "click Put back all 9\n"
                              "text Put back 9 items.\n"
                              "absent Put back all 9\n" +
                              findCopies +
                              "click Look again\n"
                              "text 9 copies picked. Review shows each one before anything happens.\n"
                              "click-first Add 9 to Review\n" +
                              clean +
                              "text 9 of 9 done\n"
                              "click Open History\n"
                              "section history\n"
                              "click Put back all 9\n"
                              "text Put back 9 items.\n"
                              "quit\n";
    const auto result = runProgram(home, steps);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    for (const auto& [path, bytes] : copies) {
        EXPECT_TRUE(fs::exists(path)) << path << " is not back";
        EXPECT_EQ(contentsOf(path), bytes) << path << " came back changed";
    }
    for (const char* name : {"one.bin", "two.bin", "three.bin"})
        EXPECT_TRUE(fs::exists(fs::path(home.root) / ".cache/thumbnails" / name)) << name;
}

} // namespace
} // namespace ostrilan::testing

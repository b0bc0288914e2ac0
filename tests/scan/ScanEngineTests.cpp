/*
 * Runs whole scans over a small home folder written to disk and checks the stages, totals,
 * findings and tree that come back. The fixture writes four files before a test, scan() passes
 * ScanEngine::run a progress object, an app index and the sources from quietSources, and the test
 * reads the returned outcome. Volume figures come from the test itself, so the expected totals do
 * not depend on the machine's disk. The keep list is shared state that a scan reads, so a test
 * that adds to it must take its entry out again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestHome.h"
#include "appindex/AppIndex.h"
#include "engine/ScanEngine.h"
#include "scan/Exclusions.h"
#include "scan/ScanOutcome.h"

using namespace ostrilan;
namespace fs = std::filesystem;

namespace {

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
const auto* const homeEnvironment =
    ::testing::AddGlobalTestEnvironment(new ostrilan::testing::TestHomeEnvironment);

// Writes in pieces of at most 1 MiB, so a large file needs little memory: 40,000,000 bytes go out
// as 38 full chunks and a last one of 154,112. An existing file is truncated first.
void writeBytes(const fs::path& path, size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 20, 'x');
    for (size_t left = bytes; left > 0;) {
        size_t n = std::min(left, chunk.size());
        out.write(chunk.data(), std::streamsize(n));
        left -= n;
    }
    // Closing empties the stream's own buffer; an fsync before that would miss the bytes still
    // held in it.
    out.close();
    // Written out before any scan: until then a file system that allocates at write-back may count
    // the file's blocks differently from one scan to the next.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // ASSERT_GE returns from this helper only, which is why the helper must return void. The
    // caller carries on after a failure.
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::fsync(fd), 0) << path;
    ::close(fd);
}

// Tool queries pointed at programs and folders that do not exist, so no process starts.
ScanEngine::Sources quietSources(const std::string& root, VolumeInfo volume) {
    ScanEngine::Sources sources;
    sources.realRoot = root;
    // Captured by value, because the stored function outlives this parameter.
    sources.readVolume = [volume] { return volume; };
    for (std::string* tool : {&sources.tools.xcrun, &sources.tools.brew, &sources.tools.docker,
                              &sources.tools.mdls, &sources.tools.tmutil, &sources.tools.xcodeSelect})
        *tool = "/nonexistent/" + fs::path(*tool).filename().string();
    sources.tools.simulatorFolders = {"/nonexistent/CoreSimulator"};
    sources.tools.applicationFolders = {"/nonexistent/Applications"};
    return sources;
}

class ScanEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = ostrilan::testing::testHome();
        writeBytes(fs::path(home) / "Library/Caches/com.example.big/data", 40'000'000);
        writeBytes(fs::path(home) / "Library/Caches/com.example.small/data", 25'000'000);
        // At 90 MB the logs outweigh both caches together (65 MB), so the ordering test can expect
        // user-logs first.
        writeBytes(fs::path(home) / "Library/Logs/com.example.tool/log.txt", 90'000'000);
        writeBytes(fs::path(home) / "Documents/report.bin", 3'000'000);
        index = AppIndex::build({}, {});
    }
    // The default VolumeInfo stands for a volume reading that failed. With a null stages pointer
    // the stage callbacks are dropped.
    std::shared_ptr<ScanOutcome> scan(VolumeInfo volume = {},
                                      std::vector<ScanEngine::Stage>* stages = nullptr) {
        ScanProgress progress;
        return ScanEngine::run(
            progress, *index,
            [stages](ScanEngine::Stage s) {
                if (stages) stages->push_back(s);
            },
            quietSources(home, volume));
    }
    std::string home;
    std::shared_ptr<AppIndex> index;
};

} // namespace

TEST(ScanEngineStage, TextsRoundTrip) {
    EXPECT_EQ(ScanEngine::toString(ScanEngine::Stage::tools), "Asking Xcode, Homebrew, Docker and Ollama");
    EXPECT_EQ(ScanEngine::stageFromString("Done"), ScanEngine::Stage::done);
    // Matching is case-sensitive, and unknown text gives no value rather than some default stage.
    EXPECT_EQ(ScanEngine::stageFromString("done"), std::nullopt);
}

// The tools stage's line names only the tools found.
TEST(ScanEngineStage, ToolsLineNamesOnlyTheToolsFound) {
    using Names = std::vector<std::string>;
    // Two or more names are joined with commas and a final "and"; an empty list needs a line of
    // its own, or the text would end after "Asking".
    std::pair<Names, const char*> cases[] = {
        {{"Xcode", "Homebrew", "Docker", "Ollama"}, "Asking Xcode, Homebrew, Docker and Ollama"},
        {{"Homebrew", "Docker"}, "Asking Homebrew and Docker"},
        {{"Docker"}, "Asking Docker"},
        {{}, "Looking for developer tools"},
    };
    for (const auto& [found, line] : cases)
        EXPECT_EQ(ScanEngine::toolsStageText(found), line);
    EXPECT_EQ(ScanEngine::stageText(ScanEngine::Stage::git),
              "Checking for unsaved work and running programs");
}

TEST_F(ScanEngineTest, StagesArriveInOrderOnceEach) {
    std::vector<ScanEngine::Stage> stages;
    auto outcome = scan({}, &stages);
    using S = ScanEngine::Stage;
    // Comparing the whole vector catches a stage that is missing, repeated or out of order.
    EXPECT_EQ(stages, (std::vector<S>{S::measuring, S::identifying, S::tools, S::git, S::done}));
    EXPECT_EQ(outcome->root->path, home);
    // A lower bound: the four files hold 40 + 25 + 90 + 3 = 158 million bytes, but sizes counted
    // in disk blocks can come out higher.
    EXPECT_GE(outcome->root->size, 158'000'000);
}

TEST_F(ScanEngineTest, FailedVolumeReadingGivesZeroSystemTotals) {
    auto outcome = scan();
    // The system categories must be present with zero, while unmeasured must be absent. These
    // asserts also keep at() below from throwing.
    ASSERT_TRUE(outcome->totals.contains(StorageCategory::macOS));
    ASSERT_TRUE(outcome->totals.contains(StorageCategory::systemManaged));
    EXPECT_EQ(outcome->totals.at(StorageCategory::macOS), 0);
    EXPECT_EQ(outcome->unmeasured, 0);
    EXPECT_FALSE(outcome->totals.contains(StorageCategory::unmeasured));
}

TEST_F(ScanEngineTest, VolumeFiguresAreFoldedIn) {
    VolumeInfo volume;
    volume.dataUsed = 100'000'000'000;
    volume.volumes = {{"System", {"System"}, 9'000'000'000, "disk3s1"},
                      {"VM", {"VM"}, 2'000'000'000, "disk3s6"},
                      {"Data", {"Data"}, 80'000'000'000, "disk3s5"}};
    auto outcome = scan(volume);
    // Unmeasured is what the volume reports as used minus what the walk found, here a little under
    // 99.9 GB. The 80 GB of the Data entry plays no part in it.
    EXPECT_EQ(outcome->unmeasured, volume.dataUsed - outcome->root->size);
    EXPECT_EQ(outcome->totals.at(StorageCategory::unmeasured), outcome->unmeasured);
    EXPECT_EQ(outcome->totals.at(StorageCategory::macOS), 9'000'000'000);
    EXPECT_EQ(outcome->totals.at(StorageCategory::systemManaged), 2'000'000'000);
}

TEST_F(ScanEngineTest, FindingsActionableFirstLargestFirst) {
    auto outcome = scan();
    // Guards front() and makes sure the loop below has at least one pair to compare.
    ASSERT_GE(outcome->findings.size(), 2u);
    EXPECT_EQ(outcome->findings.front().id, "user-logs");
    for (size_t i = 1; i < outcome->findings.size(); ++i) {
        const Finding &a = outcome->findings[i - 1], &b = outcome->findings[i];
        EXPECT_FALSE(!a.isActionable() && b.isActionable()) << a.id << " before " << b.id;
        // Actionable findings are ranked by what can be cleaned, the others by full size. A pair
        // that straddles the boundary has no size rule.
        if (a.isActionable() && b.isActionable()) {
            EXPECT_GE(a.cleanableSize(), b.cleanableSize());
        } else if (!a.isActionable() && !b.isActionable()) {
            EXPECT_GE(a.size(), b.size());
        }
    }
}

TEST_F(ScanEngineTest, KeepListIsReadAfreshEachScan) {
    const std::string kept = home + "/Library/Caches/com.example.big";
    auto itemPaths = [](const ScanOutcome& outcome) {
        std::vector<std::string> paths;
        for (const auto& f : outcome.findings)
            for (const auto& i : f.items)
                if (i.path) paths.push_back(*i.path);
        return paths;
    };
    auto before = itemPaths(*scan());
    // Without this baseline, the path's absence after the exclusion would prove nothing.
    ASSERT_NE(std::find(before.begin(), before.end(), kept), before.end());
    Exclusions::add(kept);
    auto after = itemPaths(*scan());
    // Taken out before the check so that later scans in this process see the folder again.
    Exclusions::remove(kept);
    EXPECT_EQ(std::find(after.begin(), after.end(), kept), after.end());
}

TEST_F(ScanEngineTest, AnOutcomeHeldLongHasTheSameTreeFindingsAndTotals) {
    // An unreadable folder too: the outcome's list of them points into its own tree.
    const fs::path locked = fs::path(home) / "Locked";
    fs::create_directories(locked);
    // Access is given back right after the second scan and before the checks, so that a failed
    // assertion cannot leave the folder locked.
    fs::permissions(locked, fs::perms::none);
    // Root can read the folder whatever its permissions, so the list of unreadable folders is
    // required to be non-empty only for other users.
    const bool unprivileged = ::geteuid() != 0;
    // Flattens an outcome into text lines, so one comparison covers node order, sizes, counts,
    // categories, parent links, findings and totals, and a mismatch prints readably.
    auto described = [](const ScanOutcome& outcome) {
        std::vector<std::string> lines;
        outcome.root->forEach([&](ScanNode& n) {
            const auto parent = n.parentNode();
            lines.push_back(n.path + " " + std::to_string(n.size) + " " + std::to_string(n.fileCount) + " " +
                            std::string(toString(n.category)) + " " + (parent ? parent->path : "-"));
        });
        for (const Finding& f : outcome.findings) {
            lines.push_back(f.id + " " + std::to_string(f.size()));
            for (const FindingItem& item : f.items)
                lines.push_back("  " + item.path.value_or("") + " " + std::to_string(item.size));
        }
        for (const auto& [category, bytes] : outcome.totals)
            lines.push_back(std::string(toString(category)) + " " + std::to_string(bytes));
        return lines;
    };
    const auto walked = scan();
    ScanProgress progress;
    ScanEngine::Sources sources = quietSources(home, {});
    sources.heldLong = true;
    const auto held = ScanEngine::run(
        progress, *index, [](ScanEngine::Stage) {}, sources);
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(described(*held), described(*walked));
    if (unprivileged) {
        ASSERT_FALSE(held->unreadable.empty());
    }
    // Compares pointers, not contents: a listed node must be the very one that the held tree
    // returns for its path.
    for (const auto& node : held->unreadable)
        EXPECT_EQ(held->root->find(node->path), node);
}

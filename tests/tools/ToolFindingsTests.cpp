/*
 * Checks how a scanned folder tree and the answers of command line tools turn into findings. The
 * LargeOldFile tests build small trees by hand and ask Providers::largeOldFiles about them against
 * the fixed time testNow. The ToolFindings tests pass fixture answers to Providers::findings, then
 * withhold answers or mark them failed to see what drops out. Docker findings also depend on the
 * real disk: DockerDiskImage puts an image under the test's home folder for the length of one
 * test, and tests that need it absent skip themselves when it is there.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "ModelStoreTestSupport.h"
#include "ToolTestSupport.h"
#include "platform/Paths.h"
#include "scan/KnowledgeRule.h"
#include "tools/Providers.h"

namespace ostrilan {
namespace {

using tooltest::result;
using tooltest::testNow;

// 365 days of 86,400 seconds, with no leap days, so 730 days is exactly two of these.
constexpr double year = 31'536'000;
const double nowSeconds = json::toUnixSeconds(testNow);

std::string home(const std::string& relative) {
    return Paths::home() + "/" + relative;
}

// The age is turned into a modification time by counting back from testNow, so a case stays on its
// side of a limit whatever the real clock says.
ScanNode::Ptr oldFile(const std::string& relative, int64_t size, double ageSeconds) {
    return tooltest::file(home(relative), size, nowSeconds - ageSeconds);
}

struct OldFileCase {
    const char* name;
    int64_t size;
    double age;
    const char* note; // nothing: not listed
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// OldFileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OldFileCase& c, std::ostream* out) {
    *out << c.name;
}

class LargeOldFile : public testing::TestWithParam<OldFileCase> {};

TEST_P(LargeOldFile, SizeAndAgeBoundaries) {
    auto root = tooltest::folder("/");
    tooltest::insert(root, oldFile("Downloads/big.mov", GetParam().size, GetParam().age));
    auto finding = Providers::largeOldFiles(root, testNow);
    // A null note marks a case that must give no finding at all, not a finding with an empty item
    // list.
    if (!GetParam().note) {
        EXPECT_FALSE(finding);
        return;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the finding and index its
    // items.
    ASSERT_TRUE(finding);
    ASSERT_EQ(finding->items.size(), 1u);
    const auto& item = finding->items[0];
    EXPECT_EQ(item.id, home("Downloads/big.mov"));
    EXPECT_EQ(item.path, home("Downloads/big.mov"));
    EXPECT_EQ(item.title, "big.mov");
    EXPECT_EQ(item.detail, "~/Downloads/big.mov");
    EXPECT_EQ(item.safety, SafetyLevel::review);
    EXPECT_EQ(item.notes, std::vector<std::string>{GetParam().note});
}

// Both limits are inclusive: 500,000,000 bytes at exactly 365 days is listed, while one byte or
// one second less is not. The note counts whole years, rounded down: 729 / 365 is just under 2 and
// gives "a year", 730 / 365 gives "2 years". Tests are numbered by index because the case names
// contain spaces, which GoogleTest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, LargeOldFile,
    testing::Values(OldFileCase{"exactly 500000000 bytes and 365 days", 500'000'000, year,
                                "Not changed in a year."},
                    OldFileCase{"729 days", 600'000'000, 729 * 86'400.0, "Not changed in a year."},
                    OldFileCase{"730 days", 600'000'000, 730 * 86'400.0, "Not changed in 2 years."},
                    OldFileCase{"499999999 bytes", 499'999'999, 2 * year, nullptr},
                    OldFileCase{"one second short of a year", 600'000'000, year - 1, nullptr}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(LargeOldFiles, DirectoriesUndatedFilesAndOtherFoldersAreNotListed) {
    auto root = tooltest::folder("/");
    // Large and old enough on both counts, so only its being a folder keeps it out.
    tooltest::insert(root,
                     tooltest::folder(home("Documents/Old project"), 9'000'000'000, nowSeconds - 3 * year));
    // A time of 0 means the date is unknown. Read as a real date it would be 1970, and the file
    // would pass as very old.
    tooltest::insert(root, tooltest::file(home("Movies/undated.mov"), 9'000'000'000, 0));
    tooltest::insert(root, oldFile("Library/old.dmg", 9'000'000'000, 3 * year));
    // Shares its first letters with Downloads, which catches a search that compares path prefixes
    // without regard to the folder boundary.
    tooltest::insert(root, oldFile("Downloadsx/old.dmg", 9'000'000'000, 3 * year));
    EXPECT_FALSE(Providers::largeOldFiles(root, testNow));
    EXPECT_FALSE(Providers::largeOldFiles(nullptr, testNow));
}

TEST(LargeOldFiles, TheNearestRuleMustBeAContainer) {
    // Static because the tree nodes keep plain pointers to the rules, which therefore have to
    // outlive the tree.
    static const KnowledgeRule container =
        KnowledgeRule::container("test-container", {"~/Documents"}, StorageCategory::userFiles, "Documents");
    static const KnowledgeRule named("test-named", {"~/Documents/VMs"}, "Virtual machines", "Disks.",
                                     StorageCategory::virtualMachines, SafetyLevel::review,
                                     RuleAction::trash());
    auto root = tooltest::folder("/");
    auto inNamed = oldFile("Documents/VMs/disk.img", 800'000'000, 2 * year);
    auto inContainer = oldFile("Documents/archive.zip", 700'000'000, 2 * year);
    auto noRule = oldFile("Pictures/export.tiff", 600'000'000, 2 * year);
    tooltest::insert(root, inNamed);
    tooltest::insert(root, inContainer);
    tooltest::insert(root, noRule);
    // Rules are attached after the inserts, since find needs the folder nodes to be there already.
    // disk.img then has the named rule as its nearest and is left out, although the container rule
    // on Documents lies above it too. archive.zip meets the container first, and export.tiff has
    // no rule above it.
    root->find(home("Documents"))->rule = &container;
    root->find(home("Documents/VMs"))->rule = &named;

    auto finding = Providers::largeOldFiles(root, testNow);
    ASSERT_TRUE(finding);
    std::vector<std::string> findingIds;
    for (const auto& item : finding->items)
        findingIds.push_back(item.id);
    // Largest first: 700,000,000 bytes comes before 600,000,000.
    EXPECT_EQ(findingIds, (std::vector<std::string>{inContainer->path, noRule->path}));
}

TEST(LargeOldFiles, EqualSizesKeepTheFolderOrderAndTheFindingIsComplete) {
    auto root = tooltest::folder("/");
    // Pictures is inserted before Downloads on purpose, so the expected order of the two equal
    // files cannot come from the order of insertion.
    tooltest::insert(root, oldFile("Pictures/a.psd", 700'000'000, 2 * year));
    tooltest::insert(root, oldFile("Downloads/b.zip", 700'000'000, 2 * year));
    tooltest::insert(root, oldFile("Music/c.aiff", 900'000'000, 2 * year));
    auto finding = Providers::largeOldFiles(root, testNow);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "large-old-files");
    EXPECT_EQ(finding->title, "Large files you haven't touched in a year");
    EXPECT_EQ(finding->category, StorageCategory::userFiles);
    EXPECT_EQ(finding->safety, SafetyLevel::review);
    EXPECT_EQ(finding->source, "Knowledge base");
    ASSERT_EQ(finding->items.size(), 3u);
    EXPECT_EQ(finding->items[0].title, "c.aiff");
    EXPECT_EQ(finding->items[1].title, "b.zip") << "Downloads is searched before Pictures";
    EXPECT_EQ(finding->items[2].title, "a.psd");
}

// The Docker Desktop disk image under the test's home folder, with real blocks allocated.
class DockerDiskImage {
  public:
    // Opening or allocating can fail without an exception, so a test has to assert ok() before it
    // relies on the image.
    DockerDiskImage() : path_(home("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw")) {
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        int fd = ::open(path_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        // Reserves the blocks instead of only setting a length, as a sparse file would show its
        // full length but take up almost no space. posix_fallocate returns the error number
        // itself, hence the comparison with 0.
        ok_ = fd >= 0 && ::posix_fallocate(fd, 0, 150'000'000) == 0;
        if (fd >= 0) ::close(fd);
    }
    // Clears the whole Containers tree, not just the image, so that later tests find no Docker
    // folder. It also runs when a failed ASSERT leaves the test early.
    ~DockerDiskImage() { std::filesystem::remove_all(home("Library/Containers")); }
    bool ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
};

// Keeps the order of the findings, which lets callers compare order and content in one step. The
// local result hides the tooltest::result helper inside this function.
std::vector<std::string> findingIds(const std::vector<Finding>& findings) {
    std::vector<std::string> result;
    for (const auto& finding : findings)
        result.push_back(finding.id);
    return result;
}

// A successful answer for every tool, as the common starting point. Tests change their own copy to
// make a single answer fail or go missing.
Providers::ToolAnswers someAnswers() {
    Providers::ToolAnswers answers;
    answers.runtimes = result(0, tooltest::readFixture("simctl-runtime-list.json"));
    answers.devices = result(0, tooltest::readFixture("simctl-devices.json"));
    answers.brew = result(0, tooltest::readFixture("brew-cleanup-dry-run.txt"));
    answers.snapshots = result(0, tooltest::readFixture("tmutil-listlocalsnapshots.txt"));
    // The tool names the Developer folder inside the bundle and ends with a newline. Both have to
    // be dealt with before the path can match the app /Applications/Xcode.app.
    answers.xcodeSelect = result(0, "/Applications/Xcode.app/Contents/Developer\n");
    answers.xcodes = {
        Providers::XcodeApp{"/Applications/Xcode.app", "15.4", "15F31d", std::nullopt, 0},
        Providers::XcodeApp{"/Applications/Xcode-beta.app", "16.0", std::nullopt, std::nullopt, 0}};
    answers.docker = result(0, tooltest::readFixture("docker-system-df.jsonl"));
    answers.dockerImages = result(0, tooltest::readFixture("docker-images-25.jsonl"));
    return answers;
}

// Sets up a source for every expected finding at once. The Ollama model exists only as a manifest
// on disk, the Hugging Face one only as a node in the tree.
TEST(ToolFindings, TheFindingsComeInTheirFixedOrder) {
    DockerDiskImage disk;
    ASSERT_TRUE(disk.ok());
    tooltest::TempDir stores;
    tooltest::writeFile(stores / "ollama/manifests/registry.ollama.ai/library/tiny/latest",
                        R"({"layers":[{"digest":"sha256:0123456789abcdef","size":4000000000}]})");
    // Declared after stores, so the variables are restored before the temporary folder they point
    // to is removed.
    modelstoretest::ScopedVariable ollama("OLLAMA_MODELS", stores / "ollama");
    modelstoretest::ScopedVariable hub("HUGGINGFACE_HUB_CACHE", stores / "hub");
    auto root = tooltest::folder("/");
    // findings is called without a time below, so the file gets a fixed date in 2001 instead of
    // one relative to testNow.
    tooltest::insert(root, tooltest::file(home("Downloads/old.iso"), 4'000'000'000, 1'000'000'000));
    tooltest::insert(root, tooltest::folder("/Applications/Xcode.app", 12'000'000'000));
    tooltest::insert(root, tooltest::folder(stores / "hub/models--org--name", 3'000'000'000));

    auto findings = Providers::findings(someAnswers(), root);
    EXPECT_EQ(findingIds(findings),
              (std::vector<std::string>{"simulator-runtimes", "simulator-devices-unavailable",
                                        "homebrew-cleanup", "ollama-models", "huggingface-hub", "docker",
                                        "docker-build-cache", "docker-dangling-images", "large-old-files",
                                        "tm-snapshots", "xcode-installs"}));
    const Finding& docker = findings[5];
    ASSERT_TRUE(docker.sizeOverride) << "Docker's own accounting was folded in";
    ASSERT_EQ(docker.items.size(), 21u) << "the disk image and the 20 largest of 25 images";
    EXPECT_EQ(docker.items[0].title, "Docker.raw");
    EXPECT_GT(docker.items[0].notes.size(), 1u);

    const Finding& xcode = findings[10];
    // The answers list Xcode.app first, yet it is expected second, after the beta. It is the
    // installation xcode-select names, which is why its safety is keep.
    ASSERT_EQ(xcode.items.size(), 2u);
    EXPECT_EQ(xcode.items[1].id, "/Applications/Xcode.app");
    EXPECT_EQ(xcode.items[1].size, 12'000'000'000) << "the size comes from the tree";
    EXPECT_EQ(xcode.items[1].safety, SafetyLevel::keep);
    EXPECT_EQ(xcode.items[0].size, 0) << "no node in the tree";
}

TEST(ToolFindings, FailedDockerAnswersOnlyLeaveOutWhatTheyWouldAdd) {
    DockerDiskImage disk;
    ASSERT_TRUE(disk.ok());
    auto answers = someAnswers();
    // The text is still the valid fixture, so only the exit status can cause it to be ignored. The
    // image list is reset instead, which covers an answer that never came.
    answers.docker = result(1, tooltest::readFixture("docker-system-df.jsonl"));
    answers.dockerImages.reset();
    auto findings = Providers::findings(answers, nullptr);
    auto it =
        std::find_if(findings.begin(), findings.end(), [](const Finding& f) { return f.id == "docker"; });
    ASSERT_NE(it, findings.end());
    EXPECT_FALSE(it->sizeOverride);
    // Just the disk image, which is found without Docker's help.
    EXPECT_EQ(it->items.size(), 1u);
    const auto found = findingIds(findings);
    for (const char* id : {"docker-build-cache", "docker-dangling-images"})
        EXPECT_EQ(std::count(found.begin(), found.end(), id), 0) << id;
}

TEST(ToolFindings, WithoutTheDiskImageThereIsNoDockerFindingWhateverDockerSays) {
    // The image path is fixed under the test's home folder, so a test running at the same moment
    // may have put it there.
    if (std::filesystem::exists(home("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw")))
        GTEST_SKIP() << "another test's disk image is in place";
    auto findings = Providers::findings(someAnswers(), nullptr);
    EXPECT_EQ(findingIds(findings),
              (std::vector<std::string>{"simulator-runtimes", "simulator-devices-unavailable",
                                        "homebrew-cleanup", "tm-snapshots", "xcode-installs"}));
}

TEST(ToolFindings, XcodeSelectIsOnlyReadWhenItSucceeded) {
    auto answers = someAnswers();
    // The printed path would match an installed Xcode. If the status were ignored, that item would
    // be marked keep and the loop below would fail.
    answers.xcodeSelect = result(2, "/Applications/Xcode.app/Contents/Developer\n");
    auto findings = Providers::findings(answers, nullptr);
    auto it = std::find_if(findings.begin(), findings.end(),
                           [](const Finding& f) { return f.id == "xcode-installs"; });
    ASSERT_NE(it, findings.end());
    for (const auto& item : it->items)
        EXPECT_NE(item.safety, SafetyLevel::keep) << item.id;
}

TEST(ToolFindings, NoAnswersNoTreeNoFindings) {
    if (std::filesystem::exists(home("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw")))
        GTEST_SKIP() << "another test's disk image is in place";
    // Snapshots are not optional in ToolAnswers, so this also shows that a default-made snapshot
    // answer yields no finding.
    EXPECT_TRUE(Providers::findings(Providers::ToolAnswers{}, nullptr).empty());
}

} // namespace
} // namespace ostrilan

/*
 * Checks how Docker's image list, its usage rows and its disk image file are turned into findings
 * for the user. Recorded output from fixtures or hand-built rows go through the parsers, and the
 * resulting images and rows feed the builders for image items, dangling images and build cache.
 * The disk image tests instead put real files under a temporary home folder and let the builder
 * look for them there. Boundary cases pin the exact byte at which a finding appears, and the id
 * checks keep items distinguishable when their images look alike.
 */
#include <fcntl.h>
#include <set>

#include <gtest/gtest.h>

#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "tools/DockerFindings.h"

#include "ModelStoreTestSupport.h"

using namespace ostrilan;
using namespace ostrilan::Providers;
using namespace ostrilan::modelstoretest;

namespace {

// The creation text and the image ID default to absent, so a test spells them out just where they
// matter.
DockerImage image(std::string repository, std::string tag, int64_t size,
                  std::optional<std::string> created = {}, std::optional<std::string> id = {}) {
    return DockerImage{std::move(repository), std::move(tag), size, std::move(created), std::move(id)};
}

// A set drops duplicates, so a result as large as the input list proves that no two items share an
// id.
std::set<std::string> ids(const std::vector<FindingItem>& items) {
    std::set<std::string> out;
    for (const auto& item : items)
        out.insert(item.id);
    return out;
}

} // namespace

TEST(DockerImageParsing, ReadsAwkwardRows) {
    // 1'288'490'188 is 1.2 × 1024³ with the fraction cut off, while 15'300'000 is a decimal 15.3
    // MB, so both kinds of unit occur in this list.
    auto images = parseDockerImages(readFixture("docker-images-odd.jsonl"));
    // The "api" row carries its size as a number and does not decode; "not json at all" is skipped.
    // An "ID" that is not text is left out as if absent, and keys no one reads do not matter.
    std::vector<DockerImage> expected{
        image("<none>", "<none>", 1'288'490'188, "3 days ago", "aaaaaaaaaaaa"),
        image("web", "<none>", 15'300'000, std::nullopt, "bbbbbbbbbbbb"),
        image("<none>", "<none>", 800'000, std::nullopt, "cccccccccccc"),
        image("<none>", "edge", 1'000'000'000'000, std::nullopt, "eeeeeeeeeeee"),
        image("num", "1", 10'000'000),
        image("list", "2", 20'000'000),
    };
    // Comparing whole vectors also pins the order of the rows and which optional fields stay
    // absent.
    EXPECT_EQ(images, expected);
}

TEST(DockerImageParsing, NameAndUntaggedness) {
    struct Case {
        DockerImage image;
        std::string name;
        bool untagged;
    } cases[] = {
        {image("postgres", "16", 1), "postgres:16", false},
        {image("<none>", "<none>", 1), "Untagged image", true},
        {image("<none>", "v1", 1), "Untagged image", true},
        {image("web", "<none>", 1), "Untagged image", true},
        {image("none", "none", 1), "none:none", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.image.name(), c.name);
        EXPECT_EQ(c.image.isUntagged(), c.untagged) << c.name;
    }
}

TEST(DockerImageItems, TwentyFiveImagesGiveTheTwentyLargest) {
    auto images = parseDockerImages(readFixture("docker-images-25.jsonl"));
    ASSERT_EQ(images.size(), 25u);
    // The limit has to be applied after sorting by size, otherwise a large image late in the list
    // could be lost.
    auto items = dockerImageItems(images, 20);
    ASSERT_EQ(items.size(), 20u);

    std::vector<std::string> titles;
    for (const auto& item : items)
        titles.push_back(item.title);
    // Equal sizes keep their list order: the three 135 MB images, and ubuntu before caddy at the cut.
    std::vector<std::string> expected{
        "rust:1.77",
        "Untagged image",
        "localstack/localstack:3",
        "python:3.12",
        "golang:1.22",
        "mongo:7",
        "mysql:8",
        "postgres:16",
        "grafana/grafana:10.4.1",
        "prom/prometheus:v2.51",
        "nginx:latest",
        "traefik:v3",
        "minio/minio:latest",
        "redis:7",
        "node:20-alpine",
        "myapp:dev",
        "Untagged image",
        "debian:bookworm",
        "memcached:1.6",
        "ubuntu:22.04",
    };
    EXPECT_EQ(titles, expected);
    // Checks the sizes themselves, since the titles alone would not show a wrong size on an item.
    // Equal neighbours are allowed.
    for (size_t i = 1; i < items.size(); ++i)
        EXPECT_GE(items[i - 1].size, items[i].size);
    // Two of the twenty share the title "Untagged image", so the title alone could not serve as
    // id.
    EXPECT_EQ(ids(items).size(), items.size());

    const FindingItem& rust = items[0];
    // The id is a fixed prefix, the title and the size in bytes, joined by hyphens.
    EXPECT_EQ(rust.id, "docker-image-rust:1.77-1480000000");
    EXPECT_EQ(rust.size, 1'480'000'000);
    EXPECT_EQ(rust.detail, "Created 5 weeks ago");
    EXPECT_EQ(rust.safety, SafetyLevel::review);
    EXPECT_EQ(rust.path, std::nullopt);
    // Single images carry neither a path nor a command, so an item offers nothing to run or move
    // by itself.
    EXPECT_EQ(rust.command, std::nullopt);
    EXPECT_TRUE(rust.notes.empty());

    const FindingItem& untagged = items[1];
    EXPECT_EQ(untagged.id, "docker-image-Untagged image-1200000000");
    // An untagged image gets a second part in its detail, joined to the age by a middle dot, and
    // is rated safe where a tagged one needs review.
    EXPECT_EQ(untagged.detail, "Created 5 days ago · Left behind by a rebuild");
    EXPECT_EQ(untagged.safety, SafetyLevel::safe);
}

TEST(DockerImageItems, DetailWithoutCreationDate) {
    auto items = dockerImageItems({image("app", "1", 10), image("<none>", "<none>", 5)}, 20);
    ASSERT_EQ(items.size(), 2u);
    // The detail is present but blank here, which is not the same as nullopt. dockerDanglingImages
    // differs: it leaves the detail out when there is no date.
    EXPECT_EQ(items[0].detail, std::optional<std::string>(""));
    // Without a date the separator goes too, so the text does not begin with a stray dot.
    EXPECT_EQ(items[1].detail, "Left behind by a rebuild");
    EXPECT_TRUE(dockerImageItems({}, 20).empty());
    EXPECT_TRUE(dockerImageItems({image("app", "1", 10)}, 0).empty());
}

// An id gets a suffix when another item in the same list would have the same one. What counts as
// the same depends on the builder, so one image can have a plain id in one list and a longer one
// in the other.
TEST(DockerItemIds, LookalikeImagesGetTheirOwnIds) {
    auto images = parseDockerImages(readFixture("docker-images-twins.jsonl"));
    ASSERT_EQ(images.size(), 4u);

    auto dangling = dockerDanglingImages(images);
    ASSERT_TRUE(dangling);
    ASSERT_EQ(dangling->items.size(), 3u);
    // Two untagged images of the same size and age: each id carries the image's own ID.
    EXPECT_EQ(dangling->items[0].id, "docker-dangling-3100000002 weeks ago-3f0a9c1d2e4b");
    EXPECT_EQ(dangling->items[1].id, "docker-dangling-3100000002 weeks ago-7c6e5d4b3a21");
    // One that differs in age keeps the plain id.
    EXPECT_EQ(dangling->items[2].id, "docker-dangling-3100000003 weeks ago");

    auto items = dockerImageItems(images, 20);
    ASSERT_EQ(items.size(), 4u);
    // Image item ids leave out the age, so the third untagged image, which was distinct among the
    // dangling ones, now clashes as well and all three get their image ID.
    EXPECT_EQ(items[0].id, "docker-image-Untagged image-310000000-3f0a9c1d2e4b");
    EXPECT_EQ(items[1].id, "docker-image-Untagged image-310000000-7c6e5d4b3a21");
    EXPECT_EQ(items[2].id, "docker-image-Untagged image-310000000-0e1f2a3b4c5d");
    // The tagged image has the same size but another title, so its id is already unique and stays
    // plain.
    EXPECT_EQ(items[3].id, "docker-image-app:latest-310000000");
}

// With no image ID to tell them apart, the first keeps the plain id and later ones count up from
// 2. These numbers follow list order, so they are unique within one list but not tied to a
// particular image.
TEST(DockerItemIds, LookalikesWithoutAnImageIdAreNumbered) {
    std::vector<DockerImage> images{image("<none>", "<none>", 60'000'000, "1 day ago"),
                                    image("<none>", "<none>", 60'000'000, "1 day ago"),
                                    image("<none>", "<none>", 60'000'000, "1 day ago", "")};
    auto dangling = dockerDanglingImages(images);
    ASSERT_TRUE(dangling);
    std::vector<std::string> got;
    for (const auto& item : dangling->items)
        got.push_back(item.id);
    EXPECT_EQ(got, (std::vector<std::string>{"docker-dangling-600000001 day ago",
                                             "docker-dangling-600000001 day ago-2",
                                             "docker-dangling-600000001 day ago-3"}));
}

// The limit is exclusive: 50'000'000 reclaimable bytes give nothing, one byte more gives a
// finding.
TEST(DockerBuildCache, FiftyMillionBoundary) {
    struct Case {
        int64_t reclaimable;
        bool finding;
    } cases[] = {
        {0, false}, {49'999'999, false}, {50'000'000, false}, {50'000'001, true}, {3'456'000'000, true}};
    for (const auto& c : cases) {
        // The "Images" row would pass the limit on its own, so the small cases fail if the wrong
        // row is read. The cache row's total size is 1, which shows that the reclaimable field is
        // the one that decides.
        auto finding =
            dockerBuildCache({{"Images", 1, 1, 1, 900'000'000}, {"Build Cache", 41, 0, 1, c.reclaimable}});
        ASSERT_EQ(finding.has_value(), c.finding) << c.reclaimable;
        // The assertion above has already confirmed that no finding was expected here, and the
        // checks below would dereference an empty optional.
        if (!finding) continue;
        EXPECT_EQ(finding->size(), c.reclaimable);
        EXPECT_EQ(finding->sizeOverride, c.reclaimable);
        ASSERT_EQ(finding->items.size(), 1u);
        // The count is the row's first number, the total of 41, and not the active count of 0.
        EXPECT_EQ(finding->items[0].detail, "41 entries");
        EXPECT_EQ(finding->items[0].size, c.reclaimable);
    }
}

TEST(DockerBuildCache, ReadsTheFirstExactRowOnly) {
    EXPECT_FALSE(dockerBuildCache({}));
    // The row name has to match in case too, so this one is ignored despite its 900 MB.
    EXPECT_FALSE(dockerBuildCache({{"build cache", 1, 0, 0, 900'000'000}}));
    // The first "Build Cache" row decides, even when a later one is larger.
    EXPECT_FALSE(dockerBuildCache({{"Build Cache", 1, 0, 0, 10}, {"Build Cache", 1, 0, 0, 900'000'000}}));

    auto finding = dockerBuildCache(parseDockerUsage(readFixture("docker-system-df.jsonl")));
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "docker-build-cache");
    EXPECT_EQ(finding->title, "Docker build cache");
    EXPECT_EQ(finding->category, StorageCategory::virtualMachines);
    EXPECT_EQ(finding->safety, SafetyLevel::safe);
    EXPECT_EQ(finding->source, "Docker");
    ASSERT_TRUE(finding->command);
    // The command takes no answer from the user, hence the force flag, and needs Docker to be
    // running.
    EXPECT_EQ(finding->command->displayString(), "docker builder prune --force");
    EXPECT_EQ(finding->command->requiresRunning, "Docker");
    EXPECT_FALSE(finding->command->needsAdmin);
    const FindingItem& item = finding->items[0];
    EXPECT_EQ(item.id, "docker-build-cache");
    EXPECT_EQ(item.title, "Build cache");
    EXPECT_EQ(item.detail, "87 entries");
    EXPECT_EQ(item.safety, SafetyLevel::safe);
}

// The limit applies to the sum, so several small images can pass it together: 20'000'000 +
// 20'000'000 + 10'000'001 is one byte over.
TEST(DockerDanglingImages, FiftyMillionBoundaryOnTheTotal) {
    struct Case {
        std::vector<int64_t> sizes;
        bool finding;
    } cases[] = {
        {{}, false},
        {{50'000'000}, false},
        {{20'000'000, 20'000'000, 10'000'000}, false},
        {{20'000'000, 20'000'000, 10'000'001}, true},
        {{50'000'001}, true},
    };
    for (const auto& c : cases) {
        std::vector<DockerImage> images{image("app", "latest", 900'000'000)}; // tagged: never counted
        // Each image gets its own age, which keeps the ids distinct without any suffix.
        for (size_t i = 0; i < c.sizes.size(); ++i)
            images.push_back(image("<none>", "<none>", c.sizes[i], std::to_string(i) + " days ago"));
        auto finding = dockerDanglingImages(images);
        ASSERT_EQ(finding.has_value(), c.finding) << c.sizes.size();
        if (finding) {
            // Both cases that give a finding add up to the same total, so one expected value
            // serves for both.
            EXPECT_EQ(finding->sizeOverride, 50'000'001);
        }
    }
}

TEST(DockerDanglingImages, BuildsSortedItems) {
    std::vector<DockerImage> images{
        image("<none>", "<none>", 40'000'000, "2 days ago"), image("web", "<none>", 90'000'000),
        image("app", "latest", 500'000'000, "1 day ago"), image("<none>", "edge", 90'000'000, "5 weeks ago")};
    auto finding = dockerDanglingImages(images);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "docker-dangling-images");
    EXPECT_EQ(finding->title, "Untagged Docker images");
    EXPECT_EQ(finding->safety, SafetyLevel::safe);
    EXPECT_EQ(finding->category, StorageCategory::virtualMachines);
    // 40 + 90 + 90 million. The tagged image of 500 million is left out.
    EXPECT_EQ(finding->sizeOverride, 220'000'000);
    ASSERT_TRUE(finding->command);
    EXPECT_EQ(finding->command->displayString(), "docker image prune --force");
    EXPECT_EQ(finding->command->requiresRunning, "Docker");

    ASSERT_EQ(finding->items.size(), 3u);
    // Of the two images of 90 million the one listed first comes first. It has no creation date,
    // so its id ends with the size.
    EXPECT_EQ(finding->items[0].id, "docker-dangling-90000000");
    EXPECT_EQ(finding->items[0].detail, std::nullopt);
    EXPECT_EQ(finding->items[1].id, "docker-dangling-900000005 weeks ago");
    EXPECT_EQ(finding->items[1].detail, "Created 5 weeks ago");
    EXPECT_EQ(finding->items[2].id, "docker-dangling-400000002 days ago");
    for (const auto& item : finding->items) {
        EXPECT_EQ(item.title, "Untagged image");
        EXPECT_EQ(item.safety, SafetyLevel::safe);
        EXPECT_EQ(item.path, std::nullopt);
    }
}

TEST(DockerDiskImage, MissingOrSmallDiskImageGivesNothing) {
    TempDir home;
    EXPECT_FALSE(docker(home.path()));
    const std::string path = dockerDiskImagePath(home.path());
    // A file of 4096 bytes exists at the right place but is too small to be worth reporting.
    writeFile(path, std::string(4096, 'x'));
    EXPECT_FALSE(docker(home.path()));
}

TEST(DockerDiskImage, TheLinuxPlaceComesFirstAndTheMacOSOneIsStillRead) {
    TempDir home;
    // Nothing exists in the new home folder yet, and the Linux path is what comes back when
    // neither file is found.
    EXPECT_EQ(dockerDiskImagePath(home.path()), home.path() + "/.docker/desktop/vms/0/data/Docker.raw");
    const std::string macOS = home.path() + "/Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw";
    // An empty file is enough, because the choice of path depends on the file being there and not
    // on its size.
    writeFile(macOS, "");
    EXPECT_EQ(dockerDiskImagePath(home.path()), macOS);
}

TEST(DockerDiskImage, SparseDiskImageCountsAllocatedBytes) {
    TempDir home;
    const std::string path = dockerDiskImagePath(home.path());
    writeFile(path, "");
    // There is no O_CREAT, so the file has to exist already, which is why it is written empty
    // first.
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The LL suffix makes the product 64-bit, as 64 billion does not fit in an int.
    const off_t apparent = 64LL * 1000 * 1000 * 1000;
    // The first call reserves 120 MB of real blocks, the second stretches the length to 64 GB
    // without filling the gap. posix_fallocate returns its error number directly, so any nonzero
    // value is a failure.
    if (::posix_fallocate(fd, 0, 120'000'000) != 0 || ::ftruncate(fd, apparent) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system cannot allocate a sparse file";
    }
    ::close(fd);
    const int64_t used = allocatedBytes(path);
    // Confirms the setup before the finding is judged: real blocks were reserved, and fewer than
    // the length suggests. The lower bound leaves some room below 120 MB.
    ASSERT_GE(used, 100'000'000);
    ASSERT_LT(used, apparent);

    auto finding = docker(home.path());
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "docker");
    EXPECT_EQ(finding->title, "Docker disk image");
    EXPECT_EQ(finding->category, StorageCategory::virtualMachines);
    EXPECT_EQ(finding->safety, SafetyLevel::review);
    EXPECT_EQ(finding->source, "Docker");
    // With no override the finding's size is the sum of its items, which the last check of this
    // test relies on.
    EXPECT_EQ(finding->sizeOverride, std::nullopt);
    EXPECT_TRUE(finding->explanation.ends_with("Your volumes are kept."));
    ASSERT_TRUE(finding->command);
    EXPECT_EQ(finding->command->displayString(), "docker system prune --all --force");
    EXPECT_EQ(finding->command->requiresRunning, "Docker");

    ASSERT_EQ(finding->items.size(), 1u);
    const FindingItem& item = finding->items[0];
    // The file's path serves as id and as display text, but the path field stays empty, so the
    // item does not offer the disk image as a file to act on.
    EXPECT_EQ(item.id, path);
    EXPECT_EQ(item.title, "Docker.raw");
    EXPECT_EQ(item.detail, Fmt::path(path));
    EXPECT_EQ(item.path, std::nullopt);
    EXPECT_EQ(item.size, used);
    EXPECT_TRUE(item.modified);
    EXPECT_EQ(item.safety, SafetyLevel::review);
    // The note explains the gap between the 64 GB length and the blocks in use, since the item
    // reports the smaller number.
    EXPECT_EQ(item.notes, std::vector<std::string>{"Your file manager shows " + Fmt::bytes(apparent) + ", but only " +
                                                   Fmt::bytes(used) + " is really used."});

    // Image items without a usage list: the finding's size is the disk image plus the images.
    auto images = dockerImageItems({image("app", "1", 300'000'000)}, 20);
    finding->items.insert(finding->items.end(), images.begin(), images.end());
    EXPECT_EQ(finding->size(), used + 300'000'000);
}

/*
 * Builds findings and items from what Docker reports and from its virtual disk file.
 * parseDockerImages turns JSON lines into image records, which feed dockerImageItems and
 * dockerDanglingImages. dockerBuildCache works from usage rows, and docker() measures the disk
 * file itself. Each of the three findings is left out when its size is too small, and carries a
 * prune command that is only described here, not run. Item lists made from images go through
 * makeIdsUnique last, once their order is final.
 */
#include "tools/DockerFindings.h"
#include "tools/DockerUsage.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>

#include <sys/stat.h>

#include "foundation/Fmt.h"
#include "foundation/Json.h"
#include "platform/PathDisplay.h"
#include "tools/ToolSetup.h"

namespace ostrilan::Providers {

namespace {

// Both floors are in bytes but compared differently: a disk image of exactly 100,000,000 is
// reported, while the other findings must exceed 50,000,000.
constexpr int64_t diskImageFloor = 100'000'000;
constexpr int64_t findingFloor = 50'000'000;
// Docker prints this for a missing repository or tag; parseDockerImages also puts it in for absent
// fields.
constexpr const char* none = "<none>";

// Works on its own copy, so the caller's list keeps its order. Images of equal size keep their
// incoming order.
std::vector<DockerImage> largestFirst(std::vector<DockerImage> images) {
    std::stable_sort(images.begin(), images.end(),
                     [](const DockerImage& a, const DockerImage& b) { return a.size > b.size; });
    return images;
}

// Describes a command that needs no administrator rights but does need Docker running.
CommandSpec dockerCommand(std::string title, std::vector<std::string> arguments) {
    return CommandSpec{.title = std::move(title),
                       .executable = "docker",
                       .arguments = std::move(arguments),
                       .environment = {},
                       .needsAdmin = false,
                       .requiresRunning = "Docker"};
}

// Two images can read alike (untagged, same size, same age): those ids get the image's own ID, and
// anything still alike after that a running number, so that every id names one item.
void makeIdsUnique(std::vector<FindingItem>& items, const std::vector<DockerImage>& images) {
    // The two lists must run in parallel, with items[i] made from images[i]; otherwise an item
    // would get another image's ID.
    std::map<std::string, int> uses;
    for (const auto& item : items)
        ++uses[item.id];
    // The counts were taken before any id changed, so all members of a group of equal ids get a
    // suffix, not just the later ones. Two items "x" with image IDs "a1" and "b2" become "x-a1"
    // and "x-b2".
    for (size_t i = 0; i < items.size(); ++i)
        if (uses[items[i].id] > 1 && images[i].imageID && !images[i].imageID->empty())
            items[i].id += "-" + *images[i].imageID;

    // `taken` holds every id in the list, including those further on, while `given` holds the ones
    // already settled. With ids "x", "x", "x-2", the second "x" finds "x-2" taken and becomes
    // "x-3", so the third item keeps its id.
    std::set<std::string> taken;
    for (const auto& item : items)
        taken.insert(item.id);
    std::set<std::string> given;
    for (auto& item : items) {
        if (given.insert(item.id).second) continue;
        std::string base = item.id;
        for (int n = 2;; ++n) {
            std::string candidate = base + "-" + std::to_string(n);
            if (!taken.contains(candidate)) {
                item.id = candidate;
                taken.insert(candidate);
                given.insert(candidate);
                break;
            }
        }
    }
}

} // namespace

std::string DockerImage::name() const {
    return isUntagged() ? "Untagged image" : repository + ":" + tag;
}

// One missing part is enough: a repository without a tag counts as untagged too.
bool DockerImage::isUntagged() const {
    return repository == none || tag == none;
}

std::vector<DockerImage> parseDockerImages(std::string_view output) {
    std::vector<DockerImage> images;
    for (const Json& row : dockerJsonLines(output)) {
        std::optional<std::string> repository, tag, size, created, imageID;
        // A row that fails on one of these four fields is skipped and the remaining rows are still
        // read.
        if (!readDockerText(row, "Repository", repository) || !readDockerText(row, "Tag", tag) ||
            !readDockerText(row, "Size", size) || !readDockerText(row, "CreatedSince", created))
            continue;
        // The id only tells apart images of one name: one that is not text is left out, never the image.
        if (!readDockerText(row, "ID", imageID)) imageID.reset();
        images.push_back(DockerImage{.repository = repository.value_or(none),
                                     .tag = tag.value_or(none),
                                     .size = dockerSizeWord(size.value_or("")),
                                     .created = created,
                                     .imageID = imageID});
    }
    return images;
}

std::string dockerDiskImagePath(const std::string& home) {
    const std::vector<std::string> places = ToolSetup{}.dockerDiskImages;
    std::vector<std::string> paths;
    // substr(1) drops the leading home mark, so "~/disk" under "/home/me" becomes "/home/me/disk".
    // A place must therefore begin with exactly one such character.
    for (const auto& place : places)
        paths.push_back(home + place.substr(1));
    struct stat status {};
    // The first place that exists wins, so the order of the places matters. lstat looks at a link
    // itself, not at its target.
    for (const auto& path : paths)
        if (::lstat(path.c_str(), &status) == 0) return path;
    // When none exists the first place is still returned, so a caller must check for the file
    // itself, as docker() does. The list of places must not be empty.
    return paths.front();
}

std::optional<Finding> docker(const std::string& home) {
    const std::string path = dockerDiskImagePath(home);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    // The disk file can be sparse, so its length overstates the space it takes. st_blocks counts
    // allocated 512-byte units: 2,097,152 blocks are 1,073,741,824 bytes.
    const int64_t used = static_cast<int64_t>(status.st_blocks) * 512;
    if (used < diskImageFloor) return std::nullopt;

    FindingItem item;
    item.id = path;
    item.title = "Docker.raw";
    item.detail = Fmt::path(path);
    item.size = used;
    item.modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    item.safety = SafetyLevel::review;
    item.notes.push_back("Your file manager shows " + Fmt::bytes(static_cast<int64_t>(status.st_size)) + ", but only " +
                         Fmt::bytes(used) + " is really used.");

    Finding finding;
    finding.id = "docker";
    finding.title = "Docker disk image";
    finding.explanation =
        "Docker keeps every image, container, volume and build cache inside one virtual disk. "
        "Pruning removes stopped containers, unused images and the build cache. Your volumes "
        "are kept.";
    finding.category = StorageCategory::virtualMachines;
    finding.safety = SafetyLevel::review;
    finding.items.push_back(std::move(item));
    // "--all" extends the prune to unused images that have a tag. Volumes stay because "--volumes"
    // is not passed, and the explanation relies on that. "--force" skips the confirmation prompt.
    finding.command = dockerCommand("Prune unused Docker data", {"system", "prune", "--all", "--force"});
    finding.source = "Docker";
    return finding;
}

std::vector<FindingItem> dockerImageItems(const std::vector<DockerImage>& images, size_t limit) {
    // Sorting comes before the cut, so the limit drops the smallest images. A limit of 0 gives an
    // empty list.
    std::vector<DockerImage> kept = largestFirst(images);
    if (kept.size() > limit) kept.resize(limit);

    std::vector<FindingItem> items;
    items.reserve(kept.size());
    for (const DockerImage& image : kept) {
        std::vector<std::string> parts;
        if (image.created) parts.push_back("Created " + *image.created);
        if (image.isUntagged()) parts.push_back("Left behind by a rebuild");
        std::string detail;
        for (size_t i = 0; i < parts.size(); ++i)
            detail += (i ? " · " : "") + parts[i];

        FindingItem item;
        // Name and size alone can coincide: all untagged images share one name, so two of equal
        // size start with the same id.
        item.id = "docker-image-" + image.name() + "-" + std::to_string(image.size);
        item.title = image.name();
        item.detail = detail;
        item.size = image.size;
        item.safety = image.isUntagged() ? SafetyLevel::safe : SafetyLevel::review;
        items.push_back(std::move(item));
    }
    // Passes `kept`, not `images`, because only the sorted and cut list lines up with the items.
    makeIdsUnique(items, kept);
    return items;
}

std::optional<Finding> dockerBuildCache(const std::vector<DockerUsage>& usage) {
    auto row = std::find_if(usage.begin(), usage.end(),
                            [](const DockerUsage& r) { return r.type == "Build Cache"; });
    // A missing row and a reclaimable size at or below the floor both give no finding.
    if (row == usage.end() || row->reclaimable <= findingFloor) return std::nullopt;

    FindingItem item;
    item.id = "docker-build-cache";
    item.title = "Build cache";
    item.detail = std::to_string(row->count) + " entries";
    // The item shows only what can be reclaimed, the same figure the finding's size override uses.
    item.size = row->reclaimable;
    item.safety = SafetyLevel::safe;

    Finding finding;
    finding.id = "docker-build-cache";
    finding.title = "Docker build cache";
    finding.explanation =
        "Layers Docker kept from earlier image builds. The next build recreates what it needs; "
        "images, containers and volumes aren't touched.";
    finding.category = StorageCategory::virtualMachines;
    finding.safety = SafetyLevel::safe;
    finding.items.push_back(std::move(item));
    finding.command = dockerCommand("Clear the Docker build cache", {"builder", "prune", "--force"});
    finding.source = "Docker";
    finding.sizeOverride = row->reclaimable;
    return finding;
}

std::optional<Finding> dockerDanglingImages(const std::vector<DockerImage>& images) {
    std::vector<DockerImage> untagged;
    int64_t total = 0;
    for (const DockerImage& image : images) {
        if (!image.isUntagged()) continue;
        untagged.push_back(image);
        // On overflow the builtin stores the wrapped sum, so it is replaced by the largest value.
        // A further positive size overflows again and leaves the total there.
        if (__builtin_add_overflow(total, image.size, &total)) total = std::numeric_limits<int64_t>::max();
    }
    if (untagged.empty() || total <= findingFloor) return std::nullopt;
    untagged = largestFirst(std::move(untagged));

    std::vector<FindingItem> items;
    for (const DockerImage& image : untagged) {
        FindingItem item;
        // The id has no image name, so images of equal size and age collide until makeIdsUnique
        // separates them.
        item.id = "docker-dangling-" + std::to_string(image.size) + image.created.value_or("");
        item.title = "Untagged image";
        if (image.created) item.detail = "Created " + *image.created;
        item.size = image.size;
        item.safety = SafetyLevel::safe;
        items.push_back(std::move(item));
    }
    makeIdsUnique(items, untagged);

    Finding finding;
    finding.id = "docker-dangling-images";
    finding.title = "Untagged Docker images";
    finding.explanation =
        "Old versions of images you rebuilt. Each rebuild leaves the previous version behind "
        "without a tag; nothing uses them. Layers shared with current images are kept, so the "
        "space freed can be less than the total.";
    finding.category = StorageCategory::virtualMachines;
    finding.safety = SafetyLevel::safe;
    finding.items = std::move(items);
    // Without "--all" this prune removes only dangling images, so tagged ones stay even when no
    // container uses them.
    finding.command = dockerCommand("Remove untagged Docker images", {"image", "prune", "--force"});
    finding.source = "Docker";
    finding.sizeOverride = total;
    return finding;
}

} // namespace ostrilan::Providers

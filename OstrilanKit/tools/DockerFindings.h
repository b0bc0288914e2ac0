#pragma once
// Findings about Docker: its virtual disk (with the largest images as items), its build cache and the
// untagged images that rebuilds leave behind. Space is only ever freed by Docker's own commands.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Paths.h"
#include "scan/Finding.h"
#include "tools/DockerUsage.h"

namespace ostrilan::Providers {

// One line of "docker image ls --all --format {{json .}}".
struct DockerImage {
    std::string repository = "<none>";
    std::string tag = "<none>";
    int64_t size = 0;
    std::optional<std::string> created; // Docker's own wording, such as "3 weeks ago"
    std::optional<std::string> imageID; // Docker's short image ID; tells apart images that look alike

    // "repository:tag", or "Untagged image" when either is "<none>".
    std::string name() const;
    bool isUntagged() const;
    bool operator==(const DockerImage&) const = default;
};

// The images of the list's standard output, in line order; lines that do not decode are skipped and a
// size that cannot be read is 0.
std::vector<DockerImage> parseDockerImages(std::string_view output);

// Where Docker Desktop keeps its virtual disk below `home`: the first of its places (Linux, then
// macOS) that exists, else the Linux one.
std::string dockerDiskImagePath(const std::string& home);

// The finding for the virtual disk, or nothing when the file cannot be examined or has fewer than
// 100,000,000 bytes allocated. Reads the disk.
std::optional<Finding> docker(const std::string& home = Paths::home());

// The `limit` largest images as items of the disk-image finding (equal sizes keep their order).
std::vector<FindingItem> dockerImageItems(const std::vector<DockerImage>& images, size_t limit);

// The build cache, when its first "Build Cache" row could free more than 50,000,000 bytes.
std::optional<Finding> dockerBuildCache(const std::vector<DockerUsage>& usage);

// The untagged images, when together they hold more than 50,000,000 bytes.
std::optional<Finding> dockerDanglingImages(const std::vector<DockerImage>& images);

} // namespace ostrilan::Providers

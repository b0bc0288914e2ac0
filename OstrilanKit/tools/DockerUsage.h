#pragma once
// Docker's own disk accounting ("docker system df" in JSON lines) and how it is folded into the
// Docker disk-image finding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "scan/Finding.h"

namespace ostrilan::Providers {

// One row of the accounting: one kind of Docker data.
struct DockerUsage {
    std::string type; // "Images", "Containers", "Local Volumes", "Build Cache" or a kind we don't know
    int64_t count = 0;
    int64_t active = 0;
    int64_t size = 0;
    int64_t reclaimable = 0;
    bool operator==(const DockerUsage&) const = default;
};

// A size as Docker prints it ("1.2GB", "512kB", "0B", "1.5GiB"). Docker's units are decimal
// (kB = 1,000); the IEC units KiB..TiB are binary. Case does not matter; fractions of a byte are
// dropped. Nothing for a text that is not a plain number followed by a known unit.
std::optional<int64_t> parseDockerSize(std::string_view text);

// The first blank-separated word of a size text (which drops the " (48%)" of a reclaimable amount),
// read with parseDockerSize; 0 when it cannot be read.
int64_t dockerSizeWord(std::string_view text);

// The JSON objects of Docker's JSON-lines output, in line order; other lines are dropped.
std::vector<Json> dockerJsonLines(std::string_view output);

// A field of such a line: a string, or nothing when it is missing or null; false when it holds any
// other type (the line is then unusable).
bool readDockerText(const Json& row, const char* key, std::optional<std::string>& out);

// The rows of the accounting's standard output, in line order. Lines that are not JSON objects with
// a string "Type", or whose fields are neither strings nor null, are dropped.
std::vector<DockerUsage> parseDockerUsage(std::string_view output);

// Sets the finding's size to what a prune would free (volumes are kept by the prune), adds one note
// per row to its first item and a closing sentence to its explanation. An empty list changes nothing.
void enrichDocker(Finding& finding, const std::vector<DockerUsage>& usage);

} // namespace ostrilan::Providers

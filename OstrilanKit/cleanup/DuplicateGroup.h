#pragma once
// The records of the duplicate search: its options, one found file, one set of byte-identical
// files with the rules that pick the copy to keep and what happens to each other copy, and the
// kind of place a path lies in. Plain values; nothing here touches the disk.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"

namespace ostrilan {

struct DuplicateOptions {
    std::vector<std::string> roots; // absolute, searched in this order
    int64_t minSize = 0;
    bool includeAppData = false;         // else the home's Library and hidden home folders are skipped
    bool includeGitRepositories = false; // else git work trees are skipped
    bool operator==(const DuplicateOptions&) const = default;
};

struct DuplicateFile {
    std::string path;
    int64_t size = 0;
    int64_t allocated = 0; // bytes on disk
    std::optional<Date> modified;
    std::optional<Date> created;
    // Where the first byte lies on the device; equal values mean shared storage (clones).
    std::optional<int64_t> physicalOffset;
    // The file's other names (hard links) the search met, in the order met; `path` is the first.
    std::vector<std::string> otherNames;
    bool operator==(const DuplicateFile&) const = default;
};

// What happens to one copy.
enum class DuplicateAction { trash, clone, leave };

struct DuplicateLocation {
    enum class Kind { projects, documents, media, desktop, downloads, appData, iCloudDrive, other };
    Kind kind = Kind::other;

    // Decided from the text alone, against the home folder (`home`, Paths::home() by default).
    explicit DuplicateLocation(const std::string& path);
    DuplicateLocation(const std::string& path, const std::string& home);

    // Lower is preferred as the keeper.
    int keeperRank() const;
};

struct DuplicateGroup {
    std::string id;
    int64_t size = 0;
    std::vector<DuplicateFile> files; // sorted by path, at least two from the finder
    std::string keeperPath;

    const DuplicateFile* keeper() const;
    std::vector<DuplicateFile> extras() const;
    int distinctCopies() const;
    int64_t reclaimable() const;

    // The preferred copy to keep: the lowest keeper rank, then the earlier creation date when both
    // have one, then the shorter path; ties keep the given order. Empty for no files.
    static std::string suggestKeeper(const std::vector<DuplicateFile>& files);
    DuplicateAction actionFor(const DuplicateFile& file) const;

    bool operator==(const DuplicateGroup&) const = default;
};

void to_json(Json& j, const DuplicateFile& file);
void from_json(const Json& j, DuplicateFile& file); // throws DecodeError
void to_json(Json& j, const DuplicateGroup& group);
void from_json(const Json& j, DuplicateGroup& group); // throws DecodeError

} // namespace ostrilan

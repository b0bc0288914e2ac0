#pragma once
// The daemon's root-only record of every item it moved into a user's Trash, so that it puts back
// only what it moved, unchanged. One JSON file in the helper's state folder, replaced atomically.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrilan {

struct MoveRecord {
    uid_t uid = 0;
    std::string originalPath; // normalised
    std::string trashedPath;  // normalised
    uint64_t device = 0;      // of the moved item, which keeps its inode in the Trash
    uint64_t inode = 0;
    std::string digest; // of the tree as it left its place (FileTree::summarize)
    int64_t bytes = 0;
    int64_t entries = 0;
    double date = 0; // seconds since 2001-01-01
    // Modes with set-user-id or set-group-id bits as they were before the move, by path below the
    // top; the change of owner in the Trash clears those bits.
    std::vector<std::pair<std::string, uint32_t>> setIdModes;

    bool operator==(const MoveRecord&) const = default;
};

void to_json(nlohmann::json& j, const MoveRecord& record);
void from_json(const nlohmann::json& j, MoveRecord& record);

class MoveRecords {
  public:
    // `folder` is made (root's, mode 0700) when missing; one that others could reach is refused.
    explicit MoveRecords(std::string folder);

    // False when the record could not be kept.
    bool add(const MoveRecord& record);
    std::optional<MoveRecord> find(uid_t uid, const std::string& trashedPath) const;
    void remove(uid_t uid, const std::string& trashedPath);

    // At most this many are kept; the oldest go first.
    static constexpr size_t capacity = 20000;

  private:
    std::optional<std::vector<MoveRecord>> load(int folderFd) const;
    bool save(int folderFd, const std::vector<MoveRecord>& records) const;
    int openFolder() const;

    std::string folder_;
    mutable std::mutex mutex_;
};

} // namespace ostrilan

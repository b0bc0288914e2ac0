#pragma once
// Files with several hard links already counted, so their bytes count once per registry.
#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace ostrilan {

class HardLinkRegistry {
  public:
    // True the first time a file (device, inode) is claimed; false afterwards.
    bool claim(uint64_t device, uint64_t inode);

    static uint64_t key(uint64_t device, uint64_t inode) {
        return inode ^ (uint64_t(uint32_t(device)) << 40);
    }

  private:
    // The keys are spread over shards with a lock each, so that the walk's workers claiming at
    // once seldom wait for one another.
    static constexpr size_t shardCount = 64;
    struct alignas(64) Shard {
        std::mutex lock;
        std::unordered_set<uint64_t> seen;
    };
    std::array<Shard, shardCount> shards;
};

} // namespace ostrilan

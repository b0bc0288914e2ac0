#pragma once
// Files with several hard links already counted, so their bytes count once per registry.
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
    std::mutex lock;
    std::unordered_set<uint64_t> seen;
};

} // namespace ostrilan

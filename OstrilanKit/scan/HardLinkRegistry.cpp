#include "scan/HardLinkRegistry.h"

namespace ostrilan {

bool HardLinkRegistry::claim(uint64_t device, uint64_t inode) {
    const uint64_t k = key(device, inode);
    // The high bits of a multiplicative hash pick the shard: inode numbers of one folder are often
    // close together, and their low bits alone would crowd a few shards.
    Shard& shard = shards[(k * 0x9E3779B97F4A7C15ull) >> 58];
    std::lock_guard guard(shard.lock);
    return shard.seen.insert(k).second;
}

} // namespace ostrilan

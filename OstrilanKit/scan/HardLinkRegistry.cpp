#include "scan/HardLinkRegistry.h"

namespace ostrilan {

bool HardLinkRegistry::claim(uint64_t device, uint64_t inode) {
    uint64_t k = key(device, inode);
    std::lock_guard guard(lock);
    return seen.insert(k).second;
}

} // namespace ostrilan

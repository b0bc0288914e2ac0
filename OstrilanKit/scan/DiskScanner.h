#pragma once
// The disk walk and the one-call size of a folder or file.
#include <cstdint>
#include <string>

#include "scan/HardLinkRegistry.h"

namespace ostrilan {

class DiskScanner {
public:
    // Bytes allocated by everything at and below `path` (not following links, not leaving its
    // device); files with several links count once per registry. 0 when the path cannot be walked.
    // Blocks for the whole walk.
    static int64_t quickSize(const std::string& path, HardLinkRegistry& hardLinks);
};

} // namespace ostrilan

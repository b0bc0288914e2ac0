#pragma once
// The walk of a scan's units by a set number of workers that share one queue of folders. Any worker
// lists any folder (relative to its parent's open descriptor), while each unit's tree is put together
// in the order a single walker meets the entries, so the tree, its counts and which name of a
// hard-linked file counts inside a unit do not depend on the number of workers.
#include <string>
#include <vector>

#include "scan/ScanNode.h"

namespace ostrilan {

class DiskScanner;

class ParallelWalk {
  public:
    // Walks the unit folders at `realPaths`, which start in the order given (the next one whenever
    // an idle worker finds nothing queued), with max(1, options.concurrency) workers or one per core
    // up to 8 when there are more, the calling thread among them. Returns one node or
    // nothing per path, in the same order. `countUnits`: each finished unit adds 1 to `unitsDone`.
    static std::vector<ScanNode::Ptr> run(const DiskScanner& scanner,
                                          const std::vector<std::string>& realPaths, bool countUnits);
};

} // namespace ostrilan

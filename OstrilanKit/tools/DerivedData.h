#pragma once
// Xcode's per-project build cache (DerivedData) and the "xcode-deriveddata" finding made of it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "scan/Finding.h"
#include "scan/ScanNode.h"

namespace ostrilan::Providers {

// One entry of the DerivedData folder.
struct DerivedDataFolder {
    std::string path;
    std::optional<std::string> workspace; // the project it was built for; absent for shared caches
    int64_t size = 0;                     // from the scan tree; 0 when the tree has no node for it
    std::optional<Date> modified;         // newest change inside, from the same node
    bool operator==(const DerivedDataFolder&) const = default;
};

// "~/Library/Developer/Xcode/DerivedData" with the home folder put in, computed once.
const std::string& derivedDataPath();

// The folders of `folder` (by default derivedDataPath()) in listing order, hidden ones left out,
// with sizes and dates from `tree` (which may be null). Empty when the folder cannot be listed.
std::vector<DerivedDataFolder> derivedDataFolders(const ScanNode::Ptr& tree);
std::vector<DerivedDataFolder> derivedDataFolders(const ScanNode::Ptr& tree, const std::string& folder);

// The finding "xcode-deriveddata", or nothing for an empty list. `projectExists` tells whether a
// workspace path is still there; `now` dates the notes.
std::optional<Finding> derivedData(const std::vector<DerivedDataFolder>& folders,
                                   const std::function<bool(const std::string&)>& projectExists,
                                   Date now = std::chrono::system_clock::now());

} // namespace ostrilan::Providers

#pragma once
// What the review screen reads of the review queue, copied at one moment, so that every text and
// state of the screen is a plain function of it (and tests can stage any state without a run).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/CleanupItem.h"

namespace ostrilan {
class CleanupQueue;
}

namespace ostrilan::ui {

struct ReviewState {
    std::vector<CleanupItem> items; // queue order
    std::map<std::string, Preflight> preflight;
    std::vector<CleanupOutcome> outcomes; // run order
    bool isChecking = false;
    bool isRunning = false;
    std::optional<std::string> runningItemID;
    std::vector<CleanupItem> readyItems; // not blocked (unchecked included), queue order
    int64_t trashedBytesLastRun = 0;

    static ReviewState of(const CleanupQueue& queue);

    int64_t readyBytes() const;
    int64_t totalBytes() const; // every queued item, blocked ones included
    int blockedCount() const { return int(items.size()) - int(readyItems.size()); }
    // The items of the run under way, fixed when it started.
    size_t runItems = 0;
    int runSize() const { return int(runItems); }
    // The item's verdict; null when it has not been checked yet.
    const Preflight* verdict(const std::string& id) const;
};

} // namespace ostrilan::ui

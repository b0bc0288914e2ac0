/*
 * Copies the queue's state into a plain value and answers small questions about that copy. Later
 * changes in the queue do not reach an existing ReviewState; a caller takes a new one with of().
 */
#include "ui/screens/review/ReviewState.h"

#include "cleanup/CleanupQueue.h"
#include "foundation/Checked.h"

namespace ostrilan::ui {

namespace {

int64_t sizes(const std::vector<CleanupItem>& items) {
    int64_t total = 0;
    // An empty list gives 0. Adding through Checked avoids a plain signed addition, whose overflow
    // is undefined.
    for (const auto& item : items)
        total = Checked::saturatedSum(total, item.size);
    return total;
}

} // namespace

ReviewState ReviewState::of(const CleanupQueue& queue) {
    ReviewState state;
    state.items = queue.items();
    state.preflight = queue.preflight();
    state.outcomes = queue.outcomes();
    state.isChecking = queue.isChecking();
    state.isRunning = queue.isRunning();
    state.runningItemID = queue.runningItemID();
    state.readyItems = queue.readyItems();
    state.runItems = queue.runSize();
    state.trashedBytesLastRun = queue.trashedBytesLastRun();
    return state;
}

int64_t ReviewState::readyBytes() const {
    return sizes(readyItems);
}

int64_t ReviewState::totalBytes() const {
    return sizes(items);
}

// Uses find so that asking never adds an entry. The pointer refers into this state's own map, so
// it must not outlive the state.
const Preflight* ReviewState::verdict(const std::string& id) const {
    auto found = preflight.find(id);
    return found == preflight.end() ? nullptr : &found->second;
}

} // namespace ostrilan::ui

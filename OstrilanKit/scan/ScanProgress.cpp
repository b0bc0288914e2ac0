/*
 * Keeps a scan's counters consistent under one mutex, while the cancel flag is atomic, so a worker
 * can poll it without waiting for that lock.
 */
#include "scan/ScanProgress.h"

namespace ostrilan {

ScanProgress::Snapshot ScanProgress::snapshot() const {
    std::lock_guard guard(lock);
    return Snapshot{bytes, files, current, unitsDone, unitsTotal};
}

void ScanProgress::cancel() {
    cancelled.store(true);
}

bool ScanProgress::isCancelled() const {
    // Relaxed order is enough because the flag publishes no other data; a worker may merely notice
    // the cancel a moment later.
    return cancelled.load(std::memory_order_relaxed);
}

void ScanProgress::add(int64_t addedBytes, int64_t addedFiles) {
    std::lock_guard guard(lock);
    bytes += addedBytes;
    files += addedFiles;
}

void ScanProgress::setCurrent(std::string value) {
    std::lock_guard guard(lock);
    current = std::move(value);
}

void ScanProgress::setUnitsTotal(int64_t total) {
    std::lock_guard guard(lock);
    unitsTotal = total;
}

void ScanProgress::unitFinished() {
    std::lock_guard guard(lock);
    ++unitsDone;
}

} // namespace ostrilan

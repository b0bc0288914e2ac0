/*
 * Keeps the counters, phase and cancel flag that a search's workers update while another thread
 * reads them. Each call takes the lock for its own read or update, so the calls can come from
 * different threads in any order. The two static functions turn a phase into a sentence or a short
 * name and need no lock.
 */
#include "cleanup/DuplicateProgress.h"

namespace ostrilan {

// All four values are copied under one lock, so they belong to the same moment; separate getters
// could mix an old count with a new phase.
DuplicateProgress::Snapshot DuplicateProgress::snapshot() const {
    std::lock_guard hold(lock_);
    return {phase_, filesSeen_, bytesHashed_, bytesToHash_};
}

// The flag is not cleared again here, so each search needs a fresh object.
void DuplicateProgress::cancel() {
    std::lock_guard hold(lock_);
    cancelled_ = true;
}

bool DuplicateProgress::isCancelled() const {
    std::lock_guard hold(lock_);
    return cancelled_;
}

DuplicateProgress::Phase DuplicateProgress::phase() const {
    std::lock_guard hold(lock_);
    return phase_;
}

void DuplicateProgress::setPhase(Phase phase) {
    std::lock_guard hold(lock_);
    phase_ = phase;
}

void DuplicateProgress::addFilesSeen(int64_t count) {
    std::lock_guard hold(lock_);
    filesSeen_ += count;
}

void DuplicateProgress::addBytesHashed(int64_t count) {
    std::lock_guard hold(lock_);
    bytesHashed_ += count;
}

void DuplicateProgress::addBytesToHash(int64_t count) {
    std::lock_guard hold(lock_);
    bytesToHash_ += count;
}

std::string_view DuplicateProgress::text(Phase phase) {
    switch (phase) {
    case Phase::listing:
        return "Listing files";
    case Phase::sampling:
        return "Comparing the start and end of same-size files";
    case Phase::hashing:
        return "Confirming identical content";
    case Phase::done:
        return "Done";
    }
    return "Done";
}

std::string_view DuplicateProgress::name(Phase phase) {
    switch (phase) {
    case Phase::listing:
        return "listing";
    case Phase::sampling:
        return "sampling";
    case Phase::hashing:
        return "hashing";
    case Phase::done:
        return "done";
    }
    return "done";
}

} // namespace ostrilan

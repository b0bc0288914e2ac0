/*
 * Folds successive versions of a text into one pending difference under a lock, so that the bytes
 * kept plus those pending always add up to the size last offered.
 */
#include "assistant/AnswerHandoff.h"

#include <algorithm>

namespace ostrilan {

bool AnswerHandoff::offer(const std::string& soFar, size_t kept) {
    std::lock_guard guard(lock_);
    kept = std::min({kept, size_, soFar.size()});
    if (kept >= keep_) {
        // With 5 bytes taken and 3 pending, an offer keeping 7 leaves 2 pending.
        more_.resize(kept - keep_);
    } else {
        keep_ = kept;
        more_.clear();
    }
    more_.append(soFar, kept, std::string::npos);
    size_ = soFar.size();
    const bool wake = !waiting_;
    waiting_ = true;
    return wake;
}

AnswerHandoff::Update AnswerHandoff::take() {
    std::lock_guard guard(lock_);
    Update update{keep_, std::move(more_)};
    more_.clear();
    keep_ = size_;
    waiting_ = false;
    return update;
}

} // namespace ostrilan

// The stream's handoff as it was before the one pending update: every piece handed the main thread
// a copy of the whole answer so far. Built only by fuzz/against-last-round, to show that
// answer_fuzz finds it.
#include "assistant/AnswerHandoff.h"

namespace ostrilan {

bool AnswerHandoff::offer(const std::string& soFar, size_t) {
    std::lock_guard guard(lock_);
    more_ = soFar;
    const bool wake = !waiting_;
    waiting_ = true;
    return wake;
}

AnswerHandoff::Update AnswerHandoff::take() {
    std::lock_guard guard(lock_);
    waiting_ = false;
    return {0, more_};
}

} // namespace ostrilan

/*
 * Keeps a one-way flag and one stop hook under a mutex; whichever of cancel() and setHook() comes
 * second runs the hook.
 */
#include "concurrency/Cancellation.h"

namespace ostrilan {

bool Cancellation::cancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

void Cancellation::cancel() {
    std::function<void()> hook;
    {
        std::lock_guard guard(lock_);
        if (cancelled_) return;
        cancelled_ = true;
        hook = std::move(hook_);
        hook_ = nullptr;
    }
    // Outside the lock, so a hook may call back into this object without deadlocking.
    if (hook) hook();
}

void Cancellation::setHook(std::function<void()> hook) {
    {
        std::lock_guard guard(lock_);
        if (!cancelled_) {
            hook_ = std::move(hook);
            return;
        }
    }
    if (hook) hook();
}

void Cancellation::clearHook() {
    std::lock_guard guard(lock_);
    hook_ = nullptr;
}

} // namespace ostrilan

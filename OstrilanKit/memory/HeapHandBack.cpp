/*
 * Remembers the highest process count and runs a callback once the count has dropped far enough
 * below it.
 */
#include "memory/HeapHandBack.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "concurrency/BlockingWork.h"

namespace ostrilan {

HeapHandBack::HeapHandBack(QObject* parent, std::function<void()> handBack)
    : QObject(parent), handBack_(std::move(handBack)) {
    if (!handBack_)
        handBack_ = [] {
#ifdef __GLIBC__
            BlockingWork::submit([] { ::malloc_trim(0); });
#endif
        };
}

bool HeapHandBack::note(size_t processes) {
    if (processes >= peak_) {
        peak_ = processes;
        return false;
    }
    // After a peak of 1200, a count of 701 does nothing; 700 hands back and becomes the new peak.
    if (peak_ - processes < afterDrop) return false;
    peak_ = processes;
    ++handBacks_;
    handBack_();
    return true;
}

} // namespace ostrilan

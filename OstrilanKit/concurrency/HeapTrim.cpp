/*
 * Folds trim requests into one delayed malloc_trim on a worker; without glibc, soon() does
 * nothing.
 */
#include "concurrency/HeapTrim.h"

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "concurrency/BlockingWork.h"
#include "concurrency/MainClock.h"
#include "concurrency/MainThread.h"

namespace ostrilan::HeapTrim {

namespace {
std::atomic<bool> pending{false};
} // namespace

void soon() {
#ifdef __GLIBC__
    if (!QCoreApplication::instance() || pending.exchange(true)) return;
    MainThread::post([] {
        MainClock::after(delaySeconds, [] {
            // Cleared before the trim is submitted, so a request made while it runs schedules
            // another.
            pending = false;
            BlockingWork::submit([] { ::malloc_trim(0); });
        });
    });
#endif
}

} // namespace ostrilan::HeapTrim

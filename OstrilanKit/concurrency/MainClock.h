#pragma once
// One-shot delayed actions and sleeps on the main thread's event loop (QTimer-based).
// Needs a running Qt event loop on the main thread; an action whose timer is added while the
// loop is not running waits until it runs.
#include <functional>
#include <memory>

class QTimer;

namespace ostrilan::MainClock {

// A scheduled action; invalidate() before it fires and the action never runs.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// Runs `action` once on the main thread after `seconds`. The returned handle may be discarded.
std::shared_ptr<Timer> after(double seconds, std::function<void()> action);

// The same on a clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME), for long
// intervals meant in real time. Main thread only.
std::shared_ptr<Timer> afterContinuous(double seconds, std::function<void()> action);

// Waits `seconds` on the main thread without blocking its event loop (a nested event loop).
// Called on another thread, it simply sleeps that thread.
void sleep(double seconds);

} // namespace ostrilan::MainClock

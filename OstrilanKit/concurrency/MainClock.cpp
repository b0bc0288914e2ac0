/*
 * Runs one-shot actions on the main thread after a delay, and waits without freezing its event
 * loop. after() wraps the action in a MainTimer, whose QTimer is made and stopped on the main
 * thread, with calls from other threads posted there; a mutex guards the action. afterContinuous()
 * watches a kernel timer on CLOCK_BOOTTIME instead and falls back to after() when that cannot be
 * started. In both kinds, firing and invalidating empty the action, so an empty action means the
 * timer is spent.
 */
#include "concurrency/MainClock.h"

#include "platform/Log.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <thread>

namespace ostrilan::MainClock {
namespace {

int toMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0; // also not-a-number
    // Rounded up so that a fraction is not lost: 0.0004 s becomes 1 ms. Waits past about 24.8 days
    // are held at INT_MAX.
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

bool onMainThread() {
    auto* app = QCoreApplication::instance();
    // False without an application object too, so sleep() then simply blocks its caller.
    return app && QThread::currentThread() == app->thread();
}

// The shared state of one scheduled action. `action` is taken exactly once, under the lock,
// either by the firing timer or by invalidate(), so a cancelled action can never start.
// `timer` is touched only on the main thread.
class MainTimer final : public Timer, public std::enable_shared_from_this<MainTimer> {
  public:
    explicit MainTimer(std::function<void()> action) : action_(std::move(action)) {}

    void invalidate() override {
        {
            std::lock_guard guard(lock_);
            if (!action_) return;
            action_ = nullptr;
        }
        if (onMainThread()) {
            dropTimer();
        } else if (auto* app = QCoreApplication::instance()) {
            // A QTimer may be stopped only from its own thread; the captured reference keeps this
            // state alive until then.
            QMetaObject::invokeMethod(
                app, [self = shared_from_this()] { self->dropTimer(); }, Qt::QueuedConnection);
        }
    }

    bool isValid() const override {
        std::lock_guard guard(lock_);
        return bool(action_);
    }

    // Main thread only.
    void start(int milliseconds) {
        // An invalidate() from another thread may come before the posted start.
        if (!isValid()) return;
        timer_ = new QTimer(QCoreApplication::instance());
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        // The connection owns this state, which lets the caller discard the handle.
        QObject::connect(timer_, &QTimer::timeout, timer_, [self = shared_from_this()] { self->fire(); });
        timer_->start(milliseconds);
    }

  private:
    void fire() {
        std::function<void()> action;
        {
            std::lock_guard guard(lock_);
            // Taken under the lock but run after it, so the action may call invalidate() or
            // isValid() on its own handle.
            action.swap(action_);
        }
        dropTimer();
        if (action) action();
    }

    void dropTimer() {
        if (!timer_) return;
        timer_->stop();
        timer_->deleteLater(); // its connection holds the last reference to this state
        timer_ = nullptr;
    }

    mutable std::mutex lock_;
    std::function<void()> action_;
    QTimer* timer_ = nullptr;
};

// A one-shot boot-time timer file watched on the main thread's event loop.
class ContinuousTimer final : public Timer, public std::enable_shared_from_this<ContinuousTimer> {
  public:
    explicit ContinuousTimer(std::function<void()> action) : action_(std::move(action)) {}
    ~ContinuousTimer() override { drop(); }

    void invalidate() override {
        action_ = nullptr;
        drop();
    }
    bool isValid() const override { return bool(action_); }

    bool start(double seconds) {
        fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd_ < 0) return false;
        itimerspec when{};
        auto nanos = int64_t(std::max(0.0, seconds) * 1e9);
        when.it_value.tv_sec = nanos / 1'000'000'000;
        // A zero it_value would disarm the timer, hence at least 1 ns: 1.5 s gives 1 s and
        // 500,000,000 ns, 2 s gives 2 s and 1 ns.
        when.it_value.tv_nsec = std::max<int64_t>(1, nanos % 1'000'000'000);
        ::timerfd_settime(fd_, 0, &when, nullptr);
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance());
        // Held weakly, unlike in MainTimer: when the last handle goes, the destructor closes the
        // timer and the action does not run.
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->fire();
        });
        return true;
    }

  private:
    void fire() {
        auto action = std::move(action_);
        action_ = nullptr;
        drop();
        if (action) action();
    }
    void drop() {
        if (notifier_) {
            // Deletion waits for the event loop, so the notifier must stop watching before its
            // descriptor is closed and the number reused.
            notifier_->setEnabled(false);
            notifier_->deleteLater();
            notifier_ = nullptr;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::function<void()> action_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace

std::shared_ptr<Timer> afterContinuous(double seconds, std::function<void()> action) {
    // A copy, since the fallback below still needs the action.
    auto timer = std::make_shared<ContinuousTimer>(action);
    if (!onMainThread() || !timer->start(seconds)) {
        // No boot-time timer here: the ordinary clock is the nearest wait.
        timer->invalidate();
        return after(seconds, std::move(action));
    }
    return timer;
}

std::shared_ptr<Timer> after(double seconds, std::function<void()> action) {
    auto timer = std::make_shared<MainTimer>(std::move(action));
    const int milliseconds = toMilliseconds(seconds);
    auto* app = QCoreApplication::instance();
    if (!app) {
        Log::error("clock", "A delayed action was dropped because no application event loop exists.");
        timer->invalidate();
        return timer;
    }
    if (onMainThread()) {
        timer->start(milliseconds);
    } else {
        QMetaObject::invokeMethod(
            app, [timer, milliseconds] { timer->start(milliseconds); }, Qt::QueuedConnection);
    }
    return timer;
}

void sleep(double seconds) {
    const int milliseconds = toMilliseconds(seconds);
    if (!onMainThread()) {
        // Off the main thread there is no event loop to keep serving; a plain sleep is the same wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    // Other events are handled during this wait, so the caller's state may have changed on return.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ostrilan::MainClock

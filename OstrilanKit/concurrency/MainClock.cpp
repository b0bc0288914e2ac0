#include "concurrency/MainClock.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <thread>

namespace ostrilan::MainClock {
namespace {

int toMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0; // also not-a-number
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

bool onMainThread() {
    auto* app = QCoreApplication::instance();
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
        if (!isValid()) return;
        timer_ = new QTimer(QCoreApplication::instance());
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [self = shared_from_this()] { self->fire(); });
        timer_->start(milliseconds);
    }

  private:
    void fire() {
        std::function<void()> action;
        {
            std::lock_guard guard(lock_);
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

} // namespace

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
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ostrilan::MainClock

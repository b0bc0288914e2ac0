#pragma once
// Handing results from other threads back to a main-thread object that may be deleted meanwhile.
//
// Qt's own `future.then(object, …)` checks `object` and posts to it on the thread that finishes the
// future; when the main thread deletes the object between the two, the post reads freed memory.
// Here the event always goes to the application object, which outlives the work, and the owner is
// checked on the main thread, the one that deletes it.
#include <memory>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

namespace ostrilan::MainThread {

// Runs `action` on the main thread's event loop; dropped when there is no application.
template <typename F> void post(F&& action) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::forward<F>(action), Qt::QueuedConnection);
}

namespace detail {

template <typename T, typename F> struct Result { using type = std::invoke_result_t<F, T>; };
template <typename F> struct Result<void, F> { using type = std::invoke_result_t<F>; };

template <typename R> void cancel(QPromise<R>& promise) {
    promise.future().cancel();
    promise.finish();
}

template <typename R, typename Call> void fulfil(QPromise<R>& promise, Call&& call) {
    if constexpr (std::is_void_v<R>)
        call();
    else
        promise.addResult(call());
    promise.finish();
}

inline bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs `step` now on the main thread, else posts it there.
template <typename F> void runOnMain(F&& step) {
    if (onMainThread())
        step();
    else
        post(std::forward<F>(step));
}

} // namespace detail

// Continues `future` with `continuation` on the main thread (at once when the future finishes
// there) as long as `owner` lives. The future returned holds the continuation's result; it ends
// cancelled when the owner went first or `future` was cancelled.
template <typename T, typename F>
auto then(QObject* owner, QFuture<T> future, F&& continuation)
    -> QFuture<typename detail::Result<T, F>::type> {
    using R = typename detail::Result<T, F>::type;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> result = promise->future();
    promise->start();
    QPointer<QObject> guard(owner);
    // Runs on the thread that finishes `future`; the owner is looked at on the main thread only.
    if constexpr (std::is_void_v<T>) {
        future.then([guard, promise, call = std::forward<F>(continuation)]() mutable {
            detail::runOnMain([guard, promise, call = std::move(call)]() mutable {
                if (!guard) return detail::cancel(*promise);
                detail::fulfil(*promise, [&] { return call(); });
            });
        });
    } else {
        future.then([guard, promise, call = std::forward<F>(continuation)](const T& value) mutable {
            // An init-capture: a copy of `const T&` would be a `const T`, which cannot be moved.
            detail::runOnMain([guard, promise, call = std::move(call), value = T(value)]() mutable {
                if (!guard) return detail::cancel(*promise);
                // The value is the continuation's own: moved, not copied again on the main thread.
                detail::fulfil(*promise, [&] { return call(std::move(value)); });
            });
        });
    }
    return result;
}

} // namespace ostrilan::MainThread

#pragma once
// Blocking work whose result a model continues on the main thread: the work runs on the
// blocking-work queue and the QFuture holds its result (continue it with `MainThread::then`).
#include <memory>
#include <type_traits>

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>

#include "concurrency/BlockingWork.h"

namespace ostrilan::BlockingWork {

// `work` must not throw.
template <typename F> auto future(F&& work) -> QFuture<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> result = promise->future();
    promise->start();
    submit([promise, work = std::forward<F>(work)]() mutable {
        if constexpr (std::is_void_v<R>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return result;
}

// Waits for `future` in a nested event loop, so that the calling (main) thread keeps serving its
// events, then gives its result. For callers that must wait: the command line, a snapshot.
// A watcher, not `future.then(&loop, …)`: the future reads as finished before such a continuation
// has run on the worker, which would then post to the loop this function has already destroyed.
template <typename T> T wait(QFuture<T> future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec();
    }
    if constexpr (!std::is_void_v<T>) return future.result();
}

} // namespace ostrilan::BlockingWork

#pragma once
// Blocking work whose result a model continues on the main thread: the work runs on the
// blocking-work queue and the QFuture holds its result (continue it with `MainThread::then`).
#include <memory>
#include <type_traits>

#include <QFuture>
#include <QPromise>

#include "foundation/BlockingWork.h"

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

} // namespace ostrilan::BlockingWork

#pragma once
// Blocking work handed to the shared queue with its result as a QFuture, for models that continue
// it on the main thread with `.then(context, …)`.
#include <memory>
#include <type_traits>

#include <QFuture>
#include <QPromise>

#include "foundation/BlockingWork.h"

namespace ostrilan::BlockingWork {

// Runs `work` once on the queue. `work` must not throw.
template <typename F> auto future(F work) -> QFuture<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    auto result = promise->future();
    promise->start();
    submit([promise, work = std::move(work)]() mutable {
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

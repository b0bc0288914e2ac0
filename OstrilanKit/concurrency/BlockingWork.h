#pragma once
// The shared concurrent queue for blocking work (file-system walks, tool runs). Work items run in
// parallel; the pool grows when every worker is busy, so a blocked item never starves the others.
// Any limit on how many run at once is the caller's.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace ostrilan::BlockingWork {

// Submits one work item to the queue. The item must not throw.
void submit(std::function<void()> work);

// Waits until no item is queued or running, at most `bound`; true when the queue is idle. For the
// orderly end of a process: detached workers still running while the process destroys its static
// objects would read freed memory.
bool waitIdle(std::chrono::milliseconds bound);

// Runs `work` once on the queue; the future holds its result.
template <typename F> auto run(F&& work) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto future = task->get_future();
    submit([task] { (*task)(); });
    return future;
}

} // namespace ostrilan::BlockingWork

#include "concurrency/BlockingWork.h"

#include "platform/Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrilan::BlockingWork {
namespace {

// An elastic pool: an item that finds no idle worker starts a new one, so items that block
// (waiting on a tool, a slow disk or each other) never hold up the rest. The ceiling only
// guards against a runaway caller; past it items wait in the queue.
class Pool {
  public:
    static constexpr size_t maxWorkers = 256;
    static constexpr auto idleTimeout = std::chrono::seconds(10);

    void submit(std::function<void()> work) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(work));
        // Every queued item needs a worker of its own: one woken and on its way, else the one that
        // went idle last, so that the others stay idle long enough to end (their stacks and heaps
        // given back), else a new one.
        if (queue_.size() <= woken_) return;
        if (!idle_.empty()) {
            Idle* last = idle_.back();
            idle_.pop_back();
            last->woken = true;
            ++woken_;
            last->wake.notify_one();
            return;
        }
        if (workers_ >= maxWorkers) return;
        ++workers_;
        try {
            std::thread([this] { workerLoop(); }).detach();
        } catch (const std::system_error& error) {
            --workers_;
            lock.unlock();
            Log::error("blocking", std::string("Could not start a worker thread: ") + error.what());
            lock.lock();
            // With no worker left at all nothing would ever take the queue; run it here.
            if (workers_ == 0) drainOnCaller(lock);
        }
    }

    bool waitIdle(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return settled_.wait_for(lock, bound, [this] { return queue_.empty() && running_ == 0; });
    }

  private:
    void workerLoop() {
        pthread_setname_np(pthread_self(), "Ostrilan.blocki"); // "Ostrilan.blocking" cut to 15 bytes
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                Idle self;
                idle_.push_back(&self);
                if (!self.wake.wait_for(lock, idleTimeout, [&self] { return self.woken; })) {
                    std::erase(idle_, &self);
                    --workers_;
                    return;
                }
                --woken_;
                if (queue_.empty()) continue; // a busy worker took it first
            }
            auto work = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            lock.unlock();
            work();
            work = nullptr; // release captured state before waiting again
            lock.lock();
            if (--running_ == 0 && queue_.empty()) settled_.notify_all();
        }
    }

    void drainOnCaller(std::unique_lock<std::mutex>& lock) {
        while (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
        if (running_ == 0) settled_.notify_all();
    }

    // A worker waiting for an item, woken by its own signal.
    struct Idle {
        std::condition_variable wake;
        bool woken = false;
    };

    std::mutex mutex_;
    std::condition_variable settled_; // the queue became idle
    std::deque<std::function<void()>> queue_;
    size_t workers_ = 0;
    std::vector<Idle*> idle_; // the one that went idle last at the back
    size_t woken_ = 0;        // woken and not yet back at the queue
    size_t running_ = 0;      // items taken and not yet finished
};

// Never destroyed: detached workers may still be waiting on it while the process exits.
std::atomic<Pool*> shared{nullptr};

Pool& pool() {
    static const bool ready = [] {
        shared.store(new Pool);
        // A forked child has none of the parent's workers (and maybe a copy of a held lock):
        // it starts over with a pool of its own, leaving the old one untouched.
        pthread_atfork(nullptr, nullptr, [] { shared.store(new Pool); });
        return true;
    }();
    (void)ready;
    return *shared.load();
}

} // namespace

void submit(std::function<void()> work) {
    if (!work) return;
    pool().submit(std::move(work));
}

bool waitIdle(std::chrono::milliseconds bound) {
    return pool().waitIdle(bound);
}

} // namespace ostrilan::BlockingWork

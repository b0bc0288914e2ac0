#include "TestApplication.h"
#include "concurrency/BlockingFuture.h"
#include "concurrency/BlockingWork.h"
#include "concurrency/ExitGuard.h"
#include "concurrency/MainClock.h"
#include "concurrency/MainThread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPromise>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using namespace ostrilan;
using namespace std::chrono_literals;

namespace {

const auto* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new testapp::ApplicationEnvironment);

using testapp::serveUntil;

} // namespace

TEST(MainClock, AfterRunsTheActionOnceOnTheMainThread) {
    int runs = 0;
    QThread* ranOn = nullptr;
    auto timer = MainClock::after(0.01, [&] {
        ++runs;
        ranOn = QThread::currentThread();
    });
    EXPECT_TRUE(timer->isValid());
    ASSERT_TRUE(serveUntil([&] { return runs > 0; }));
    MainClock::sleep(0.05);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_FALSE(timer->isValid());
}

TEST(MainClock, DiscardedHandleStillRuns) {
    bool ran = false;
    MainClock::after(0, [&] { ran = true; });
    EXPECT_TRUE(serveUntil([&] { return ran; }));
}

TEST(MainClock, InvalidatedTimerNeverRuns) {
    bool ran = false;
    auto timer = MainClock::after(0.01, [&] { ran = true; });
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    MainClock::sleep(0.1);
    EXPECT_FALSE(ran);
}

TEST(MainClock, InvalidatedWhenAlreadyDueNeverRuns) {
    bool ran = false;
    auto timer = MainClock::after(0.001, [&] { ran = true; });
    std::this_thread::sleep_for(30ms); // the main loop is busy past the due time
    timer->invalidate();
    MainClock::sleep(0.05);
    EXPECT_FALSE(ran);
}

TEST(MainClock, InvalidatedFromAnotherThreadNeverRuns) {
    std::atomic<bool> ran = false;
    auto timer = MainClock::after(0.05, [&] { ran = true; });
    std::thread([timer] { timer->invalidate(); }).join();
    MainClock::sleep(0.15);
    EXPECT_FALSE(ran);
}

TEST(MainClock, ScheduledFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<int> runs = 0;
    std::atomic<QThread*> ranOn = nullptr;
    std::shared_ptr<MainClock::Timer> timer;
    std::thread([&] {
        timer = MainClock::after(0.01, [&] {
            ++runs;
            ranOn = QThread::currentThread();
        });
    }).join();
    ASSERT_TRUE(serveUntil([&] { return runs > 0; }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(MainClock, InvalidatedBeforeTheQueuedStartNeverRuns) {
    std::atomic<bool> ran = false;
    std::thread([&] {
        auto timer = MainClock::after(0, [&] { ran = true; });
        timer->invalidate();
    }).join();
    MainClock::sleep(0.05);
    EXPECT_FALSE(ran);
}

TEST(MainClock, SleepWaitsAtLeastTheDelayAndKeepsTheLoopServing) {
    bool fired = false;
    MainClock::after(0.01, [&] { fired = true; });
    const auto start = std::chrono::steady_clock::now();
    MainClock::sleep(0.1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 99ms);
    EXPECT_TRUE(fired);
}

TEST(MainThread, ThenContinuesOnTheMainThreadWithTheValue) {
    QObject owner;
    std::atomic<QThread*> ranOn = nullptr;
    auto doubled = MainThread::then(&owner, BlockingWork::future([] { return 21; }), [&](int value) {
        ranOn = QThread::currentThread();
        return value * 2;
    });
    ASSERT_TRUE(serveUntil([&] { return doubled.isFinished(); }));
    EXPECT_FALSE(doubled.isCanceled());
    EXPECT_EQ(doubled.result(), 42);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());

    // Finished on the main thread already: the continuation runs at once.
    bool ran = false;
    MainThread::then(&owner, QtFuture::makeReadyFuture(), [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(MainThread, AnOwnerGoneFirstCancelsAndNeverRuns) {
    auto owner = std::make_unique<QObject>();
    QPromise<int> promise;
    promise.start();
    bool ran = false;
    auto next = MainThread::then(owner.get(), promise.future(), [&](int) { ran = true; });
    owner.reset();
    std::thread([&] {
        promise.addResult(1);
        promise.finish();
    }).join();
    ASSERT_TRUE(serveUntil([&] { return next.isFinished(); }));
    EXPECT_TRUE(next.isCanceled());
    EXPECT_FALSE(ran);
}

// The owner deleted on the main thread at the moment another thread finishes the future. Handed to
// the owner itself, the continuation is now and then delivered to the deleted object; this catches
// that only some of the time, the tests above hold the rule.
TEST(MainThread, AnOwnerDeletedWhileTheFutureFinishesElsewhereIsNeverTouched) {
    struct Owner : QObject {
        int value = 1;
    };
    int ranAfterDeletion = 0;
    for (int round = 0; round < 200; ++round) {
        auto* owner = new Owner;
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto next =
            MainThread::then(owner, promise->future(), [&, owner] { ranAfterDeletion += owner->value; });
        std::atomic<bool> go = false;
        std::thread finisher([&] {
            while (!go) {
            }
            promise->finish();
        });
        go = true;
        for (int i = 0; i < round; ++i)
            std::atomic_signal_fence(std::memory_order_seq_cst); // a varying head start for the finisher
        delete owner;
        finisher.join();
        ASSERT_TRUE(serveUntil([&] { return next.isFinished(); }));
        EXPECT_TRUE(next.isCanceled());
    }
    EXPECT_EQ(ranAfterDeletion, 0);
}

// The future reads as finished before the worker that finished it has run Qt's continuations, and
// the wait returns at once: nothing of the wait may be left for the worker to touch. Catches a fault
// only some of the time (most often under AddressSanitizer); the stray event is served at the end.
TEST(BlockingWork, WaitLeavesNothingForTheFinishingWorker) {
    int sum = 0;
    for (int round = 0; round < 20000; ++round)
        sum += BlockingWork::wait(BlockingWork::future([round] { return round % 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sum, 10000);
}

TEST(BlockingWork, RunReturnsTheValue) {
    EXPECT_EQ(BlockingWork::run([] { return 42; }).get(), 42);
    auto owned = BlockingWork::run([] { return std::make_unique<std::string>("moved"); }).get();
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, "moved");
    auto done = BlockingWork::run([] {});
    done.get();
}

TEST(BlockingWork, RunsOnNamedWorkerThreads) {
    const auto caller = std::this_thread::get_id();
    auto [id, name] = BlockingWork::run([] {
                          char buffer[16] = {};
                          pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                          return std::pair(std::this_thread::get_id(), std::string(buffer));
                      }).get();
    EXPECT_NE(id, caller);
    EXPECT_EQ(name, "Ostrilan.blocki");
}

// Each item waits until every item has started: only a pool that grows past the number of
// cores (and past any small fixed size) lets them all finish.
TEST(BlockingWork, ItemsThatBlockOnEachOtherAllComplete) {
    constexpr int itemCount = 50;
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    std::vector<std::future<bool>> results;
    for (int i = 0; i < itemCount; ++i) {
        results.push_back(BlockingWork::run([&] {
            std::unique_lock lock(mutex);
            if (++started == itemCount) allStarted.notify_all();
            return allStarted.wait_for(lock, 60s, [&] { return started == itemCount; });
        }));
    }
    int completed = 0;
    for (auto& result : results)
        if (result.get()) ++completed;
    EXPECT_EQ(completed, itemCount);
}

TEST(BlockingWork, ManyQuickItemsFromManyThreadsAllRun) {
    std::atomic<int> total = 0;
    std::vector<std::thread> submitters;
    for (int t = 0; t < 8; ++t) {
        submitters.emplace_back([&] {
            std::vector<std::future<void>> items;
            for (int i = 0; i < 500; ++i)
                items.push_back(BlockingWork::run([&] { ++total; }));
            for (auto& item : items)
                item.get();
        });
    }
    for (auto& submitter : submitters)
        submitter.join();
    EXPECT_EQ(total, 8 * 500);
}

TEST(BlockingWork, AForkedChildGetsWorkersOfItsOwn) {
    ASSERT_EQ(BlockingWork::run([] { return 1; }).get(), 1); // the parent's pool has a worker now
    pid_t child = fork();
    if (child == 0) {
        auto result = BlockingWork::run([] { return 7; });
        bool done =
            result.wait_for(std::chrono::seconds(10)) == std::future_status::ready && result.get() == 7;
        _exit(done ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// After a burst, work that comes one item at a time keeps one worker busy, not all of them in turn:
// the rest stay idle and end, giving back their stacks and heaps. In a child of its own, so that
// only its own workers are counted.
TEST(BlockingWork, WorkersABurstStartedEndOnceOneItemAtATimeFollows) {
    pid_t child = fork();
    if (child == 0) {
        auto workers = [] {
            int count = 0;
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                std::ifstream comm(task.path() / "comm");
                std::string name;
                std::getline(comm, name);
                count += name == "Ostrilan.blocki";
            }
            return count;
        };
        constexpr int burst = 8;
        std::mutex lock;
        std::condition_variable started;
        int running = 0;
        std::vector<std::future<void>> items;
        for (int i = 0; i < burst; ++i)
            items.push_back(BlockingWork::run([&] {
                std::unique_lock held(lock);
                ++running;
                started.notify_all();
                started.wait(held, [&] { return running == burst; }); // all of them at once
            }));
        for (auto& item : items)
            item.wait();
        if (workers() < burst) _exit(2);
        // One item at a time for longer than a worker waits idle before it ends.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(13);
        while (std::chrono::steady_clock::now() < until) {
            BlockingWork::run([] {}).wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        _exit(workers() <= burst / 2 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the burst started too few workers; 3: the workers stayed";
}

// While armed, an exit() ends the process at once with its status: no exit handler runs (the static
// objects' destructors are among them). Disarmed again, they run as ever. The handler registered
// here ends the child with its own status, so that nothing the test program registered runs there.
TEST(ExitGuard, WhileArmedAnExitEndsAtOnceWithItsStatus) {
    for (const bool armed : {true, false}) {
        SCOPED_TRACE(armed ? "armed" : "disarmed again");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::atexit([] { _exit(8); });
            ExitGuard::arm(true);
            if (!armed) ExitGuard::arm(false);
            std::exit(7);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), armed ? 7 : 8);
    }
}

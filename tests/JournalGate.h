#pragma once
// Holds the history journal's writes until the test lets them through, so that a test proves the
// main thread doesn't wait for one: a write the main thread makes is noted and let through at once
// (the main thread can't wait on itself), a worker's waits at the gate with the journal's lock held.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QThread>

#include "cleanup/HistoryJournal.h"

namespace ostrilan::testing {

class JournalGate {
  public:
    JournalGate() {
        HistoryJournal::appending = [this] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                onMainThread = true;
                return;
            }
            std::unique_lock hold(lock_);
            const int mine = ++held;
            opened_.wait(hold, [&] { return allowed_ >= mine; });
        };
    }
    ~JournalGate() { close(); }
    JournalGate(const JournalGate&) = delete;
    JournalGate& operator=(const JournalGate&) = delete;

    // Lets the first `writes` writes through (counted from the gate's making).
    void open(int writes) {
        std::lock_guard hold(lock_);
        allowed_ = writes;
        opened_.notify_all();
    }
    // Lets every write through and takes the gate away.
    void close() {
        open(1 << 30);
        HistoryJournal::appending = nullptr;
    }

    std::atomic<int> held{0};              // workers' writes that reached the gate
    std::atomic<bool> onMainThread{false}; // a write was made on the main thread

  private:
    std::mutex lock_;
    std::condition_variable opened_;
    int allowed_ = 0;
};

} // namespace ostrilan::testing

#pragma once
// A running scan's counters and cancel flag; written by the walk's threads, read by watchers.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace ostrilan {

class ScanProgress {
  public:
    struct Snapshot {
        int64_t bytes = 0;
        int64_t files = 0;
        std::string current;
        int64_t unitsDone = 0;
        int64_t unitsTotal = 0;
        bool operator==(const Snapshot&) const = default;
    };

    Snapshot snapshot() const;
    void cancel();
    bool isCancelled() const;

    // Written by the walk.
    void add(int64_t bytes, int64_t files);
    void setCurrent(std::string current);
    void setUnitsTotal(int64_t total);
    void unitFinished();

  private:
    mutable std::mutex lock;
    int64_t bytes = 0;
    int64_t files = 0;
    std::string current;
    std::atomic<bool> cancelled{false}; // read by every walk worker, so without the lock
    int64_t unitsDone = 0;
    int64_t unitsTotal = 0;
};

} // namespace ostrilan

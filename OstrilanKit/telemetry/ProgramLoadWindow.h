#pragma once
// How much processor each app or program group used over a sliding span of time, so that the
// busiest programs are ranked by their average over the last minutes rather than by one noisy
// sample. A value: readers get a copy. Its owner (the memory monitor) calls it on one thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "readings/AppMemoryUsage.h"

namespace ostrilan {

class ProgramLoadWindow {
  public:
    using Date = std::chrono::system_clock::time_point;

    struct Program {
        std::string id;
        std::string name;
        double average = 0; // mean over the kept readings, a reading without the program counting 0
        double peak = 0;
        double current = 0; // in the newest reading, 0 when absent from it
        int64_t memory = 0; // of the latest record seen
        int processCount = 0;
        bool operator==(const Program&) const = default;
    };

    explicit ProgramLoadWindow(double span = 300) : span_(span) {}

    // Records one sample's per-app list taken at `now`; readings older than the span are dropped.
    void record(const std::vector<AppMemoryUsage>& apps, Date now);

    // At most `count` programs, busiest first: by average, then peak, then name descending.
    std::vector<Program> busiest(size_t count) const;

    double span() const { return span_; }
    size_t readingCount() const { return readings_.size(); }
    // Seconds from the oldest kept reading to the newest; 0 with fewer than two.
    double coveredSeconds() const {
        if (readings_.size() < 2) return 0;
        return std::chrono::duration<double>(readings_.back().date - readings_.front().date).count();
    }
    size_t programCount() const { return slots_.size(); }

  private:
    // A program of the kept readings, in its slot; a slot no kept reading names is free.
    struct Seen {
        std::string id;
        std::string name; // the latest figures seen
        int64_t memory = 0;
        int processCount = 0;
        int readings = 0; // kept readings that hold it
    };
    struct Reading {
        Date date;
        std::vector<std::pair<uint32_t, double>> cpu; // by slot, one entry a program
    };
    double span_;
    std::vector<Reading> readings_;                   // oldest first
    std::vector<Seen> programs_;                      // by slot
    std::unordered_map<std::string, uint32_t> slots_; // id → slot, of every program a kept reading holds
    std::vector<uint32_t> free_;
};

} // namespace ostrilan

// What the screen benchmarks measure a frame with, and how they sum a run of frames.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace benchframes {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// This thread's processor time, milliseconds: what a frame costs, without the waits a busy machine adds.
inline double cpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures {
    double mean, p95, max;
};

// The mean, 95th percentile and slowest of a run that has at least one value.
inline Figures figures(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    return {mean, values[size_t(double(values.size() - 1) * 0.95)], values.back()};
}

} // namespace benchframes

// What the screen benchmarks measure a frame with, how they run a series of frames and how they sum it.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include <QCoreApplication>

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

// A step's milliseconds, one run after another: their median and slowest (0 for none).
struct Samples {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double worst() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// A run's frames, each in wall and this thread's processor milliseconds.
struct Frames {
    std::vector<double> wall, cpu;
    template <typename Frame> void time(Frame&& frame) {
        const auto start = Clock::now();
        const double startCpu = cpuMs();
        frame();
        wall.push_back(ms(Clock::now() - start));
        cpu.push_back(cpuMs() - startCpu);
    }
};

// `count` frames timed one after another, the i-th drawing `states[i % 2]` (two states that change
// every row), each with the deletions it left served inside it.
template <typename State, typename Frame>
Frames alternating(int count, const State (&states)[2], Frame&& frame) {
    Frames run;
    for (int i = 0; i < count; ++i)
        run.time([&] {
            frame(states[i % 2]);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
    return run;
}

// The lines "<step> <kind>mean_ms", "<step> <kind>p95_ms" and "<step> <kind>max_ms" (kind "" or "cpu_").
inline void print(const char* step, const char* kind, const Figures& f) {
    std::printf("%s %smean_ms %.2f\n%s %sp95_ms %.2f\n%s %smax_ms %.2f\n", step, kind, f.mean, step, kind,
                f.p95, step, kind, f.max);
}

} // namespace benchframes

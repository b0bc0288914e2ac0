// The cost of one telemetry reading on this machine: processor time and wall time per sample of a
// warm sampler, averaged over many samples. `--once` builds a sampler and takes one reading, for
// comparing whole runs against other programs that read the same counters.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "telemetry/TelemetrySampler.h"

namespace {

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    using ostrilan::TelemetrySampler;
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0) {
        TelemetrySampler sampler;
        auto s = sampler.sample();
        std::printf("%d processes, load %.2f, memory %lld bytes\n", s.processes,
                    s.loadAverage.empty() ? 0.0 : s.loadAverage[0], (long long)s.memory.physical);
        return 0;
    }
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const double buildStart = seconds(CLOCK_THREAD_CPUTIME_ID);
    TelemetrySampler sampler;
    const double buildCpu = seconds(CLOCK_THREAD_CPUTIME_ID) - buildStart;
    sampler.sample(); // the first reading sets the counters; every later one computes rates

    const double cpuStart = seconds(CLOCK_THREAD_CPUTIME_ID);
    const double wallStart = seconds(CLOCK_MONOTONIC);
    size_t cores = 0;
    for (int i = 0; i < count; ++i)
        cores += sampler.sample().cores.size();
    const double cpu = (seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / count;
    const double wall = (seconds(CLOCK_MONOTONIC) - wallStart) / count;
    std::printf("building the sampler: %.0f us of processor time\n", buildCpu * 1e6);
    std::printf("one sample (%zu cores, mean of %d): %.0f us of processor time, %.0f us wall\n",
                cores / size_t(count), count, cpu * 1e6, wall * 1e6);
    std::printf("watching at one sample a second: %.3f %% of one core\n", cpu * 100);
    return 0;
}

// Cost of one process sample after the first: the sampler is created, samples once (every name
// and grouping is worked out), then samples again and again; the mean of those later samples is
// what the memory screen pays every 2 seconds.
//
//   sample_bench [samples]   prints processes, entries, wall and processor milliseconds per sample,
//                            and how many of those samples listed /proc
//   sample_bench --marked    one first sample, a "sample-start" write to stderr, one more sample
//                            (for counting the files a later sample opens)
#include "memory/ProcessSampler.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace ostrilan;

int main(int argc, char** argv) {
    ProcessSampler sampler;
    auto first = sampler.sample();
    if (argc > 1 && std::strcmp(argv[1], "--marked") == 0) {
        const char mark[] = "sample-start\n";
        if (::write(2, mark, sizeof mark - 1) != ssize_t(sizeof mark - 1)) return 1; // no mark to count from
        auto second = sampler.sample();
        std::printf("%zu entries\n", second.size());
        return 0;
    }
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    size_t processes = 0, entries = 0;
    auto cpuNow = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    };
    const size_t listedBefore = sampler.listings();
    const double cpuStart = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) {
        auto list = sampler.sample();
        entries = list.size();
        processes = 0;
        for (const auto& entry : list)
            processes += size_t(entry.processCount);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuNow() - cpuStart;
    std::printf("processes %zu entries %zu ms_per_sample %.3f cpu_ms_per_sample %.3f listings %zu\n",
                processes, entries, ms / samples, cpu / samples, sampler.listings() - listedBefore);
    return 0;
}

#pragma once
// One entry of the memory list: an app with all its processes, a program, or a developer job.
#include "foundation/Hash.h"
#include "readings/ProcessJob.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrilan {

struct AppMemoryUsage {
    std::string id;   // the app's bundle path, the program's file name, "Python", or "job:…"
    std::string name; // display name
    std::optional<std::string> bundlePath{}; // absent for programs and jobs
    int64_t memory = 0;                      // sum of the members' footprints, bytes
    double cpu = 0;                          // sum of the members' processor shares, percent of one core
    int processCount = 0;
    std::vector<int32_t> pids{};     // in the order the processes were listed (ascending for jobs)
    std::optional<ProcessJob> job{}; // only on job entries
    bool operator==(const AppMemoryUsage&) const = default;
};

} // namespace ostrilan

template <> struct std::hash<ostrilan::AppMemoryUsage> {
    size_t operator()(const ostrilan::AppMemoryUsage& e) const noexcept {
        size_t seed = 0;
        ostrilan::hashCombine(seed, e.id);
        ostrilan::hashCombine(seed, e.name);
        ostrilan::hashCombine(seed, e.bundlePath);
        ostrilan::hashCombine(seed, e.memory);
        ostrilan::hashCombine(seed, e.cpu);
        ostrilan::hashCombine(seed, e.processCount);
        ostrilan::hashCombine(seed, e.pids);
        ostrilan::hashCombine(seed, e.job);
        return seed;
    }
};

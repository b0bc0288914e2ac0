#pragma once
// One entry of a per-app memory sample: an app with its helper processes, a command-line program,
// or a developer job.
#include "foundation/Hash.h"
#include "memory/ProcessJob.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrilan {

struct AppMemoryUsage {
    std::string id;   // bundle path, program file name, "Python", or "job:<root pid>:<start stamp>"
    std::string name; // display name
    std::optional<std::string> bundlePath; // absent for programs and jobs
    int64_t memory = 0;                    // the members' physical footprints, bytes
    double cpu = 0;                        // the members' processor shares, percent of one core
    int processCount = 0;
    std::vector<int32_t> pids;     // in listing order (ascending for jobs)
    std::optional<ProcessJob> job; // only on job entries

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

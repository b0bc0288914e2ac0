#pragma once
// One entry of the memory list: an app with all its processes, a program, or a developer job.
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
    std::vector<int32_t> pids{}; // in the order the processes were listed
    bool operator==(const AppMemoryUsage&) const = default;
};

} // namespace ostrilan

#pragma once
// What the relief planner plans from: the latest reading and sample, the loaded local models and
// a few facts about idleness and the running apps. Times are seconds.
#include "readings/AppMemoryUsage.h"
#include "readings/MemorySnapshot.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrilan {

struct ReliefInput {
    struct Model {
        std::string name;
        int64_t size = 0;    // bytes held in memory
        bool inUse = false;  // answering a request right now
        bool pinned = false; // loaded to stay in memory indefinitely
        bool operator==(const Model&) const = default;
    };

    MemorySnapshot memory;
    std::vector<AppMemoryUsage> entries; // in the sampler's order
    std::vector<Model> models;
    std::optional<double> modelIdle;                  // absent when no model-server process is sampled
    std::unordered_map<std::string, double> idle;     // by entry id: how long each job has been idle
    std::unordered_map<std::string, double> lastUsed; // by bundle path: since the user last left the app
    double watched = 0;                               // how long the monitor has been running
    std::set<std::string> quittable; // bundle paths of running apps that can be asked to quit
    std::optional<std::string> frontmost;
    std::optional<std::string> ownBundle;
    std::chrono::system_clock::time_point now{};
};

} // namespace ostrilan

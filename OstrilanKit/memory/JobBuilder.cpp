/*
 * Follows parent links upwards from each process through an index by pid, stopping at a missing
 * parent, PID 1 or a host.
 */
#include "memory/JobBuilder.h"

#include <unordered_set>

namespace ostrilan::JobBuilder {

std::unordered_map<int32_t, int32_t> roots(const std::vector<JobProcess>& processes) {
    std::unordered_map<int32_t, const JobProcess*> index;
    index.reserve(processes.size());
    for (const auto& process : processes)
        index.try_emplace(process.pid, &process);

    std::unordered_map<int32_t, int32_t> result;
    result.reserve(processes.size());
    for (const auto& process : processes) {
        int32_t root = process.pid;
        std::unordered_set<int32_t> visited{process.pid};
        bool host = process.isHost;
        int32_t parent = process.parent;
        for (auto it = index.find(parent); parent > 1 && it != index.end(); it = index.find(parent)) {
            const JobProcess& up = *it->second;
            // Either side being a host ends the climb. With 30 below 20 below 10, all three share
            // root 10; if 20 is a host, each is its own root.
            if (host || up.isHost) break;
            if (!visited.insert(up.pid).second) break;
            root = up.pid;
            host = false;
            parent = up.parent;
        }
        result.try_emplace(process.pid, root);
    }
    return result;
}

} // namespace ostrilan::JobBuilder

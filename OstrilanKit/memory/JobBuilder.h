#pragma once
// Which process is the root of each developer job: the highest ancestor reachable through
// candidate processes only, never climbing into or out of a host (a coding agent), nor to PID 1,
// which adopts orphans: a process below it stands alone.
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ostrilan {

// One candidate process of a sample. A host's children become jobs of their own.
struct JobProcess {
    int32_t pid = 0;
    int32_t parent = 0;
    bool isHost = false;
    bool operator==(const JobProcess&) const = default;
};

namespace JobBuilder {

// Every pid of `processes` maps to its job's root (itself when it is one). The first record of a
// repeated pid wins; a loop in the parent links ends the walk.
std::unordered_map<int32_t, int32_t> roots(const std::vector<JobProcess>& processes);

} // namespace JobBuilder

} // namespace ostrilan

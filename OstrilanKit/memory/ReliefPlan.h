#pragma once
// The planner's proposed steps, in proposal order, with the memory in demand and the amount that
// counts as comfortable.
#include "actions/ReliefStep.h"

#include <cstdint>
#include <vector>

namespace ostrilan {

struct ReliefPlan {
    std::vector<ReliefStep> steps;
    int64_t demand = 0;      // app memory + wired + what the compressed data would take, bytes
    int64_t comfortable = 0; // 85 % of physical memory, bytes

    // The gains of the recommended steps added up; 0 when none is recommended.
    int64_t recommendedGain() const;

    bool operator==(const ReliefPlan&) const = default;
};

} // namespace ostrilan

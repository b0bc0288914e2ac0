/*
 * Adds up what the recommended steps of a plan would free.
 */
#include "memory/ReliefPlan.h"

namespace ostrilan {

int64_t ReliefPlan::recommendedGain() const {
    int64_t total = 0;
    for (const auto& step : steps)
        if (step.recommended) total += step.gain;
    return total;
}

} // namespace ostrilan

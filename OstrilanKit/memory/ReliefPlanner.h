#pragma once
// What could be closed to free memory, and what should be. Never acts; pure, keeps no state.
#include "memory/ReliefInput.h"
#include "memory/ReliefPlan.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrilan::ReliefPlanner {

// Model steps, then job steps, then app steps, ordered recommended first, then by gain.
ReliefPlan plan(const ReliefInput& input);

// The entries a plan reads, in their order: the jobs and apps large enough for a step and the jobs
// those apps started. The plan of these alone is the plan of all, so a sample of thousands of small
// processes need not be copied to plan.
std::vector<AppMemoryUsage> readEntries(const std::vector<AppMemoryUsage>& entries);

// A quit step (relaunch false) or a relaunch step for one app entry; `detail` defaults to the
// process count text.
ReliefStep appStep(const AppMemoryUsage& entry, const std::string& bundle, bool relaunch,
                   const std::optional<std::string>& detail = std::nullopt);

// The symbol a job of this kind is shown with ("server.rack", "hammer", "terminal", …).
std::string jobSymbol(JobKind kind);
// "1 process", else the count and " processes".
std::string processText(int count);

// The step with a caution and a note when the app launched developer jobs among `entries`.
ReliefStep noteStartedPrograms(const ReliefStep& step, const AppMemoryUsage& app,
                               const std::vector<AppMemoryUsage>& entries);

} // namespace ostrilan::ReliefPlanner

#pragma once
// The `memory` sub-command: the pressure and memory in use, a one-line diagnosis, the fifteen
// entries holding the most memory with their origins and load, and the relief plan with its steps.
// Read-only: nothing is carried out, unloaded or posted.
#include <string>
#include <vector>

#include "memory/MemoryDiagnosis.h"
#include "memory/ReliefPlan.h"
#include "readings/AppMemoryUsage.h"
#include "readings/MemorySnapshot.h"

namespace ostrilan {

namespace OstrilanCLI {
// Samples this machine twice, 3 seconds apart, and prints the report to standard output. Runs on
// the main thread, waiting in nested event loops.
void memoryReport();
} // namespace OstrilanCLI

namespace MemoryReportText {
inline constexpr size_t holdersShown = 15;
// The printed lines, without line ends (an empty text is an empty line).
std::vector<std::string> lines(const MemorySnapshot& snapshot, const MemoryDiagnosis& diagnosis,
                               const std::vector<AppMemoryUsage>& apps, const ReliefPlan& plan);
// One entry of "HOLDING THE MOST".
std::string holderLine(const AppMemoryUsage& entry);
// One step of the plan.
std::string stepLine(const ReliefStep& step);
} // namespace MemoryReportText

} // namespace ostrilan

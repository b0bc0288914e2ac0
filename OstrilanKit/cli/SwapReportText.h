#pragma once
// The `swap` sub-command: swap in use, the traffic since startup and the apps holding swapped
// memory. Read-only.
#include "memory/SwapReport.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrilan {

namespace OstrilanCLI {
// Prints the report of this machine to standard output.
void swapReport();
} // namespace OstrilanCLI

namespace SwapReportText {
// The printed lines, without line ends; a report that could not be made gives one line.
std::vector<std::string> lines(const std::optional<SwapReport>& report);
} // namespace SwapReportText

} // namespace ostrilan

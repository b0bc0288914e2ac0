#pragma once
// The OS's system log (syslog), tagged with a subsystem name.
#include <string>

namespace ostrilan::platform {

enum class LogPriority { debug, info, notice, error };
void systemLog(LogPriority priority, const std::string& subsystem, const std::string& category,
               const std::string& message);

} // namespace ostrilan::platform

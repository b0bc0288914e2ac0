#pragma once
// The system log under the bundle prefix's subsystem name (syslog here).
#include <string>

namespace ostrilan::Log {

enum class Level { debug, info, notice, error };

// `category` names the part of the system, such as "scan" or "helper". Never log secrets.
void write(Level level, const std::string& category, const std::string& message);
inline void info(const std::string& category, const std::string& message) { write(Level::info, category, message); }
inline void error(const std::string& category, const std::string& message) { write(Level::error, category, message); }

} // namespace ostrilan::Log

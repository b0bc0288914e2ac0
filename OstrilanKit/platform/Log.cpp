/*
 * Translates a level to the system log's priority and passes the message on under the bundle
 * prefix.
 */
#include "platform/Log.h"

#include "platform/SystemLog.h"

namespace ostrilan::Log {
namespace {

platform::LogPriority toPriority(Level level) {
    switch (level) {
    case Level::debug:
        return platform::LogPriority::debug;
    case Level::info:
        return platform::LogPriority::info;
    case Level::notice:
        return platform::LogPriority::notice;
    case Level::error:
        return platform::LogPriority::error;
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return platform::LogPriority::notice;
}

} // namespace

void write(Level level, const std::string& category, const std::string& message) {
    platform::systemLog(toPriority(level), OSTRILAN_BUNDLE_PREFIX, category, message);
}

} // namespace ostrilan::Log

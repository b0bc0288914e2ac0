#include "platform/SystemLog.h"

#include <mutex>
#include <syslog.h>

namespace ostrilan::platform {
namespace {

int toSyslog(LogPriority priority) {
    switch (priority) {
    case LogPriority::debug:
        return LOG_DEBUG;
    case LogPriority::info:
        return LOG_INFO;
    case LogPriority::notice:
        return LOG_NOTICE;
    case LogPriority::error:
        return LOG_ERR;
    }
    return LOG_NOTICE;
}

} // namespace

void systemLog(LogPriority priority, const std::string& subsystem, const std::string& category,
               const std::string& message) {
    // openlog keeps the ident pointer, so it must outlive every later call; the process has one
    // subsystem, so the first caller's name is the one that stays.
    static std::once_flag opened;
    static const std::string* ident = nullptr;
    std::call_once(opened, [&] {
        ident = new std::string(subsystem);
        openlog(ident->c_str(), LOG_PID, LOG_USER);
    });
    const std::string text = "[" + category + "] " + message;
    syslog(toSyslog(priority), "%s", text.c_str());
}

} // namespace ostrilan::platform

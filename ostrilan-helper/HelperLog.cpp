#include "HelperLog.h"

#include <syslog.h>

#include "OstrilanPrivileged/HelperIdentity.h"

namespace ostrilan::HelperLog {

void open(bool alsoToStandardError) {
    // The identity is a constant, so the pointer openlog keeps stays valid.
    ::openlog(HelperIdentity::label, LOG_PID | (alsoToStandardError ? LOG_PERROR : 0), LOG_DAEMON);
}

void info(const std::string& message) {
    ::syslog(LOG_INFO, "[helper] %s", message.c_str());
}

void error(const std::string& message) {
    ::syslog(LOG_ERR, "[helper] %s", message.c_str());
}

} // namespace ostrilan::HelperLog

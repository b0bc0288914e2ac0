#pragma once
// The daemon's record: the system log under the helper's label, category "helper". When started by
// hand the lines also go to standard error, where the person who started it sees them.
#include <string>

namespace ostrilan::HelperLog {

void open(bool alsoToStandardError);
void info(const std::string& message);
void error(const std::string& message);

} // namespace ostrilan::HelperLog

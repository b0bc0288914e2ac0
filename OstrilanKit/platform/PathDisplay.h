#pragma once
// A path as shown on screens, in reports and in findings: the home folder as "~". Beside the other
// text forms (foundation/Fmt.h) in name, here because it reads the home folder from the OS.
#include <string>

namespace ostrilan::Fmt {

std::string path(const std::string& path); // home folder shown as "~"

} // namespace ostrilan::Fmt

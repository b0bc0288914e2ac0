#pragma once
// Which of the service manager's units are the system's own: the distribution's and those that
// generators make. The daemon never stops or disables them.
#include <string>

namespace ostrilan::SystemUnits {

// Whether the unit systemd loads for `unit` (a plain unit name) is a vendor or generated unit, or
// can't be shown not to be. The name is resolved through systemd's search path in its order, link
// by link; an instance without a file of its own stands for its template; a name a vendor unit
// declares with Alias= stands for that unit; and where systemd runs, the fragment and source it
// reports decide too. A unit whose [Install] Also= reaches such a unit, directly or through the
// units it names in turn, counts as one too: disabling it disables them. Also= is read as
// systemctl disable reads it: from the unit's file and its own drop-ins ("<name>.d/*.conf", an
// instance's template's too) in every folder of the search path, lines continued and comments
// skipped as systemd does.
bool isSystemsOwn(const std::string& unit);

} // namespace ostrilan::SystemUnits

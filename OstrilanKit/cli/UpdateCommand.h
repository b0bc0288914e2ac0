#pragma once
// The `update` sub-command: report the published version, and with an installed copy given,
// install a newer one over it with the same checks as the app's updater. Never relaunches.
#include <optional>
#include <string>

namespace ostrilan::OstrilanCLI {

// Prints to standard output; true when the check (and the installation, if asked) succeeded.
bool update(const std::optional<std::string>& feed, const std::optional<std::string>& install);

} // namespace ostrilan::OstrilanCLI

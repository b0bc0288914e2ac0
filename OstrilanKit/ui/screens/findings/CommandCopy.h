#pragma once
// Copying a finding's or a queued item's command for a terminal: quoted for a POSIX shell, so that
// what is pasted runs exactly this command, with the toast that says so.
#include "actions/CommandSpec.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

inline constexpr const char* copyCommandHelp = "Copy the command to run it in a terminal";

void copyCommand(AppModel& model, const CommandSpec& command);

} // namespace ostrilan::ui

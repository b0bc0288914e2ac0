#pragma once
// The `clean` sub-command: lists the safe cleanups of the saved (or a fresh) scan with the verdict on
// each; with `apply`, carries out the runnable ones and records them in the history.
#include <string>

#include "cleanup/CleanupItem.h"

namespace ostrilan {

namespace OstrilanCLI {
// True for a dry run, for nothing to do and for a run in which every item succeeded. Needs a
// QCoreApplication on the calling (main) thread; waits in nested event loops.
bool clean(bool scanFirst, bool apply);
} // namespace OstrilanCLI

namespace CleanupListing {
// "ready  ", "warning" or "blocked".
std::string label(const Preflight& verdict);
// The item's line and, for a warning or a block, the line with its sentence.
std::string itemLines(const CleanupItem& item, const Preflight& verdict);
} // namespace CleanupListing

} // namespace ostrilan

#pragma once
// What the memory screen offers on one entry of its list, as its context menu and its row button.
// A developer job can be stopped, forced to stop, and its command copied; a running app quit,
// relaunched and shown in the file manager. The four that end programs never act at once: they
// make a pending action for the screen's confirmation. Copying and showing act at once.
//
// Never offered: a stop of a job whose processes this user may not signal (another user's), and
// anything on Ostrilan's own entry. PID 1, the service manager, the display server and the desktop
// shell are never jobs at all (the job discovery leaves them out).
#include <optional>
#include <string>
#include <vector>

#include "platform/ProcFs.h"
#include "readings/AppMemoryUsage.h"
#include "ui/screens/memory/RowAction.h"

namespace ostrilan::ui::EntryActions {

enum class Item { stop, forceStop, copyCommand, quit, relaunch, showInFileManager };

struct Offer {
    std::vector<std::optional<Item>> menu; // in order; an empty slot is a separator
    std::optional<Item> button;            // the row's button; none leaves its slot empty
    bool operator==(const Offer&) const = default;
};

// `running`: the entry's bundle belongs to a running app; `own`: the entry holds this process.
Offer offer(const AppMemoryUsage& entry, bool running, bool own);
// The menu item's text ("Stop vite…", "Copy command") or, for the row button, its word ("Stop").
std::string label(Item item, const std::string& name);
std::string buttonLabel(Item item);

// The quit or relaunch step of an app entry, cautioned when it started jobs among `entries`;
// nothing without a bundle path.
std::optional<RowAction> quit(const AppMemoryUsage& entry, const std::vector<AppMemoryUsage>& entries,
                              bool relaunch);
// The pending action an item makes; nothing for the items that act at once.
std::optional<RowAction> request(Item item, const AppMemoryUsage& entry,
                                 const std::vector<AppMemoryUsage>& entries);

// The arguments as one line a POSIX shell runs as written: empty ones dropped, each quoted.
std::string commandLine(const std::vector<std::string>& arguments);
// The job's command line, read from its root process while that is still the process the row saw
// (same pid and start time); nothing when it ended or cannot be read.
std::optional<std::string> command(const AppMemoryUsage& entry, const ProcFs& proc = ProcFs());

} // namespace ostrilan::ui::EntryActions

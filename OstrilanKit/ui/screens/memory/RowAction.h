#pragma once
// One relief step waiting for the user's yes, and the dialog that asks: rows of the memory screen
// (and the assistant's buttons) never end a process on the click; they set a pending action, and
// the confirmation names what will happen before anything runs.
//
// A stop carries the job as the row saw it: each member's pid with its start time, so a process
// that ended and whose pid now belongs to another program is skipped, never signalled.
#include <optional>
#include <string>

#include "actions/ReliefStep.h"
#include "readings/AppMemoryUsage.h"

namespace ostrilan::ui {

// What a confirmation dialog shows: its title, its message, the confirm button's label (the other
// button is "Cancel") and whether confirming destroys something at once.
struct Confirmation {
    std::string title;
    std::string message;
    std::string confirm;
    bool destructive = false;
    bool operator==(const Confirmation&) const = default;
};

struct RowAction {
    ReliefStep step;
    bool force = false; // a forced stop of a job that ignored a normal one

    // The step's id, with ":force" after it for a forced stop.
    std::string id() const;
    std::string title() const;
    std::string message() const;
    // The dialog: the title and message above, "Force Stop" (destructive) for a forced stop, else
    // the step's title.
    Confirmation confirmation() const;

    // A stop of the entry's job; nothing for an entry without a job, or a job of another user that
    // this user may not signal.
    static std::optional<RowAction> stop(const AppMemoryUsage& entry, bool force);

    bool operator==(const RowAction&) const = default;
};

} // namespace ostrilan::ui

#pragma once
// The counts and sentences the review screen and its items panel share: what confirming will do,
// and the confirmation's verb, title, message and button.
#include <string>
#include <vector>

#include "cleanup/CleanupItem.h"
#include "ui/components/ThemedDialog.h"

namespace ostrilan::ui {

struct ReviewState;

namespace ReviewText {

// The items that go to the Trash (moved, or a duplicate replaced by a clone).
int trashCount(const std::vector<CleanupItem>& items);
// "3 items move to the Trash and 1 cleanup command runs."; "." for no items.
std::string consequence(const std::vector<CleanupItem>& items);
// "Move to Trash" when every item goes to the Trash (so also for none), "Clean Up" when some do,
// "Run" when none does.
std::string verb(const std::vector<CleanupItem>& items);

// Where an item goes: "To the Trash", "Runs a cleanup command", or for a duplicate "To the Trash,
// a space-free copy of the kept file in its place".
std::string destination(const CleanupItem& item);

// The confirmation, built from the ready items of the moment; its other button is "Cancel".
struct Confirmation {
    std::string title;                  // "Move to Trash 3 items?"
    std::string message;                // the consequence, then " Blocked items are skipped."
    std::string confirm;                // "Move to Trash 1.2 GB"
    std::vector<DialogItem> items = {}; // the ready items: title, size and where each goes
    bool operator==(const Confirmation&) const = default;
};
Confirmation confirmation(const ReviewState& state);
// The themed dialog's content: the title, the message, the items, and the confirm button (primary)
// beside "Cancel".
DialogContent dialog(const Confirmation& confirmation);

// "item" or "items".
std::string items(int count);

} // namespace ReviewText

} // namespace ostrilan::ui

/*
 * Builds the wording of the confirmation from a list of cleanup items. Items are split in two,
 * commands and everything that goes to the Trash, and verb() and consequence() both rest on that
 * split through trashCount(). confirmation() puts the pieces together for the ready items, and
 * dialog() arranges the result for the themed dialog.
 */
#include "ui/screens/review/ReviewText.h"

#include <algorithm>

#include "foundation/Fmt.h"
#include "ui/screens/review/ReviewState.h"

namespace ostrilan::ui::ReviewText {

namespace {

// A duplicate to be replaced counts here as well, since its old file goes to the Trash.
bool goesToTrash(const CleanupItem& item) {
    return !item.action.isCommand();
}

bool replacesDuplicate(const CleanupItem& item) {
    return std::holds_alternative<CleanupAction::CloneReplace>(item.action.value);
}

} // namespace

std::string items(int count) {
    return count == 1 ? "item" : "items";
}

int trashCount(const std::vector<CleanupItem>& list) {
    return int(std::count_if(list.begin(), list.end(), goesToTrash));
}

// One item to trash and two commands give t = 1 and c = 2: "1 item moves to the Trash and 2
// cleanup commands run."
std::string consequence(const std::vector<CleanupItem>& list) {
    const int t = trashCount(list);
    const int c = int(list.size()) - t;
    // These items are already part of t; d only decides whether the remark in brackets is added.
    const auto d = std::count_if(list.begin(), list.end(), replacesDuplicate);
    std::vector<std::string> parts;
    if (t >= 1) {
        std::string part =
            std::to_string(t) + " " + items(t) + (t == 1 ? " moves" : " move") + " to the Trash";
        if (d >= 1) part += " (duplicates are replaced by a space-free copy of the one you keep)";
        parts.push_back(part);
    }
    if (c >= 1)
        parts.push_back(std::to_string(c) + " cleanup command" + (c == 1 ? "" : "s") +
                        (c == 1 ? " runs" : " run"));
    std::string sentence;
    for (const auto& part : parts)
        sentence += (sentence.empty() ? "" : " and ") + part;
    return sentence + ".";
}

std::string verb(const std::vector<CleanupItem>& list) {
    const int t = trashCount(list);
    // Must come before the check on t > 0, which would also match a list that goes entirely to the
    // Trash.
    if (t == int(list.size())) return "Move to Trash";
    return t > 0 ? "Clean Up" : "Run";
}

std::string destination(const CleanupItem& item) {
    if (item.action.isCommand()) return "Runs a cleanup command";
    if (replacesDuplicate(item)) return "To the Trash, a space-free copy of the kept file in its place";
    return "To the Trash";
}

// Counts, size and item list come from the same readyItems, so they agree with each other. Two
// trash items and one command give the title "Clean Up 3 items?".
Confirmation confirmation(const ReviewState& state) {
    const int n = int(state.readyItems.size());
    const std::string v = verb(state.readyItems);
    Confirmation c{v + " " + std::to_string(n) + " " + items(n) + "?",
                   consequence(state.readyItems) + " Blocked items are skipped.",
                   v + " " + Fmt::bytesFine(state.readyBytes())};
    for (const auto& item : state.readyItems)
        c.items.push_back({item.title, Fmt::bytesFine(item.size), destination(item)});
    return c;
}

DialogContent dialog(const Confirmation& confirmation) {
    DialogContent content;
    content.title = confirmation.title;
    content.message = confirmation.message;
    content.items = confirmation.items;
    // The order matters: ReviewView::askWithDialog takes index 0 as consent, so the confirm button
    // has to stay first.
    content.buttons = {{confirmation.confirm, DialogButton::Role::accept, true},
                       {"Cancel", DialogButton::Role::decline, false}};
    return content;
}

} // namespace ostrilan::ui::ReviewText

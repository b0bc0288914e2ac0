#pragma once
// What the shared finding rows show, computed without a display: `FindingRowLook` for a finding's
// row (header, command, hint, apps to quit first, its button and its item list) and
// `FindingItemLook` for one item inside it (texts, badge, size, reveal and queue buttons).
// The screens that show findings (System Data, Developer, Storage's inspector, Apps) reuse both.
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/SafetyLevel.h"
#include "scan/Finding.h"

namespace ostrilan::ui {

struct FindingRowLook {
    enum class Action { none, add, inReview };

    std::string title;
    std::optional<std::string> count; // "2 items", from 2 items on
    std::string explanation;
    std::optional<std::string> command; // the command quoted for a POSIX shell, shown and copied as is
    std::optional<std::string> hint;
    std::optional<std::string> quitFirst; // "Quit Firefox, Thunderbird first"
    std::optional<SafetyLevel> badge;     // only when the row shows safety
    std::string size;
    Action action = Action::none;
    std::string actionTitle, actionHelp; // "Add" / "In Review", and their tooltips
    std::string help;                    // "From Ostrilan's knowledge base"
    bool expanded = false;
    size_t itemRows = 0;             // item rows shown while expanded: the first 60 items
    std::optional<std::string> more; // "…and 1 more", past 60 items

    static constexpr size_t maxItemRows = 60;

    bool operator==(const FindingRowLook&) const = default;

    // `running` holds the names of the apps running now; `queued` is the model's `isQueued` of the
    // finding (only asked when the finding is actionable).
    static FindingRowLook of(const Finding& finding, bool expanded, bool queued,
                             const std::set<std::string>& running, bool showsSafety);
    // The finding's apps to quit that are running, each once, in ascending order.
    static std::vector<std::string> runningNames(const std::vector<std::string>& quitApps,
                                                 const std::set<std::string>& running);
    // The model's `isQueued`: every cleanup item the finding yields is in the queue (`contains` of an
    // id), and it yields at least one. Stops at the first one missing.
    static bool isQueued(const Finding& finding, const std::function<bool(const std::string&)>& contains);
    // The size shown: what removing it frees when actionable, else what it occupies.
    static int64_t shownSize(const Finding& finding);
};

struct FindingItemLook {
    enum class Queue { none, add, inReview };

    std::string title;
    std::optional<std::string> detail;
    std::vector<std::string> notes;
    std::optional<std::string> blocked;
    std::optional<SafetyLevel> badge; // only when it differs from the finding's
    std::string size;
    std::optional<std::string> revealPath; // the "Show in the file manager" button
    Queue queue = Queue::none;
    std::string queueSymbol, queueHelp;
    bool selected = false;

    bool operator==(const FindingItemLook&) const = default;

    // `queued` tells whether the review queue holds an item id; `selected` whether the row's node is
    // the model's selected node.
    static FindingItemLook of(const FindingItem& item, const Finding& finding, bool selected,
                              const std::function<bool(const std::string&)>& queued);
    // An item is queued on its own only when it is cleanable and its finding is actionable and has
    // no command of its own (such a finding is queued whole from its row).
    static bool queueable(const FindingItem& item, const Finding& finding);
    // The id its cleanup item has in the review queue; empty when none can be built.
    static std::string reviewID(const FindingItem& item, const Finding& finding);
};

} // namespace ostrilan::ui

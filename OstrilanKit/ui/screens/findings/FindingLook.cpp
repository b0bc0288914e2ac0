/*
 * Turns a finding, or one of its items, into the plain values that a row shows. What changes over
 * time (open, queued, selected, running apps) comes in as arguments, so nothing here touches a
 * widget or the model. Queue state rests on ids: reviewID() derives an item's id, and isQueued()
 * and the item's look put such ids to the caller's lookup. The results can be compared with ==,
 * which lets a caller skip work when nothing shown has changed.
 */
#include "ui/screens/findings/FindingLook.h"

#include <algorithm>

#include "cleanup/CleanupItem.h"
#include "foundation/Fmt.h"

namespace ostrilan::ui {

namespace {
// Changes A to Z only and ignores the locale, so the bytes of other UTF-8 characters pass through
// untouched.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}
} // namespace

std::vector<std::string> FindingRowLook::runningNames(const std::vector<std::string>& quitApps,
                                                      const std::set<std::string>& running) {
    // The set both drops duplicates and sorts: with B, A and B to quit and both running, the
    // result is A, B.
    std::set<std::string> found;
    for (const auto& name : quitApps)
        if (running.contains(name)) found.insert(name);
    return {found.begin(), found.end()};
}

int64_t FindingRowLook::shownSize(const Finding& finding) {
    return finding.isActionable() ? finding.cleanableSize() : finding.size();
}

FindingRowLook FindingRowLook::of(const Finding& finding, bool expanded, bool queued,
                                  const std::set<std::string>& running, bool showsSafety) {
    FindingRowLook look;
    const size_t count = finding.items.size();
    const bool actionable = finding.isActionable();
    look.title = finding.title;
    if (count >= 2) look.count = std::to_string(count) + " items";
    look.explanation = finding.explanation;
    if (finding.command) look.command = finding.command->shellQuoted();
    look.hint = finding.manualHint;
    if (actionable) {
        // Asked only for an actionable finding; one that can't be queued never tells the user to
        // quit anything.
        const auto names = runningNames(finding.quitApps, running);
        if (!names.empty()) {
            std::string joined;
            for (const auto& name : names)
                joined += (joined.empty() ? "" : ", ") + name;
            look.quitFirst = "Quit " + joined + " first";
        }
    }
    if (showsSafety) look.badge = finding.safety;
    look.size = Fmt::bytes(shownSize(finding));
    if (actionable) {
        if (queued) {
            look.action = Action::inReview;
            look.actionTitle = "In Review";
            look.actionHelp = "Already in Review";
        } else {
            look.action = Action::add;
            look.actionTitle = "Add";
            // A finding with one item, or with none, reads "Add to Review"; with 3 items it reads
            // "Add all 3 to Review".
            look.actionHelp = count < 2 ? "Add to Review" : "Add all " + std::to_string(count) + " to Review";
        }
    }
    look.help = "From Ostrilan's " + lowerCased(finding.source);
    look.expanded = expanded;
    if (expanded) {
        // With 75 items this gives 60 rows and "…and 15 more"; with exactly 60 there is no such
        // line. A closed row keeps 0 rows and no line.
        look.itemRows = std::min(count, maxItemRows);
        if (count > maxItemRows) look.more = "\u2026and " + std::to_string(count - maxItemRows) + " more";
    }
    return look;
}

bool FindingItemLook::queueable(const FindingItem& item, const Finding& finding) {
    return item.isCleanable() && !finding.command && finding.isActionable();
}

std::string FindingItemLook::reviewID(const FindingItem& item, const Finding&) {
    // The id alone, as CleanupItem::from(item, finding) gives it, without building the whole item.
    if (!item.isCleanable()) return {};
    // The command comes before the path, so an item that has both is known in the queue by its
    // command.
    if (item.command) return CleanupItem::commandID(*item.command);
    if (item.path) return CleanupItem::trashID(*item.path);
    return {};
}

bool FindingRowLook::isQueued(const Finding& finding,
                              const std::function<bool(const std::string&)>& contains) {
    if (!finding.isActionable()) return false;
    if (finding.command) return contains(CleanupItem::commandID(*finding.command));
    // Stays false when no item yields an id, so such a finding does not count as queued. Items
    // without an id are passed over: with ids a, none and b, the answer is true once a and b are
    // both queued, and false while either is missing.
    bool any = false;
    for (const auto& item : finding.items) {
        const std::string id = FindingItemLook::reviewID(item, finding);
        if (id.empty()) continue;
        if (!contains(id)) return false;
        any = true;
    }
    return any;
}

FindingItemLook FindingItemLook::of(const FindingItem& item, const Finding& finding, bool selected,
                                    const std::function<bool(const std::string&)>& queued) {
    FindingItemLook look;
    look.title = item.title;
    look.detail = item.detail;
    look.notes = item.notes;
    look.blocked = item.blockedReason;
    if (item.safety != finding.safety) look.badge = item.safety;
    look.size = Fmt::bytes(item.size);
    look.revealPath = item.path;
    if (queueable(item, finding)) {
        const std::string id = reviewID(item, finding);
        // An empty lookup function or an empty id counts as not in Review, so the item is still
        // offered for adding.
        const bool inReview = !id.empty() && queued && queued(id);
        look.queue = inReview ? Queue::inReview : Queue::add;
        look.queueSymbol = inReview ? "checkmark.circle.fill" : "plus.circle";
        look.queueHelp = inReview ? "In Review" : "Add to Review";
    }
    look.selected = selected;
    return look;
}

} // namespace ostrilan::ui

/*
 * Builds CleanupItem values out of finding items, whole findings, duplicate files and installed
 * apps. Each builder settles on one action per item, derives the id from it, and fills in the
 * size, safety level, notes and apps to quit. Input that doesn't qualify gives nullopt or an empty
 * list, not an error. CleanupQueue matches items, verdicts and outcomes by these ids, so the same
 * action has to give the same id whichever builder made the item.
 */
#include "cleanup/CleanupItem.h"

#include <algorithm>

#include "cleanup/SafetyGuard.h"
#include "foundation/Fmt.h"
#include "foundation/PathText.h"
#include "platform/PathDisplay.h"
#include "scan/ScanOutcome.h"

namespace ostrilan {

namespace {

// The history category of an item follows from where its bytes were counted.
std::string sourceFor(StorageCategory category) {
    const auto& systemData = ScanOutcome::systemDataCategories;
    // A category that isn't in that list counts as "Storage", including one added later without
    // touching the list.
    bool inSystemData = std::find(systemData.begin(), systemData.end(), category) != systemData.end();
    return inSystemData ? "System Data" : "Storage";
}

} // namespace

// CleanupQueue::add compares these paths to find items that overlap, and dereferences the answer
// untested once it has ruled out commands, so each other kind of action must give a path.
std::optional<std::string> CleanupAction::path() const {
    if (auto trash = std::get_if<Trash>(&value)) return trash->path;
    if (auto clone = std::get_if<CloneReplace>(&value)) return clone->duplicate;
    return std::nullopt;
}

std::optional<CleanupItem> CleanupItem::from(const FindingItem& item, const Finding& finding) {
    if (!item.isCleanable()) return std::nullopt;
    CleanupItem out;
    // The command wins when an item has both: the path then becomes neither the id nor a second
    // action.
    if (item.command) {
        out.id = commandID(*item.command);
        out.detail = item.command->displayString();
        out.action = CleanupAction::command(*item.command);
    } else if (item.path) {
        out.id = trashID(*item.path);
        out.detail = Fmt::path(*item.path);
        out.action = CleanupAction::trash(*item.path);
    } else {
        return std::nullopt;
    }
    out.title = item.title;
    out.size = item.size;
    // Keep on the finding overrides the item; otherwise the item's own level stands. In a finding
    // marked review a safe item stays safe; in one marked keep it becomes keep.
    out.safety = finding.safety == SafetyLevel::keep ? SafetyLevel::keep : item.safety;
    out.source = sourceFor(finding.category);
    // The owner is named only when its bundle ID is known too, while the ID below is taken even
    // without a name.
    if (item.ownerName && item.ownerBundleID) out.quitApps.push_back(*item.ownerName);
    out.quitApps.insert(out.quitApps.end(), finding.quitApps.begin(), finding.quitApps.end());
    if (item.ownerBundleID) out.quitBundleIDs.push_back(*item.ownerBundleID);
    out.worktreeRepos = item.worktreeRepos;
    out.notes = item.notes;
    return out;
}

std::vector<CleanupItem> CleanupItem::from(const Finding& finding, bool onlySafe) {
    if (!finding.isActionable()) return {};
    // A command for the whole finding stands in for its entries: one item sized by
    // cleanableSize(), and none per entry, so the same bytes aren't listed twice.
    if (finding.command) {
        if (onlySafe && finding.safety != SafetyLevel::safe) return {};
        const CommandSpec& command = *finding.command;
        CleanupItem out;
        out.id = commandID(command);
        out.title = command.title;
        out.detail = command.displayString();
        out.size = finding.cleanableSize();
        out.safety = finding.safety;
        out.action = CleanupAction::command(command);
        out.source = finding.source;
        out.quitApps = finding.quitApps;
        return {out};
    }
    std::vector<CleanupItem> items;
    items.reserve(finding.items.size()); // at most one each, never moved as the list grows
    // Read in place, not through a copy of the cleanable ones: `from` passes over the rest.
    for (const FindingItem& item : finding.items) {
        if (onlySafe && item.safety != SafetyLevel::safe) continue;
        if (auto made = from(item, finding)) items.push_back(std::move(*made));
    }
    return items;
}

} // namespace ostrilan

namespace ostrilan {

std::optional<CleanupItem> CleanupItem::from(const DuplicateFile& duplicate, const DuplicateGroup& group) {
    // Both kinds of item refer to the kept copy, in the notes and in identicalTo or the action, so
    // without a keeper there is nothing to build.
    const DuplicateFile* kept = group.keeper();
    if (!kept) return std::nullopt;
    DuplicateAction action = group.actionFor(duplicate);
    if (action == DuplicateAction::leave) return std::nullopt;
    CleanupItem item;
    item.title = PathText::lastPathComponent(duplicate.path);
    item.detail = Fmt::path(duplicate.path);
    item.size = duplicate.allocated;
    item.source = "Duplicates";
    // Going to the Trash empties the duplicate's place, so this asks for review, whereas a clone
    // leaves a file at the same path and counts as safe.
    if (action == DuplicateAction::trash) {
        item.id = trashID(duplicate.path);
        item.safety = SafetyLevel::review;
        item.action = CleanupAction::trash(duplicate.path);
        item.notes = {"Identical to " + Fmt::path(kept->path) + ", which is kept."};
        item.identicalTo = kept->path;
    } else {
        item.id = cloneID(duplicate.path);
        item.safety = SafetyLevel::safe;
        item.action = CleanupAction::cloneReplace(duplicate.path, kept->path);
        item.notes = {"Replaced by a clone of " + Fmt::path(kept->path) +
                      ". The file stays where apps expect it but takes no extra space."};
    }
    return item;
}

} // namespace ostrilan

namespace ostrilan {

namespace {

std::string confidenceNote(RelatedItem::Confidence confidence) {
    switch (confidence) {
    case RelatedItem::Confidence::low:
        return "Might be this app's";
    case RelatedItem::Confidence::medium:
        return "Probably this app's";
    case RelatedItem::Confidence::high:
        return "Belongs to this app";
    }
    // Reached only by a value outside the enumerators; it then makes the weakest claim.
    return "Might be this app's";
}

} // namespace

std::vector<CleanupItem> CleanupItem::uninstall(const InstalledApp& app,
                                                const std::set<std::string>& chosen) {
    CleanupItem base;
    base.safety = SafetyLevel::review;
    base.source = "Apps";
    base.quitApps = {app.name};
    if (app.bundleID) base.quitBundleIDs = {*app.bundleID};

    std::vector<CleanupItem> items;
    CleanupItem own = base;
    own.title = app.name;
    own.size = app.appSize;
    own.notes = {app.lastUsedText()};
    if (app.uninstallCommand) {
        // The command line is built from what the inventory read on disk, or from a saved file:
        // only the exact form this system makes may become an item.
        if (!SafetyGuard::isFlatpakUninstall(*app.uninstallCommand)) return {};
        own.id = commandID(*app.uninstallCommand);
        own.detail = app.uninstallCommand->displayString();
        own.action = CleanupAction::command(*app.uninstallCommand);
        items.push_back(std::move(own));
    } else {
        own.id = trashID(app.path);
        own.detail = Fmt::path(app.path);
        own.action = CleanupAction::trash(app.path);
        items.push_back(std::move(own));
        for (const auto& launcher : app.launchers) {
            if (!launcher.starts_with("/") || !launcher.ends_with(".desktop")) continue;
            // The size stays 0 here; the queue's check fills it in from lstat when the entry is a
            // regular file or a link.
            CleanupItem entry = base;
            entry.id = trashID(launcher);
            entry.title = app.name + ": Desktop entry";
            entry.detail = Fmt::path(launcher);
            entry.action = CleanupAction::trash(launcher);
            entry.notes = {"Starts this app"};
            items.push_back(std::move(entry));
        }
    }
    if (chosen.empty()) return items;
    // Walks the app's list rather than `chosen`, so a chosen path that the app doesn't list is
    // ignored.
    for (const auto& related : app.related) {
        if (related.needsAdmin || !chosen.contains(related.path)) continue;
        CleanupItem item = base;
        item.id = trashID(related.path);
        item.title = app.name + ": " + related.kind;
        item.detail = Fmt::path(related.path);
        item.size = related.size;
        item.action = CleanupAction::trash(related.path);
        item.notes = {confidenceNote(related.confidence)};
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace ostrilan

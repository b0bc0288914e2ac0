#include "cleanup/CleanupItem.h"

#include <algorithm>

#include "foundation/Fmt.h"
#include "scan/ScanOutcome.h"

namespace ostrilan {

namespace {

// The history category of an item follows from where its bytes were counted.
std::string sourceFor(StorageCategory category) {
    const auto& systemData = ScanOutcome::systemDataCategories;
    bool inSystemData = std::find(systemData.begin(), systemData.end(), category) != systemData.end();
    return inSystemData ? "System Data" : "Storage";
}

} // namespace

std::optional<std::string> CleanupAction::path() const {
    if (auto trash = std::get_if<Trash>(&value)) return trash->path;
    if (auto clone = std::get_if<CloneReplace>(&value)) return clone->duplicate;
    return std::nullopt;
}

std::optional<CleanupItem> CleanupItem::from(const FindingItem& item, const Finding& finding) {
    if (!item.isCleanable()) return std::nullopt;
    CleanupItem out;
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
    out.safety = finding.safety == SafetyLevel::keep ? SafetyLevel::keep : item.safety;
    out.source = sourceFor(finding.category);
    if (item.ownerName && item.ownerBundleID) out.quitApps.push_back(*item.ownerName);
    out.quitApps.insert(out.quitApps.end(), finding.quitApps.begin(), finding.quitApps.end());
    if (item.ownerBundleID) out.quitBundleIDs.push_back(*item.ownerBundleID);
    out.worktreeRepos = item.worktreeRepos;
    out.notes = item.notes;
    return out;
}

std::vector<CleanupItem> CleanupItem::from(const Finding& finding, bool onlySafe) {
    if (!finding.isActionable()) return {};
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
    for (const FindingItem& item : finding.cleanableItems()) {
        if (onlySafe && item.safety != SafetyLevel::safe) continue;
        if (auto made = from(item, finding)) items.push_back(std::move(*made));
    }
    return items;
}

} // namespace ostrilan

// What the user reads of a scan and what the review queue may clean: notes, findings, commands and
// cleanup items. Pure functions of the report.
#include <string>

#include "apps/BackgroundNames.h"
#include "apps/BackgroundScanner.h"
#include "cleanup/CleanupItem.h"
#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "scan/Finding.h"

namespace ostrilan {

namespace {

// Written to fit inside a sentence of note(): "Adobe's app", or "its app" when the maker is
// unknown.
std::string makersApp(const LaunchdLeftover& leftover) {
    auto maker = BackgroundNames::vendor(leftover.name());
    return maker ? *maker + "'s app" : "its app";
}

// Makes one shell word of any text. Inside single quotes the shell treats nothing as special
// except the closing quote, so a quote in the text closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string singleQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Whether the service manager can be addressed about this leftover by its label. Autostart entries
// are started by the desktop, not by a manager, so they never qualify.
bool managerKnowsIt(const LaunchdLeftover& leftover) {
    const auto& label = leftover.plist.label;
    if (!label || isAutostartFolder(leftover.plist.folder)) return false;
    // The paths must agree because a manager finds a job by label: if it loaded that label from
    // another file, stopping it would hit a job that isn't this leftover.
    return isPassableName(*label, isUnitFolder(leftover.plist.folder)) && leftover.status &&
           leftover.status->path == leftover.plist.path;
}

// Reads the label without a check, so callers must have made sure there is one; both branches in
// addItems() do.
std::string target(const LaunchdLeftover& leftover, uint32_t uid) {
    return domain(leftover.plist.folder, uid) + "/" + *leftover.plist.label;
}

// The path serves as the id too, so an item can be traced back to its file. `helper` matters just
// for files outside the user's folders: with it the item gets a note, without it a reason why it
// is blocked.
FindingItem findingItemOf(const LaunchdLeftover& leftover, bool helper) {
    FindingItem item;
    item.id = leftover.plist.path;
    item.path = leftover.plist.path;
    item.title = leftover.title();
    item.detail = Fmt::path(leftover.plist.path);
    item.size = leftover.plist.size;
    // The level is set for each item by itself; finding() and adminFinding() set the level of the
    // whole group separately.
    item.safety = leftover.needsReview() ? SafetyLevel::review : SafetyLevel::safe;
    item.notes = {leftover.note(), kindText(leftover.plist.folder) + " · " +
                                       leftover.plist.schedule.description() +
                                       (leftover.plist.isEnabled ? " · enabled" : "")};
    if (!isUserFolder(leftover.plist.folder)) {
        if (helper)
            item.notes.push_back("Belongs to root: Ostrilan's helper moves it to the Trash.");
        else
            item.blockedReason = "Belongs to root. Copy the commands and run them in a terminal, or install "
                                 "Ostrilan's helper in Settings.";
    }
    return item;
}

// Appends to `items`, so the user's and root's leftovers can be gathered into one list by two
// calls.
void addItems(std::vector<CleanupItem>& items, const std::vector<LaunchdLeftover>& leftovers,
              const Finding& finding, bool onlySafe, uint32_t uid, bool helper) {
    for (const auto& leftover : leftovers) {
        if (onlySafe && leftover.needsReview()) continue;
        auto item = CleanupItem::from(findingItemOf(leftover, helper), finding);
        // A finding item that can't be turned into a cleanup item is left out without a message.
        if (!item) continue;
        // launchdService is filled in by this branch and the next. An item that fits neither, such
        // as an autostart entry or a plist without a label, names no service and is cleaned as a
        // file alone.
        if (managerKnowsIt(leftover)) {
            item->notes.push_back(
                isUnitFolder(leftover.plist.folder)
                    ? "The service manager stops and disables it first, then its file goes to the Trash."
                    : "launchd is told to forget it first, then the plist goes to the Trash.");
            item->launchdService = target(leftover, uid);
        } else if (leftover.plist.folder == LaunchdFolder::userUnits && !leftover.status &&
                   leftover.plist.label && isPassableName(*leftover.plist.label, true)) {
            // The user's manager gave no answer at the scan: it is asked again before the file goes,
            // and without its answer the file stays, so no enable link is left pointing into nothing.
            item->notes.push_back(
                "The service manager stops and disables it first, then its file goes to the Trash.");
            item->launchdService = target(leftover, uid);
        }
        item->source = "Background";
        items.push_back(std::move(*item));
    }
}

// Whether every leftover is a launchd job (none is a unit or an autostart entry).
bool onlyLaunchd(const std::vector<LaunchdLeftover>& leftovers) {
    // One unit or autostart entry is enough to choose the general wording over the launchd one.
    for (const auto& leftover : leftovers)
        if (isUnitFolder(leftover.plist.folder) || isAutostartFolder(leftover.plist.folder)) return false;
    // An empty list counts as not launchd, so a finding without items gets the general wording.
    return !leftovers.empty();
}

} // namespace

std::string kindText(LaunchdFolder folder) {
    switch (folder) {
    case LaunchdFolder::userAgents:
        return "Launch agent";
    case LaunchdFolder::systemAgents:
        return "Launch agent for every user";
    case LaunchdFolder::daemons:
        return "Launch daemon, runs as root";
    case LaunchdFolder::userUnits:
        return "Your own service";
    case LaunchdFolder::systemUnits:
        return "System service, runs as root";
    case LaunchdFolder::userAutostart:
        return "Starts with your desktop";
    case LaunchdFolder::systemAutostart:
        return "Starts with every user's desktop";
    // Both vendor folders share one text.
    case LaunchdFolder::vendorUnits:
    case LaunchdFolder::vendorUserUnits:
        return "Part of the system";
    }
    // Reached just by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new folder isn't handled.
    return "Launch agent";
}

// The text depends on the reason alone at first, then on the folder, the manager's status and the
// disk the program lies on.
std::string LaunchdLeftover::note() const {
    switch (reason) {
    case Reason::emptyStub:
        return "An empty plist: no label, no program. Left behind by an installer that moved on to a newer "
               "updater.";
    case Reason::cannotRun: {
        std::string text = "The program is there, but launchd can't run it (exit code " +
                           std::to_string(cannotRunExitCode(plist.folder)) + ")";
        // The same statement for units, which launchd doesn't run; the exit code depends on the
        // folder in both wordings.
        if (isUnitFolder(plist.folder))
            text = "The program is there, but the service manager can't run it (exit code " +
                   std::to_string(cannotRunExitCode(plist.folder)) + ")";
        // The tries are known just when the manager gave a status: runs of 1 reads "after one
        // try", runs of 3 reads "after 3 tries".
        if (status)
            text += ", after " +
                    (status->runs == 1 ? std::string("one try") : std::to_string(status->runs) + " tries");
        return text + ". Reinstalling " + makersApp(*this) + " may fix it; otherwise it's just noise.";
    }
    // The detachable disk comes first, since a missing program there doesn't prove that the app
    // was uninstalled. That branch reads plist.program directly and so needs it to be set whenever
    // programOnDetachableDisk() is true; the other wording falls back to "its program".
    case Reason::programGone:
        if (programOnDetachableDisk())
            return "Points to " + Fmt::path(*plist.program) +
                   ", on a disk that isn't mounted right now. Plug it in and scan again before deciding; "
                   "it's only a "
                   "leftover if the program is gone from that disk too.";
        return "Points to " + (plist.program ? Fmt::path(*plist.program) : std::string("its program")) +
               ", which is gone: " + makersApp(*this) + " was uninstalled.";
    }
    return {};
}

std::vector<LaunchdPlist> BackgroundReport::unreadable() const {
    std::vector<LaunchdPlist> result;
    for (const auto& plist : plists)
        if (plist.isUnreadable) result.push_back(plist);
    return result;
}

// Leftovers in the user's own folders, which need no administrator. Shares no entry with
// adminOnly(), whose folder test is the opposite.
std::vector<LaunchdLeftover> BackgroundReport::removable() const {
    std::vector<LaunchdLeftover> result;
    for (const auto& leftover : leftovers)
        if (isUserFolder(leftover.plist.folder)) result.push_back(leftover);
    return result;
}

// Leaves out the vendor folders as well, because their files are part of the system and aren't
// offered for cleaning here.
std::vector<LaunchdLeftover> BackgroundReport::adminOnly() const {
    std::vector<LaunchdLeftover> result;
    for (const auto& leftover : leftovers)
        if (!isUserFolder(leftover.plist.folder) && !isVendorFolder(leftover.plist.folder))
            result.push_back(leftover);
    return result;
}

Finding BackgroundReport::finding() const {
    Finding finding;
    finding.id = "launchd-leftovers";
    finding.title = "Left behind by uninstalled apps";
    finding.explanation =
        onlyLaunchd(removable())
            ? "Launch agents whose program is gone. launchd still tries to start each one and fails every "
              "time. Moving the plist to the Trash ends the attempts; the app itself is already gone."
            : "Services and startup entries whose program is gone. The service manager or the desktop still "
              "tries to start each one and fails every time. Moving the file to the Trash ends the attempts; "
              "the app itself is already gone.";
    finding.category = StorageCategory::appData;
    finding.safety = SafetyLevel::safe;
    for (const auto& leftover : removable()) {
        // One leftover that needs review raises the whole finding from safe to review; nothing
        // lowers it again.
        if (leftover.needsReview()) finding.safety = SafetyLevel::review;
        // The helper flag has no effect for files in the user's folders, so false is passed.
        finding.items.push_back(findingItemOf(leftover, false));
    }
    finding.source = "launchd";
    return finding;
}

Finding BackgroundReport::adminFinding(bool helper) const {
    Finding finding;
    finding.id = "launchd-leftovers-admin";
    finding.title = "Left behind, but belonging to root";
    // Units, autostart entries and mixed lists get the text that names /etc; a list of launchd
    // jobs alone gets the one that names /Library.
    if (!onlyLaunchd(adminOnly()))
        finding.explanation =
            helper
                ? "The same kind of leftover, in /etc, where files belong to root. Ostrilan's helper tells "
                  "the service manager to stop each one and moves its file to your Trash, where it can "
                  "still be put back."
                : "The same kind of leftover, in /etc, where files belong to root. Ostrilan never asks for "
                  "an administrator's password; copy the commands and run them in a terminal, or install "
                  "Ostrilan's helper in Settings.";
    else
        finding.explanation =
            helper
                ? "The same kind of leftover, in /Library, where files belong to root. Ostrilan's helper "
                  "tells launchd to "
                  "forget each one and moves its plist to your Trash, where it can still be put back."
                : "The same kind of leftover, in /Library, where files belong to root. Ostrilan never asks "
                  "for an "
                  "administrator's password; copy the commands and run them in a terminal, or install "
                  "Ostrilan's helper "
                  "in Settings.";
    finding.category = StorageCategory::appData;
    // Fixed at review, whatever the single items say, unlike finding().
    finding.safety = SafetyLevel::review;
    for (const auto& leftover : adminOnly())
        finding.items.push_back(findingItemOf(leftover, helper));
    if (!helper)
        finding.manualHint =
            "Needs an administrator: copy the commands for each one and run them in a terminal.";
    finding.source = "launchd";
    return finding;
}

// The user's leftovers always take part, root's just when the helper is there to move them.
// onlySafe tests each leftover, not the finding's level, so a root leftover that needs no review
// passes that test although its finding is marked review.
std::vector<CleanupItem> BackgroundReport::cleanupItems(bool onlySafe, uint32_t uid, bool helper) const {
    std::vector<CleanupItem> items;
    addItems(items, removable(), finding(), onlySafe, uid, false);
    if (helper) addItems(items, adminOnly(), adminFinding(true), onlySafe, uid, true);
    return items;
}

// Gives up to two lines for a terminal: first the manager lets go of the job, then the file goes
// to the Trash. The last line has no line break at its end.
std::string LaunchdLeftover::adminCommands(uint32_t uid) const {
    std::string lines;
    const bool unit = isUnitFolder(plist.folder);
    const bool root = !isUserFolder(plist.folder);
    // The label goes into the command without quotes, unlike the path, so one that
    // isPassableName() turns down gets no stop line, just the move.
    if (plist.label && !isAutostartFolder(plist.folder) && isPassableName(*plist.label, unit)) {
        if (unit)
            lines += unitDisableCommand(*plist.label, root) + "\n";
        else
            lines += std::string(plist.folder == LaunchdFolder::daemons ? "sudo " : "") +
                     "launchctl bootout " + domain(plist.folder, uid) + "/" + *plist.label + "\n";
    }
    // Chooses between the macOS Trash and the freedesktop one. In the mv line ~ stays outside the
    // quotes so the user's shell expands it, and it does so before sudo runs, which makes it the
    // user's Trash and not root's.
    const bool launchdFolder = !unit && !isAutostartFolder(plist.folder);
    // mv -n never replaces a file of the same name already in the Trash; gio trash also writes the
    // freedesktop Trash's record, so a file manager can put the file back.
    if (launchdFolder)
        lines += std::string(root ? "sudo " : "") + "mv -n " + singleQuoted(plist.path) + " ~/.Trash/";
    else
        lines += std::string(root ? "sudo " : "") + "gio trash " + singleQuoted(plist.path);
    return lines;
}

} // namespace ostrilan

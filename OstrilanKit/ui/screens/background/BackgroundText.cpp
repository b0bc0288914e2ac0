/*
 * Turns the results of a background scan, its leftovers and the restart loops found in the journal
 * into the texts, symbols and button states that a screen shows. The functions keep no state of
 * their own: the current time, the user id, whether the helper is available and whether an item is
 * already queued all come in as arguments. Leftovers take one of two paths, removable by the user
 * or needing admin rights, and both share the helpers that fill the common row fields and the
 * queue button. Without the helper, admin leftovers get commands to copy instead of a button that
 * queues them.
 */
#include "ui/screens/background/BackgroundText.h"

#include <set>

#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "scan/Finding.h"

namespace ostrilan::ui::BackgroundText {

// A report wins over a running scan, so a repeated scan leaves the earlier results on show; the
// asking face appears only while there is no report yet.
Face face(bool hasReport, bool isScanning) {
    if (hasReport) return Face::results;
    return isScanning ? Face::asking : Face::empty;
}

// A null report means there is no scan to repeat, which changes both the title and the tooltip.
// The button is disabled during a scan and also while the journal is being read.
Button scanButton(const BackgroundReport* report, bool isScanning, bool logReading, Date now) {
    Button b;
    b.title = report ? "Scan again" : scanTitle;
    b.symbol = "arrow.clockwise";
    b.enabled = !isScanning && !logReading;
    b.help = report ? "Scanned " + Fmt::ago(report->date, now)
                    : "Read every service and startup entry, and a day of the journal";
    return b;
}

std::string caps(const BackgroundReport& report) {
    return "Background \u00b7 " + std::to_string(report.plists.size()) + " services and startup entries";
}

// Here n counts the items whose app is gone, r those of them that belong to root, and c the
// helpers that keep restarting. With n = 3, r = 2 and c = 1 the result is "3 items point to apps
// that are gone, 2 of them belonging to root, and one helper restarts all day."
std::string takeaway(size_t n, size_t r, size_t c) {
    if (n == 0 && c == 0) return "Everything set up to run on its own still has a program to run.";
    std::vector<std::string> clauses;
    if (n > 0) {
        std::string clause =
            std::to_string(n) + (n == 1 ? " item points" : " items point") + " to apps that are gone";
        // When r equals n the count would only repeat itself, so the clause says "all"; when r is
        // 0 root isn't mentioned.
        if (r == n)
            clause += ", all belonging to root";
        else if (r > 0)
            clause += ", " + std::to_string(r) + " of them belonging to root";
        clauses.push_back(clause);
    }
    if (c > 0)
        clauses.push_back(
            (c == 1 ? std::string("one helper restarts") : std::to_string(c) + " helpers restart") +
            " all day");
    std::string sentence;
    for (size_t i = 0; i < clauses.size(); ++i)
        sentence += (i ? ", and " : "") + clauses[i];
    return sentence + ".";
}

namespace {
// Leftovers that need review are not counted, so the number on the button matches the items whose
// queue state addAll checks.
size_t safeCountOf(const std::vector<LaunchdLeftover>& removable) {
    size_t count = 0;
    for (const auto& leftover : removable)
        if (!leftover.needsReview()) ++count;
    return count;
}
} // namespace

size_t safeCount(const BackgroundReport& report) {
    return safeCountOf(report.removable());
}

std::optional<Button> addAll(const BackgroundReport& report, uint32_t uid, const Contains& contains) {
    (void)uid;
    return addAll(report.removable(), contains);
}

// Gives no button when every leftover needs review, since a bulk add covers only the safe ones.
// With five removable leftovers of which two need review, the button reads "Add all 3 to Review"
// until all three are queued, then turns into a disabled "All in Review". The count stays at 3
// even if one of them is queued already.
std::optional<Button> addAll(const std::vector<LaunchdLeftover>& removable, const Contains& contains) {
    const size_t safe = safeCountOf(removable);
    if (safe == 0) return std::nullopt;
    // The ids the safe leftovers' items are queued under: "trash:" and the file's path.
    bool all = true;
    for (const auto& leftover : removable)
        if (!leftover.needsReview() && !contains(CleanupItem::trashID(leftover.id()))) {
            all = false;
            break;
        }
    if (all) return Button{"All in Review", "checkmark", {}, false};
    return Button{"Add all " + std::to_string(safe) + " to Review", "plus", {}, true};
}

std::vector<FooterLine> footer(const BackgroundReport& report) {
    std::vector<FooterLine> lines;
    const auto unreadable = report.unreadable();
    // The sizes are unsigned, so they are converted before subtracting; otherwise a result below
    // zero would wrap to a huge count and pass the test below. For example, 40 entries with 3
    // leftovers and 2 unreadable files leave 35 others.
    const auto others =
        int64_t(report.plists.size()) - int64_t(report.leftovers.size()) - int64_t(unreadable.size());
    if (others >= 1)
        lines.push_back(
            {"checkmark.circle", std::to_string(others) +
                                     " other services and startup entries are set up and their "
                                     "programs are in place. What each one does is a question for "
                                     "Ask Ostrilan."});
    // Files Ostrilan may not read, and files it read that don't parse (a user's own broken entry),
    // each said in their own words.
    for (const bool malformed : {false, true}) {
        std::vector<std::string> paths;
        for (const auto& plist : unreadable)
            if (plist.isMalformed == malformed) paths.push_back(Fmt::path(plist.path));
        // A group without files gets no line, so the footer holds at most one line for private
        // files and one for malformed ones, in that order.
        if (paths.empty()) continue;
        const size_t u = paths.size();
        std::string text = std::to_string(u) + (u == 1 ? " file is" : " files are") +
                           (malformed ? " malformed" : " private to root") + ", so Ostrilan can't say what " +
                           (u == 1 ? "it runs" : "they run") + ": ";
        for (size_t i = 0; i < u; ++i)
            text += (i ? ", " : "") + paths[i];
        lines.push_back({malformed ? "exclamationmark.triangle" : "lock", text + "."});
    }
    return lines;
}

std::string kindLine(const LaunchdLeftover& leftover) {
    return kindText(leftover.plist.folder) + " \u00b7 " + leftover.plist.schedule.description();
}

namespace {

std::string symbolOf(LaunchdFolder folder) {
    return folder == LaunchdFolder::daemons || folder == LaunchdFolder::systemUnits
               ? "gearshape.2.fill"
               : "arrow.triangle.2.circlepath";
}

// What the review run does with the leftover, for the "Add" tooltips.
std::string whatReviewDoes(const LaunchdLeftover& leftover, bool helper) {
    // The folder decides the wording: autostart entries are only moved, units are first stopped
    // and disabled through systemd, and whatever is left falls through to the launchd text.
    const LaunchdFolder folder = leftover.plist.folder;
    if (isAutostartFolder(folder))
        return helper ? "Add to Review: Ostrilan's helper moves the entry to your Trash"
                      : "Add to Review: the entry goes to the Trash";
    if (isUnitFolder(folder))
        return helper
                   ? "Add to Review: Ostrilan's helper tells systemd to stop and disable it, then moves its "
                     "file to your Trash"
                   : "Add to Review: systemd stops and disables it, then its file goes to the Trash";
    return helper ? "Add to Review: Ostrilan's helper tells launchd to forget it, then moves the plist to "
                    "your Trash"
                  : "Add to Review: launchd forgets it, then the plist goes to the Trash";
}

// Fills the fields that user and admin rows share. The callers must still set the safety level,
// the copy text and the button, which differ between the two.
LeftoverRow common(const LaunchdLeftover& leftover) {
    LeftoverRow row;
    row.id = leftover.id();
    row.symbol = symbolOf(leftover.plist.folder);
    row.title = leftover.title();
    row.path = Fmt::path(leftover.plist.path);
    row.note = leftover.note();
    return row;
}

// The action and the button's look are set together so that they can't disagree: a queued item
// gets a disabled button, any other an enabled one whose tooltip says what the review run will do.
void setQueueButton(LeftoverRow& row, const LaunchdLeftover& leftover, bool helper, bool queued) {
    if (queued) {
        row.action = LeftoverRow::Action::inReview;
        row.button = {"In Review", "checkmark", "Already in Review", false};
    } else {
        row.action = LeftoverRow::Action::add;
        row.button = {"Add", "plus", whatReviewDoes(leftover, helper), true};
    }
}

} // namespace

LeftoverRow userRow(const LaunchdLeftover& leftover, bool queued) {
    LeftoverRow row = common(leftover);
    row.kind = kindLine(leftover);
    row.safety = leftover.needsReview() ? SafetyLevel::review : SafetyLevel::safe;
    setQueueButton(row, leftover, false, queued);
    row.copyText = leftover.plist.path;
    return row;
}

LeftoverRow adminRow(const LaunchdLeftover& leftover, bool helper, bool queued, uint32_t uid) {
    LeftoverRow row = common(leftover);
    row.copyText = leftover.adminCommands(uid);
    // Without the helper the row is marked for review even if the leftover itself doesn't need it,
    // because the user then has to run the commands by hand.
    row.safety = !helper || leftover.needsReview() ? SafetyLevel::review : SafetyLevel::safe;
    if (helper) {
        row.kind = kindLine(leftover);
        // Only this branch looks at the queued flag; a row without the helper offers copying
        // whether or not the item is queued.
        setQueueButton(row, leftover, true, queued);
    } else {
        row.commands = row.copyText;
        row.action = LeftoverRow::Action::copy;
        row.button = {"Copy", "doc.on.doc", "Copy the commands that stop it and move its file to the Trash",
                      true};
    }
    return row;
}

// Picks the admin leftovers' own items out of the report's full cleanup list by matching file
// paths against leftover ids. The order of the report's list is kept, because the set serves only
// for lookup.
std::vector<CleanupItem> adminItems(const BackgroundReport& report, uint32_t uid) {
    std::set<std::string> paths;
    for (const auto& leftover : report.adminOnly())
        paths.insert(leftover.id());
    std::vector<CleanupItem> kept;
    for (auto& item : report.cleanupItems(false, uid, true)) {
        // Items that run a command are skipped before the path test, and an item without a path is
        // dropped by it, so the result holds only items that act on a leftover's file.
        if (std::holds_alternative<CleanupAction::Command>(item.action.value)) continue;
        const auto path = item.action.path();
        if (path && paths.contains(*path)) kept.push_back(std::move(item));
    }
    return kept;
}

AdminHead adminHead(const BackgroundReport& report, bool helper, uint32_t uid, const Contains& contains) {
    (void)uid;
    AdminHead head = adminButton(report, helper, contains);
    head.intro = report.adminFinding(helper).explanation;
    return head;
}

AdminHead adminButton(const BackgroundReport& report, bool helper, const Contains& contains) {
    // Without the helper the button doesn't depend on the leftovers, so an empty list is passed
    // instead of gathering them.
    return adminButton(helper ? report.adminOnly() : std::vector<LaunchdLeftover>{}, helper, contains);
}

AdminHead adminButton(const std::vector<LaunchdLeftover>& leftovers, bool helper, const Contains& contains) {
    AdminHead head;
    // Copying has no finished state, so this button stays enabled and the queue is never asked.
    if (!helper) {
        head.copies = true;
        head.button = {"Copy all the commands", "doc.on.doc", {}, true};
        return head;
    }
    bool all = !leftovers.empty();
    // One leftover that isn't queued settles the answer, so the search stops there. Unlike addAll,
    // this also counts leftovers that need review.
    for (const auto& leftover : leftovers)
        if (!contains(CleanupItem::trashID(leftover.id()))) {
            all = false;
            break;
        }
    if (all)
        head.button = {"All in Review", "checkmark", {}, false};
    else
        head.button = {"Add all " + std::to_string(leftovers.size()) + " to Review", "plus", {}, true};
    return head;
}

// Joins the commands of each admin leftover with a line break between them and none at either end;
// without admin leftovers the text is empty.
std::string copyAllText(const BackgroundReport& report, uint32_t uid) {
    std::string text;
    for (const auto& leftover : report.adminOnly())
        text += (text.empty() ? "" : "\n") + leftover.adminCommands(uid);
    return text;
}

std::string copyAllToast(size_t leftovers) {
    return leftovers == 1 ? std::string("Copied the commands for 1 item.")
                          : "Copied the commands for " + std::to_string(leftovers) + " items.";
}

std::string addedToast(size_t added) {
    if (added == 0) return "Nothing was added: those items are already in Review.";
    return added == 1 ? std::string("Added 1 item to Review.")
                      : "Added " + std::to_string(added) + " items to Review.";
}

// The kind is copied in every state, but the warning and the age are filled in only once the
// reading is done, as the other states have no finished result to date.
LogStatus logStatus(const BackgroundModel::LogState& state, bool hasLoops, Date now) {
    using K = BackgroundModel::LogState::Kind;
    LogStatus s;
    s.kind = state.kind;
    switch (state.kind) {
    case K::idle:
        s.text = "The journal hasn't been read yet.";
        break;
    case K::reading:
        s.text =
            "Reading a day of the journal for services that systemd keeps restarting. This takes about a "
            "minute; the rest of the screen works meanwhile.";
        break;
    case K::failed:
        s.text = "Couldn't read the journal: " + state.message;
        break;
    case K::done:
        s.text =
            hasLoops
                ? "systemd started these hundreds of times in the last " +
                      std::to_string(LaunchdLog::windowHours) +
                      " hours: each one quits or crashes, and systemd starts it again. That costs CPU and "
                      "battery all day. Each row says which it is; updating or reinstalling the app "
                      "usually fixes it, and otherwise the helper can be turned off."
                : "Nothing is stuck in a restart loop: in the last " +
                      std::to_string(LaunchdLog::windowHours) +
                      " hours systemd started no helper more than a hundred times.";
        s.warning = state.warning;
        s.age = "Read " + Fmt::ago(state.date, now);
        break;
    }
    return s;
}

// Builds the advice from a fix and, where the helper can be turned off, a way to stop it and undo
// that. A user unit that last exited with code 1 and has no known app name gives "Update or
// reinstall the app it belongs to. To stop it now, copy the command and run it in a terminal; it
// can be undone with systemctl --user enable."
std::string advice(const CrashLoop& loop) {
    const std::string app = loop.appName.value_or("the app it belongs to");
    // An exit code of zero and a missing one are treated alike: neither shows a failure, so
    // reopening the app is suggested before an update.
    const std::string fix = loop.lastExitCode && *loop.lastExitCode != 0
                                ? "Update or reinstall " + app
                                : "Quitting and reopening " + app +
                                      " may settle it; otherwise it's how this version of " + app +
                                      " is built, and an update is the fix";
    if (!loop.plist)
        return "A helper " + app + " started for itself, with no file of its own on disk. " + fix + ".";
    if (!loop.disableCommands()) return fix + ".";
    // The undo must match the way the helper was disabled: units go through systemctl, with sudo
    // in the system domain and --user elsewhere, and the rest through launchctl.
    const std::string undo =
        loop.isUnit ? (loop.domain == "system" ? "sudo systemctl enable" : "systemctl --user enable")
                    : "launchctl enable";
    if (loop.isUnit)
        return fix + ". To stop it now, copy the command and run it in a terminal; it can be undone with " +
               undo + ".";
    return fix + ". To stop it now, copy the commands and run them in a terminal; they can be undone with " +
           undo + ".";
}

CrashRow crashRow(const CrashLoop& loop, bool appExists) {
    CrashRow row;
    row.id = loop.id();
    row.title = loop.title();
    row.label = loop.label + (loop.domain == "system" ? " \u00b7 runs as root" : "");
    row.started = "Started " + loop.frequency() + " " + loop.cause();
    row.advice = advice(loop);
    // The icon path is set only if the caller found the app in place; otherwise the row has no app
    // icon.
    if (loop.appPath && appExists) row.appIcon = loop.appPath;
    // Commands are set under the same conditions as in advice, a file on disk and a way to disable
    // it, so the text speaks of copying only when there is something to copy.
    if (loop.plist) {
        row.reveal = loop.plist->path;
        row.commands = loop.disableCommands();
    }
    return row;
}

} // namespace ostrilan::ui::BackgroundText

/*
 * Turns the state of a duplicate search into the words, figures and button looks to display, as
 * free functions that keep no state between calls. The heading and search button follow from the
 * State that state() picks, while the clone wording follows from a CloneReach. For a set of
 * copies, offered() decides what may be done with each one; copyLook() turns that into a row, and
 * groupHeading() turns the list of such actions into the amount freed. Rows and heading agree only
 * if the caller passes groupHeading() the actions that offered() gave.
 */
#include "ui/screens/duplicates/DuplicatesText.h"

#include <algorithm>
#include <set>

#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "platform/PathDisplay.h"

namespace ostrilan::ui::DuplicatesText {

namespace {

// "/a/b.txt" gives "b.txt", and a path without a slash is returned whole.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path or name as the screen shows it: bytes that are not UTF-8 as U+FFFD (the path itself keeps them).
std::string shownPath(const std::string& path) {
    return Text::validUtf8(Fmt::path(path));
}

// A file directly under the root, such as "/a.txt", gives "/" rather than an empty string; a bare
// name has no folder and gives an empty one.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// The order matters: a running search wins over results from an earlier one, and hasGroups counts
// only once a search has finished.
State state(bool isScanning, bool hasScanned, bool hasGroups) {
    if (isScanning) return State::searching;
    if (!hasScanned) return State::neverSearched;
    return hasGroups ? State::found : State::nothingFound;
}

std::string kicker(State state, size_t groups, const std::optional<Date>& scannedAt, Date now) {
    std::string text = "Duplicates";
    // Set count and scan time are held back while searching, so figures from an earlier search are
    // not shown as current.
    if (state == State::searching || state == State::neverSearched) return text;
    if (groups > 0) text += " \u00B7 " + std::to_string(groups) + (groups == 1 ? " set" : " sets");
    if (scannedAt) text += " \u00B7 scanned " + Fmt::ago(scannedAt, now);
    return text;
}

std::string takeaway(State state, int64_t reclaimable) {
    switch (state) {
    case State::searching:
        return "Looking for files stored more than once\u2026";
    case State::neverSearched:
        return "Find files stored more than once.";
    case State::nothingFound:
        return "No duplicates found.";
    // Only this state needs the amount, so it leaves the switch for the lines below.
    case State::found:
        break;
    }
    if (reclaimable != 0) return Fmt::bytes(reclaimable) + " is stored more than once.";
    return "These copies already share their storage.";
}

// No candidates counts as all, which gives the plain clone wording when nothing is known.
// Otherwise 0 of 5 is none, 3 of 5 is some and 5 of 5 is all.
CloneReach cloneReach(size_t candidates, size_t clonable) {
    if (candidates == 0 || clonable >= candidates) return CloneReach::all;
    return clonable == 0 ? CloneReach::none : CloneReach::some;
}

// An empty result is described by the size limit alone. Every other state, including before the
// first search, explains what happens to the copies, worded by reach.
std::string description(State state, int64_t minSize, CloneReach reach) {
    if (state == State::nothingFound)
        return "Nothing in these folders is stored twice, at least not files of " + Fmt::bytes(minSize) +
               " or more.";
    if (reach == CloneReach::none)
        return "Ostrilan keeps one copy of each. In your own folders the others go to the Trash; everywhere "
               "else they are left alone, since this computer's file system can't store one copy for "
               "several paths.";
    if (reach == CloneReach::some)
        return "Ostrilan keeps one copy of each. In your own folders the others go to the Trash; everywhere "
               "else they become clones where the file system can share data, so every path keeps working "
               "and the data is stored once, and are left alone where it can't.";
    return "Ostrilan keeps one copy of each. In your own folders the others go to the Trash; everywhere else "
           "they "
           "become clones, so every path keeps working and the data is stored once.";
}

std::string descriptionHelp(CloneReach reach) {
    std::string text = descriptionHelpText;
    if (reach == CloneReach::all) return text;
    // Must match the end of a sentence in descriptionHelpText word for word. If that constant is
    // reworded without this one, the search finds nothing and the full clone wording is shown for
    // every reach.
    const std::string clone = "a copy is replaced with a clone.";
    if (const size_t at = text.find(clone); at != std::string::npos)
        text.replace(at, clone.size(),
                     reach == CloneReach::none
                         ? "a copy is left alone: this file system can't share data between files."
                         : "a copy is replaced with a clone where the file system can share data, and left "
                           "alone where it can't.");
    return text;
}

std::string appDataHelp(CloneReach reach) {
    const std::string start =
        "Also look in hidden folders of your home folder, such as ~/.config and ~/.local. ";
    switch (reach) {
    case CloneReach::none:
        return start + "Copies found there are left alone, never deleted: this file system can't share data "
                       "between files.";
    case CloneReach::some:
        return start + "Copies found there are replaced by clones where the file system can share data, and "
                       "left alone where it can't; never deleted.";
    case CloneReach::all:
        break;
    }
    return start + "Copies found there are replaced by clones, never deleted.";
}

Chip chip(const std::string& root) {
    const std::string shown = shownPath(root);
    return {shown, "Stop looking in " + shown};
}

// Each folder is checked against the list as it grows, so one chosen twice is added once. Equal
// strings settle the matter before `same` is called, and an empty `same` leaves only the string
// comparison. Empty paths are dropped.
std::vector<std::string> addRoots(std::vector<std::string> roots, const std::vector<std::string>& chosen,
                                  const std::function<bool(const std::string&, const std::string&)>& same) {
    for (const auto& folder : chosen) {
        const bool known = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
            return root == folder || (same && same(root, folder));
        });
        if (!known && !folder.empty()) roots.push_back(folder);
    }
    return roots;
}

// Sizes are decimal, 1 MB being 1,000,000 bytes, so a label and its value must be changed
// together. The list is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const std::vector<MinSize>& minSizes() {
    static const std::vector<MinSize> sizes{{"Files of 1 MB or more", 1'000'000},
                                            {"Files of 10 MB or more", 10'000'000},
                                            {"Files of 100 MB or more", 100'000'000},
                                            {"Files of 1 GB or more", 1'000'000'000}};
    return sizes;
}

SearchButton searchButton(State state, bool hasRoots) {
    // Stop is enabled whatever the roots are, so a running search can be stopped even after the
    // last folder was taken out.
    if (state == State::searching) return {"Stop", std::nullopt, HButton::Kind::secondary, true, {}};
    const bool scanned = state != State::neverSearched;
    // The button is primary until there are results, then steps back to secondary. Without a
    // folder it is disabled and its help says what to do first.
    return {scanned ? "Look again" : "Find duplicates", "magnifyingglass",
            state == State::found ? HButton::Kind::secondary : HButton::Kind::primary, hasRoots,
            hasRoots ? "Reads only. Nothing is moved or removed." : "Add a folder to look in first"};
}

std::string phaseCaption(const std::optional<DuplicateProgress::Snapshot>& progress) {
    // No snapshot means that the search has not reported any progress yet.
    if (!progress) return "Starting\u2026";
    switch (progress->phase) {
    case DuplicateProgress::Phase::listing:
        return "Listing files";
    case DuplicateProgress::Phase::sampling:
        return "Comparing the start and end of same-size files";
    case DuplicateProgress::Phase::hashing:
        return "Confirming identical content";
    case DuplicateProgress::Phase::done:
        return "Done";
    }
    return {};
}

std::optional<double> fraction(const std::optional<DuplicateProgress::Snapshot>& progress) {
    // The check for a total below 1 also prevents a division by zero. With 50 of 200 bytes hashed
    // the result is 0.25.
    if (!progress || progress->phase != DuplicateProgress::Phase::hashing || progress->bytesToHash < 1)
        return std::nullopt;
    return double(progress->bytesHashed) / double(progress->bytesToHash);
}

std::string progressLine(const std::optional<DuplicateProgress::Snapshot>& progress) {
    std::string text = Fmt::count(progress ? progress->filesSeen : 0) + " files looked at";
    // This tests whether a fraction exists, not its value, so 0 bytes compared still shows the
    // line. A fraction exists only with a snapshot, which makes the dereferences below valid.
    if (fraction(progress))
        text += " \u00B7 " + Fmt::bytes(progress->bytesHashed) + " of " + Fmt::bytes(progress->bytesToHash) +
                " compared";
    return text;
}

std::string resultsCaption(double duration) {
    return "Sets of copies \u00B7 found in " + Fmt::duration(duration);
}

std::string selectionSummary(size_t items) {
    if (items == 0) return "Check the copies to deal with, or pick the suggested ones.";
    return std::to_string(items) + (items == 1 ? " copy" : " copies") +
           " picked. Review shows each one before anything happens.";
}

// The count and size appear only with a selection; without one the title is the bare action.
std::string addTitle(size_t items, int64_t bytes) {
    if (items == 0) return "Add to Review";
    return "Add " + std::to_string(items) + " to Review \u00B7 " + Fmt::bytes(bytes);
}

std::string addedToast(size_t items) {
    return "Added " + std::to_string(items) + (items == 1 ? " duplicate" : " duplicates") + " to Review.";
}

// Counts pieces of storage, not files: a piece is freed only when no copy that stays uses it. Take
// three copies of 4096 bytes, A and B sharing an extent and C on its own. If A stays while B and C
// go, B frees nothing and C frees 4096.
int64_t freedBy(const DuplicateGroup& group, const std::vector<DuplicateAction>& offered) {
    if (group.files.empty()) return 0;
    const bool kept = group.keeper() != nullptr;
    // Copies sharing one physical extent are one piece of storage; a copy without one is its own.
    auto storage = [](const DuplicateFile& file, size_t index) {
        // The "#" keeps a copy's index apart from a real offset, so copy 3 without an offset is
        // never taken for storage at offset 3.
        return file.physicalOffset ? std::to_string(*file.physicalOffset) : "#" + std::to_string(index);
    };
    std::set<std::string> stays, goes;
    int64_t largest = 0;
    for (size_t i = 0; i < group.files.size(); ++i) {
        const DuplicateFile& file = group.files[i];
        largest = std::max(largest, file.allocated);
        // The caller's action for this position comes first, so `offered` must follow the order of
        // group.files. Positions it doesn't cover use the group's own action, or leave when there
        // is no keeper, so a set without a keeper and without given actions frees 0.
        const DuplicateAction action = i < offered.size() ? offered[i]
                                       : kept             ? group.actionFor(file)
                                                          : DuplicateAction::leave;
        (action == DuplicateAction::leave ? stays : goes).insert(storage(file, i));
    }
    size_t freed = 0;
    for (const auto& piece : goes)
        freed += stays.contains(piece) ? 0 : 1;
    // Every freed piece counts at the largest allocation in the set, including copies that stay.
    return Checked::saturatedProduct<int64_t>(int64_t(freed), largest);
}

GroupHeading groupHeading(const DuplicateGroup& group, const std::vector<DuplicateAction>& offered) {
    GroupHeading h;
    if (!group.files.empty()) {
        // The icon path keeps its original bytes, while the name is made valid UTF-8 for display.
        h.iconPath = group.files.front().path;
        h.name = Text::validUtf8(lastComponent(h.iconPath));
    }
    h.facts = std::to_string(group.files.size()) + " copies of " + Fmt::bytes(group.size);
    // Fewer distinct copies than files means that some share data: 3 files with 2 distinct copies
    // get the note.
    if (size_t(group.distinctCopies()) < group.files.size()) {
        h.facts += " \u00B7 some already share storage";
        h.factsHelp = "Some copies already share their data on disk, so removing them frees nothing.";
    }
    const int64_t reclaimable = freedBy(group, offered);
    // Text, size and tint all switch between 0 and 1 byte, so the large, dark style goes only with
    // a real amount.
    h.freed = reclaimable < 1 ? "Nothing to free" : Fmt::bytes(reclaimable);
    h.freedLarge = reclaimable >= 1;
    h.freedTint = reclaimable > 0 ? Tint(&ThemeColors::ink) : Tint(&ThemeColors::inkFaint);
    return h;
}

std::string locationLabel(DuplicateLocation::Kind kind) {
    using K = DuplicateLocation::Kind;
    switch (kind) {
    case K::projects:
        return "Projects";
    case K::documents:
        return "Documents";
    case K::media:
        return "Photos & media";
    case K::desktop:
        return "Desktop";
    case K::downloads:
        return "Downloads";
    case K::appData:
        return "App data";
    case K::iCloudDrive:
        return "iCloud Drive";
    case K::other:
        return "Other";
    }
    // Reached only by a value outside the enumerators above, which gets the same label as
    // K::other.
    return "Other";
}

DuplicateAction offered(const DuplicateGroup& group, const DuplicateFile& file,
                        const CloneWorks& cloneWorks) {
    const DuplicateAction action = group.actionFor(file);
    // The question about the file system is asked only for copies due to become clones. With an
    // empty function the group's own action stands.
    if (action == DuplicateAction::clone && cloneWorks && !cloneWorks(file.path))
        return DuplicateAction::leave;
    return action;
}

CopyLook copyLook(const DuplicateGroup& group, const DuplicateFile& file, bool selected, Date now,
                  const CloneWorks& cloneWorks) {
    CopyLook look;
    const DuplicateLocation location(file.path);
    look.folder = shownPath(folderOf(file.path));
    look.details = locationLabel(location.kind) + " \u00B7 changed " + Fmt::ago(file.modified, now);
    for (const auto& name : file.otherNames)
        look.otherNames.push_back("Also named " + shownPath(name));
    // The keeper is recognised by its exact path, so keeperPath must be spelled as the file's path
    // is.
    look.isKeeper = file.path == group.keeperPath;
    look.selected = selected;
    // The kept copy returns before any action is worked out, so it gets no badge, no keep button
    // and no checkbox.
    if (look.isKeeper) {
        look.outcome = CopyLook::Outcome::keeping;
        look.outcomeText = "Keeping this one";
        return look;
    }
    look.keepButton = true;
    // Both actions are needed to explain a copy that is left: `action` says that it stays, and
    // `model` tells whether the group wanted a clone that this disk can't make.
    const DuplicateAction model = group.actionFor(file);
    const DuplicateAction action = offered(group, file, cloneWorks);
    if (action == DuplicateAction::leave) {
        look.outcome = CopyLook::Outcome::leftAlone;
        // Location is tested first, so a copy in iCloud Drive gets the iCloud reason even when the
        // disk can't make clones either.
        if (location.kind == DuplicateLocation::Kind::iCloudDrive) {
            look.outcomeText = "Left alone (iCloud)";
            look.outcomeHelp =
                "Deleting from iCloud Drive removes it from every device, so Ostrilan leaves it.";
        } else if (model == DuplicateAction::clone) {
            look.outcomeText = "Left alone";
            look.outcomeHelp =
                "This disk can't make a copy that shares its data on disk, so Ostrilan leaves it.";
        } else {
            // Here the group itself chose to leave a copy outside iCloud Drive, which the row
            // explains as storage already shared with the kept copy.
            look.outcomeText = "Already a clone";
            look.outcomeHelp =
                "It already shares its storage with the kept copy, so there's nothing to free.";
        }
        return look;
    }
    // From here on the copy can be picked, and its badge and wording depend on whether it goes to
    // the Trash or becomes a clone.
    look.outcome = CopyLook::Outcome::checkbox;
    if (action == DuplicateAction::trash) {
        look.badge = SafetyLevel::review;
        look.outcomeText = "Move to Trash";
        look.outcomeHelp = "Goes to the Trash after you confirm in Review. You can put it back from there.";
    } else {
        look.badge = SafetyLevel::safe;
        look.outcomeText = "Replace with a clone";
        look.outcomeHelp =
            "Replaced with a copy that shares its data on disk with the kept copy: this path keeps "
            "working, and the data is stored once.";
    }
    return look;
}

} // namespace ostrilan::ui::DuplicatesText

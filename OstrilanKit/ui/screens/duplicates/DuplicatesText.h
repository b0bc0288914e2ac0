#pragma once
// What the Duplicates screen shows for a state of the duplicates model, without a display: its four
// states with the heading's kicker, takeaway and description, the search button, the folder chips
// and how chosen folders join the roots, the minimum sizes, the progress card, the results card's
// selection row and toast, and for each set of copies its heading and each copy's row. Whether the
// file system can make a copy that shares its data is asked through a function, so nothing here
// touches the disk.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/SafetyLevel.h"
#include "cleanup/DuplicateGroup.h"
#include "cleanup/DuplicateProgress.h"
#include "ui/components/Buttons.h"
#include "ui/theme/Tint.h"

namespace ostrilan::ui::DuplicatesText {

using Date = std::chrono::system_clock::time_point;

enum class State { neverSearched, searching, found, nothingFound };
State state(bool isScanning, bool hasScanned, bool hasGroups);

// Heading.
std::string kicker(State state, size_t groups, const std::optional<Date>& scannedAt, Date now);
std::string takeaway(State state, int64_t reclaimable);
// Whether the file systems of the copies outside the user's folders can share data between files:
// every one (or nothing known), some, or none (ext4, tmpfs). Where they can't, such a copy stays.
enum class CloneReach { all, some, none };
// Tells the copies outside the user's folders apart by `reach`: counted over the copies that would
// become clones (`clonable` of `candidates`), else the search folders' file systems.
CloneReach cloneReach(size_t candidates, size_t clonable);
std::string description(State state, int64_t minSize, CloneReach reach = CloneReach::all);
std::string descriptionHelp(CloneReach reach);
constexpr const char* descriptionHelpText =
    "Ostrilan compares file sizes, then the start and end of each file, then the full contents, so only "
    "truly "
    "identical files are shown. Only copies in your own folders (Downloads, Desktop, Documents, media) go to "
    "the "
    "Trash. Everywhere else, like SDKs, projects and app data, a copy is replaced with a clone. Git "
    "checkouts are "
    "skipped unless you include them, and cloud-only files are never downloaded.";
constexpr const char* bannerConsequence = "Copies kept in hidden folders can be missed.";

// Where to look.
struct Chip {
    std::string text; // the folder, the home folder as "~"
    std::string help; // of the remove button, also its accessible name
    bool operator==(const Chip&) const = default;
};
Chip chip(const std::string& root);
// `roots` with the chosen folders appended in order, leaving out any that is already a root (or
// chosen twice); `same` tells whether two paths name the same folder.
std::vector<std::string> addRoots(std::vector<std::string> roots, const std::vector<std::string>& chosen,
                                  const std::function<bool(const std::string&, const std::string&)>& same);
struct MinSize {
    std::string label;
    int64_t bytes;
};
const std::vector<MinSize>& minSizes();
constexpr const char* appDataTitle = "App data";
// The "App data" box's help, saying of the copies there what the heading says of this disk.
std::string appDataHelp(CloneReach reach = CloneReach::all);
constexpr const char* gitTitle = "Git repositories";
constexpr const char* gitHelp = "Also look inside git checkouts. Off by default: moving a tracked file to "
                                "the Trash changes the repository.";
struct SearchButton {
    std::string title;
    std::optional<std::string> symbol;
    HButton::Kind kind = HButton::Kind::primary;
    bool enabled = true;
    std::string help;
    bool operator==(const SearchButton&) const = default;
};
SearchButton searchButton(State state, bool hasRoots);

// Progress.
std::string phaseCaption(const std::optional<DuplicateProgress::Snapshot>& progress);
// The fraction for the progress line; nothing outside hashing or without a total.
std::optional<double> fraction(const std::optional<DuplicateProgress::Snapshot>& progress);
std::string progressLine(const std::optional<DuplicateProgress::Snapshot>& progress);
constexpr const char* progressNote =
    "Files are read without filling the memory cache, so this won't slow your other apps down.";

// Results.
std::string resultsCaption(double duration);
std::string selectionSummary(size_t items);
std::string addTitle(size_t items, int64_t bytes);
std::string addedToast(size_t items);
constexpr const char* pickSuggestedHelp =
    "Every copy that can be dealt with safely, keeping the suggested copy of each file";

// One set of copies.
struct GroupHeading {
    std::string iconPath; // the first copy's path, empty without copies
    std::string name;
    std::string facts;
    std::string factsHelp; // empty: no tooltip
    std::string freed;
    bool freedLarge = false; // 17 pt when something is freed, else 12 pt
    Tint freedTint;
    bool operator==(const GroupHeading&) const = default;
};
// `offered` holds what the screen offers each copy, in the order of `group.files` (the model's
// actions, and none without a keeper, when empty): the freed figure counts only what dealing with
// the set frees, never a copy left alone nor storage such a copy still holds.
GroupHeading groupHeading(const DuplicateGroup& group, const std::vector<DuplicateAction>& offered = {});
int64_t freedBy(const DuplicateGroup& group, const std::vector<DuplicateAction>& offered = {});
constexpr const char* freedHelp = "What dealing with the extra copies frees";

std::string locationLabel(DuplicateLocation::Kind kind);

// Whether a copy at the path could be replaced by one sharing its data with the kept copy.
using CloneWorks = std::function<bool(const std::string& path)>;
// The action the screen offers: the model's, except that a clone where none can be made is left.
DuplicateAction offered(const DuplicateGroup& group, const DuplicateFile& file, const CloneWorks& cloneWorks);

struct CopyLook {
    std::string folder;  // the copy's folder, the home folder as "~"
    std::string details; // "Downloads · changed 2 hours ago"
    // One line for each other name of the file (its hard links): "Also named ~/Documents/thesis.pdf".
    std::vector<std::string> otherNames;
    bool isKeeper = false;
    bool keepButton = false;
    std::optional<SafetyLevel> badge;
    enum class Outcome { keeping, leftAlone, checkbox } outcome = Outcome::keeping;
    std::string outcomeText;
    std::string outcomeHelp;
    bool selected = false;
    bool operator==(const CopyLook&) const = default;
};
CopyLook copyLook(const DuplicateGroup& group, const DuplicateFile& file, bool selected, Date now,
                  const CloneWorks& cloneWorks);
constexpr const char* otherNameHelp =
    "The same file under another name (a hard link), not a copy: it stays while this copy stays.";
constexpr const char* keepHelp = "Keep this copy instead, and deal with the others";
constexpr const char* revealHelp = "Show in your file manager";

} // namespace ostrilan::ui::DuplicatesText

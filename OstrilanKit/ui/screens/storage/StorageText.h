#pragma once
// What the Storage screen shows for a model state, as plain values tested without a display: which
// of its three faces is up, the scanning placeholder's lines, the breadcrumbs, the folder header,
// the composition bar's segments and legend, the folder list's title, each row's texts and menu,
// and the loose-files row. The widgets beside this file only lay these out and paint them.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/ScanEngine.h"
#include "readings/VolumeInfo.h"
#include "scan/Finding.h"
#include "scan/ScanNode.h"
#include "scan/ScanProgress.h"
#include "ui/components/Bars.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui::StorageText {

using Date = std::chrono::system_clock::time_point;

// The number as the shared count formatter writes it, else plain digits.
std::string count(int64_t number);
// The age of a date for a row or the inspector: "just now" within a minute, "—" for one a minute
// or more ahead, else the relative phrase.
std::string age(Date date, Date now);
// The date `seconds` after 1970-01-01, or none when the clock cannot hold it (past 2262, infinite).
std::optional<Date> dateOf(double seconds);

// Which of the three states the screen is in.
enum class Face { browser, scanning, empty };
Face face(bool hasOutcome, bool hasCurrentNode, bool isScanning);

// The scanning placeholder's lines. The numbers, the path and the progress line are there only
// once the model has copied the scan's counters.
struct Scanning {
    std::string title;                  // the stage's text
    std::optional<std::string> numbers; // "4.2 GB in 12,345 files"
    std::optional<std::string> path;    // the current path, home as "~"
    bool progressLine = false;
    std::optional<double> fraction; // only while measuring with the volume known
    bool operator==(const Scanning&) const = default;
};
Scanning scanning(ScanEngine::Stage stage, const std::string& title,
                  const std::optional<ScanProgress::Snapshot>& progress,
                  const std::optional<VolumeInfo>& volume);

inline constexpr const char* emptyTitle = "Scan to explore your disk";
inline constexpr const char* emptyMessage =
    "See every folder by size, with an explanation of what it is and whether it's safe to remove.";
inline constexpr const char* emptyButton = "Scan this computer";

// The breadcrumbs: the back button and one crumb per level shown.
struct Crumb {
    std::string label; // as stored; drawn in capitals
    int depth = 0;     // what `AppModel::navigate` is given
    bool isLast = false;
    std::string help; // "You're here" or "Go back to <label>"
    bool operator==(const Crumb&) const = default;
};
struct Breadcrumbs {
    bool backEnabled = false;
    std::vector<Crumb> crumbs; // the root crumb first
    bool ellipsis = false;     // "…" between the root crumb and the second one
    bool operator==(const Breadcrumbs&) const = default;
};
Breadcrumbs breadcrumbs(const std::vector<ScanNode::Ptr>& stack, const std::string& rootLabel);
inline constexpr int crumbsShown = 5;

// How the crumbs fit a row `room` wide (what the back button leaves): the crumbs' natural widths,
// the root first; each crumb after the first costs `step` more (its separator and the gaps), and
// "…" costs `step` and `ellipsisWidth`. The middle crumbs go into "…" first, nearest the root
// first, so the root and the last always stay; only then are the root and then the last cut, each
// to no less than `least`, to end in an ellipsis.
struct CrumbFit {
    std::vector<double> widths; // per crumb; 0 for one given up into "…"
    bool ellipsis = false;
    bool operator==(const CrumbFit&) const = default;
};
CrumbFit fitCrumbs(const std::vector<double>& natural, bool ellipsis, double room, double step,
                   double ellipsisWidth, double least);

// A folder's children by size, largest first, equal sizes in their stored order: indexes into the
// folder's `children`, which must outlive it. Sorted by the sizes alone (a stable radix sort), so
// 100,000 children take a few milliseconds.
class Sorted {
  public:
    Sorted() = default;
    explicit Sorted(const ScanNode& node);
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const ScanNode::Ptr& operator[](size_t i) const { return node_->children[order_[i]]; }
    const ScanNode::Ptr& front() const { return (*this)[0]; }
    // Worked out in the same pass: the children's bytes, in all and by category.
    int64_t total() const { return total_; }
    struct CategorySum {
        int64_t bytes = 0;
        bool any = false;
    };
    const std::array<CategorySum, StorageCategories::allCases.size()>& byCategory() const {
        return byCategory_;
    }

  private:
    const ScanNode* node_ = nullptr;
    std::vector<uint32_t> order_;
    int64_t total_ = 0;
    std::array<CategorySum, StorageCategories::allCases.size()> byCategory_{};
};

// The folder header's large sentence and its detail line.
std::string takeaway(const ScanNode& node, bool atRoot, const std::optional<VolumeInfo>& volume);
std::string detail(const ScanNode& node, const Sorted& sorted);

// Whether the folder on show gets the read-access banner (the banner has its own rule too).
bool wantsAccessBanner(const ScanNode& node);
inline constexpr const char* accessConsequence =
    "Folders marked with a lock couldn't be read in full, so they look smaller than they are.";

// The composition bar: the first 16 children, then one "Other items" segment for every later
// child and the loose files together, when that is above 0.
std::vector<BarSegment> segments(const ScanNode& node, const Sorted& sorted);
inline constexpr size_t segmentsShown = 16;

// One legend entry: a category and the bytes of all the folder's children in it.
struct LegendEntry {
    StorageCategory category;
    std::string title;
    std::string bytes;
    std::string help; // the category's explanation
    int64_t sum = 0;
    bool operator==(const LegendEntry&) const = default;
};
// The six categories with the largest sums over every child (loose files not counted).
std::vector<LegendEntry> legend(const Sorted& sorted);
inline constexpr size_t legendShown = 6;

// "Inside <name> · <count> items, biggest first".
std::string listTitle(const ScanNode& node);

// What one row shows and offers.
struct Row {
    std::string name;
    bool lock = false;                // part of it was unreadable
    std::optional<std::string> badge; // "SAFE", "REVIEW", "KEEP"; only with a rule
    Color ThemeColors::*badgeTint = nullptr;
    std::string subtitle;
    std::string help;                      // the whole row's tooltip
    std::optional<std::string> ruleSymbol; // a category tile instead of the file's own icon
    StorageCategory tileCategory = StorageCategory::other;
    StorageCategory category = StorageCategory::other; // tints the size bar
    double barFraction = 0;
    std::string share; // "42%"
    std::string size;
    bool hasChildren = false;
    std::string openHelp; // "Go inside <name>"
    bool operator==(const Row&) const = default;
    // What assistive technologies read for the row: "<name>, <size>, <share>".
    std::string accessibleName() const { return name + ", " + size + ", " + share; }
};
// The row's named accessible action that goes inside a folder.
inline constexpr const char* openAction = "Open";
// `offered`: the node is an item the scan's findings offer; a "SAFE" or "REVIEW" badge is shown
// only then (a "KEEP" badge always), so nothing invites removing what can't be removed here.
Row row(const ScanNode& node, int64_t parentSize, int64_t largest, Date now, bool offered = true);
// The rule that describes the node itself: none for a container rule.
const KnowledgeRule* ownRule(const ScanNode& node);
inline constexpr const char* lockHelp =
    "This computer didn't let Ostrilan read part of this folder: its permissions keep Ostrilan out.";
inline constexpr const char* revealHelp = "Show in File Manager";

// The row's context menu, in order; a divider sits before the keep entry.
enum class MenuEntry { open, reveal, copyPath, offerAgain, neverOffer };
std::vector<MenuEntry> menu(const ScanNode& node, const std::vector<std::string>& keptPaths);
std::string menuTitle(MenuEntry entry);

// The loose files: "<count> smaller items" ("1 smaller item") and their bytes.
struct Loose {
    std::string label, size;
    bool operator==(const Loose&) const = default;
};
std::optional<Loose> loose(const ScanNode& node);

// Everything the screen derives from the folder on show once per folder: the children by size and
// the composition, so that a redraw of 100,000 children does no sorting.
struct Folder {
    ScanNode::Ptr node;
    Sorted sorted;
    int64_t largest = 1;
    std::vector<BarSegment> segments;
    std::vector<LegendEntry> legend;
    std::string title;
    std::optional<Loose> loose;
    // The paths the findings offer, when `findings` was given; without findings every node counts
    // as offered.
    std::optional<std::unordered_set<std::string>> offered;
    bool isOffered(const ScanNode& child) const { return !offered || offered->contains(child.path); }
    static Folder of(const ScanNode::Ptr& node, const std::vector<Finding>* findings = nullptr);
};

} // namespace ostrilan::ui::StorageText

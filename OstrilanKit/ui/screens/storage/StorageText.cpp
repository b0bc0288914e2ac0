/*
 * Turns scan nodes, progress and volume figures into the strings, fractions and lists the storage
 * screen shows, without touching widgets or the model. Folder::of() gathers what one folder needs:
 * it sorts the children once into a Sorted and passes that to segments() and legend(), which rely
 * on its order and sums. row() works on one child at a time and takes the folder-wide figures,
 * such as the largest size and whether the item is offered, as arguments. Byte sums saturate
 * instead of overflowing, and divisors are kept at 1 or more.
 */
#include "ui/screens/storage/StorageText.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "platform/PathDisplay.h"
#include "scan/Exclusions.h"
#include "scan/KnowledgeRule.h"
#include "ui/theme/ThemeColors.h"

namespace ostrilan::ui::StorageText {

std::string count(int64_t number) {
    std::string text = Fmt::count(number);
    // Falls back to ungrouped digits, so a sentence built around the number never has a gap in it.
    return text.empty() ? std::to_string(number) : text;
}

std::string age(Date date, Date now) {
    return Fmt::ago(date, now);
}

// Empty when the seconds give no date; row() then leaves the "changed" part out.
std::optional<Date> dateOf(double seconds) {
    return Checked::date(std::chrono::duration<double>(seconds));
}

// The browser is tested first, so a folder already on show stays there while a new scan runs.
Face face(bool hasOutcome, bool hasCurrentNode, bool isScanning) {
    if (hasOutcome && hasCurrentNode) return Face::browser;
    return isScanning ? Face::scanning : Face::empty;
}

Scanning scanning(ScanEngine::Stage stage, const std::string& title,
                  const std::optional<ScanProgress::Snapshot>& progress,
                  const std::optional<VolumeInfo>& volume) {
    Scanning s;
    s.title = title;
    // Before the first snapshot only the title is set; numbers, path and progress line keep their
    // defaults.
    if (!progress) return s;
    s.numbers = Fmt::bytes(progress->bytes) + " in " + count(progress->files) + " files";
    s.path = Fmt::path(progress->current);
    s.progressLine = true;
    // A fraction is given only while measuring, with the volume's used bytes as the whole: 30 GB
    // read of 120 GB used is 0.25. A volume reporting no used bytes gives 0 instead of a division
    // by zero.
    if (stage == ScanEngine::Stage::measuring && volume)
        s.fraction = volume->dataUsed < 1 ? 0.0 : double(progress->bytes) / double(volume->dataUsed);
    return s;
}

Breadcrumbs breadcrumbs(const std::vector<ScanNode::Ptr>& stack, const std::string& rootLabel) {
    Breadcrumbs b;
    const int n = int(stack.size());
    b.backEnabled = n > 0;
    auto crumb = [](const std::string& label, int depth, bool last) {
        return Crumb{label, depth, last, last ? std::string("You're here") : "Go back to " + label};
    };
    // Depth counts the stack entries that lead to a crumb: the root is 0 and stack[i] is i + 1.
    // With an empty stack the root is itself the last crumb.
    b.crumbs.push_back(crumb(rootLabel, 0, n == 0));
    // Only the deepest crumbsShown folders get a crumb. The ellipsis stands for those skipped
    // between the root and them, and the depths still count the skipped ones.
    b.ellipsis = n > crumbsShown;
    for (int i = std::max(0, n - crumbsShown); i < n; ++i)
        b.crumbs.push_back(crumb(Text::validUtf8(stack[size_t(i)]->name), i + 1, i + 1 == n));
    return b;
}

CrumbFit fitCrumbs(const std::vector<double>& natural, bool ellipsis, double room, double step,
                   double ellipsisWidth, double least) {
    CrumbFit fit{natural, ellipsis};
    if (natural.empty()) return fit;
    // One step too many is added by the loop, one per crumb where only the gaps count, so it is
    // taken off in advance. Widths 100, 80 and 90 with a step of 10 and no ellipsis make 290.
    double total = (ellipsis ? step + ellipsisWidth : 0) - step;
    for (double width : natural)
        total += width + step;
    // The middle crumbs give way first, into "…".
    for (size_t i = 1; i + 1 < natural.size() && total > room; ++i) {
        // The first crumb to go also has to pay for the "…" that replaces it. Continuing with 290,
        // room for 200 and an ellipsis 20 wide: 290 + 30 - 90 = 230. A width of 0 marks a dropped
        // crumb.
        if (!fit.ellipsis) {
            fit.ellipsis = true;
            total += step + ellipsisWidth;
        }
        total -= fit.widths[i] + step;
        fit.widths[i] = 0;
    }
    // Then the root, then the last, down to the least each.
    for (size_t i : {size_t(0), natural.size() - 1}) {
        // The 30 still missing come off the root, 100 down to 70, if `least` allows it; the last
        // crumb gives way only for what remains. If both reach `least`, the result can still be
        // wider than the room. A single crumb is visited twice, and the second visit finds nothing
        // more to cut.
        if (total <= room) break;
        const double cut = std::min(total - room, std::max(0.0, fit.widths[i] - least));
        fit.widths[i] -= cut;
        total -= cut;
    }
    return fit;
}

std::string takeaway(const ScanNode& node, bool atRoot, const std::optional<VolumeInfo>& volume) {
    if (atRoot && volume)
        return Fmt::bytes(volume->containerFree) + " free of " + Fmt::bytes(volume->containerTotal) + ".";
    return Text::validUtf8(node.name) + " holds " + Fmt::bytes(node.size) + ".";
}

// Keeps a pointer to the node and an order of indices into its children, so the node must outlive
// this object and its children must not be added, removed or moved meanwhile.
Sorted::Sorted(const ScanNode& node) : node_(&node) {
    // Least significant byte first: each pass keeps the order of equal bytes, so equal sizes stay
    // in their stored order. The key turns "largest first" into ascending unsigned order.
    struct Entry {
        uint64_t key;
        uint32_t index;
    };
    const size_t n = node.children.size();
    std::vector<Entry> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
        const ScanNode& child = *node.children[i];
        // Flipping the sign bit makes signed order match unsigned order, and the complement
        // reverses it. Size 5 becomes 0x7FFFFFFFFFFFFFFA and size 3 becomes 0x7FFFFFFFFFFFFFFC, so
        // 5 sorts first.
        a[i] = {~(uint64_t(child.size) ^ (uint64_t(1) << 63)), uint32_t(i)};
        total_ = Checked::saturatedSum(total_, child.size);
        auto& sum = byCategory_[size_t(child.category)];
        sum.bytes = Checked::saturatedSum(sum.bytes, child.size);
        // Set apart from the bytes so that a category whose children are all empty still counts as
        // present.
        sum.any = true;
    }
    // Every byte's counts in one pass; a byte that all keys share needs no pass of its own.
    std::array<std::array<size_t, 256>, 8> counts{};
    // The counts don't depend on the order of the entries, so they stay valid for the later passes
    // although each pass reorders `a`.
    for (const Entry& e : a)
        for (int byte = 0; byte < 8; ++byte)
            ++counts[size_t(byte)][(e.key >> (8 * byte)) & 0xFF];
    // With sizes from 0 to 65535 the upper six bytes are equal and at most two passes run. For an
    // empty folder each count equals n, so no pass runs.
    for (int byte = 0; byte < 8; ++byte) {
        auto& count = counts[size_t(byte)];
        if (std::any_of(count.begin(), count.end(), [n](size_t c) { return c == n; })) continue;
        size_t at = 0;
        // Turns counts into start positions: 2, 0, 3 become 0, 2, 2. The loop after it writes each
        // entry at its byte's position and moves that on, which keeps equal bytes in order.
        for (size_t& c : count)
            at += std::exchange(c, at);
        for (const Entry& e : a)
            b[count[(e.key >> (8 * byte)) & 0xFF]++] = e;
        // The newest order is back in `a` after each pass, so the result is read from there
        // however many passes were skipped.
        a.swap(b);
    }
    order_.resize(n);
    for (size_t i = 0; i < n; ++i)
        order_[i] = a[i].index;
}

std::string detail(const ScanNode& node, const Sorted& sorted) {
    std::string text;
    // `sorted` must belong to this node, as its front is taken for the biggest child. A size below
    // 1 skips the sentence and with it the division.
    if (!sorted.empty() && node.size >= 1)
        text = "Biggest: " + Text::validUtf8(sorted.front()->name) + ", " +
               Fmt::percent(double(sorted.front()->size) / double(node.size), 0) + ". ";
    return text + count(node.fileCount) + " files. Click a folder to see what it is; Open goes inside.";
}

bool wantsAccessBanner(const ScanNode& node) {
    return node.unreadable || node.unreadableCount > 0;
}

std::vector<BarSegment> segments(const ScanNode& node, const Sorted& sorted) {
    std::vector<BarSegment> out;
    const size_t shown = std::min(sorted.size(), segmentsShown);
    out.reserve(shown + 1);
    for (size_t i = 0; i < shown; ++i) {
        const ScanNode& child = *sorted[i];
        const Color colour = categoryColor(child.category);
        out.push_back(
            {child.id.toString(), Tint(colour.opacity(colour.alpha() * 0.9)), child.size, false, child.name});
    }
    // Everything after the 16th, from the total rather than child by child in size order.
    int64_t rest = Checked::saturatedSum(node.looseSize, sorted.total());
    // The remainder includes the loose files: loose 10 and children 100, of which 95 have
    // segments, leave 15. Nothing left means no extra segment.
    for (size_t i = 0; i < shown; ++i)
        rest = Checked::saturatedDifference(rest, sorted[i]->size);
    if (rest > 0) out.push_back({"rest", Tint(&ThemeColors::lineStrong), rest, false, "Other items"});
    return out;
}

std::vector<LegendEntry> legend(const Sorted& sorted) {
    std::vector<LegendEntry> out;
    for (StorageCategory category : StorageCategories::allCases) {
        const auto& sum = sorted.byCategory()[size_t(category)];
        if (!sum.any) continue;
        out.push_back({category, std::string(title(category)), Fmt::bytes(sum.bytes),
                       std::string(explanation(category)), sum.bytes});
    }
    // Stable, so categories of equal size keep the order of allCases. The cut to legendShown must
    // come after it, or large categories late in that order could be lost.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.sum > b.sum; });
    if (out.size() > legendShown) out.resize(legendShown);
    return out;
}

std::string listTitle(const ScanNode& node) {
    return "Inside " + Text::validUtf8(node.name) + " \u00B7 " + count(int64_t(node.children.size())) +
           " items, biggest first";
}

// A container rule counts as none, so such a folder's row shows its file count and age in place of
// a title and badge.
const KnowledgeRule* ownRule(const ScanNode& node) {
    return node.rule && !node.rule->isContainer ? node.rule : nullptr;
}

Row row(const ScanNode& node, int64_t parentSize, int64_t largest, Date now, bool offered) {
    Row r;
    r.name = Text::validUtf8(node.name);
    r.lock = node.unreadable || node.unreadableCount > 0;
    r.category = node.category;
    r.hasChildren = !node.children.empty();
    const KnowledgeRule* rule = ownRule(node);
    if (rule) {
        r.ruleSymbol = std::string(symbol(rule->category));
        r.tileCategory = rule->category;
        // An item that isn't offered is sent to the keep case, where a rule that says safe or
        // review gets no badge. Only a rule that itself says keep shows "KEEP", offered or not.
        switch (offered ? rule->safety : SafetyLevel::keep) {
        case SafetyLevel::safe:
            r.badge = "SAFE";
            r.badgeTint = &ThemeColors::success;
            break;
        case SafetyLevel::review:
            r.badge = "REVIEW";
            r.badgeTint = &ThemeColors::warning;
            break;
        case SafetyLevel::keep:
            if (rule->safety != SafetyLevel::keep) break; // nothing offered: no badge at all
            r.badge = "KEEP";
            r.badgeTint = &ThemeColors::inkFaint;
            break;
        }
        r.subtitle = KnowledgeRule::render(rule->title, node, node.ownerName);
        r.help = r.subtitle + ". Click for details.";
    } else {
        r.subtitle = node.isDirectory ? count(node.fileCount) + " files" : std::string("File");
        if (auto changed = node.newestModified > 0 ? dateOf(node.newestModified) : std::nullopt)
            r.subtitle += " \u00B7 changed " + age(*changed, now);
        r.help = "Click for details";
    }
    // The bar compares with the largest sibling and the share with the parent: a size of 50, with
    // a largest of 100 and a parent of 400, fills half the bar and has a share of 0.125.
    r.barFraction = double(node.size) / double(std::max<int64_t>(largest, 1));
    r.share = Fmt::percent(parentSize < 1 ? 0.0 : double(node.size) / double(parentSize), 0);
    r.size = Fmt::bytes(node.size);
    if (r.hasChildren) r.openHelp = "Go inside " + r.name;
    return r;
}

std::vector<MenuEntry> menu(const ScanNode& node, const std::vector<std::string>& keptPaths) {
    std::vector<MenuEntry> out;
    if (!node.children.empty()) out.push_back(MenuEntry::open);
    out.push_back(MenuEntry::reveal);
    out.push_back(MenuEntry::copyPath);
    // A path on the list itself can be offered again. One that is merely covered by another kept
    // path gets neither entry, since its own path has nothing to undo or add.
    if (std::find(keptPaths.begin(), keptPaths.end(), node.path) != keptPaths.end())
        out.push_back(MenuEntry::offerAgain);
    else if (!Exclusions::covers(node.path, keptPaths))
        out.push_back(MenuEntry::neverOffer);
    return out;
}

std::string menuTitle(MenuEntry entry) {
    switch (entry) {
    case MenuEntry::open:
        return "Open";
    case MenuEntry::reveal:
        return revealHelp;
    case MenuEntry::copyPath:
        return "Copy path";
    case MenuEntry::offerAgain:
        return "Offer again";
    case MenuEntry::neverOffer:
        return "Never offer this";
    }
    return {};
}

std::optional<Loose> loose(const ScanNode& node) {
    // Decided by size alone, so loose items that take up no bytes give no line.
    if (node.looseSize <= 0) return std::nullopt;
    return Loose{count(node.looseCount) + (node.looseCount == 1 ? " smaller item" : " smaller items"),
                 Fmt::bytes(node.looseSize)};
}

Folder Folder::of(const ScanNode::Ptr& node, const std::vector<Finding>* findings) {
    Folder f;
    if (findings) {
        // Made even when there are no findings, so an empty set (nothing offered) differs from no
        // set (no findings to go by).
        f.offered.emplace();
        for (const auto& finding : *findings)
            for (const auto& item : finding.items)
                if (item.path) f.offered->insert(*item.path);
    }
    f.node = node;
    if (!node) return f;
    f.sorted = Sorted(*node);
    // At least 1 for a folder that is empty or holds only empty items, since row() uses it as a
    // divisor.
    f.largest = f.sorted.empty() ? 1 : std::max<int64_t>(f.sorted.front()->size, 1);
    f.segments = StorageText::segments(*node, f.sorted);
    f.legend = StorageText::legend(f.sorted);
    f.title = listTitle(*node);
    f.loose = StorageText::loose(*node);
    return f;
}

} // namespace ostrilan::ui::StorageText

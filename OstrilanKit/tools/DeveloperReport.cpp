/*
 * Arranges developer findings into sections by group and adds up their sizes. The constructor
 * first keeps the findings that have a group, then builds the sections and the installed-tool
 * lines from that kept list. Recommendations supply a section's actionable part, and kept findings
 * that are not actionable supply the explained part. As a result total() sums the kept findings,
 * while safe() and review() sum the recommendations. Sums use saturating addition, so huge sizes
 * stop at the limit instead of wrapping.
 */
#include "tools/DeveloperReport.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string_view>

#include "foundation/Fmt.h"
#include "scan/ScanOutcome.h"
#include "tools/ProviderText.h"

namespace ostrilan {

namespace {

constexpr size_t titleLimit = 4;

// "a, b, c, d and 2 more": the first four, then how many were left out.
std::string listed(const std::vector<std::string>& titles) {
    // An empty list gives an empty string, and exactly four titles get no "more" tail.
    std::string value;
    for (size_t i = 0; i < titles.size() && i < titleLimit; ++i) {
        if (i > 0) value += ", ";
        value += titles[i];
    }
    if (titles.size() > titleLimit) value += " and " + std::to_string(titles.size() - titleLimit) + " more";
    return value;
}

// The line's label already names the tool, so "Node.js 22.1.0" becomes "22.1.0". One prefix at
// most is cut, and its trailing space is part of the match, so "Xcode-beta" stays whole.
std::string withoutToolPrefix(const std::string& title) {
    for (std::string_view prefix : {"Node.js ", "Python ", "Rust toolchain ", "Swift toolchain ", "Xcode "})
        if (title.starts_with(prefix)) return title.substr(prefix.size());
    return title;
}

// Adds the items' own sizes instead of asking the finding for its size.
int64_t itemSizes(const Finding& finding) {
    int64_t sum = 0;
    for (const auto& item : finding.items)
        sum = Providers::text::addSaturating(sum, item.size);
    return sum;
}

std::vector<DeveloperReport::Installed> installedLines(const std::vector<Finding>& findings) {
    std::map<std::string, const Finding*> byID;
    // try_emplace keeps the first finding of a base id and ignores later ones. The map holds
    // pointers into `findings`, so it must not outlive that list.
    for (const auto& finding : findings)
        byID.try_emplace(finding.baseID(), &finding);
    auto lookup = [&byID](const char* id) -> const Finding* {
        auto it = byID.find(id);
        return it == byID.end() ? nullptr : it->second;
    };

    std::vector<DeveloperReport::Installed> lines;
    // Titles are gathered in the order of `ids`, which therefore decides which four are shown when
    // the list is cut. No titles means no line.
    auto titleLine = [&](const char* label, std::initializer_list<const char*> ids) {
        std::vector<std::string> titles;
        for (const char* id : ids)
            if (const Finding* finding = lookup(id))
                for (const auto& item : finding->items)
                    titles.push_back(withoutToolPrefix(item.title));
        if (!titles.empty()) lines.push_back({label, listed(titles)});
    };

    titleLine("Xcode", {"xcode-installs"});
    titleLine("Swift toolchains", {"swift-toolchain", "swift-toolchain-system"});
    if (const Finding* runtimes = lookup("simulator-runtimes"); runtimes && !runtimes->items.empty()) {
        std::vector<std::string> titles;
        // A runtime is left out only when it has both a blocked reason and the keep level; either
        // one alone still lists it.
        for (const auto& item : runtimes->items)
            if (!(item.blockedReason && item.safety == SafetyLevel::keep)) titles.push_back(item.title);
        lines.push_back({"Simulator runtimes", listed(titles)});
    }
    titleLine("Node.js", {"nvm-node", "fnm-node", "volta-node", "n-node"});
    titleLine("Python", {"uv-python", "pyenv", "python-org", "conda-env"});
    titleLine("Rust", {"rustup-toolchain"});
    titleLine("asdf", {"asdf"});

    // Containers show each finding's title and total size instead of item titles, and do not go
    // through listed(), so none are cut.
    std::string containers;
    for (const char* id : {"docker", "orbstack", "lima", "android-avd"}) {
        const Finding* finding = lookup(id);
        if (!finding) continue;
        if (!containers.empty()) containers += ", ";
        containers += finding->title + " " + Fmt::bytes(itemSizes(*finding));
    }
    if (!containers.empty()) lines.push_back({"Containers", containers});
    return lines;
}

} // namespace

// Actionable findings count with what can be cleaned, explained ones with their full size.
int64_t DeveloperReport::Section::size() const {
    int64_t sum = 0;
    for (const auto& finding : actionable)
        sum = Providers::text::addSaturating(sum, finding.cleanableSize());
    for (const auto& finding : explained)
        sum = Providers::text::addSaturating(sum, finding.size());
    return sum;
}

// The finding's own level decides here; the levels of its items are not looked at.
int64_t DeveloperReport::Section::safeSize() const {
    int64_t sum = 0;
    for (const auto& finding : actionable)
        if (finding.safety == SafetyLevel::safe)
            sum = Providers::text::addSaturating(sum, finding.cleanableSize());
    return sum;
}

DeveloperReport::DeveloperReport(const ScanOutcome& outcome)
    : DeveloperReport(outcome.findings, outcome.recommendations()) {}

DeveloperReport::DeveloperReport(const std::vector<Finding>& scanFindings,
                                 const std::vector<Finding>& recommendations) {
    // This copy must come first: the explained lists and the installed lines are both built from
    // it.
    for (const auto& finding : scanFindings)
        if (DeveloperTools::groupOf(finding)) findings.push_back(finding);

    for (DeveloperTools::Group group : DeveloperTools::allGroups) {
        Section section{group, {}, {}};
        for (const auto& candidate : recommendations)
            if (DeveloperTools::groupOf(candidate) == group) section.actionable.push_back(candidate);
        // Actionable findings are skipped because they reach the section through the
        // recommendations; adding them here would show them twice.
        for (const auto& finding : findings)
            if (DeveloperTools::groupOf(finding) == group && !finding.isActionable())
                section.explained.push_back(finding);
        // The stable sort keeps findings of equal size in scan order.
        std::stable_sort(section.explained.begin(), section.explained.end(),
                         [](const Finding& a, const Finding& b) { return a.size() > b.size(); });
        if (!section.actionable.empty() || !section.explained.empty()) sections.push_back(std::move(section));
    }
    installed = installedLines(findings);
}

// Each kept finding counts once, with its cleanable size if it is actionable and its full size if
// not.
int64_t DeveloperReport::total() const {
    int64_t sum = 0;
    for (const auto& finding : findings)
        sum = Providers::text::addSaturating(sum, finding.isActionable() ? finding.cleanableSize()
                                                                         : finding.size());
    return sum;
}

int64_t DeveloperReport::safe() const {
    int64_t sum = 0;
    for (const auto& section : sections)
        sum = Providers::text::addSaturating(sum, section.safeSize());
    return sum;
}

// An actionable finding that is neither at the safe nor at the review level counts in neither
// safe() nor review(), though its section's size() includes it.
int64_t DeveloperReport::review() const {
    int64_t sum = 0;
    for (const auto& section : sections)
        for (const auto& finding : section.actionable)
            if (finding.safety == SafetyLevel::review)
                sum = Providers::text::addSaturating(sum, finding.cleanableSize());
    return sum;
}

} // namespace ostrilan

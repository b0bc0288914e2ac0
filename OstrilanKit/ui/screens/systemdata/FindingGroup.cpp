#include "ui/screens/systemdata/FindingGroup.h"

#include "platform/OperatingSystem.h"
#include "scan/ScanOutcome.h"

namespace ostrilan::ui {

namespace {

// What one finding adds to its group's bytes.
int64_t groupBytes(const Finding& finding) {
    int64_t cleanable = 0;
    bool any = false;
    for (const auto& item : finding.items)
        if (item.isCleanable()) {
            cleanable += item.size;
            any = true;
        }
    if (finding.safety == SafetyLevel::keep || finding.manualHint || finding.command || !any) return finding.size();
    return cleanable;
}

bool isManual(const Finding& finding) {
    return finding.manualHint && finding.safety != SafetyLevel::keep;
}

bool isLeft(const Finding& finding) {
    if (finding.safety == SafetyLevel::keep) return true;
    if (finding.manualHint || finding.command) return false;
    for (const auto& item : finding.items)
        if (item.isCleanable()) return false;
    return true;
}

} // namespace

std::string shortSystemName() {
    static const std::string name = [] {
        const std::string full = platform::systemName();
        return full.substr(0, full.find(' '));
    }();
    return name;
}

namespace FindingGroups {

std::string_view rawValue(FindingGroup group) {
    switch (group) {
    case FindingGroup::safe:
        return "safe";
    case FindingGroup::review:
        return "review";
    case FindingGroup::manual:
        return "manual";
    case FindingGroup::leave:
        return "leave";
    }
    return "safe";
}

std::optional<FindingGroup> fromRawValue(std::string_view raw) {
    for (FindingGroup group : allCases)
        if (rawValue(group) == raw) return group;
    return std::nullopt;
}

std::string title(FindingGroup group) {
    switch (group) {
    case FindingGroup::safe:
        return "Safe to remove";
    case FindingGroup::review:
        return "Worth a look";
    case FindingGroup::manual:
        return "Do it yourself";
    case FindingGroup::leave:
        return "Leave alone";
    }
    return {};
}

std::string explanation(FindingGroup group) {
    switch (group) {
    case FindingGroup::safe:
        return "Rebuilt automatically. Removing these never loses your work.";
    case FindingGroup::review:
        return "Probably removable, but check each one first.";
    case FindingGroup::manual:
        return "These need another app or an administrator. Ostrilan says how.";
    case FindingGroup::leave:
        return "Managed by " + shortSystemName() +
               " or holding your own data. Explained, so you know what it is.";
    }
    return {};
}

std::vector<Finding> findings(FindingGroup group, const ScanOutcome& outcome) {
    std::vector<Finding> out;
    switch (group) {
    case FindingGroup::safe:
    case FindingGroup::review: {
        const SafetyLevel wanted = group == FindingGroup::safe ? SafetyLevel::safe : SafetyLevel::review;
        for (auto& finding : outcome.recommendations())
            if (finding.safety == wanted) out.push_back(std::move(finding));
        break;
    }
    case FindingGroup::manual:
        for (const auto& finding : outcome.findings)
            if (isManual(finding)) out.push_back(finding);
        break;
    case FindingGroup::leave:
        for (const auto& finding : outcome.findings)
            if (isLeft(finding)) out.push_back(finding);
        break;
    }
    return out;
}

int64_t bytes(const std::vector<Finding>& findings) {
    int64_t total = 0;
    for (const auto& finding : findings)
        total += groupBytes(finding);
    return total;
}

int64_t bytes(FindingGroup group, const ScanOutcome& outcome) {
    return bytes(findings(group, outcome));
}

} // namespace FindingGroups

GroupedFindings GroupedFindings::of(const ScanOutcome& outcome) {
    GroupedFindings grouped;
    auto& safe = grouped.lists[size_t(FindingGroup::safe)];
    auto& review = grouped.lists[size_t(FindingGroup::review)];
    for (auto& finding : outcome.recommendations()) {
        if (finding.safety == SafetyLevel::safe)
            safe.push_back(std::move(finding));
        else if (finding.safety == SafetyLevel::review)
            review.push_back(std::move(finding));
    }
    for (const auto& finding : outcome.findings) {
        if (isManual(finding))
            grouped.lists[size_t(FindingGroup::manual)].push_back(finding);
        else if (isLeft(finding))
            grouped.lists[size_t(FindingGroup::leave)].push_back(finding);
    }
    for (FindingGroup group : FindingGroups::allCases)
        grouped.totals[size_t(group)] = FindingGroups::bytes(grouped.findings(group));
    return grouped;
}

std::vector<FindingGroup> GroupedFindings::shown() const {
    std::vector<FindingGroup> groups;
    for (FindingGroup group : FindingGroups::allCases)
        if (!findings(group).empty()) groups.push_back(group);
    return groups;
}

} // namespace ostrilan::ui

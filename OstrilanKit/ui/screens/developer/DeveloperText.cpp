/*
 * Turns a finished report's sections and byte totals into the strings, the section index and the
 * button looks that DeveloperView puts on screen. The functions keep no state and touch no widget,
 * so the view can call them again whenever the report or the queue changes. One byte is the
 * smallest amount that earns a button or a size in the takeaway. The result of allInReview is what
 * the view passes to addAll and addSection as `allQueued`.
 */
#include "ui/screens/developer/DeveloperText.h"

#include <algorithm>

#include "foundation/Fmt.h"

namespace ostrilan::ui::DeveloperText {

State state(bool hasOutcome, bool isScanning, bool hasFindings) {
    // hasFindings counts only together with an outcome: (true, true, true) gives report, while
    // (false, true, true) gives scanning.
    if (hasOutcome) return hasFindings ? State::report : State::nothingFound;
    return isScanning ? State::scanning : State::notScanned;
}

std::optional<size_t> currentSection(const std::vector<DeveloperReport::Section>& sections,
                                     const std::optional<DeveloperTools::Group>& picked) {
    if (sections.empty()) return std::nullopt;
    // A picked group that the report lacks falls through to the choice by size instead of giving
    // no section.
    if (picked)
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].group == *picked) return i;
    size_t best = 0;
    // Starting at 0 with a strict comparison settles ties and zeros: safe sizes 0, 5, 5 give index
    // 1, and when no size is above 0 index 0 stays.
    int64_t bestSize = 0;
    for (size_t i = 0; i < sections.size(); ++i)
        if (const int64_t size = sections[i].safeSize(); size > bestSize) {
            best = i;
            bestSize = size;
        }
    return best;
}

std::string title(DeveloperTools::Group group) {
    using G = DeveloperTools::Group;
    switch (group) {
    case G::xcode:
        return "Xcode";
    case G::simulators:
        return "Simulators";
    case G::toolchains:
        return "Languages";
    case G::containers:
        return "Containers";
    case G::packageCaches:
        return "Package caches";
    case G::projects:
        return "Build output";
    }
    // Reached only by a value outside the cases above. Without a default label, a compiler's
    // switch warning can point out a new group that has no title yet.
    return {};
}

std::string description(DeveloperTools::Group group) {
    using G = DeveloperTools::Group;
    switch (group) {
    case G::xcode:
        return "Copies of Xcode, its build cache, archives and device symbols.";
    case G::simulators:
        return "Simulator runtimes and the simulated devices that run on them.";
    case G::toolchains:
        return "Compilers and language versions installed by nvm, uv, rustup, pyenv and friends.";
    case G::containers:
        return "Docker, VirtualBox, Vagrant, minikube, Android emulators and other virtual machines.";
    case G::packageCaches:
        return "Downloads kept by package managers. They download again when a project needs them.";
    case G::projects:
        return "Dependencies and build output inside your own projects. Rebuilt by the next install or "
               "build.";
    }
    return {};
}

std::string description(const DeveloperReport::Section& section) {
    if (section.group != DeveloperTools::Group::containers) return description(section.group);
    // Both lists are searched, so an OrbStack finding that is only explained changes the wording
    // too. The other text replaces the general one, and with it the names VirtualBox, Vagrant and
    // minikube.
    auto orbStack = [](const Finding& f) { return f.baseID() == "orbstack"; };
    if (std::any_of(section.actionable.begin(), section.actionable.end(), orbStack) ||
        std::any_of(section.explained.begin(), section.explained.end(), orbStack))
        return "Docker, OrbStack, Android emulators and other virtual machines.";
    return description(section.group);
}

std::string detail(const std::vector<DeveloperReport::Section>& sections) {
    auto has = [&](DeveloperTools::Group g) {
        return std::any_of(sections.begin(), sections.end(), [g](const auto& s) { return s.group == g; });
    };
    const bool xcode = has(DeveloperTools::Group::xcode), simulators = has(DeveloperTools::Group::simulators);
    std::string named = xcode && simulators ? "Xcode, simulators, "
                        : xcode             ? "Xcode, "
                        : simulators        ? "Simulators, "
                                            : "";
    std::string rest = "language versions, containers, package caches and the build output inside your "
                       "projects. Each group says what comes back on its own.";
    // `rest` begins in lower case because it normally follows "Xcode, " or "Simulators, ". With
    // neither group present it opens the sentence and needs the capital.
    if (named.empty()) rest[0] = 'L';
    return named + rest;
}

std::string caps(int64_t total) {
    return "DEVELOPER TOOLS \u00B7 \u2248 " + Fmt::bytes(total);
}

std::string takeaway(int64_t safe, int64_t review) {
    // A safe amount wins however large the review amount is: safe 1 and review 5000 still gives
    // the first sentence.
    if (safe >= 1) return Fmt::bytes(safe) + " is build output and downloads that come back on their own.";
    if (review >= 1) return "Nothing goes on its own, but " + Fmt::bytes(review) + " is worth a look.";
    return "Everything here is in use.";
}

std::optional<AddButton> addAll(int64_t safe, bool allQueued) {
    // Tested before allQueued, because allInReview is also true when there is nothing safe to
    // queue; the other order would show "All in Review" for an empty offer.
    if (safe < 1) return std::nullopt;
    if (allQueued) return AddButton{"All in Review", "checkmark", false};
    return AddButton{"Add all " + Fmt::bytes(safe) + " to Review", "plus", true};
}

std::optional<AddButton> addSection(int64_t safeSize, bool allQueued) {
    if (safeSize < 1) return std::nullopt;
    if (allQueued) return AddButton{"All in Review", "checkmark", false};
    return AddButton{"Add the safe " + Fmt::bytes(safeSize) + " to Review", "plus", true};
}

bool allInReview(const std::vector<Finding>& findings, bool onlyActionable,
                 const std::function<bool(const Finding&)>& isQueued) {
    return std::all_of(findings.begin(), findings.end(), [&](const Finding& f) {
        // Findings that don't count pass as true, so they can't hold the answer back: one safe
        // queued finding beside an unqueued one of another level gives true.
        if (f.safety != SafetyLevel::safe || (onlyActionable && !f.isActionable())) return true;
        return isQueued(f);
    });
}

} // namespace ostrilan::ui::DeveloperText

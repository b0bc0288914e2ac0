#pragma once
// What the Developer screen shows for the last scan, without a display: its four states, the group
// on show, the header's caps line, takeaway and add-all button, the installed-tools card, each
// group's tab and card heading, and the all-in-Review test. Queue state comes in as a function
// (the application model's `isQueued`).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scan/Finding.h"
#include "tools/DeveloperReport.h"
#include "tools/DeveloperTools.h"

namespace ostrilan::ui::DeveloperText {

enum class State { report, nothingFound, scanning, notScanned };
// The outcome comes first: while a new scan runs the last report stays.
State state(bool hasOutcome, bool isScanning, bool hasFindings);

constexpr const char* symbol = "hammer";
constexpr const char* nothingTitle = "No developer tools found";
constexpr const char* nothingMessage =
    "This computer has no language versions, containers or package caches that Ostrilan recognizes.";
constexpr const char* notScannedTitle = "What do your developer tools take up?";
constexpr const char* notScannedMessage =
    "Node and Python versions, Docker, package caches and node_modules folders add up fast. Scan to see "
    "them, what each one is for, and what comes back on its own.";
constexpr const char* scanTitle = "Scan this computer";

// The section on show: the picked group when the report has it, else the largest positive safe
// size (the first among equals), else the first; none without sections.
std::optional<size_t> currentSection(const std::vector<DeveloperReport::Section>& sections,
                                     const std::optional<DeveloperTools::Group>& picked);

std::string title(DeveloperTools::Group group);
std::string description(DeveloperTools::Group group);
// A group card's description: the containers group names OrbStack only where the scan found it.
std::string description(const DeveloperReport::Section& section);

std::string caps(int64_t total); // "DEVELOPER TOOLS · ≈ 12 GB"
std::string takeaway(int64_t safe, int64_t review);
// The header's line under the takeaway: Xcode and simulators are named only where the report has them.
std::string detail(const std::vector<DeveloperReport::Section>& sections);

struct AddButton {
    std::string title;
    std::string symbol;
    bool enabled = true;
    bool operator==(const AddButton&) const = default;
};
// The header's button; none when nothing is safe.
std::optional<AddButton> addAll(int64_t safe, bool allQueued);
// A group card's button; none when the group has nothing safe.
std::optional<AddButton> addSection(int64_t safeSize, bool allQueued);

// Every finding rated safe of `findings` (actionable ones only when asked) is queued; true for none.
bool allInReview(const std::vector<Finding>& findings, bool onlyActionable,
                 const std::function<bool(const Finding&)>& isQueued);

constexpr const char* installedTitle = "On this computer";
constexpr const char* installedSubtitle = "What's installed, read from the tools themselves.";

} // namespace ostrilan::ui::DeveloperText

#pragma once
// What a snapshot run captures and in which order, as plain values: the target words read into
// captures (what is drawn, at which size, into which file), the passes that order them, the render
// sizes with their override, and the numbers read from the environment. No display needed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QSize>

#include "briefings/SystemBriefing.h"
#include "foundation/AppSection.h"
#include "ui/screens/telemetry/TelemetryTab.h"
#include "ui/windows/SettingsTab.h"

namespace ostrilan::ui::SnapshotPlan {

// Width × height in points.
struct Sizes {
    QSize main{1380, 880};
    QSize telemetry{1560, 1000};
    QSize menuBar{372, 830};
    QSize settings{660, 620}; // never replaced
    bool operator==(const Sizes&) const = default;
};
// The defaults, or the override "<width>x<height>" (lower-case x; empty pieces and pieces that are
// no number dropped) when exactly two numbers remain; it replaces all but the settings size.
Sizes sizes(const std::optional<std::string>& override);

// One capture, or the once-only review staging between the theme pass and the section pass.
struct Step {
    enum class Kind { window, briefing, settings, menuBar, theme, reviewStaging, section };
    Kind kind = Kind::section;
    std::string word; // the target word as given
    TelemetryTab tab = TelemetryTab::overview;
    SystemTopic topic = SystemTopic::overall;
    SettingsTab settingsTab = SettingsTab::general;
    std::string themeID;                       // theme
    AppSection section = AppSection::overview; // theme, section
    bool operator==(const Step&) const = default;
};

// The target list: the fourteen sections in declaration order when `sections` is empty.
std::vector<std::string> targets(const std::vector<std::string>& sections);
// The steps for `targets` in the run's order: window, briefing and settings targets, the menu-bar
// console once, the well-formed theme targets, the review staging, then the sections; each pass in
// list order. Words that no pass owns are left out.
std::vector<Step> steps(const std::vector<std::string>& targets);

// Every target word a run takes, in the usage's order: the sections, the telemetry window's tabs
// ("window-<tab>"), the briefings ("briefing-<topic>"), the settings tabs ("settings-<tab>"),
// "menubar", and "theme:<id>:<section>" as its pattern.
std::vector<std::string> knownTargets();
// The words of `targets` that no pass owns, in list order.
std::vector<std::string> unknownTargets(const std::vector<std::string>& targets);
// The line a run prints for such a word: "failed <word>: …", naming the known targets.
std::string unknownTargetLine(const std::string& word);

// The step's render size, and its file name ("-light" before ".png" when `light`, but never for
// the menu-bar console). Nothing for the review staging.
QSize size(const Step& step, const Sizes& sizes);
std::string fileName(const Step& step, bool light);

// Seconds from an environment value: `fallback` when absent or not a number; a negative or
// non-finite number counts as no wait.
double seconds(const std::optional<std::string>& value, double fallback);

// The `snapshot` sub-command's words after "snapshot".
struct Arguments {
    std::string outputDirectory = ".";
    std::vector<std::string> sections;
    bool light = false;
    bool skipScan = false;
};
Arguments arguments(const std::vector<std::string>& words);

} // namespace ostrilan::ui::SnapshotPlan

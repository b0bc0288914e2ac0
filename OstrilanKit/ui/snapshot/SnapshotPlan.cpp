/*
 * Turns target words, the size override and command-line words into plain values, so a run can be
 * planned without a display. Words go through `targets`, which fills in the default list, then
 * `steps`, which puts the captures in order; `size` and `fileName` then answer for one step at a
 * time. `unknownTargets` runs `steps` itself and compares the words, so the two can't disagree
 * about what is accepted. Ill-formed input never stops the planning: it is dropped or replaced by
 * a default.
 */
#include "ui/snapshot/SnapshotPlan.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/Text.h"

namespace ostrilan::ui::SnapshotPlan {

namespace {

// The pieces are copied into strings, so they don't depend on the characters behind `text`.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    for (std::string_view piece : Text::splitDropEmpty(text, separator))
        pieces.emplace_back(piece);
    return pieces;
}

// The whole text as a number; nothing when any of it is not.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // `from_chars` takes no leading space or plus sign and ignores the locale. A `stop` short of
    // the end means trailing text, so "12px" is no number. It does read "inf" and "nan", which is
    // why the callers check `isfinite`.
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

} // namespace

Sizes sizes(const std::optional<std::string>& override) {
    Sizes result;
    if (!override) return result;
    std::vector<double> numbers;
    for (const auto& piece : split(*override, 'x'))
        if (auto n = number(piece)) numbers.push_back(*n);
    // "1280x720" and "1280xabcx720" both leave two numbers, while "1280" leaves one and keeps the
    // defaults.
    if (numbers.size() != 2) return result;
    // A size is whole points; a fraction or a nonsense figure keeps at least one point.
    auto points = [](double v) { return std::isfinite(v) ? std::clamp(int(std::lround(v)), 1, 16384) : 1; };
    // For example, "800.6x0.2" gives 801 × 1: the first rounds up, the second rounds to 0 and is
    // raised to 1.
    const QSize size(points(numbers[0]), points(numbers[1]));
    result.main = result.telemetry = result.menuBar = size;
    return result;
}

std::vector<std::string> targets(const std::vector<std::string>& sections) {
    if (!sections.empty()) return sections;
    std::vector<std::string> all;
    for (AppSection section : AppSections::all())
        all.emplace_back(AppSections::rawValue(section));
    return all;
}

// One walk over the whole list per kind puts the passes in order. A prefixed word with an unknown
// ending still makes a step with the default tab or topic, so "window-nothing" captures the
// overview tab under its own word. A word listed twice is captured twice, except "menubar".
std::vector<Step> steps(const std::vector<std::string>& targets) {
    using K = Step::Kind;
    std::vector<Step> out;
    auto add = [&out](K kind, const std::string& word) -> Step& {
        Step step;
        step.kind = kind;
        step.word = word;
        // The reference points into `out` and holds only until the next `add`, which may move the
        // elements, so callers fill in the extra fields straight away.
        return out.emplace_back(std::move(step));
    };
    auto rest = [](const std::string& word, std::string_view prefix) {
        return std::string_view(word).substr(prefix.size());
    };
    for (const auto& word : targets)
        if (word.starts_with("window-"))
            add(K::window, word).tab =
                TelemetryTabs::fromRawValue(rest(word, "window-")).value_or(TelemetryTab::overview);
    for (const auto& word : targets)
        if (word.starts_with("briefing-"))
            add(K::briefing, word).topic =
                SystemTopics::fromRawValue(rest(word, "briefing-")).value_or(SystemTopic::overall);
    for (const auto& word : targets)
        if (word.starts_with("settings-"))
            add(K::settings, word).settingsTab =
                SettingsTabs::fromRawValue(rest(word, "settings-")).value_or(SettingsTab::general);
    if (std::ranges::find(targets, std::string("menubar")) != targets.end()) add(K::menuBar, "menubar");
    for (const auto& word : targets) {
        if (!word.starts_with("theme:")) continue;
        // Exactly three pieces once the empty ones are dropped, the third a section.
        auto pieces = split(word, ':');
        // "theme:<id>" has only two pieces and makes no step, so `unknownTargets` reports it.
        auto section = pieces.size() == 3 ? AppSections::fromRawValue(pieces[2]) : std::nullopt;
        if (!section) continue;
        Step& step = add(K::theme, word);
        step.themeID = pieces[1];
        step.section = *section;
    }
    // Added whatever the targets are, so every plan holds exactly one such step.
    add(K::reviewStaging, "");
    for (const auto& word : targets)
        if (auto section = AppSections::fromRawValue(word)) add(K::section, word).section = *section;
    return out;
}

std::vector<std::string> knownTargets() {
    std::vector<std::string> words;
    for (AppSection section : AppSections::all())
        words.emplace_back(AppSections::rawValue(section));
    for (TelemetryTab tab : TelemetryTabs::all())
        words.push_back("window-" + std::string(TelemetryTabs::rawValue(tab)));
    for (SystemTopic topic : SystemTopics::allCases)
        words.push_back("briefing-" + std::string(SystemTopics::rawValue(topic)));
    for (SettingsTab tab : SettingsTabs::all())
        words.push_back("settings-" + std::string(SettingsTabs::rawValue(tab)));
    words.emplace_back("menubar");
    words.emplace_back("theme:<id>:<section>");
    return words;
}

std::vector<std::string> unknownTargets(const std::vector<std::string>& targets) {
    std::vector<std::string> passed;
    for (const auto& step : steps(targets))
        passed.push_back(step.word);
    std::vector<std::string> unknown;
    for (const auto& word : targets)
        if (std::ranges::find(passed, word) == passed.end()) unknown.push_back(word);
    return unknown;
}

std::string unknownTargetLine(const std::string& word) {
    std::string known;
    for (const auto& target : knownTargets())
        known += (known.empty() ? "" : ", ") + target;
    return "failed " + word + ": Ostrilan has no screen by that name. The targets are " + known + ".";
}

QSize size(const Step& step, const Sizes& sizes) {
    // There is no `default` case, so a compiler can warn when a new kind is left out.
    switch (step.kind) {
    case Step::Kind::window:
    case Step::Kind::briefing:
        return sizes.telemetry;
    case Step::Kind::settings:
        return sizes.settings;
    case Step::Kind::menuBar:
        return sizes.menuBar;
    case Step::Kind::theme:
    case Step::Kind::section:
        return sizes.main;
    case Step::Kind::reviewStaging:
        break;
    }
    return {};
}

std::string fileName(const Step& step, bool light) {
    const std::string suffix = light ? "-light.png" : ".png";
    switch (step.kind) {
    case Step::Kind::window:
        return "telemetry-" + step.word + suffix;
    case Step::Kind::briefing:
    case Step::Kind::settings:
    case Step::Kind::section:
        return step.word + suffix;
    case Step::Kind::menuBar:
        return "menubar.png";
    case Step::Kind::theme:
        return "theme-" + step.themeID + "-" + std::string(AppSections::rawValue(step.section)) + suffix;
    case Step::Kind::reviewStaging:
        break;
    }
    return {};
}

double seconds(const std::optional<std::string>& value, double fallback) {
    if (!value) return fallback;
    auto n = number(*value);
    // For example, "abc" gives the fallback, "-3" and "inf" give 0, and "1.5" gives 1.5.
    if (!n) return fallback;
    if (!std::isfinite(*n) || *n < 0) return 0;
    return *n;
}

Arguments arguments(const std::vector<std::string>& words) {
    Arguments a;
    bool haveFolder = false, haveSections = false;
    for (const auto& word : words) {
        // The first word without a leading "--" is the folder, and later ones are ignored. The
        // first "--sections=" wins in the same way, even when its list is empty.
        if (!haveFolder && !word.starts_with("--")) {
            a.outputDirectory = word;
            haveFolder = true;
        }
        if (!haveSections && word.starts_with("--sections=")) {
            // 11 is the length of "--sections=".
            a.sections = split(std::string_view(word).substr(11), ',');
            haveSections = true;
        }
        if (word == "--light") a.light = true;
        if (word == "--no-scan") a.skipScan = true;
    }
    return a;
}

} // namespace ostrilan::ui::SnapshotPlan

#pragma once
// One proposed step that frees memory: unload a local model, stop a developer job, quit or
// relaunch an app; with its expected gain, whether it is recommended and what it costs.
#include "foundation/Hash.h"
#include "readings/ProcessJob.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace ostrilan {

struct ReliefStep {
    struct UnloadModel {
        std::string name;
        bool operator==(const UnloadModel&) const = default;
    };
    struct StopJob {
        ProcessJob job; // with its member processes
        bool operator==(const StopJob&) const = default;
    };
    struct QuitApp {
        std::string bundle;
        bool operator==(const QuitApp&) const = default;
    };
    struct RelaunchApp {
        std::string bundle;
        bool operator==(const RelaunchApp&) const = default;
    };
    using Action = std::variant<UnloadModel, StopJob, QuitApp, RelaunchApp>;

    struct AppIcon {
        std::string bundle; // the icon of the app at this bundle path
        bool operator==(const AppIcon&) const = default;
    };
    struct SymbolIcon {
        std::string name; // a named symbol ("server.rack")
        bool operator==(const SymbolIcon&) const = default;
    };
    using Icon = std::variant<AppIcon, SymbolIcon>;

    std::string id;
    Action action;
    std::string title;       // "Unload llama3"
    std::string subject;     // the thing acted on, as the user knows it
    std::string detail;      // facts, joined by " · "
    std::string consequence; // full sentences: what happens when it runs
    int64_t gain = 0;        // bytes expected to be freed
    bool recommended = false;
    std::optional<std::string> caution;
    Icon icon;

    // A copy with `caution` replaced and the consequence extended by a blank and `note`.
    ReliefStep cautioned(const std::string& caution, const std::string& note) const;

    bool operator==(const ReliefStep&) const = default;
};

} // namespace ostrilan

template <> struct std::hash<ostrilan::ReliefStep::UnloadModel> {
    size_t operator()(const ostrilan::ReliefStep::UnloadModel& a) const noexcept {
        return std::hash<std::string>{}(a.name);
    }
};
template <> struct std::hash<ostrilan::ReliefStep::StopJob> {
    size_t operator()(const ostrilan::ReliefStep::StopJob& a) const noexcept {
        return std::hash<ostrilan::ProcessJob>{}(a.job);
    }
};
template <> struct std::hash<ostrilan::ReliefStep::QuitApp> {
    size_t operator()(const ostrilan::ReliefStep::QuitApp& a) const noexcept {
        return std::hash<std::string>{}(a.bundle);
    }
};
template <> struct std::hash<ostrilan::ReliefStep::RelaunchApp> {
    size_t operator()(const ostrilan::ReliefStep::RelaunchApp& a) const noexcept {
        return std::hash<std::string>{}(a.bundle);
    }
};
template <> struct std::hash<ostrilan::ReliefStep::AppIcon> {
    size_t operator()(const ostrilan::ReliefStep::AppIcon& a) const noexcept {
        return std::hash<std::string>{}(a.bundle);
    }
};
template <> struct std::hash<ostrilan::ReliefStep::SymbolIcon> {
    size_t operator()(const ostrilan::ReliefStep::SymbolIcon& a) const noexcept {
        return std::hash<std::string>{}(a.name);
    }
};
template <> struct std::hash<ostrilan::ReliefStep> {
    size_t operator()(const ostrilan::ReliefStep& s) const noexcept {
        size_t seed = 0;
        ostrilan::hashCombine(seed, s.id);
        ostrilan::hashCombine(seed, s.action); // the variant hashes its case with its payload
        ostrilan::hashCombine(seed, s.title);
        ostrilan::hashCombine(seed, s.subject);
        ostrilan::hashCombine(seed, s.detail);
        ostrilan::hashCombine(seed, s.consequence);
        ostrilan::hashCombine(seed, s.gain);
        ostrilan::hashCombine(seed, s.recommended);
        ostrilan::hashCombine(seed, s.caution);
        ostrilan::hashCombine(seed, s.icon);
        return seed;
    }
};

#pragma once
// The kinds of developer job, each with the sentence that says what stopping one does.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan {

enum class JobKind {
    devServer,
    watcher,
    buildDaemon,
    buildTool,
    languageServer,
    database,
    localAI,
    agent,
    virtualMachine,
    script,
    program,
};

inline constexpr std::array<JobKind, 11> allJobKinds = {
    JobKind::devServer,      JobKind::watcher,  JobKind::buildDaemon, JobKind::buildTool,
    JobKind::languageServer, JobKind::database, JobKind::localAI,     JobKind::agent,
    JobKind::virtualMachine, JobKind::script,   JobKind::program,
};

// The raw value is the case name ("devServer"); any other text reads as absent.
std::string toString(JobKind kind);
std::optional<JobKind> jobKindFromString(std::string_view text);

// One full sentence for the stop confirmation and the relief step.
std::string stopConsequence(JobKind kind);

// Whether jobs of this kind are asked for ports (servers, scripts and other programs); watchers,
// builds, language servers, agents and virtual machines are not.
bool mayListen(JobKind kind);

} // namespace ostrilan

template <> struct std::hash<ostrilan::JobKind> {
    size_t operator()(ostrilan::JobKind kind) const noexcept {
        return std::hash<std::string>{}(ostrilan::toString(kind));
    }
};

#pragma once
// The developer tools the command describer knows by their command name: what each is, its kind,
// and the first words of a command line that change what it is doing.
#include "readings/JobKind.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace ostrilan::CommandDescriber {

struct Tool {
    struct Command {
        std::string what;
        JobKind kind = JobKind::program;
        bool operator==(const Command&) const = default;
    };
    std::string what;
    JobKind kind = JobKind::program;
    std::unordered_map<std::string, Command> commands; // by the first argument not beginning with "-"
    bool operator==(const Tool&) const = default;
};

// The table by command name (case-sensitive), built once on first use and read-only afterwards.
const std::unordered_map<std::string, Tool>& tools();

} // namespace ostrilan::CommandDescriber

#pragma once
// A command line a finding offers instead of (or beside) moving files to the Trash.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"

namespace ostrilan {

struct CommandSpec {
    std::string title;
    std::string executable; // absolute path of the program
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    bool needsAdmin = false;
    std::optional<std::string> requiresRunning; // an app that must be running first

    // One line: program name (with "sudo " when it needs an administrator) and the arguments,
    // those holding a space wrapped in double quotes. Also a key in saved files: keep it stable.
    std::string displayString() const;

    // The same command quoted for a POSIX shell, for copying into a terminal.
    std::string shellQuoted() const;

    bool operator==(const CommandSpec&) const = default;
};

void to_json(Json& j, const CommandSpec& command);
void from_json(const Json& j, CommandSpec& command); // throws DecodeError

// Quotes one word for a POSIX shell (single quotes; plain words stay bare).
std::string shellQuote(const std::string& word);

} // namespace ostrilan

template <>
struct std::hash<ostrilan::CommandSpec> {
    size_t operator()(const ostrilan::CommandSpec& c) const noexcept;
};

#pragma once
// Runs one of the system's own tools for the daemon: a fixed absolute path, a fixed argument list,
// an environment of PATH alone, stdin from /dev/null and stdout and stderr in one pipe.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrilan::SystemTool {

struct Result {
    int32_t status = 0; // the exit status; 124 after the time-out, 126 when it could not be started
    std::string output; // UTF-8 (invalid bytes replaced), white space trimmed at both ends
};

// The most output kept; the rest is read and dropped, so the answer to the app stays small.
inline constexpr size_t outputLimit = 64 * 1024;

// Blocks until the tool has ended, or the time-out has passed and it was stopped.
Result run(const std::string& executable, const std::vector<std::string>& arguments, double timeout);

// Valid UTF-8 of any bytes, each ill-formed sequence replaced by U+FFFD.
std::string validUtf8(const std::string& bytes);

} // namespace ostrilan::SystemTool

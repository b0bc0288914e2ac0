#pragma once
// One line of the kernel's mount table (/proc/<pid>/mountinfo), read the same way by the app side
// and the root helper. Pure functions of their arguments; reading the table is the caller's.
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan::MountInfo {

// "id parent major:minor root mount-point options [optional fields…] - type source super-options",
// with the table's escapes undone.
struct Line {
    std::string device; // "major:minor" as written
    std::string root;
    std::string mountPoint;
    std::optional<std::string> fsType; // absent without the "-" separator and a word after it
    std::string source;                // empty when the line ends after the type
};

// Nothing for a line of fewer than five fields.
std::optional<Line> parseLine(const std::string& line);

// The table writes space, tab, newline and backslash as three octal digits after a backslash.
std::string unescape(std::string_view field);

} // namespace ostrilan::MountInfo

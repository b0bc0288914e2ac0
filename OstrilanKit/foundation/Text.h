#pragma once
// Small operations on texts shared across areas.
#include <string>
#include <string_view>
#include <vector>

namespace ostrilan::Text {

// The pieces between separators, empty ones left out: "/a//b/" at '/' gives "a" and "b". The
// views point into `text`.
std::vector<std::string_view> splitDropEmpty(std::string_view text, char separator);

// The text with A-Z made a-z; every other byte left as it is.
std::string asciiLower(std::string_view text);

// The text without leading and trailing spaces, tabs, carriage returns and line feeds; the view
// points into `text`.
std::string_view trimmed(std::string_view text);

// The text as one line of a terminal shows it, for names and paths from the disk: control characters
// (C0, DEL, C1), the bidirectional and line-separator formatting characters, a backslash and bytes
// that are not UTF-8 come out escaped ("\n", "\t", "\r", "\\", "\x1b", "\u202e", "\xff"), so a name can
// neither break its line nor pass for another. Printable text is left as it is.
std::string lineSafe(std::string_view text);

// The bytes as UTF-8 text: valid UTF-8 comes back unchanged, and each ill-formed sequence (its
// maximal ill-formed part) becomes one U+FFFD. For showing a name that is bytes on disk.
std::string validUtf8(std::string bytes);

} // namespace ostrilan::Text

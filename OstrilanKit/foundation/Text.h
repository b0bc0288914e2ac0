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

} // namespace ostrilan::Text

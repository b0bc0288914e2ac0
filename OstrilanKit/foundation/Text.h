#pragma once
// Small operations on texts shared across areas.
#include <string_view>
#include <vector>

namespace ostrilan::Text {

// The pieces between separators, empty ones left out: "/a//b/" at '/' gives "a" and "b". The
// views point into `text`.
std::vector<std::string_view> splitDropEmpty(std::string_view text, char separator);

} // namespace ostrilan::Text

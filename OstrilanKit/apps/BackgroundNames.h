#pragma once
// Readable names for job labels, from a small table of software makers built once.
#include <optional>
#include <string>

namespace ostrilan::BackgroundNames {

std::optional<std::string> vendor(const std::string& label);
std::string title(const std::string& label);

} // namespace ostrilan::BackgroundNames

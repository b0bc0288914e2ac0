#pragma once
// The six groups of the developer screen and which finding belongs to which.
#include <array>
#include <optional>
#include <string_view>

#include "scan/Finding.h"

namespace ostrilan::DeveloperTools {

// In display order.
enum class Group { xcode, simulators, toolchains, containers, packageCaches, projects };

inline constexpr std::array<Group, 6> allGroups{Group::xcode,      Group::simulators,    Group::toolchains,
                                                Group::containers, Group::packageCaches, Group::projects};

std::string_view toString(Group group); // the raw value, also the identity
std::optional<Group> groupFromString(std::string_view raw);

// The group of a base finding id in the fixed table, or nothing.
std::optional<Group> groupForID(std::string_view baseID);

// The group of a finding: its base id's, else `toolchains` for any other developer finding;
// nothing for a finding that is not a developer finding.
std::optional<Group> groupOf(const Finding& finding);

} // namespace ostrilan::DeveloperTools

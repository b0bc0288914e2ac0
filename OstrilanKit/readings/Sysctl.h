#pragma once
// Typed readers of kernel values by their macOS sysctl names, answered from /proc and /sys.
// A name this OS has no counterpart for reads as absent.
#include <cstdint>
#include <optional>
#include <string>

namespace ostrilan::Sysctl {

// Where the kernel's files are read; tests point these at a fixture folder.
struct Roots {
    std::string proc = "/proc";
    std::string sys = "/sys";
};

std::optional<int32_t> int32(const std::string& name, const Roots& roots = {});
std::optional<int64_t> int64(const std::string& name, const Roots& roots = {});
std::optional<std::string> string(const std::string& name, const Roots& roots = {});

} // namespace ostrilan::Sysctl

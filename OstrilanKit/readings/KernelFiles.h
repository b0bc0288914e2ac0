#pragma once
// Small, allocation-light reads of /proc and /sys files for the per-second readers. Every read fails
// soft: a missing or unreadable file gives nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrilan::KernelFiles {

// The whole file (kernel files are small; at most `limit` bytes are read).
std::optional<std::string> read(const std::string& path, size_t limit = 1 << 20);
// The file's text with surrounding blanks and line ends removed.
std::optional<std::string> readTrimmed(const std::string& path);
// The file's first number, as a signed integer.
std::optional<int64_t> readInt(const std::string& path);
std::optional<uint64_t> readUnsigned(const std::string& path);

std::string_view trim(std::string_view text);
std::optional<int64_t> parseInt(std::string_view text);
std::optional<uint64_t> parseUnsigned(std::string_view text);
// Expands a processor list such as "0-3,8,10-11"; empty for a malformed list.
std::vector<int> cpuList(std::string_view text);

// Names in `folder` that begin with `prefix`, in ascending order; empty when it cannot be listed.
std::vector<std::string> entries(const std::string& folder, std::string_view prefix = {});

bool exists(const std::string& path);

} // namespace ostrilan::KernelFiles

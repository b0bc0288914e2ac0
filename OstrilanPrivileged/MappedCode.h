#pragma once
// The root helper's look at the code its client runs: every executable mapping must be a file that
// only root can write, mapped as it is on disk. Here, beside the maps reading both sides share, so
// that the tests can hold the shipped programs to the very same check.
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan::MappedCode {

// What of the code in `smaps` (the text of /proc/<pid>/smaps) isn't such a file, or nothing.
// `proc` is the same process's /proc folder, through whose map_files the mapped files are
// examined. The sentence is for a log line ("it runs code from /home/a/x.so, which isn't root's
// alone").
std::optional<std::string> problem(const std::string& proc, std::string_view smaps);

// The name of a mapping's entry in /proc/<pid>/map_files: its range in hexadecimal without the
// zero padding that maps prints ("0041f000-006d2000" is "41f000-6d2000"); nothing when `range` is
// no range.
std::optional<std::string> mapFilesName(std::string_view range);

} // namespace ostrilan::MappedCode

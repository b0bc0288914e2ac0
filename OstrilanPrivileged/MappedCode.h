#pragma once
// The root helper's look at the code its client runs: every executable mapping must be a file that
// only root can write, mapped as it is on disk. Here, beside the maps reading both sides share, so
// that the tests can hold the shipped programs to the very same check.
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan::MappedCode {

struct Problem {
    enum class Kind {
        unexamined,    // a mapped file couldn't be looked at
        withoutFile,   // code that wasn't loaded from any file (made in memory at run time)
        notRootsAlone, // code from a file that others than root can change
        changed,       // code from root's file, changed in memory
    };
    Kind kind = Kind::unexamined;
    std::string why;  // for a log line ("it runs code from /home/a/x.so, which isn't root's alone")
    std::string file; // the file whose code it is, for notRootsAlone, changed and a mapping unexamined
};

// What of the code in `smaps` (the text of /proc/<pid>/smaps) isn't such a file, or nothing.
// `proc` is the same process's /proc folder, through whose map_files the mapped files are
// examined.
std::optional<Problem> examine(const std::string& proc, std::string_view smaps);

// The same, only its sentence for the log.
std::optional<std::string> problem(const std::string& proc, std::string_view smaps);

// The name of a mapping's entry in /proc/<pid>/map_files: its range in hexadecimal without the
// zero padding that maps prints ("0041f000-006d2000" is "41f000-6d2000"); nothing when `range` is
// no range.
std::optional<std::string> mapFilesName(std::string_view range);

} // namespace ostrilan::MappedCode

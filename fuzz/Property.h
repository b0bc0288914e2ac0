#pragma once
// What the reader targets check with: `require(condition)` stops the run with the property that
// failed, the target's file and its line.
#include <cstdio>
#include <cstdlib>

namespace ostrilan::fuzz {

inline void requireThat(bool condition, const char* property, const char* file, int line) {
    if (condition) return;
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, property);
    std::abort();
}

} // namespace ostrilan::fuzz

#define require(condition) ::ostrilan::fuzz::requireThat((condition), #condition, __FILE__, __LINE__)

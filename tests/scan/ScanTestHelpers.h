#pragma once
// Helpers that several scan tests share: a megabyte, and the home folder and "~" paths as the
// patterns read them.
#include <cstdint>
#include <string>

#include "platform/Paths.h"

namespace scantest {

constexpr int64_t MB = 1'000'000;

inline const std::string& home() {
    return ostrilan::Paths::home();
}

// "~" at the start of a test path stands for the home folder, as in the patterns.
inline std::string at(const std::string& path) {
    return ostrilan::Paths::expand(path);
}

} // namespace scantest

#pragma once
// Helpers that several memory tests share: the binary sizes, and a desktop with no programs running.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/RunningApps.h"

namespace memorytest {

constexpr int64_t MiB = 1'048'576;
constexpr int64_t GiB = 1'073'741'824;

struct NoApps : ostrilan::platform::RunningApps {
    std::vector<App> list() const override { return {}; }
    bool quit(const App&) override { return false; }
    bool launch(const std::string&) override { return false; }
};

} // namespace memorytest

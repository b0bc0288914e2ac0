#pragma once
// Which apps hold memory that went out to swap, and the swap figures since the machine started.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrilan {

struct SwapHolder {
    std::string id;
    std::string name;
    std::optional<std::string> bundlePath{};
    int64_t compressed = 0; // bytes, summed over its processes
    int processes = 0;
    bool operator==(const SwapHolder&) const = default;
};

struct SwapReport {
    std::chrono::system_clock::time_point date{};
    std::vector<SwapHolder> holders{}; // largest first
    int64_t swapUsed = 0;
    int64_t swapTotal = 0;
    int64_t writtenSinceBoot = 0; // bytes: pages swapped out × page size
    int64_t readSinceBoot = 0;    // bytes: pages swapped in × page size
    bool operator==(const SwapReport&) const = default;
};

} // namespace ostrilan

#pragma once
// How bad memory is right now, in five levels with a title and a detail sentence. Live swap
// traffic ranks above the pressure level, which ranks above how much sits in swap. Pure.
#include "readings/MemorySnapshot.h"

#include <cstdint>
#include <string>

namespace ostrilan {

struct MemoryDiagnosis {
    // Ordered by severity; callers compare levels ("swapping or worse").
    enum class Level : uint8_t {
        fits = 0,     // everything fits; little or no swap in use
        parked = 1,   // more than 1 GiB in swap, nothing moving
        tight = 2,    // the kernel reports pressure, swap traffic low
        swapping = 3, // at least 2,000,000 bytes a second to or from swap
        slowing = 4,  // at least 20,000,000 bytes a second
    };

    Level level = Level::fits;
    std::string title;
    std::string detail;

    bool operator==(const MemoryDiagnosis&) const = default;

    // `swapIn` and `swapOut` are bytes per second read back from and written to swap.
    static MemoryDiagnosis make(const MemorySnapshot& memory, double swapIn, double swapOut);
    // The same level without building texts.
    static Level levelFor(const MemorySnapshot& memory, double swapIn, double swapOut);
};

} // namespace ostrilan

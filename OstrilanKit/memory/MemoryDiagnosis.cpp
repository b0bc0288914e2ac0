/*
 * Sorts a memory snapshot and two swap rates into one level, then words that level for the user.
 * The tests run from worst to mildest and the first that holds wins, so heavy swap traffic hides
 * both pressure and the amount in swap. The result depends on the arguments alone.
 */
#include "memory/MemoryDiagnosis.h"

#include "foundation/Mission.h"

#include <algorithm>

namespace ostrilan {

namespace {

constexpr double slowingRate = 20'000'000;
constexpr double swappingRate = 2'000'000;
constexpr int64_t parkedSwap = 1'073'741'824; // more than 1 GiB

} // namespace

MemoryDiagnosis::Level MemoryDiagnosis::levelFor(const MemorySnapshot& memory, double swapIn,
                                                 double swapOut) {
    // The busier direction counts, not the sum: 12,000,000 bytes a second each way is rated as
    // 12,000,000, which is swapping and not slowing.
    const double rate = std::max(swapIn, swapOut);
    if (rate >= slowingRate) return Level::slowing;
    if (rate >= swappingRate) return Level::swapping;
    if (memory.pressure != MemoryPressure::normal) return Level::tight;
    // Strictly more, so exactly 1 GiB in swap with normal pressure still counts as fits.
    if (memory.swapUsed > parkedSwap) return Level::parked;
    return Level::fits;
}

MemoryDiagnosis MemoryDiagnosis::make(const MemorySnapshot& memory, double swapIn, double swapOut) {
    const Level level = levelFor(memory, swapIn, swapOut);
    const std::string rate = Mission::rate(std::max(swapIn, swapOut));
    switch (level) {
    case Level::slowing:
        return {
            level, "Slowing things down",
            rate + " is moving between memory and disk. An app whose memory was moved out waits for the disk "
                   "to get it back, and that wait is the lag you feel."};
    case Level::swapping:
        return {level, "Some swapping",
                rate +
                    " is moving between memory and disk. You may notice short pauses when you switch apps."};
    case Level::tight:
        return {
            level, "Tight, but not slowing things down yet",
            "Little is moving to or from disk right now. Opening something big will push more of your apps "
            "out to swap."};
    case Level::parked:
        return {
            level, "Not slowing anything down",
            "What's in swap is parked: nothing is reading it back, so it costs nothing. It clears as apps "
            "quit, or when the computer restarts."};
    case Level::fits:
        // Leaves the switch for the return below it, so the function ends in a value whatever the
        // level.
        break;
    }
    return {Level::fits, "Everything fits in memory", "Nothing is being squeezed or moved to disk."};
}

} // namespace ostrilan

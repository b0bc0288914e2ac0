/*
 * Words the notice after a scan and decides when the next one is due, from the dates passed in and
 * with no state of its own.
 */
#include "app/ScheduledScan.h"

#include "foundation/Checked.h"
#include "foundation/Fmt.h"

namespace ostrilan::ScheduledScan {

std::optional<Message> message(int64_t safeBytes) {
    if (safeBytes < 500'000'000) return std::nullopt;
    return Message{"Ostrilan scanned your computer",
                   Fmt::bytes(safeBytes) +
                       " is safe to remove. Open Ostrilan to look it over; nothing goes without you."};
}

std::optional<Date::duration> elapsed(Date last, Date now) {
    auto ticks = Checked::difference(now.time_since_epoch().count(), last.time_since_epoch().count());
    if (!ticks) return std::nullopt;
    return Date::duration(*ticks);
}

bool isDue(std::optional<Date> last, Date now) {
    if (!last) return true;
    auto since = elapsed(*last, now);
    // A gap of 604,799.9999996 seconds rounds to 604,800 and is due. A last date in the future
    // gives a negative gap, which isn't.
    return !since || std::chrono::round<std::chrono::microseconds>(*since) >= interval;
}

} // namespace ostrilan::ScheduledScan

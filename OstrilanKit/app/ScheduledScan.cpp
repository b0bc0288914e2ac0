#include "app/ScheduledScan.h"

#include "foundation/Fmt.h"

namespace ostrilan::ScheduledScan {

std::optional<Message> message(int64_t safeBytes) {
    if (safeBytes < 500'000'000) return std::nullopt;
    return Message{"Ostrilan scanned your computer",
                   Fmt::bytes(safeBytes) +
                       " is safe to remove. Open Ostrilan to look it over; nothing goes without you."};
}

} // namespace ostrilan::ScheduledScan

#pragma once
// When a scheduled weekly scan is due, and the notification that follows it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrilan::ScheduledScan {

struct Message {
    std::string title;
    std::string body;
    bool operator==(const Message&) const = default;
};

// Nothing below 500,000,000 safe bytes.
std::optional<Message> message(int64_t safeBytes);

using Date = std::chrono::system_clock::time_point;
inline constexpr std::chrono::seconds interval{604'800}; // a week

// Due with no last date, or at least a week after it. Time is told in whole microseconds, finer
// than a saved date keeps, so a week to the second is due however the clock's fractions read
// back; a date so far off that the clock cannot subtract it counts as none.
bool isDue(std::optional<Date> last, Date now);
// `now - last`, or nothing where the clock cannot hold the difference.
std::optional<Date::duration> elapsed(Date last, Date now);

} // namespace ostrilan::ScheduledScan

#pragma once
// The notification that follows a scheduled weekly scan.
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

} // namespace ostrilan::ScheduledScan

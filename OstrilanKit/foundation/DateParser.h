#pragma once
// Dates read from text with an ICU pattern in the en_US_POSIX locale, strictly: the whole text must
// match, and a date the clock cannot hold (about 1678 to 2262) reads as none. One parser may be
// shared between threads.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace ostrilan {

class DateParser {
  public:
    using Date = std::chrono::system_clock::time_point;
    // The zone a text without its own offset is read in.
    enum class Zone { gmt, local };

    DateParser(const char* pattern, Zone zone);
    ~DateParser();
    DateParser(const DateParser&) = delete;
    DateParser& operator=(const DateParser&) = delete;

    std::optional<Date> parse(std::string_view text) const;

  private:
    struct Format;
    std::unique_ptr<Format> format_; // null when ICU refused the pattern
    mutable std::mutex lock_;        // a date formatter is not safe to share between threads
};

} // namespace ostrilan

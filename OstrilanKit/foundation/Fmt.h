#pragma once
// Text forms of sizes, counts, dates and durations shown on screens, in reports and in findings
// (a path's: platform/PathDisplay.h, as it needs the home folder).
// Formatter-backed operations (bytes, memory, count, ago, date) share ICU formatters made once.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrilan::Fmt {

using Date = std::chrono::system_clock::time_point;

std::string bytes(int64_t count);      // decimal units KB..TB, "0 KB" for 0 or less
// `bytes`, but 1 to 999 bytes as "114 bytes" ("1 byte"): for the lists of single files (review,
// history), where a small file would otherwise read as "0 KB".
std::string bytesFine(int64_t count);
std::string memory(int64_t count);     // binary units MB/GB, "0 MB" for 0 or less
std::string count(int64_t number);     // grouped digits in the current locale
std::string ago(std::optional<Date> date); // "Unknown", "just now", "—" or a relative phrase
std::string ago(std::optional<Date> date, Date now);
std::string date(Date date);           // medium date style, no time
std::string percent(double fraction, int digits);
std::string memoryShort(int64_t bytes);
std::string bytesShort(int64_t bytes);
std::string duration(double seconds);
std::string span(double seconds);

} // namespace ostrilan::Fmt

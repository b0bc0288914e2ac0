#include "foundation/Fmt.h"
#include "foundation/FmtDates.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <tuple>

#include <fmt/format.h>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace ostrilan::Fmt {
namespace {

// ICU maps a C/POSIX environment to en_US_POSIX, whose numbers carry no grouping; such an
// environment names no language, so texts fall back to American English.
icu::Locale formatLocale() {
    icu::Locale current = icu::Locale::getDefault();
    const std::string variant = current.getVariant();
    const std::string language = current.getLanguage();
    if (current.isBogus() || language.empty() || variant == "POSIX") return icu::Locale::getUS();
    return current;
}

const icu::Locale& locale() {
    static const icu::Locale shared = formatLocale();
    return shared;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

double toUDate(Date date) {
    return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
}

// ICU formatters keep mutable state while formatting, so each shared one is used under its own lock.
template <typename T> struct Guarded {
    std::mutex lock;
    std::unique_ptr<T> formatter;
};

std::unique_ptr<icu::NumberFormat> makeDecimal(int maxFractionDigits) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(locale(), UNUM_DECIMAL, status));
    if (U_FAILURE(status) || !format) return nullptr;
    format->setGroupingUsed(true);
    format->setMinimumFractionDigits(0);
    format->setMaximumFractionDigits(maxFractionDigits);
    format->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
    return format;
}

// The byte-count formatters: one decimal formatter per number of fraction digits the units use
// (0 for KB, 1 for MB, 2 for GB and TB); trailing zeros are dropped.
struct SizeFormatter {
    std::mutex lock;
    std::unique_ptr<icu::NumberFormat> digits[3];
};

SizeFormatter& sizeFormatter() {
    static SizeFormatter* shared = [] {
        auto* made = new SizeFormatter;
        for (int i = 0; i < 3; ++i)
            made->digits[i] = makeDecimal(i);
        return made;
    }();
    return *shared;
}

std::string sizeText(double value, int fractionDigits, const char* unit) {
    auto& shared = sizeFormatter();
    std::string number;
    {
        std::lock_guard guard(shared.lock);
        if (auto& format = shared.digits[fractionDigits]) {
            icu::UnicodeString text;
            format->format(value, text);
            number = utf8(text);
        }
    }
    if (number.empty()) number = fmt::format("{:.{}f}", value, fractionDigits);
    return number + " " + unit;
}

Guarded<icu::NumberFormat>& countFormatter() {
    static auto* shared = new Guarded<icu::NumberFormat>{{}, makeDecimal(0)};
    return *shared;
}

struct RelativeFormatter {
    std::mutex lock;
    std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    std::unique_ptr<icu::Calendar> calendar; // splits a distance into calendar units
};

RelativeFormatter& relative() {
    static RelativeFormatter* shared = [] {
        auto* made = new RelativeFormatter;
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            locale(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_SUCCESS(status)) made->formatter = std::move(formatter);
        status = U_ZERO_ERROR;
        made->calendar.reset(icu::Calendar::createInstance(locale(), status));
        if (U_FAILURE(status)) made->calendar.reset();
        return made;
    }();
    return *shared;
}

Guarded<icu::DateFormat>& shortDate() {
    static auto* shared =
        new Guarded<icu::DateFormat>{{},
                                     std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(
                                         icu::DateFormat::kMedium, locale()))};
    return *shared;
}

// The largest calendar unit in which `date` lies a whole number of units before `now`, as the
// relative formatter names it: years, months, weeks, days, hours, minutes, then seconds.
std::string relativePhrase(Date date, Date now) {
    auto& shared = relative();
    std::lock_guard guard(shared.lock);
    if (!shared.formatter || !shared.calendar) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar& calendar = *shared.calendar;
    calendar.setTime(toUDate(date), status);
    const UDate target = toUDate(now);
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},      {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE}, {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    for (const Step& step : steps) {
        int32_t amount = calendar.fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) return {};
        if (amount <= 0) continue;
        URelativeDateTimeUnit unit = step.unit;
        if (step.field == UCAL_DATE && amount >= 7) {
            amount /= 7;
            unit = UDAT_REL_UNIT_WEEK;
        }
        icu::UnicodeString text;
        shared.formatter->formatNumeric(-double(amount), unit, text, status);
        if (U_FAILURE(status)) return {};
        return utf8(text);
    }
    return {};
}

int64_t clampToInt64(double value) {
    constexpr double limit = 9.2233720368547748e18; // 2^63, the first double past the range
    if (value >= limit) return std::numeric_limits<int64_t>::max();
    if (value <= -limit) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

} // namespace

// File sizes: 1 KB = 1,000 bytes; the largest of KB, MB, GB and TB that the count reaches (KB
// below 1,000 bytes), with 0, 1, 2 and 2 decimals at most, rounded half to even.
std::string bytes(int64_t count) {
    if (count <= 0) return "0 KB";
    const double value = double(count);
    if (value >= 1e12) return sizeText(value / 1e12, 2, "TB");
    if (value >= 1e9) return sizeText(value / 1e9, 2, "GB");
    if (value >= 1e6) return sizeText(value / 1e6, 1, "MB");
    return sizeText(value / 1e3, 0, "KB");
}

std::string bytesFine(int64_t count) {
    if (count == 1) return "1 byte";
    if (count > 1 && count < 1000) return std::to_string(count) + " bytes";
    return bytes(count);
}

// Memory sizes: 1 KB = 1,024 bytes; GB from 2^30 bytes on, MB below, with the same adaptive
// decimals as file sizes (1 for MB, 2 for GB): "512 MB", "1.5 GB", "17.18 GB".
std::string memory(int64_t count) {
    if (count <= 0) return "0 MB";
    constexpr double gib = 1073741824.0, mib = 1048576.0;
    const double value = double(count);
    if (value >= gib) return sizeText(value / gib, 2, "GB");
    return sizeText(value / mib, 1, "MB");
}

std::string count(int64_t number) {
    auto& shared = countFormatter();
    {
        std::lock_guard guard(shared.lock);
        if (shared.formatter) {
            icu::UnicodeString text;
            shared.formatter->format(number, text);
            if (!text.isEmpty()) return utf8(text);
        }
    }
    return std::to_string(number);
}

std::string ago(std::optional<Date> date) {
    return ago(date, std::chrono::system_clock::now());
}

std::string ago(std::optional<Date> date, Date now) {
    if (!date) return "Unknown";
    // In doubles, so dates far apart cannot overflow the clock's integer ticks.
    const double distance = (toUDate(*date) - toUDate(now)) / 1000.0;
    if (std::fabs(distance) < 60) return "just now";
    if (distance > 0) return "\u2014";
    std::string phrase = relativePhrase(*date, now);
    if (phrase.empty()) return span(-distance) + " ago";
    return phrase;
}

std::string date(Date date) {
    auto& shared = shortDate();
    std::lock_guard guard(shared.lock);
    if (!shared.formatter) return {};
    icu::UnicodeString text;
    shared.formatter->format(toUDate(date), text);
    return utf8(text);
}

namespace {

// The text of `date` in a formatter held under its lock.
std::string formatWith(icu::DateFormat* format, Date date) {
    if (!format) return {};
    icu::UnicodeString text;
    format->format(toUDate(date), text);
    return utf8(text);
}

std::unique_ptr<icu::DateFormat> fromSkeleton(const char* skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale(), status));
    if (U_FAILURE(status) || !generator) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale(), status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

Guarded<icu::DateFormat>& shortTime() {
    static auto* shared =
        new Guarded<icu::DateFormat>{{},
                                     std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(
                                         icu::DateFormat::kShort, locale()))};
    return *shared;
}

Guarded<icu::DateFormat>& mediumDateTime() {
    static auto* shared =
        new Guarded<icu::DateFormat>{{},
                                     std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                                         icu::DateFormat::kMedium, icu::DateFormat::kShort, locale()))};
    return *shared;
}

// Year, month and day of `date` in the local time zone; `daysBack` days earlier by the calendar.
std::tuple<int, int, int> civilDay(Date date, int daysBack = 0) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    if (daysBack != 0) {
        local.tm_mday -= daysBack;
        local.tm_hour = 12; // away from a change of clocks
        local.tm_isdst = -1;
        const std::time_t back = std::mktime(&local);
        localtime_r(&back, &local);
    }
    return {local.tm_year, local.tm_mon, local.tm_mday};
}

// The day titles' formatters, made once (a pattern generator costs about a millisecond) and used
// under their lock: "Today" and "Yesterday", a day of this year, a day of another.
Guarded<icu::DateFormat>& relativeDay() {
    static auto* shared = [] {
        std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(
            icu::DateFormat::EStyle(icu::DateFormat::kLong | icu::DateFormat::kRelative), locale()));
        if (format) {
            UErrorCode status = U_ZERO_ERROR;
            format->setContext(UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
        }
        return new Guarded<icu::DateFormat>{{}, std::move(format)};
    }();
    return *shared;
}

Guarded<icu::DateFormat>& dayOfYear(bool thisYear) {
    static auto* current = new Guarded<icu::DateFormat>{{}, fromSkeleton("EEEEMMMMd")};
    static auto* other = new Guarded<icu::DateFormat>{{}, fromSkeleton("EEEEMMMMdy")};
    return thisYear ? *current : *other;
}

} // namespace

std::string dayTitle(Date day, Date now) {
    const auto of = civilDay(day);
    const auto today = civilDay(now);
    if (of == today || of == civilDay(now, 1)) {
        auto& shared = relativeDay();
        std::lock_guard guard(shared.lock);
        if (shared.formatter) return formatWith(shared.formatter.get(), day);
    }
    auto& shared = dayOfYear(std::get<0>(of) == std::get<0>(today));
    std::lock_guard guard(shared.lock);
    return formatWith(shared.formatter.get(), day);
}

std::string time(Date date) {
    auto& shared = shortTime();
    std::lock_guard guard(shared.lock);
    return formatWith(shared.formatter.get(), date);
}

std::string dateTime(Date date) {
    auto& shared = mediumDateTime();
    std::lock_guard guard(shared.lock);
    return formatWith(shared.formatter.get(), date);
}

std::string percent(double fraction, int digits) {
    const double value = std::isfinite(fraction) ? fraction * 100 : 0.0;
    return fmt::format("{:.{}f}%", value, digits < 0 ? 0 : digits);
}

std::string memoryShort(int64_t bytes) {
    const double g = double(bytes) / 1073741824.0;
    if (g >= 1) return fmt::format("{:.1f}G", g);
    return fmt::format("{:.0f}M", std::max(0.0, double(bytes) / 1048576.0));
}

std::string bytesShort(int64_t bytes) {
    const double g = double(bytes) / 1e9;
    if (g >= 100) return fmt::format("{:.0f}G", g);
    if (g >= 1) return fmt::format("{:.1f}G", g);
    return fmt::format("{:.0f}M", std::max(0.0, double(bytes) / 1e6));
}

std::string duration(double seconds) {
    // Not-a-number has no nearest whole second; it reads as none.
    const int64_t s = std::isnan(seconds) ? 0 : clampToInt64(std::round(seconds));
    if (s <= 59) return fmt::format("{}s", s);
    if (s >= 3600) return fmt::format("{}h {}m", s / 3600, (s / 60) % 60);
    const int64_t minutes = s / 60, rest = s % 60;
    if (rest == 0) return fmt::format("{}m", minutes);
    return fmt::format("{}m {}s", minutes, rest);
}

std::string span(double seconds) {
    int64_t a = std::isnan(seconds) ? 0 : clampToInt64(std::trunc(seconds));
    if (a < 0) a = 0;
    if (a <= 59) return fmt::format("{} sec", a);
    if (a <= 3599) return fmt::format("{} min", a / 60);
    if (a < 86400) return fmt::format("{} h", a / 3600);
    if (a < 172800) return "1 day";
    return fmt::format("{} days", a / 86400);
}

} // namespace ostrilan::Fmt

/*
 * Wraps an ICU date format made once in the constructor and reused by each parse. Text passes
 * through ICU to milliseconds since 1970, then through a range check to a clock time.
 */
#include "foundation/DateParser.h"

#include <cmath>

#include "foundation/Checked.h"

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace ostrilan {

struct DateParser::Format {
    icu::SimpleDateFormat format;
    Format(const icu::UnicodeString& pattern, UErrorCode& status)
        : format(pattern, icu::Locale("en_US_POSIX"), status) {}
};

DateParser::DateParser(const char* pattern, Zone zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<Format>(icu::UnicodeString::fromUTF8(pattern), status);
    // Leaves format_ null, so every later parse returns nothing.
    if (U_FAILURE(status)) return;
    made->format.setLenient(false);
    if (zone == Zone::gmt) made->format.adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
    format_ = std::move(made);
}

DateParser::~DateParser() = default;

std::optional<DateParser::Date> DateParser::parse(std::string_view text) const {
    if (!format_) return std::nullopt;
    icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::ParsePosition position(0);
    UDate millis;
    {
        std::lock_guard guard(lock_);
        millis = format_->format.parse(input, position);
    }
    // ICU may stop early without an error, so the end index is compared too: ten characters read
    // out of eleven is a refusal.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    // Whole milliseconds first: far from 1970, milliseconds times a million in floating point fall
    // short of the true tick count, and the date would read back a second early.
    if (!std::isfinite(millis) || std::fabs(millis) >= 0x1p62) return std::nullopt;
    // The bound above keeps llround within range; Checked::date then scales in integers and
    // refuses overflow.
    return Checked::date(std::chrono::milliseconds(std::llround(millis)));
}

} // namespace ostrilan

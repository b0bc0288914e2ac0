/*
 * Pulls the date out of a Time Machine local snapshot's name by matching the name against one ICU
 * pattern, compiled once and shared by later calls.
 */
#include "OstrilanPrivileged/PrivilegedRules.h"

#include <cstdlib>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace ostrilan {

namespace {
const icu::RegexPattern& snapshotName() {
    // A matcher keeps pointing to the pattern it came from, so the pattern has to outlive it; the
    // static keeps it.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            u"^com\\.apple\\.TimeMachine\\.(\\d{4}-\\d{2}-\\d{2}-\\d{6})\\.local$", 0, where, status));
        if (U_FAILURE(status) || !compiled) std::abort(); // a constant pattern: a programming error
        return compiled;
    }();
    return *pattern;
}
} // namespace

std::optional<std::string> PrivilegedRules::snapshotDate(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(snapshotName().matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    // matches() must cover the whole input, so even a trailing newline gives nothing, although $
    // alone would accept a position just before one.
    if (!matcher->matches(status) || U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString date = matcher->group(1, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string text;
    date.toUTF8String(text);
    return text;
}

} // namespace ostrilan

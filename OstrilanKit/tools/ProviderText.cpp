/*
 * Turns raw tool output into pieces the finding builders can use: trimmed fields, non-empty lines,
 * replaced text, version order, sums that cannot wrap, sorted items and GMT dates. The functions
 * share no state and work on views or their own copies, so they can be called in any order; only
 * the sort changes its argument in place.
 */
#include "tools/ProviderText.h"

#include <limits>

#include "foundation/DateParser.h"

namespace ostrilan::Providers::text {

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

template <typename Pred> std::string trimmedWhere(std::string_view text, Pred isTrimmed) {
    size_t start = 0, end = text.size();
    while (start < end && isTrimmed(text[start]))
        ++start;
    // When everything was trimmed from the front, end equals start here, so blank input gives an
    // empty string.
    while (end > start && isTrimmed(text[end - 1]))
        --end;
    return std::string(text.substr(start, end - start));
}
} // namespace

std::string trimmed(std::string_view text) {
    return trimmedWhere(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::string trimmedBlanks(std::string_view text) {
    return trimmedWhere(text, [](char c) { return c == ' ' || c == '\t'; });
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> result;
    size_t start = 0;
    // The index runs one past the text so a last line without a break is still added. In "a\r\nb"
    // the line feed finds nothing between itself and the carriage return, so the result is "a" and
    // "b".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            if (i > start) result.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

std::string replacingAll(std::string text, std::string_view what, std::string_view with) {
    // An empty pattern matches at every position, so an empty replacement would loop forever.
    if (what.empty()) return text;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        // Continuing behind the inserted text keeps a replacement that contains the pattern from
        // being replaced again.
        at += with.size();
    }
    return text;
}

int compareNumerically(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros are skipped, so "007" equals "7" and the result can be zero for texts
            // that differ.
            size_t runA = i, runB = j;
            while (runA < a.size() && a[runA] == '0')
                ++runA;
            while (runB < b.size() && b[runB] == '0')
                ++runB;
            size_t endA = runA, endB = runB;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            // Without leading zeros, the longer run is the larger number.
            if (endA - runA != endB - runB) return endA - runA < endB - runB ? -1 : 1;
            // Equally long digit runs order the same as text and as numbers, so no run is
            // converted and none can overflow.
            int order = a.substr(runA, endA - runA).compare(b.substr(runB, endB - runB));
            if (order != 0) return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is a prefix of the other, or equal in value so far: "17.1.1" ranks above "17.1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

int64_t addSaturating(int64_t a, int64_t b) {
    int64_t sum = 0;
    // Only operands of the same sign can overflow, so the sign of b tells which limit to return.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

void sortBySizeDescending(std::vector<FindingItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const FindingItem& a, const FindingItem& b) { return a.size > b.size; });
}

std::optional<Date> parseDate(std::string_view text, const char* pattern) {
    return DateParser(pattern, DateParser::Zone::gmt).parse(text);
}

} // namespace ostrilan::Providers::text

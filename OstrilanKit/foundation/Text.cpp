/*
 * Splits, trims, lower-cases and cleans up texts that may hold arbitrary bytes. Two functions deal
 * with bad UTF-8 in different ways: validUtf8 replaces it and loses the bytes, while lineSafe
 * writes each byte as a visible escape. Both first look for a text that needs no change and return
 * it as it is.
 */
#include "foundation/Text.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ostrilan::Text {

namespace {

// Length of the valid sequence at `i`, or 0 with `invalid` set to the length of the maximal
// ill-formed subpart that one U+FFFD stands for.
size_t sequenceLength(std::string_view bytes, size_t i, size_t& invalid) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) return 1;
    size_t needed = 0;
    // The range allowed for the next byte. Some leads narrow it for the second byte only: E0 80
    // stops at once, as 80 is below A0, and leaves an invalid length of 1.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        invalid = 1;
        return 0;
    }
    size_t j = i + 1;
    for (size_t got = 0; got < needed; ++got, ++j) {
        if (j >= bytes.size()) break;
        auto next = static_cast<unsigned char>(bytes[j]);
        if (next < low || next > high) break;
        // From the third byte on, the full continuation range applies again.
        low = 0x80;
        high = 0xBF;
    }
    if (j - i == needed + 1) return needed + 1;
    // Counts the lead and the continuations that fitted. F0 9F 98 at the end of the text gives 3,
    // so it becomes one replacement character, not three.
    invalid = j - i;
    return 0;
}

} // namespace

std::string validUtf8(std::string bytes) {
    size_t i = 0, invalid = 0;
    while (i < bytes.size()) {
        size_t length = sequenceLength(bytes, i, invalid);
        if (length == 0) break;
        i += length;
    }
    if (i == bytes.size()) return bytes;
    std::string text;
    // A replacement takes three bytes and may stand for a single one, so the result can outgrow
    // the input; the extra 16 leaves room for a few.
    text.reserve(bytes.size() + 16);
    text.append(bytes, 0, i);
    while (i < bytes.size()) {
        size_t length = sequenceLength(bytes, i, invalid);
        if (length == 0) {
            text.append("\xEF\xBF\xBD");
            i += invalid;
        } else {
            text.append(bytes, i, length);
            i += length;
        }
    }
    return text;
}

std::vector<std::string_view> splitDropEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // A final separator leaves start equal to the size, giving one last empty piece that is
    // dropped; then start passes the size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string asciiLower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return result;
}

std::string_view trimmed(std::string_view text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    // A text of blanks only ends here, so the second search is sure to find something.
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

namespace {
// C1 controls, the line and paragraph separators, every invisible formatting character (category
// Cf: the marks, joiners and isolates among them) and every character of an explicit bidirectional
// class.
bool isHidden(UChar32 c) {
    // These are tested by value because their Unicode categories are control, line separator and
    // paragraph separator, not format.
    if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029) return true;
    if (u_charType(c) == U_FORMAT_CHAR) return true;
    switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
    case U_POP_DIRECTIONAL_ISOLATE:
        return true;
    default:
        return false;
    }
}
} // namespace

std::string lineSafe(std::string_view text) {
    // Printable ASCII other than the backslash is never escaped: such a text is taken as it is,
    // without asking for each character's class.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Each byte of a bad sequence is escaped by itself: E2 82 cut short becomes "\xe2\x82".
        // The `continue` moves on to the next sequence.
        if (c < 0) {
            for (int32_t b = start; b < i; ++b)
                out += fmt::format("\\x{:02x}", bytes[b]);
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\r':
            out += "\\r";
            continue;
        // Doubling the backslash keeps a name that really contains the two characters "\n" apart
        // from one holding a line feed.
        case '\\':
            out += "\\\\";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else if (isHidden(c))
            out += c > 0xffff ? fmt::format("\\U{:08x}", uint32_t(c)) : fmt::format("\\u{:04x}", uint32_t(c));
        else
            out.append(text.substr(size_t(start), size_t(i - start)));
    }
    return out;
}

} // namespace ostrilan::Text

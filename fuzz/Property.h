#pragma once
// What the reader targets check with: `require(condition)` stops the run with the property that
// failed, the target's file and its line; `isUtf8` says whether a text a screen shows is well-formed
// UTF-8, written apart from the kit's own decoder so that a fault there is not checked by itself.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ostrilan::fuzz {

inline void requireThat(bool condition, const char* property, const char* file, int line) {
    if (condition) return;
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, property);
    std::abort();
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
inline bool isUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (c < 0x80)
            length = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c == 0xE0)
            length = 3, low = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC)
            length = 3;
        else if (c == 0xED)
            length = 3, high = 0x9F;
        else if (c >= 0xEE && c <= 0xEF)
            length = 3;
        else if (c == 0xF0)
            length = 4, low = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            length = 4;
        else if (c == 0xF4)
            length = 4, high = 0x8F;
        else
            return false;
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            const unsigned char next = p[i];
            if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return false;
        }
        p += length;
    }
    return true;
}

} // namespace ostrilan::fuzz

#define require(condition) ::ostrilan::fuzz::requireThat((condition), #condition, __FILE__, __LINE__)

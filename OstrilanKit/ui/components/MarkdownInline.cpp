#include "ui/components/MarkdownInline.h"

#include <cctype>
#include <cstdint>

namespace ostrilan::ui {

namespace {

struct Style {
    bool emphasis = false, strong = false, strikethrough = false;
};

bool isPunctuation(char c) {
    return c >= 0 && std::ispunct(static_cast<unsigned char>(c));
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
bool isWordByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80);
}

size_t runLength(std::string_view s, size_t i, char c) {
    size_t n = 0;
    while (i + n < s.size() && s[i + n] == c)
        ++n;
    return n;
}

// The end of the code span opened by the backtick run at `i`, or npos.
size_t codeSpanClose(std::string_view s, size_t i, size_t open) {
    for (size_t j = i + open; j < s.size();) {
        if (s[j] != '`') {
            ++j;
            continue;
        }
        const size_t n = runLength(s, j, '`');
        if (n == open) return j;
        j += n;
    }
    return std::string_view::npos;
}

// From `from`, the first place where a run of exactly `count` `c` characters can close an
// emphasis: not after a space, and for "_" not inside a word. Code spans and escapes are skipped,
// runs of another length stepped over whole.
size_t findCloser(std::string_view s, size_t from, char c, size_t count) {
    for (size_t j = from; j < s.size();) {
        const char ch = s[j];
        if (ch == '\\' && j + 1 < s.size()) {
            j += 2;
            continue;
        }
        if (ch == '`') {
            const size_t open = runLength(s, j, '`');
            const size_t close = codeSpanClose(s, j, open);
            j = close == std::string_view::npos ? j + open : close + open;
            continue;
        }
        if (ch != c) {
            ++j;
            continue;
        }
        const size_t n = runLength(s, j, c);
        const bool afterText = j > from && !isSpace(s[j - 1]);
        const bool wordAfter = j + n < s.size() && isWordByte(s[j + n]);
        if (n == count && afterText && !(c == '_' && wordAfter)) return j;
        j += n;
    }
    return std::string_view::npos;
}

// The bracket that closes the `open` at `i` ("[" or "("), nesting counted and escapes skipped;
// npos when there is none, or, with `oneLine`, none before the line ends.
size_t matchingClose(std::string_view s, size_t i, char open, char close, bool oneLine) {
    int depth = 0;
    for (size_t j = i; j < s.size(); ++j) {
        if (s[j] == '\\') {
            ++j;
        } else if (s[j] == open) {
            ++depth;
        } else if (s[j] == close && --depth == 0) {
            return j;
        } else if (oneLine && s[j] == '\n') {
            break;
        }
    }
    return std::string_view::npos;
}

// The length of an autolink "<scheme:…>" at `i` (no spaces or angle brackets inside), or 0.
size_t autolinkLength(std::string_view s, size_t i) {
    size_t j = i + 1;
    if (j >= s.size() || !std::isalpha(static_cast<unsigned char>(s[j]))) return 0;
    while (j < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '+' || s[j] == '.' || s[j] == '-'))
        ++j;
    if (j - i - 1 < 2 || j - i - 1 > 32 || j >= s.size() || s[j] != ':') return 0;
    for (; j < s.size(); ++j) {
        if (s[j] == '>') return j - i + 1;
        if (isSpace(s[j]) || s[j] == '<' || uint8_t(s[j]) < 0x20) return 0;
    }
    return 0;
}

class Parser {
  public:
    std::vector<InlineRun> runs;

    void parse(std::string_view s, Style style) {
        std::string text;
        auto emit = [&](std::string piece, Style st, bool code) {
            if (piece.empty()) return;
            if (!runs.empty()) {
                InlineRun& last = runs.back();
                if (last.emphasis == st.emphasis && last.strong == st.strong &&
                    last.strikethrough == st.strikethrough && last.code == code) {
                    last.text += piece;
                    return;
                }
            }
            runs.push_back(InlineRun{std::move(piece), st.emphasis, st.strong, st.strikethrough, code});
        };
        auto flushText = [&] {
            emit(std::move(text), style, false);
            text.clear();
        };
        for (size_t i = 0; i < s.size();) {
            const char c = s[i];
            if (c == '\\' && i + 1 < s.size() && isPunctuation(s[i + 1])) {
                text += s[i + 1];
                i += 2;
                continue;
            }
            if (c == '`') {
                const size_t open = runLength(s, i, '`');
                const size_t close = codeSpanClose(s, i, open);
                if (close == std::string_view::npos) {
                    text.append(open, '`');
                    i += open;
                    continue;
                }
                std::string code(s.substr(i + open, close - i - open));
                for (char& ch : code)
                    if (ch == '\n') ch = ' ';
                if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
                    code.find_first_not_of(' ') != std::string::npos)
                    code = code.substr(1, code.size() - 2);
                flushText();
                emit(std::move(code), style, true);
                i = close + open;
                continue;
            }
            if ((c == '[' || (c == '!' && i + 1 < s.size() && s[i + 1] == '['))) {
                const size_t open = c == '!' ? i + 1 : i;
                const size_t close = matchingClose(s, open, '[', ']', false);
                if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == '(') {
                    const size_t end = matchingClose(s, close + 1, '(', ')', true);
                    if (end != std::string_view::npos) {
                        flushText();
                        parse(s.substr(open + 1, close - open - 1), style); // the text alone
                        i = end + 1;
                        continue;
                    }
                }
                text += c;
                ++i;
                continue;
            }
            if (c == '<') {
                if (const size_t n = autolinkLength(s, i)) {
                    text.append(s.substr(i + 1, n - 2));
                    i += n;
                    continue;
                }
            }
            if (c == '*' || c == '_' || c == '~') {
                const size_t n = runLength(s, i, c);
                const bool opens =
                    i + n < s.size() && !isSpace(s[i + n]) && !(c == '_' && i > 0 && isWordByte(s[i - 1]));
                bool matched = false;
                if (opens && (c != '~' || n <= 2)) {
                    // The longest delimiter first: *** strong and emphasis, ** strong, * emphasis.
                    for (size_t use = std::min<size_t>(n, 3); use >= 1 && !matched; --use) {
                        const size_t close = findCloser(s, i + use, c, use);
                        if (close == std::string_view::npos) continue;
                        Style inner = style;
                        if (c == '~') {
                            inner.strikethrough = true;
                        } else {
                            inner.strong = inner.strong || use >= 2;
                            inner.emphasis = inner.emphasis || use != 2;
                        }
                        flushText();
                        text.append(n - use, c); // the unused part of the run stays literal
                        flushText();
                        parse(s.substr(i + n, close - i - n), inner);
                        i = close + use;
                        matched = true;
                    }
                }
                if (!matched) {
                    text.append(n, c);
                    i += n;
                }
                continue;
            }
            text += c;
            ++i;
        }
        flushText();
    }
};

} // namespace

std::vector<InlineRun> parseInline(std::string_view text) {
    Parser parser;
    parser.parse(text, Style{});
    return parser.runs;
}

} // namespace ostrilan::ui

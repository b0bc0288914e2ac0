#include "scan/Glob.h"

#include <cstring>

#include "foundation/Paths.h"

namespace ostrilan {

namespace {

// Bytes the byte route cannot take: non-ASCII (the expression sees characters, not bytes) and the
// line breaks that the expression's "." refuses.
bool outsideByteForm(unsigned char c) { return c >= 128 || (c >= 10 && c <= 13); }

bool withinByteForm(std::string_view text) {
    for (unsigned char c : text)
        if (outsideByteForm(c)) return false;
    return true;
}

bool isRegexSpecial(char c) {
    switch (c) {
    case '\\': case '*': case '?': case '+': case '[': case ']': case '(': case ')': case '{': case '}':
    case '^': case '$': case '|': case '.': case '/': case '-': case '#': case '&': case '~':
        return true;
    default:
        return false;
    }
}

// Length in bytes of the UTF-8 character that starts with `lead` (1 for a stray byte).
size_t utf8Length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

} // namespace

// MARK: Path

Glob::Path::Path(std::string path) : string_(std::move(path)), byteForm_(withinByteForm(string_)) {}

const icu::UnicodeString& Glob::Path::unicode() const {
    if (!unicode_) unicode_ = icu::UnicodeString::fromUTF8(icu::StringPiece(string_.data(), string_.size()));
    return *unicode_;
}

// MARK: Building

Glob::Glob(const std::string& rawPattern) : pattern_(Paths::expand(rawPattern)) {
    std::string expression = "^";
    std::vector<std::string> runs;
    std::string run;
    auto endRun = [&] {
        if (!run.empty()) runs.push_back(std::move(run));
        run.clear();
        hasWildcard_ = true;
    };

    const std::string& p = pattern_;
    size_t i = 0;
    while (i < p.size()) {
        if (p.compare(i, 3, "**/") == 0) {
            expression += "(?:.*/)?";
            endRun();
            i += 3;
        } else if (p.compare(i, 2, "**") == 0) {
            expression += ".*";
            endRun();
            i += 2;
        } else if (p[i] == '*') {
            expression += "[^/]*";
            endRun();
            i += 1;
        } else if (p[i] == '?') {
            expression += "[^/]";
            endRun();
            i += 1;
        } else {
            size_t length = std::min(utf8Length(static_cast<unsigned char>(p[i])), p.size() - i);
            std::string_view character(p.data() + i, length);
            if (length == 1 && isRegexSpecial(p[i])) expression += '\\';
            expression += character;
            run += character;
            if (!hasWildcard_) literalPrefix_ += character;
            i += length;
        }
    }
    if (!run.empty()) runs.push_back(std::move(run));
    expression += "$";
    if (hasWildcard_ && !runs.empty()) requiredFragment_ = runs.back();

    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::RegexPattern* compiled = icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(expression.data(), expression.size())), 0, parseError,
        status);
    if (U_SUCCESS(status) && compiled) {
        regex_.reset(compiled);
    } else {
        delete compiled;
    }

    bytePattern_ = BytePattern::make(pattern_);
}

std::optional<Glob::BytePattern> Glob::BytePattern::make(std::string_view p) {
    if (!withinByteForm(p)) return std::nullopt;
    BytePattern form;
    bool inPieces = false;
    size_t i = 0;
    while (i < p.size()) {
        int16_t piece;
        if (p.substr(i, 3) == "**/") {
            piece = folders;
            i += 3;
        } else if (p.substr(i, 2) == "**") {
            piece = anything;
            i += 2;
        } else if (p[i] == '*') {
            piece = segment;
            i += 1;
        } else if (p[i] == '?') {
            piece = one;
            i += 1;
        } else {
            piece = static_cast<unsigned char>(p[i]);
            i += 1;
        }
        if (piece < 0) inPieces = true;
        if (inPieces) {
            form.pieces.push_back(piece);
        } else {
            form.prefix += static_cast<char>(piece);
        }
    }
    // The trailing literal bytes after the last wildcard.
    size_t end = form.pieces.size();
    size_t start = end;
    while (start > 0 && form.pieces[start - 1] >= 0) --start;
    if (start > 0) { // there is a wildcard before them
        for (size_t k = start; k < end; ++k) form.suffix += static_cast<char>(form.pieces[k]);
    }
    return form;
}

// MARK: Matching

bool Glob::BytePattern::match(const int16_t* pieces, size_t pieceCount, size_t p, const uint8_t* bytes,
                              size_t byteCount, size_t b) {
    size_t i = b;
    while (p < pieceCount) {
        int16_t piece = pieces[p];
        if (piece >= 0) {
            if (i >= byteCount || bytes[i] != piece) return false;
            ++p;
            ++i;
            continue;
        }
        if (piece == one) {
            if (i >= byteCount || bytes[i] == '/') return false;
            ++p;
            ++i;
            continue;
        }
        size_t n = p + 1;
        // When the next piece is a literal byte, only positions holding that byte can succeed.
        int16_t next = n < pieceCount ? pieces[n] : int16_t(-100);
        auto tryAt = [&](size_t at) {
            if (next >= 0 && (at >= byteCount || bytes[at] != next)) return false;
            return match(pieces, pieceCount, n, bytes, byteCount, at);
        };
        switch (piece) {
        case segment:
            if (n == pieceCount) return std::memchr(bytes + i, '/', byteCount - i) == nullptr;
            if (tryAt(i)) return true;
            while (i < byteCount && bytes[i] != '/') {
                ++i;
                if (tryAt(i)) return true;
            }
            return false;
        case anything:
            if (n == pieceCount) return true;
            for (size_t at = i; at <= byteCount; ++at)
                if (tryAt(at)) return true;
            return false;
        default: // folders
            if (tryAt(i)) return true;
            for (size_t at = i; at < byteCount; ++at)
                if (bytes[at] == '/' && tryAt(at + 1)) return true;
            return false;
        }
    }
    return i == byteCount;
}

bool Glob::matches(const Path& path) const {
    if (bytePattern_) {
        if (auto view = path.bytes()) {
            const BytePattern& form = *bytePattern_;
            size_t count = view->size();
            if (count < form.prefix.size() + form.suffix.size()) return false;
            if (!form.prefix.empty() && std::memcmp(view->data(), form.prefix.data(), form.prefix.size()) != 0)
                return false;
            if (!form.suffix.empty() &&
                std::memcmp(view->data() + count - form.suffix.size(), form.suffix.data(), form.suffix.size()) != 0)
                return false;
            return BytePattern::match(form.pieces.data(), form.pieces.size(), 0,
                                      reinterpret_cast<const uint8_t*>(view->data()), count, form.prefix.size());
        }
    }
    return matchesExpression(path);
}

bool Glob::matchesExpression(const Path& path) const {
    const std::string& s = path.string();
    if (!literalPrefix_.empty() && !s.starts_with(literalPrefix_)) return false;
    if (requiredFragment_ && s.find(*requiredFragment_) == std::string::npos) return false;
    if (!hasWildcard_) return s == pattern_;
    if (!regex_) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(regex_->matcher(path.unicode(), status));
    if (U_FAILURE(status) || !matcher) return false;
    bool found = matcher->find(0, status);
    return U_SUCCESS(status) && found;
}

} // namespace ostrilan

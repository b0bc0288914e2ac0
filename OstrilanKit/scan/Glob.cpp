/*
 * Turns a path pattern into matchers and tests paths against them. The constructor expands the
 * pattern and translates it twice: into ICU expression text, compiled when first needed, and, if
 * its bytes allow, into a list of byte pieces. `matches` takes the byte route when the pattern has
 * that form and the path offers its bytes; otherwise it falls back to the expression. Both routes
 * encode the same wildcards separately, so a change to what a wildcard accepts must be made in
 * both.
 */
#include "scan/Glob.h"

#include <cstring>

#include "platform/Paths.h"

namespace ostrilan {

namespace {

// Bytes the byte route cannot take: non-ASCII (the expression sees characters, not bytes) and the
// line breaks that the expression's "." refuses.
bool outsideByteForm(unsigned char c) {
    return c >= 128 || (c >= 10 && c <= 13);
}

bool withinByteForm(std::string_view text) {
    const char* data = text.data();
    size_t size = text.size();
    size_t i = 0;
    // Eight bytes at a time: any byte with its high bit set, or any byte below 14, sends the word to
    // the byte-by-byte check (control bytes are rare in paths, so that is rare too).
    constexpr uint64_t high = 0x8080808080808080ull, fourteens = 0x0E0E0E0E0E0E0E0Eull;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & high) return false;
        // The subtraction borrows into a byte's high bit when that byte is below 14, so zero
        // proves there is none. A nonzero result is only a suspicion: a tab (9) triggers it too,
        // yet is allowed, which is why the exact check follows.
        if (((word - fourteens) & ~word & high) == 0) continue;
        for (size_t k = i; k < i + 8; ++k)
            if (outsideByteForm(static_cast<unsigned char>(data[k]))) return false;
    }
    for (; i < size; ++i)
        if (outsideByteForm(static_cast<unsigned char>(data[i]))) return false;
    return true;
}

// The characters that mean something in an ICU expression; escaped, they stand for themselves.
bool isRegexSpecial(char c) {
    switch (c) {
    case '\\':
    case '*':
    case '?':
    case '+':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '^':
    case '$':
    case '|':
    case '.':
    case '/':
    case '-':
    case '#':
    case '&':
    case '~':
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

Glob::Path::Path(std::string path)
    : owned_(std::move(path)), string_(owned_), byteForm_(withinByteForm(string_)) {}

Glob::Path::Path(std::string_view path, Borrow) : string_(path), byteForm_(withinByteForm(string_)) {}

// Converts on the first call and keeps the result, so paths settled on bytes never pay for UTF-16.
// That first call writes `unicode_` without a lock.
const icu::UnicodeString& Glob::Path::unicode() const {
    if (!unicode_)
        unicode_ = icu::UnicodeString::fromUTF8(
            icu::StringPiece(string_.data(), static_cast<int32_t>(string_.size())));
    return *unicode_;
}

// MARK: Building

Glob::Glob(const std::string& rawPattern) : pattern_(Paths::expand(rawPattern)) {
    std::string expression = "^";
    std::vector<std::string> runs;
    std::string run;
    // Runs at each wildcard: files the literal text gathered so far and sets `hasWildcard_`, which
    // also stops `literalPrefix_` from growing.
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
            // A whole character is copied at once, cut short if the pattern ends in the middle of
            // one, so a backslash can only land before a single-byte character.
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
    // The last run is chosen because the first is often the literal prefix, which is tested
    // anyway.
    if (hasWildcard_ && !runs.empty()) requiredFragment_ = runs.back();

    expression_ = std::make_shared<Expression>();
    expression_->text = std::move(expression);

    bytePattern_ = BytePattern::make(pattern_);
}

// Compiles once even when several threads ask together. A failed compilation is not retried:
// `regex` stays null, and `matchesExpression` then reports no match.
const icu::RegexPattern* Glob::Expression::get() {
    std::call_once(compiled, [this] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), 0,
            parseError, status));
        if (U_SUCCESS(status)) regex = std::move(pattern);
    });
    return regex.get();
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
    for (int16_t piece : form.pieces) {
        bool star = piece == segment || piece == anything || piece == folders;
        form.starOrdinal.push_back(star ? uint16_t(form.stars++) : uint16_t(0));
    }
    // The trailing literal bytes after the last wildcard.
    size_t end = form.pieces.size();
    size_t start = end;
    while (start > 0 && form.pieces[start - 1] >= 0)
        --start;
    // Pieces begin with a wildcard, so `start` is 0 only when there are none; the prefix is then
    // the whole pattern.
    if (start > 0) { // there is a wildcard before them
        for (size_t k = start; k < end; ++k)
            form.suffix += static_cast<char>(form.pieces[k]);
    }
    return form;
}

// MARK: Matching

bool Glob::BytePattern::match(size_t p, const uint8_t* bytes, size_t byteCount, size_t b,
                              std::vector<bool>* failed) const {
    const size_t pieceCount = pieces.size();
    size_t i = b;
    // Literals and `one` advance in this loop; a star tries its possible ends by recursion and
    // returns, so the depth is bounded by the number of stars.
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
        // Whether the rest matches depends only on the star and the position, so a failure can be
        // reused. Each star has a row of `byteCount + 1` cells, as a position may be the very end:
        // star 1 at position 4 of 10 bytes is cell 15.
        const size_t memo = size_t(starOrdinal[p]) * (byteCount + 1) + i;
        if (failed && (*failed)[memo]) return false;
        size_t n = p + 1;
        // When the next piece is a literal byte, only positions holding that byte can succeed.
        int16_t next = n < pieceCount ? pieces[n] : int16_t(-100);
        auto tryAt = [&](size_t at) {
            if (next >= 0 && (at >= byteCount || bytes[at] != next)) return false;
            return match(n, bytes, byteCount, at, failed);
        };
        bool found = false;
        switch (piece) {
        case segment:
            if (n == pieceCount) return std::memchr(bytes + i, '/', byteCount - i) == nullptr;
            // The attempt comes before the slash test because the star may match nothing and the
            // next piece may be the slash itself.
            for (size_t at = i;; ++at) {
                if (tryAt(at)) {
                    found = true;
                    break;
                }
                if (at >= byteCount || bytes[at] == '/') break;
            }
            break;
        case anything:
            if (n == pieceCount) return true;
            for (size_t at = i; at <= byteCount && !found; ++at)
                found = tryAt(at);
            break;
        default: // folders
            found = tryAt(i);
            for (size_t at = i; at < byteCount && !found; ++at)
                if (bytes[at] == '/') found = tryAt(at + 1);
            break;
        }
        if (!found && failed) (*failed)[memo] = true;
        return found;
    }
    return i == byteCount;
}

bool Glob::matches(const Path& path) const {
    if (bytePattern_) {
        if (auto view = path.bytes()) {
            const BytePattern& form = *bytePattern_;
            size_t count = view->size();
            // Keeps prefix and suffix from sharing bytes, and the reads below within the path:
            // "/a*a" needs three bytes, so "/a" fails here.
            if (count < form.prefix.size() + form.suffix.size()) return false;
            // Rejections first, cheapest first: paths share long prefixes, so the last byte of each
            // literal part tells most of them apart before any full comparison.
            const char* data = view->data();
            const std::string& suffix = form.suffix;
            if (!suffix.empty() &&
                (data[count - 1] != suffix.back() ||
                 std::memcmp(data + count - suffix.size(), suffix.data(), suffix.size()) != 0))
                return false;
            const std::string& prefix = form.prefix;
            if (!prefix.empty() && (data[prefix.size() - 1] != prefix.back() ||
                                    std::memcmp(data, prefix.data(), prefix.size()) != 0))
                return false;
            // One wildcard cannot backtrack into another; with more, remember what failed.
            std::vector<bool> failed;
            if (form.stars > 1) failed.assign(form.stars * (count + 1), false);
            // Starts after the prefix, already compared. The suffix is walked again, since the
            // stars must end exactly where it begins.
            return form.match(0, reinterpret_cast<const uint8_t*>(view->data()), count, form.prefix.size(),
                              form.stars > 1 ? &failed : nullptr);
        }
    }
    return matchesExpression(path);
}

bool Glob::matchesExpression(const Path& path) const {
    std::string_view s = path.string();
    // These tests are necessary conditions only, and spare most of the cost of conversion and
    // regex work when they fail.
    if (!literalPrefix_.empty() && !s.starts_with(literalPrefix_)) return false;
    if (requiredFragment_ && s.find(*requiredFragment_) == std::string_view::npos) return false;
    if (!hasWildcard_) return s == pattern_;
    const icu::RegexPattern* regex = expression_->get();
    if (!regex) return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to its input rather than copying it, so `unicode()` must return the
    // string kept in the path, not a temporary.
    std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(path.unicode(), status));
    if (U_FAILURE(status) || !matcher) return false;
    // Many wildcards can make the engine backtrack for ages: past the limit the path does not match.
    matcher->setTimeLimit(expressionStepLimit, status);
    bool found = matcher->find(0, status);
    // ICU calls do nothing once `status` holds an error, so this one check covers setting the
    // limit as well as the search.
    return U_SUCCESS(status) && found;
}

} // namespace ostrilan

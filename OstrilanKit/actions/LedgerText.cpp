/*
 * Turns ledger records into compact JSON text and back by walking the bytes directly. Reading
 * moves one cursor, `at_`, through a chain of calls: `readHistory` takes the array's brackets and
 * commas, `record` picks a field by its key, and `string`, `view`, `number` or `identity` takes
 * the value. A mismatch answers false up the whole chain and leaves the cursor and the output part
 * way, so a failed read can't be resumed. Writing goes through `encodeRecord`, which tests the
 * record first, then either appends the keys itself or hands the whole record to `encodeWithTree`.
 * `sequenceLength` serves both directions as the one test of UTF-8.
 */
#include "actions/LedgerText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ostrilan::ledgertext {

namespace {

// The length of the well-formed UTF-8 sequence at `p` (as JSON readers take it), or 0.
size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    // Reads `*p` unchecked, so callers must pass `p` below `end`.
    const unsigned char c = *p;
    if (c < 0x80) return 1;
    // The bound is tested before the byte, so a sequence cut off by the end of the text gives 0.
    auto in = [&](size_t i, unsigned char low, unsigned char high) {
        return p + i < end && p[i] >= low && p[i] <= high;
    };
    // C0 and C1 are left out: they could only spell ASCII in two bytes.
    if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    // A second byte under A0 would be a longer spelling of a shorter sequence: E0 80 AF would be
    // another "/".
    if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    // Stops at 9F because ED A0 80 would be U+D800, the first surrogate, which UTF-8 may not hold.
    if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    // Below 90 the character would fit in three bytes.
    if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 90 would pass it.
    if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    // A continuation byte (80 to BF) can't start a sequence, nor can C0, C1 or F5 and above.
    return 0;
}

bool isWellFormed(std::string_view text) {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    auto end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        size_t length = sequenceLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// One bit for each key, so that a single `unsigned` holds the set of keys a record has shown so
// far.
enum Field : unsigned {
    fID = 1u << 0,
    fDate = 1u << 1,
    fTitle = 1u << 2,
    fKind = 1u << 3,
    fOriginal = 1u << 4,
    fTrashed = 1u << 5,
    fSize = 1u << 6,
    fCommand = 1u << 7,
    fOutput = 1u << 8,
    fRestored = 1u << 9,
    fSource = 1u << 10,
    fRun = 1u << 11,
    fIdentity = 1u << 12,
};
constexpr unsigned requiredFields = fID | fDate | fTitle | fKind | fSize | fRestored;

Field fieldNamed(std::string_view key) {
    static constexpr std::pair<std::string_view, Field> names[] = {
        {"id", fID},         {"date", fDate},         {"title", fTitle},           {"kind", fKind},
        {"size", fSize},     {"restored", fRestored}, {"originalPath", fOriginal}, {"trashedPath", fTrashed},
        {"source", fSource}, {"runID", fRun},         {"identity", fIdentity},     {"command", fCommand},
        {"output", fOutput}};
    for (const auto& [name, field] : names)
        if (key == name) return field;
    // No key has the value 0, so it stands for an unknown one.
    return Field(0);
}

// The full writer, for a record the quick one doesn't take.
void encodeWithTree(const LedgerEntry& entry, std::string& out) {
    // With `replace`, malformed UTF-8 is written as U+FFFD; the default handler would throw.
    std::string text = Json(entry).dump(-1, ' ', false, Json::error_handler_t::replace);
    // A "/" can only occur inside a string in JSON text, so escaping every one is exact.
    out.reserve(out.size() + text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
}

// The bytes a quoted text writes escaped: the quote, the backslash, "/" and control bytes.
struct EscapedBytes {
    bool escaped[256] = {};
    constexpr EscapedBytes() {
        // The counter is an `int` because an `unsigned char` would wrap at 255 and never end the
        // loop.
        for (int c = 0; c < 256; ++c)
            escaped[c] = c < 0x20 || c == '"' || c == '\\' || c == '/';
    }
};
constexpr EscapedBytes escapedBytes;

// Copies bytes of 0x80 and above as they are, so the text must have passed `isWellFormed` before.
void quote(std::string_view text, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // `run` is where the bytes not yet copied begin. For a/b, the slash at 1 appends "a", sets
    // `run` to 2 and writes its escape; the last append adds "b".
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Where `char` is signed, a non-ASCII byte would give a negative index without this cast.
        const auto c = static_cast<unsigned char>(text[i]);
        if (!escapedBytes.escaped[c]) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

// `to_chars` gives a double the shortest text that reads back as the same value. That takes at
// most 24 characters and a 64-bit integer at most 20, so the buffer can't run out.
template <typename Number> void appendNumber(Number value, std::string& out) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

// MARK: - Reading

void Reader::skipSpace() {
    // Just the four blanks JSON allows; `isspace` would let through others, such as the form feed.
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
        ++at_;
}

// On a mismatch only white space has been passed, so a caller can try another character next, as
// the loops do with a comma and then the closing bracket.
bool Reader::take(char c) {
    skipSpace();
    if (at_ < end_ && *at_ == c) {
        ++at_;
        return true;
    }
    return false;
}

bool Reader::next(char c) {
    skipSpace();
    return at_ < end_ && *at_ == c;
}

bool Reader::atEnd() {
    skipSpace();
    return at_ == end_;
}

namespace {
// The bytes a string's plain run stops at: the quote, the backslash, control bytes and non-ASCII.
struct StopBytes {
    // Unlike the writer's table, "/" isn't here, since JSON allows it bare, while non-ASCII is,
    // since it must be checked.
    bool stops[256] = {};
    constexpr StopBytes() {
        for (int c = 0; c < 256; ++c)
            stops[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    }
};
constexpr StopBytes stopBytes;
} // namespace

bool Reader::string(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    // Start of the bytes not yet copied, as in `quote`. Checked non-ASCII sequences stay inside
    // the run and are copied with it.
    const char* run = at_;
    while (at_ < end_) {
        while (at_ < end_ && !stopBytes.stops[static_cast<unsigned char>(*at_)])
            ++at_;
        // The text ended before the closing quote.
        if (at_ == end_) break;
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"') {
            out.append(run, at_);
            ++at_;
            return true;
        }
        // JSON allows control bytes in a string only when escaped.
        if (c < 0x20) return false;
        if (c == '\\') {
            out.append(run, at_);
            if (++at_ == end_) return false;
            switch (*at_) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                return false; // \u and anything else: the full reader's
            }
            // Steps over the escape's letter, so the next run starts with the byte after it.
            run = ++at_;
            continue;
        }
        if (c < 0x80) {
            ++at_;
            continue;
        }
        size_t length = sequenceLength(reinterpret_cast<const unsigned char*>(at_),
                                       reinterpret_cast<const unsigned char*>(end_));
        if (length == 0) return false;
        at_ += length;
    }
    return false;
}

bool Reader::view(std::string_view& out, std::string& scratch) {
    skipSpace();
    if (at_ == end_ || *at_ != '"') return false;
    // Looks ahead with `p` and leaves `at_` on the quote, so that `string` can start over from
    // there when the plain run doesn't reach the closing quote. A non-ASCII byte also ends the
    // run, so such text lands in `scratch`.
    const char* p = at_ + 1;
    while (p < end_ && !stopBytes.stops[static_cast<unsigned char>(*p)])
        ++p;
    if (p < end_ && *p == '"') {
        out = std::string_view(at_ + 1, size_t(p - at_ - 1));
        at_ = p + 1;
        return true;
    }
    if (!string(scratch)) return false;
    // This view lasts only until `scratch` is next written.
    out = scratch;
    return true;
}

bool Reader::number(std::string_view& token, bool& integral) {
    skipSpace();
    const char* start = at_;
    auto digit = [&] { return at_ < end_ && *at_ >= '0' && *at_ <= '9'; };
    if (at_ < end_ && *at_ == '-') ++at_;
    if (!digit()) return false;
    // JSON allows no leading zeros: of 012 only the 0 is taken, and the caller then fails on the 1
    // where it expects a comma or bracket.
    if (*at_ == '0') {
        ++at_;
    } else {
        while (digit())
            ++at_;
    }
    integral = true;
    if (at_ < end_ && *at_ == '.') {
        integral = false;
        ++at_;
        if (!digit()) return false;
        while (digit())
            ++at_;
    }
    // An exponent makes the number non-integral even when its value is whole: 1e3 is refused by
    // `integer`.
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
        integral = false;
        ++at_;
        if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
        if (!digit()) return false;
        while (digit())
            ++at_;
    }
    token = std::string_view(start, size_t(at_ - start));
    return true;
}

bool Reader::integer(int64_t& out) {
    std::string_view token;
    bool integral = false;
    if (!number(token, integral) || !integral) return false;
    // `from_chars` reports overflow rather than wrapping, so 9223372036854775808 answers false.
    auto result = std::from_chars(token.data(), token.data() + token.size(), out);
    return result.ec == std::errc() && result.ptr == token.data() + token.size();
}

bool Reader::unsignedInteger(uint64_t& out) {
    std::string_view token;
    bool integral = false;
    // `front` is sound here because a token `number` accepted holds at least one digit.
    if (!number(token, integral) || !integral || token.front() == '-') return false;
    auto result = std::from_chars(token.data(), token.data() + token.size(), out);
    return result.ec == std::errc() && result.ptr == token.data() + token.size();
}

bool Reader::identity(ItemIdentity& out) {
    if (!take('{')) return false;
    out = ItemIdentity{};
    unsigned seen = 0;
    std::string scratch;
    std::string_view key;
    // An empty object lacks the required keys, so it is refused at once.
    if (take('}')) return false;
    do {
        if (!view(key, scratch) || !take(':')) return false;
        static constexpr std::string_view keys[] = {"device", "inode", "size", "modified", "born", "changed"};
        unsigned which = 0;
        while (which < 6 && key != keys[which])
            ++which;
        // `which` is 6 when no key matched; otherwise its bit in `seen` shows a repeat.
        if (which == 6 || (seen & (1u << which))) return false;
        seen |= 1u << which;
        bool read = false;
        switch (which) {
        case 0:
            read = unsignedInteger(out.device);
            break;
        case 1:
            read = unsignedInteger(out.inode);
            break;
        case 2:
            read = integer(out.size);
            break;
        case 3:
            read = integer(out.modified);
            break;
        case 4:
            read = integer(out.born);
            break;
        // Only 5, "changed", is left, as 6 has returned above.
        default:
            read = integer(out.changed);
            break;
        }
        if (!read) return false;
    } while (take(','));
    // Without its four required keys the identity reads as absent: the full reader's case.
    return take('}') && (seen & 0xF) == 0xF;
}

bool Reader::record(LedgerEntry& out) {
    if (!take('{')) return false;
    // Starts from a fresh record, so that optional fields the text doesn't name stay empty.
    out = LedgerEntry{};
    unsigned seen = 0;
    std::string scratch;
    std::string_view key, text;
    if (take('}')) return false;
    do {
        if (!view(key, scratch) || !take(':')) return false;
        // `key` may be a view of `scratch`, which reading the value can overwrite, so it is turned
        // into a field first.
        const Field field = fieldNamed(key);
        // An unknown key or one given twice: the full reader's.
        if (field == 0 || (seen & field)) return false;
        seen |= field;
        switch (field) {
        case fID:
        case fRun: {
            if (!view(text, scratch)) return false;
            auto id = Uuid::fromString(text);
            if (!id) return false;
            if (field == fID)
                out.id = *id;
            else
                out.runID = *id;
            break;
        }
        case fDate: {
            std::string_view token;
            bool integral = false;
            if (!number(token, integral)) return false;
            double seconds = 0;
            // Whole seconds go through `int64_t`; one too large for it is left to the full reader.
            // `encodeRecord` always writes a fraction or exponent, so its dates take the other
            // branch.
            if (integral) {
                int64_t whole = 0;
                auto result = std::from_chars(token.data(), token.data() + token.size(), whole);
                if (result.ec != std::errc()) return false;
                seconds = double(whole);
            } else {
                auto result = std::from_chars(token.data(), token.data() + token.size(), seconds);
                if (result.ec != std::errc()) return false;
            }
            out.date = json::fromReferenceSeconds(seconds);
            break;
        }
        case fKind: {
            if (!view(text, scratch)) return false;
            auto kind = ledgerEntryKindFromString(text);
            if (!kind) return false;
            out.kind = *kind;
            break;
        }
        case fSize:
            // Below 0 is damage; the full reader says so.
            if (!integer(out.size) || out.size < 0) return false;
            break;
        case fRestored:
            skipSpace();
            // The length is tested first so that `memcmp` can't read past the end. A longer word
            // such as "truest" passes here and fails at the comma or brace.
            if (end_ - at_ >= 4 && std::memcmp(at_, "true", 4) == 0) {
                out.restored = true;
                at_ += 4;
            } else if (end_ - at_ >= 5 && std::memcmp(at_, "false", 5) == 0) {
                out.restored = false;
                at_ += 5;
            } else {
                return false;
            }
            break;
        case fIdentity: {
            ItemIdentity identity;
            if (!this->identity(identity)) return false;
            out.identity = identity;
            break;
        }
        default: {
            std::optional<std::string>* slot = field == fOriginal  ? &out.originalPath
                                               : field == fTrashed ? &out.trashedPath
                                               : field == fCommand ? &out.command
                                               : field == fOutput  ? &out.output
                                               : field == fSource  ? &out.source
                                                                   : nullptr;
            // The title is a plain string rather than an optional, so it has no slot.
            if (field == fTitle) {
                if (!string(out.title)) return false;
            } else if (!slot || !string(slot->emplace())) {
                return false;
            }
        }
        }
    } while (take(','));
    // A comma before the closing brace has already failed, since the loop then wants a key.
    return take('}') && (seen & requiredFields) == requiredFields;
}

bool readHistory(std::string_view text, std::vector<LedgerEntry>& out) {
    Reader reader(text);
    out.clear();
    // Room for as many records as the text could hold (the least of one is longer than 64 bytes):
    // the pages left unused are never touched, and no record is moved as the list grows.
    out.reserve(text.size() / 64 + 1);
    auto read = [&] {
        if (!reader.take('[')) return false;
        // An empty array is a valid history with no records.
        if (reader.take(']')) return reader.atEnd();
        do {
            // Decodes straight into the list's own element, which saves a move; a failure leaves
            // it half filled.
            if (!reader.record(out.emplace_back())) return false;
        } while (reader.take(','));
        return reader.take(']') && reader.atEnd();
    };
    if (read()) return true;
    // Drops the records read before the mismatch, so a false answer never comes with part of a
    // history.
    out.clear();
    return false;
}

// MARK: - Writing

void encodeRecord(const LedgerEntry& e, std::string& out) {
    // JSON has no form for infinity or NaN, and `quote` doesn't check its text. Both are tested
    // before anything is appended, so `out` never holds half a record when the full writer takes
    // over.
    bool plain = std::isfinite(json::toReferenceSeconds(e.date)) && isWellFormed(e.title);
    for (const auto* text : {&e.originalPath, &e.trashedPath, &e.command, &e.output, &e.source})
        plain = plain && (!*text || isWellFormed(**text));
    if (!plain) return encodeWithTree(e, out);
    // The keys in the order the full writer gives them.
    out += '{';
    // The one optional key before the date, which is always written, so its comma trails; the
    // later keys bring their comma in front.
    if (e.command) {
        out += "\"command\":";
        quote(*e.command, out);
        out += ',';
    }
    out += "\"date\":";
    const double seconds = json::toReferenceSeconds(e.date);
    // `out` may already hold other records, so the search for a point or exponent must begin at
    // this number.
    const size_t start = out.size();
    appendNumber(seconds, out);
    // Keeps the date a floating-point number in the text: 712345678 becomes 712345678.0, while
    // 700000000 is already 7e+08 and stays so.
    if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
    out += ",\"id\":\"";
    out += e.id.toString();
    out += '"';
    if (e.identity) {
        out += ",\"identity\":{";
        // A trailing comma is right here because "device" always follows.
        if (e.identity->born != 0) {
            out += "\"born\":";
            appendNumber(e.identity->born, out);
            out += ',';
        }
        if (e.identity->changed != 0) {
            out += "\"changed\":";
            appendNumber(e.identity->changed, out);
            out += ',';
        }
        out += "\"device\":";
        appendNumber(e.identity->device, out);
        out += ",\"inode\":";
        appendNumber(e.identity->inode, out);
        out += ",\"modified\":";
        appendNumber(e.identity->modified, out);
        out += ",\"size\":";
        appendNumber(e.identity->size, out);
        out += '}';
    }
    out += ",\"kind\":\"";
    // Appended without escaping, so the name of a kind must hold no quote, backslash, slash or
    // control byte.
    out += toString(e.kind);
    out += '"';
    if (e.originalPath) {
        out += ",\"originalPath\":";
        quote(*e.originalPath, out);
    }
    if (e.output) {
        out += ",\"output\":";
        quote(*e.output, out);
    }
    out += e.restored ? ",\"restored\":true" : ",\"restored\":false";
    if (e.runID) {
        out += ",\"runID\":\"";
        out += e.runID->toString();
        out += '"';
    }
    out += ",\"size\":";
    appendNumber(e.size, out);
    if (e.source) {
        out += ",\"source\":";
        quote(*e.source, out);
    }
    // Written even when empty, because `record` requires the key.
    out += ",\"title\":";
    quote(e.title, out);
    if (e.trashedPath) {
        out += ",\"trashedPath\":";
        quote(*e.trashedPath, out);
    }
    // Adds no separator after the record; that is left to the caller.
    out += '}';
}

} // namespace ostrilan::ledgertext

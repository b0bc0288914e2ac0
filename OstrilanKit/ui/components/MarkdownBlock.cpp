/*
 * Turns Markdown text into a flat list of blocks, one line at a time. parse() cuts the text into
 * lines and tries the line tests in a fixed order: blank, fence, heading, rule, quote, list item,
 * table. A line that passes none continues the list item above it or joins a paragraph. Paragraph
 * and quote lines wait in two buffers until a line of another sort, or the end, flushes them as
 * one block, so flushing before pushing a block keeps the blocks in text order. The factories fill
 * in just the fields their kind uses.
 */
#include "ui/components/MarkdownBlock.h"

#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ostrilan::ui {

namespace {

// The code point starting at `i` and its length; an ill-formed byte counts as one non-space.
std::pair<UChar32, int32_t> codePoint(std::string_view s, size_t i) {
    int32_t at = int32_t(i);
    UChar32 c = 0;
    // U8_NEXT moves `at` past the sequence it read and sets `c` negative for ill-formed bytes,
    // which is why callers test the sign before asking for character properties.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, int32_t(s.size()), c);
    return {c, at - int32_t(i)};
}

// Spaces, tabs and the other horizontal spaces; no line breaks.
bool isHorizontalSpace(UChar32 c) {
    return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

// Works on whole code points, so a no-break space of two bytes goes entirely or stays entirely.
// The result is a view into `s`.
std::string_view trim(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        auto [c, length] = codePoint(s, start);
        if (!isHorizontalSpace(c)) break;
        start += size_t(length);
    }
    size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last code point.
        size_t back = end - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence; the loop walks back over them to
        // the lead byte.
        while (back > start && (uint8_t(s[back]) & 0xC0) == 0x80)
            --back;
        auto [c, length] = codePoint(s, back);
        // A sequence that does not end exactly at `end` means stray bytes follow it; they count as
        // text and stop the trimming.
        if (!isHorizontalSpace(c) || back + size_t(length) != end) break;
        end = back;
    }
    return s.substr(start, end - start);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// "## Title ##" gives level 2 and "Title": the closing hashes go, then the space before them. "#"
// alone is an empty heading, while "#tag" and seven hashes are none.
std::optional<MarkdownBlock> headingOf(std::string_view trimmed) {
    size_t hashes = 0;
    while (hashes < trimmed.size() && trimmed[hashes] == '#')
        ++hashes;
    if (hashes < 1 || hashes > 6) return std::nullopt;
    if (hashes < trimmed.size() && trimmed[hashes] != ' ') return std::nullopt;
    std::string_view text = trim(trimmed.substr(hashes));
    while (!text.empty() && text.back() == '#')
        text.remove_suffix(1);
    return MarkdownBlock::heading(int(hashes), std::string(trim(text)));
}

// Spaces between the marks are ignored, so "- - -" packs to "---" and passes; "--" is too short
// and "-*-" mixes its marks.
bool isRule(std::string_view trimmed) {
    std::string packed;
    for (char c : trimmed)
        if (c != ' ') packed += c;
    if (packed.size() < 3) return false;
    const char first = packed[0];
    if (first != '-' && first != '*' && first != '_') return false;
    return packed.find_first_not_of(first) == std::string::npos;
}

std::optional<MarkdownBlock> listItemOf(std::string_view line) {
    size_t i = 0;
    int width = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        // A tab weighs four columns and two columns make one depth: three spaces give depth 1, a
        // tab depth 2, and twenty spaces are capped at 4.
        width += line[i] == '\t' ? 4 : 1;
        ++i;
    }
    const int depth = std::min(width / 2, 4);
    // The end of the line is not trimmed here, so "- " with nothing after it still has its space
    // and becomes an empty item, while a bare "-" does not.
    const std::string_view body = line.substr(i);
    if (body.empty()) return std::nullopt;
    static constexpr std::string_view bulletDot = "\u2022";
    for (std::string_view bullet :
         {std::string_view("-"), std::string_view("*"), std::string_view("+"), bulletDot})
        if (startsWith(body, bullet) && body.size() > bullet.size() && body[bullet.size()] == ' ')
            return MarkdownBlock::listItem("\u2022", depth,
                                           std::string(trim(body.substr(bullet.size() + 1))));
    // One to three numerals of any script, then "." or ")", then a space.
    size_t at = 0;
    int numerals = 0;
    // Counting goes on to a fourth numeral just to rule it out: "2024. " opens no list, "12. "
    // does.
    while (at < body.size() && numerals < 4) {
        auto [c, length] = codePoint(body, at);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
        at += size_t(length);
        ++numerals;
    }
    if (numerals < 1 || numerals > 3) return std::nullopt;
    if (at + 1 >= body.size() || (body[at] != '.' && body[at] != ')') || body[at + 1] != ' ')
        return std::nullopt;
    // The marker ends in "." whichever sign was typed: "3) x" gives "3." and "x".
    return MarkdownBlock::listItem(std::string(body.substr(0, at)) + ".", depth,
                                   std::string(trim(body.substr(at + 2))));
}

bool isTableSeparator(std::string_view line) {
    const std::string_view t = trim(line);
    // The leading bar and at least one dash are required, so a plain rule of dashes is not taken
    // for a separator.
    if (!startsWith(t, "|") || t.find('-') == std::string_view::npos) return false;
    return t.find_first_not_of("|-: ") == std::string_view::npos;
}

// "| a | b |" loses its outer bars and splits into "a" and "b". There is at least one cell even
// for an empty line, so a parsed table has at least one column.
std::vector<std::string> cells(std::string_view line) {
    if (startsWith(line, "|")) line.remove_prefix(1);
    if (!line.empty() && line.back() == '|') line.remove_suffix(1);
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t bar = line.find('|', start);
        out.emplace_back(
            trim(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return out;
}

std::string join(const std::vector<std::string_view>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

} // namespace

MarkdownBlock MarkdownBlock::heading(int level, std::string text) {
    MarkdownBlock b;
    b.kind = Kind::heading;
    b.level = level;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::paragraph(std::string text) {
    MarkdownBlock b;
    b.kind = Kind::paragraph;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::listItem(std::string marker, int depth, std::string text) {
    MarkdownBlock b;
    b.kind = Kind::listItem;
    b.marker = std::move(marker);
    b.depth = depth;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::quote(std::string text) {
    MarkdownBlock b;
    b.kind = Kind::quote;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::code(std::string text) {
    MarkdownBlock b;
    b.kind = Kind::code;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::table(std::vector<std::string> header,
                                   std::vector<std::vector<std::string>> rows,
                                   std::vector<Align> alignments) {
    MarkdownBlock b;
    b.kind = Kind::table;
    // One alignment a column: missing ones become leading and surplus ones are dropped. This must
    // come before `header` is moved from.
    alignments.resize(header.size(), Align::leading);
    b.header = std::move(header);
    b.rows = std::move(rows);
    b.alignments = std::move(alignments);
    return b;
}
MarkdownBlock MarkdownBlock::rule() {
    MarkdownBlock b;
    b.kind = Kind::rule;
    return b;
}

std::vector<MarkdownBlock> MarkdownBlock::parse(std::string_view text) {
    std::string normalised;
    normalised.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a carriage return just before a line feed; one standing alone stays in the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        normalised += text[i];
    }
    // These are views into `normalised`, which must not change from here on. The blocks copy what
    // they keep, so nothing returned points into it.
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t end = normalised.find('\n', start);
        lines.push_back(std::string_view(normalised)
                            .substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }

    std::vector<MarkdownBlock> out;
    std::vector<std::string_view> paragraph, quote;
    // At most one of the two buffers holds lines at a time, since starting either one flushes the
    // other; the order of the two pushes therefore does not matter.
    auto flush = [&] {
        if (!paragraph.empty()) out.push_back(MarkdownBlock::paragraph(join(paragraph)));
        paragraph.clear();
        if (!quote.empty()) out.push_back(MarkdownBlock::quote(join(quote)));
        quote.clear();
    };

    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string_view trimmed = trim(line);
        if (trimmed.empty()) {
            flush();
            continue;
        }
        // Tested before the other kinds, so that the inner loop swallows the code lines untrimmed
        // and nothing in them is read as Markdown. Whatever follows the three opening marks, such
        // as a language name, is dropped.
        if (startsWith(trimmed, "```") || startsWith(trimmed, "~~~")) {
            flush();
            // Just the first three marks count: a "~~~" line inside a "```" block is code, and a
            // fence without a closing line runs to the end of the text.
            const std::string_view fence = trimmed.substr(0, 3);
            std::vector<std::string_view> code;
            for (++i; i < lines.size() && !startsWith(trim(lines[i]), fence); ++i)
                code.push_back(lines[i]);
            out.push_back(MarkdownBlock::code(join(code))); // `i` rests on the closing fence, or the end
            continue;
        }
        if (auto h = headingOf(trimmed)) {
            flush();
            out.push_back(std::move(*h));
            continue;
        }
        // Must come before the list test, which would read "- - -" as an item with the text "- -".
        if (isRule(trimmed)) {
            flush();
            out.push_back(MarkdownBlock::rule());
            continue;
        }
        if (startsWith(trimmed, ">")) {
            // An open quote is left alone, so neighbouring ">" lines collect into one block.
            if (!paragraph.empty()) flush();
            quote.push_back(trim(trimmed.substr(1)));
            continue;
        }
        // Takes the untrimmed line, because the depth comes from its indentation.
        if (auto item = listItemOf(line)) {
            flush();
            out.push_back(std::move(*item));
            continue;
        }
        // A header row counts as one only with a separator right below it; otherwise the line goes
        // on to the paragraph.
        if (startsWith(trimmed, "|") && i + 1 < lines.size() && isTableSeparator(lines[i + 1])) {
            flush();
            std::vector<std::string> header = cells(trimmed);
            std::vector<std::vector<std::string>> rows;
            std::vector<MarkdownBlock::Align> alignments;
            for (const std::string& cell : cells(trim(lines[i + 1]))) {
                const bool left = startsWith(cell, ":"), right = !cell.empty() && cell.back() == ':';
                alignments.push_back(left && right ? MarkdownBlock::Align::center
                                     : right       ? MarkdownBlock::Align::trailing
                                                   : MarkdownBlock::Align::leading);
            }
            ++i; // the separator
            while (i + 1 < lines.size() && startsWith(trim(lines[i + 1]), "|")) {
                ++i;
                std::vector<std::string> row = cells(trim(lines[i]));
                // Short rows are padded with empty cells and long ones cut, because the layout
                // finds a cell by its row number times the column count.
                row.resize(header.size());
                rows.push_back(std::move(row));
            }
            out.push_back(MarkdownBlock::table(std::move(header), std::move(rows), std::move(alignments)));
            continue;
        }
        // An indented line directly below an item belongs to it: "- one" followed by "  two" gives
        // the text "one", a line break and "two". After a blank line the same indentation starts a
        // paragraph instead.
        if (paragraph.empty() && quote.empty() && !out.empty() && out.back().kind == Kind::listItem &&
            startsWith(line, "  ") && i > 0 && !trim(lines[i - 1]).empty()) {
            out.back().text += "\n";
            out.back().text += trimmed;
            continue;
        }
        // A line without ">" ends the quote and does not continue it.
        if (!quote.empty()) flush();
        paragraph.push_back(trimmed);
    }
    // The text may end inside a paragraph or quote, with no blank line to flush it.
    flush();
    return out;
}

} // namespace ostrilan::ui

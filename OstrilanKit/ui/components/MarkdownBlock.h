#pragma once
// The Markdown that language models write, as a flat list of blocks: headings, paragraphs, list
// items (nesting only as a depth), quotes, fenced code, pipe tables and rules. A line-based
// grammar of its own, not CommonMark; pure, never fails. Inline syntax stays in the texts, for
// the inline parser (MarkdownInline.h).
#include <string>
#include <string_view>
#include <vector>

namespace ostrilan::ui {

struct MarkdownBlock {
    enum class Kind { heading, paragraph, listItem, quote, code, table, rule };
    // A table column's alignment from its separator cell: ":---:" centre, "---:" trailing, else leading.
    enum class Align { leading, center, trailing };
    Kind kind = Kind::paragraph;
    int level = 0;                   // heading: 1…6
    std::string text;                // heading, paragraph, list item, quote, code (lines joined with "\n")
    std::string marker;              // list item: "•", or the number and "."
    int depth = 0;                   // list item: 0…4
    std::vector<std::string> header; // table
    std::vector<std::vector<std::string>> rows; // table: each as many cells as the header
    std::vector<Align> alignments;              // table: one a header cell

    static MarkdownBlock heading(int level, std::string text);
    static MarkdownBlock paragraph(std::string text);
    static MarkdownBlock listItem(std::string marker, int depth, std::string text);
    static MarkdownBlock quote(std::string text);
    static MarkdownBlock code(std::string text);
    // Without alignments every column is leading.
    static MarkdownBlock table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows,
                               std::vector<Align> alignments = {});
    static MarkdownBlock rule();
    bool operator==(const MarkdownBlock&) const = default;

    // The blocks of `text`; none for an empty or blank text.
    static std::vector<MarkdownBlock> parse(std::string_view text);
};

} // namespace ostrilan::ui

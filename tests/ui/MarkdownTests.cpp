// The Markdown block grammar and the inline runs, and the answer view built from them.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "UiTestSupport.h"
#include "ui/components/MarkdownBlock.h"
#include "ui/components/MarkdownInline.h"
#include "ui/components/MarkdownText.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/ThemeRuntime.h"

using namespace ostrilan::ui;
using B = MarkdownBlock;

namespace ostrilan::ui {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MarkdownBlock. Without it, a failed comparison would dump raw bytes instead of fields. Header
// and rows print as counts and alignments are left out, so two tables that differ only in cell
// text or alignment print the same in a failure message.
void PrintTo(const MarkdownBlock& b, std::ostream* os) {
    *os << "{kind " << int(b.kind) << " level " << b.level << " marker '" << b.marker << "' depth " << b.depth
        << " text '" << b.text << "' header " << b.header.size() << " rows " << b.rows.size() << "}";
}
// Only the flags that are set are printed, so a run that is both emphasised and strong shows as
// {'b' em strong} and a plain one as {'b'}.
void PrintTo(const InlineRun& r, std::ostream* os) {
    *os << "{'" << r.text << "'" << (r.emphasis ? " em" : "") << (r.strong ? " strong" : "")
        << (r.strikethrough ? " strike" : "") << (r.code ? " code" : "") << "}";
}
} // namespace ostrilan::ui

TEST(MarkdownParse, SplittingAndParagraphs) {
    EXPECT_TRUE(B::parse("").empty());
    EXPECT_TRUE(B::parse("\n\n").empty());
    // Lines of spaces and tabs count as blank, so they give no block rather than an empty
    // paragraph.
    EXPECT_TRUE(B::parse(" \t \n").empty());
    // A CRLF ending is read as one newline, and a single newline stays inside the paragraph as a
    // line break.
    EXPECT_EQ(B::parse("a\r\nb"), std::vector{B::paragraph("a\nb")});
    EXPECT_EQ(B::parse("a\n\n\n\nb"), (std::vector{B::paragraph("a"), B::paragraph("b")}));
    // A heading needs no blank line around it: it closes the paragraph above and the next line
    // opens a new one.
    EXPECT_EQ(B::parse("Intro\n## Title\nBody"),
              (std::vector{B::paragraph("Intro"), B::heading(2, "Title"), B::paragraph("Body")}));
}

TEST(MarkdownParse, Headings) {
    // A heading takes one to six hashes followed by a space or the end of the line; a tab does not
    // count as that space. Closing hashes are cut off even when they touch the last word, which is
    // why "## C#" gives "C".
    const std::pair<const char*, std::vector<B>> cases[] = {
        {"####### Seven", {B::paragraph("####### Seven")}},
        {"#Tag", {B::paragraph("#Tag")}},
        {"#", {B::heading(1, "")}},
        {"## Title ##", {B::heading(2, "Title")}},
        {"## C#", {B::heading(2, "C")}},
        {"###### Six", {B::heading(6, "Six")}},
        {"#\tTab", {B::paragraph("#\tTab")}},
        {"   ### Indented", {B::heading(3, "Indented")}},
    };
    for (const auto& [text, blocks] : cases)
        EXPECT_EQ(B::parse(text), blocks) << text;
}

TEST(MarkdownParse, ListDepthsMarkersAndContinuations) {
    // Two columns of indent make one level and the depth stops at 4. The indents 0, 2, 4, 8 and 10
    // therefore give 0, 1, 2, 4 and 4, where 10 / 2 = 5 is capped. An item may skip levels: "d"
    // goes from 2 straight to 4.
    EXPECT_EQ(B::parse("- a\n  - b\n    - c\n        - d\n          - e"),
              (std::vector{B::listItem("•", 0, "a"), B::listItem("•", 1, "b"), B::listItem("•", 2, "c"),
                           B::listItem("•", 4, "d"), B::listItem("•", 4, "e")}));
    // A leading tab counts like four spaces, hence depth 2.
    EXPECT_EQ(B::parse("\t- b"), std::vector{B::listItem("•", 2, "b")});
    // Each bullet character is stored as the same "•", so blocks compare equal whichever one was
    // typed.
    EXPECT_EQ(B::parse("* a\n+ b\n• c"),
              (std::vector{B::listItem("•", 0, "a"), B::listItem("•", 0, "b"), B::listItem("•", 0, "c")}));
    // The closing parenthesis is normalised to a dot, while the number is kept as written.
    EXPECT_EQ(B::parse("1) One\n2. Two"),
              (std::vector{B::listItem("1.", 0, "One"), B::listItem("2.", 0, "Two")}));
    EXPECT_EQ(B::parse("123. Max"), std::vector{B::listItem("123.", 0, "Max")});
    // Three digits are the limit for a number marker, so a line that opens with a year stays
    // prose.
    EXPECT_EQ(B::parse("1234. Year"), std::vector{B::paragraph("1234. Year")});
    // The dot must be followed by a space, or decimals would turn into list items.
    EXPECT_EQ(B::parse("1.5 litres"), std::vector{B::paragraph("1.5 litres")});
    EXPECT_EQ(B::parse("٣. Three"), std::vector{B::listItem("٣.", 0, "Three")}); // Arabic-Indic digit
    EXPECT_EQ(B::parse("- "), std::vector{B::listItem("•", 0, "")});             // the item is read untrimmed
    EXPECT_EQ(B::parse("-x"), std::vector{B::paragraph("-x")});
    // A line indented by two spaces continues the item: its indent is dropped and it is joined
    // with a newline. The next three checks show what ends an item instead: a blank line, no
    // indent, or an indent of only one space.
    EXPECT_EQ(B::parse("- a\n  more"), std::vector{B::listItem("•", 0, "a\nmore")});
    EXPECT_EQ(B::parse("- a\n\n  more"), (std::vector{B::listItem("•", 0, "a"), B::paragraph("more")}));
    EXPECT_EQ(B::parse("- a\nmore"), (std::vector{B::listItem("•", 0, "a"), B::paragraph("more")}));
    EXPECT_EQ(B::parse("- a\n more"), (std::vector{B::listItem("•", 0, "a"), B::paragraph("more")}));
}

TEST(MarkdownParse, TableColumnsTakeTheirSeparatorsAlignment) {
    using A = B::Align;
    struct Case {
        const char* separator;
        std::vector<A> alignments;
    };
    // The header's three cells fix the number of alignments. A separator with two columns is
    // filled up with leading, and the fourth column of the last case is dropped.
    for (const Case& c : {Case{"|---|---|---|", {A::leading, A::leading, A::leading}},
                          Case{"|:---|---:|:---:|", {A::leading, A::trailing, A::center}},
                          Case{"| :-: | -: |", {A::center, A::trailing, A::leading}}, // a missing one leads
                          Case{"|---|---|---|---:|", {A::leading, A::leading, A::leading}}}) {
        SCOPED_TRACE(c.separator);
        const auto blocks = B::parse(std::string("| a | b | c |\n") + c.separator + "\n| 1 | 2 | 3 |");
        // An ASSERT, since the next line reads blocks[0], which must not happen on an empty
        // vector.
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].alignments, c.alignments);
    }
}

TEST(MarkdownParse, TablesWithShortAndLongRows) {
    // Rows are fitted to the header's two columns: the short one gains an empty cell and the long
    // one loses its "4". A line without a leading bar ends the table with no blank line needed.
    EXPECT_EQ(
        B::parse("| a | b |\n|---|:-:|\n| 1 |\n| 2 | 3 | 4 |\nafter"),
        (std::vector{B::table({"a", "b"}, {{"1", ""}, {"2", "3"}}, {B::Align::leading, B::Align::center}),
                     B::paragraph("after")}));
    // Without a separator on the second line, lines with bars are plain text and share one
    // paragraph.
    EXPECT_EQ(B::parse("| a | b |\n| 1 | 2 |"), std::vector{B::paragraph("| a | b |\n| 1 | 2 |")});
    // Two bars in a row hold an empty cell that keeps its column. One dash per column is enough,
    // and a table may have no body rows.
    EXPECT_EQ(B::parse("|a||b|\n|-|-|-|"), std::vector{B::table({"a", "", "b"}, {})});
    // A separator needs its leading bar and no tab.
    EXPECT_EQ(B::parse("| a |\n---|"), std::vector{B::paragraph("| a |\n---|")});
    EXPECT_EQ(B::parse("| a |\n|-\t-|").front().kind, B::Kind::paragraph);
}

TEST(MarkdownParse, FencesRunToTheirCloseOrTheEnd) {
    // An unclosed fence runs to the end of the text, and the word after the opening fence does not
    // become part of the code.
    EXPECT_EQ(B::parse("```text\ntotal = 1"), std::vector{B::code("total = 1")});
    // A fence is closed only by its own character, so backticks inside tildes are content.
    EXPECT_EQ(B::parse("~~~\n```\n~~~"), std::vector{B::code("```")});
    // Indentation, blank lines and would-be markers are kept verbatim. The closing fence may carry
    // trailing text, which is dropped.
    EXPECT_EQ(B::parse("```\n  # not a heading\n\n- nor an item\n```  trailing\nafter"),
              (std::vector{B::code("  # not a heading\n\n- nor an item"), B::paragraph("after")}));
    // An empty fence still yields a code block, unlike blank text, which yields nothing.
    EXPECT_EQ(B::parse("```\n```"), std::vector{B::code("")});
}

TEST(MarkdownParse, QuotesAndRules) {
    // The marker and one space after it are removed from each line, and the lines are joined into
    // one block. A line without the marker ends the quote.
    EXPECT_EQ(B::parse("> a\n> b\nc"), (std::vector{B::quote("a\nb"), B::paragraph("c")}));
    EXPECT_EQ(B::parse("text\n> q"), (std::vector{B::paragraph("text"), B::quote("q")}));
    // Only the first marker is taken, so a nested quote stays as literal "> x". The bare ">" adds
    // an empty line, which leaves the trailing newline.
    EXPECT_EQ(B::parse(">> x\n>"), std::vector{B::quote("> x\n")});
    // Three marks make a rule even with spaces between them. "* * *" also fits the pattern of a
    // bullet item, so the rule has to win over the list.
    for (const char* rule : {"* * *", "___", "-- -", "---"})
        EXPECT_EQ(B::parse(rule), std::vector{B::rule()}) << rule;
    EXPECT_EQ(B::parse("--"), std::vector{B::paragraph("--")});
    EXPECT_EQ(B::parse("- x"), std::vector{B::listItem("•", 0, "x")});
    // Dashes under a line of text are a rule; they do not turn that line into a heading.
    EXPECT_EQ(B::parse("Title\n---"), (std::vector{B::paragraph("Title"), B::rule()}));
}

TEST(MarkdownParse, HtmlLookingTextStaysText) {
    // Tags open no block of their own, so both lines stay in one paragraph, character for
    // character.
    EXPECT_EQ(B::parse("<img src=x onerror=alert(1)>\n<a href=javascript:alert(1)>go</a>"),
              std::vector{B::paragraph("<img src=x onerror=alert(1)>\n<a href=javascript:alert(1)>go</a>")});
}

TEST(MarkdownInline, StylesLinksAndLiterals) {
    using R = InlineRun;
    // The flags after the text are emphasis, strong, strikethrough and code, in that order. A link
    // or image keeps its label and drops its target, and neighbours of equal style merge, so "see
    // [site](…) now" is a single run. Markers that do not pair up, stand between spaces or sit
    // inside a word remain text. In the last case the bracket inside the code span does not close
    // the label.
    const std::pair<const char*, std::vector<R>> cases[] = {
        {"plain", {R{"plain"}}},
        {"a *b* c", {R{"a "}, R{"b", true}, R{" c"}}},
        {"**b**", {R{"b", false, true}}},
        {"__b__ and _i_", {R{"b", false, true}, R{" and "}, R{"i", true}}},
        {"***both***", {R{"both", true, true}}},
        {"~~gone~~", {R{"gone", false, false, true}}},
        {"`a *b*`", {R{"a *b*", false, false, false, true}}},
        {"``a`b``", {R{"a`b", false, false, false, true}}},
        {"see [site](https://example.org/x) now", {R{"see site now"}}},
        {"![alt](img.png)", {R{"alt"}}},
        {"[**bold** link](t)", {R{"bold", false, true}, R{" link"}}},
        {"<https://example.org>", {R{"https://example.org"}}},
        {"<img src=x onerror=alert(1)>", {R{"<img src=x onerror=alert(1)>"}}},
        {"<a href=javascript:alert(1)>x</a>", {R{"<a href=javascript:alert(1)>x</a>"}}},
        {"**unclosed", {R{"**unclosed"}}},
        {"a * b * c", {R{"a * b * c"}}},
        {"snake_case_name", {R{"snake_case_name"}}},
        {"\\*not\\*", {R{"*not*"}}},
        {"line\nbreak", {R{"line\nbreak"}}},
        {"`open", {R{"`open"}}},
        {"[no target]", {R{"[no target]"}}},
        // A link holds no link: the inner one is taken, the outer brackets stay text.
        {"[[a](x)](y)", {R{"[a](y)"}}},
        {"*a **b** c*", {R{"a ", true}, R{"b", true, true}, R{" c", true}}},
        {"**a *", {R{"**a *"}}},
        {"[a `]` b](x)", {R{"a "}, R{"]", false, false, false, true}, R{" b"}}},
    };
    for (const auto& [text, runs] : cases)
        EXPECT_EQ(parseInline(text), runs) << text;
}

TEST(MarkdownText, TopPaddingAndMarkers) {
    const B h = B::heading(1, "H"), p = B::paragraph("p"), li = B::listItem("•", 0, "x");
    // The second argument is the block above; null means the first block, which gets no padding.
    EXPECT_EQ(MarkdownText::topPadding(h, nullptr), 0);
    EXPECT_EQ(MarkdownText::topPadding(h, &h), 14);
    // What follows a heading sits closer to it (6) than a heading sits to what precedes it (14).
    EXPECT_EQ(MarkdownText::topPadding(p, &h), 6);
    EXPECT_EQ(MarkdownText::topPadding(li, &p), 10);
    // Items of a list stay tight at 4, while a change between item and other block, in either
    // direction, takes 10.
    EXPECT_EQ(MarkdownText::topPadding(li, &li), 4);
    EXPECT_EQ(MarkdownText::topPadding(B::code("c"), &li), 10);
    // The block stores "•" at any depth and the view swaps it for the hollow bullet from depth 1
    // on. A number marker is shown unchanged, whatever its depth.
    const char* markers[] = {"•", "◦", "◦", "◦", "◦"};
    for (int depth = 0; depth <= 4; ++depth)
        EXPECT_EQ(MarkdownText::marker(B::listItem("•", depth, "x")).toStdString(), markers[depth]);
    EXPECT_EQ(MarkdownText::marker(B::listItem("3.", 2, "x")).toStdString(), "3.");
    // From a base size of 13, level 1 adds 4, level 2 adds 2.5 and level 6 adds 1. Exact
    // comparison works here because 15.5 has an exact binary form.
    EXPECT_EQ(MarkdownText::headingSize(1, 13), 17);
    EXPECT_EQ(MarkdownText::headingSize(2, 13), 15.5);
    EXPECT_EQ(MarkdownText::headingSize(6, 13), 14);
}

// Links nested 50,000 deep, far past what a recursive parser's stack holds: parsed in a child, so
// that a crash fails this test alone.
TEST(MarkdownInline, DeeplyNestedLinksParseWithoutRecursion) {
    constexpr size_t depth = 50'000;
    std::string text(depth, '[');
    text += "a";
    for (size_t i = 0; i < depth; ++i)
        text += "](x)";
    pid_t child = ::fork();
    // A failed fork returns -1, and waitpid on -1 would wait for any child, so the test stops
    // here.
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string shown;
        for (const InlineRun& run : parseInline(text))
            shown += run.text;
        // Only the innermost link is taken, so one pair of brackets goes and depth - 1 remain. At
        // depth 2, "[[a](x)](x)" would show as "[a](x)".
        std::string expected(depth - 1, '[');
        expected += "a";
        // Starts at 1 to append one target fewer than the input has, matching the opening brackets
        // above.
        for (size_t i = 1; i < depth; ++i)
            expected += "](x)";
        ::_exit(shown == expected ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A stack overflow ends the child by a signal, not an exit code. WTERMSIG has meaning only in
    // that case, which is the one where this message is built.
    ASSERT_TRUE(WIFEXITED(status)) << "the parser crashed (signal " << WTERMSIG(status) << ")";
    // Exit code 1 means that the parser survived but gave the wrong text.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MarkdownTextRender, EveryBlockTypeAsTextNeverAsMarkup) {
    // Declared first, so it outlives the view and image below, which are destroyed before it.
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    // There are no blank lines here: each block has to be ended by the opening of the next one, or
    // by its own closing fence.
    const std::string answer = "# Disk use\n"
                               "Your **home** folder holds *most* of it; `~/.cache` is ~~small~~ large.\n"
                               "## Steps\n"
                               "1. Empty the Trash\n"
                               "2. Clear caches\n"
                               "  - browser\n"
                               "    - thumbnails\n"
                               "> Moved items can be put back.\n"
                               "```sh\n"
                               "du -sh ~/.cache\n"
                               "```\n"
                               "| Folder | Size |\n"
                               "|---|---:|\n"
                               "| .cache | 4 GB |\n"
                               "| Downloads | 12 GB |\n"
                               "---\n"
                               "<img src=x onerror=alert(1)> and [a link](javascript:alert(1)).";
    MarkdownText view(MarkdownBlock::parse(answer), 13, &ThemeColors::ink);
    // The width is fixed and the height asked from the view, so the wrapped text fits the image.
    const int width = 520;
    const QImage image = uitest::render(view, QSize(width, view.heightForWidth(width)), "markdown-answer",
                                        ThemeRuntime::resolve(ThemeRuntime::colors().card));
    // Blocks are separated by a newline and cells by a tab, and markers are part of the text. The
    // rule between the table and the last paragraph adds no line, and neither the fence's "sh" nor
    // the link's target appears.
    EXPECT_EQ(view.text().toStdString(), "Disk use\n"
                                         "Your home folder holds most of it; ~/.cache is small large.\n"
                                         "Steps\n"
                                         "1. Empty the Trash\n"
                                         "2. Clear caches\n"
                                         "\u25E6 browser\n"
                                         "\u25E6 thumbnails\n"
                                         "Moved items can be put back.\n"
                                         "du -sh ~/.cache\n"
                                         "Folder\tSize\n"
                                         ".cache\t4 GB\n"
                                         "Downloads\t12 GB\n"
                                         "<img src=x onerror=alert(1)> and a link.");
    // The code panel's raised fill and the ink of the text show in the render.
    EXPECT_TRUE(uitest::contains(image, ThemeRuntime::resolve(ThemeRuntime::colors().cardRaised), 2));
    EXPECT_TRUE(uitest::contains(image, ThemeRuntime::resolve(ThemeRuntime::colors().ink), 40));
}

// A column's alignment moves its cells within the column: a trailing or centred column draws
// differently from the same table left as it is.
TEST(MarkdownTextRender, AlignedTableColumnsAreDrawnWhereTheSeparatorSays) {
    uitest::ThemeScope scope("ostrilan", Appearance::light);
    // Header and rows are the same for both separators, so a difference between the images can
    // come only from the alignment.
    auto table = [](const char* separator) {
        return std::string("| Folder | Size on this computer | Kind of data |\n") + separator +
               "\n| cache | 1 MB | a |\n| models | 120 GB | b |\n";
    };
    std::map<std::string, QImage> images;
    for (const char* separator : {"|---|---|---|", "|---|---:|:---:|"}) {
        MarkdownText view(MarkdownBlock::parse(table(separator)), 13, &ThemeColors::ink);
        images[separator] = uitest::render(
            view, QSize(600, view.heightForWidth(600)),
            std::string("markdown-table-") +
                (std::string(separator).find(':') == std::string::npos ? "leading" : "aligned") + "-light",
            ThemeRuntime::resolve(ThemeRuntime::colors().card));
        // Alignment is a matter of drawing alone: the text must be the same for both separators.
        EXPECT_EQ(view.text().toStdString(), "Folder\tSize on this computer\tKind of data\ncache\t1 MB\ta\n"
                                             "models\t120 GB\tb");
    }
    // The keys must repeat the loop's strings exactly. operator[] adds a null image for an unknown
    // key, and comparing that with a real one would pass without testing anything.
    EXPECT_NE(images["|---|---|---|"], images["|---|---:|:---:|"]);
}

// A table and a list are one drawn document, not a widget per cell or item: a theme change only
// repaints, and the whole text is selected and copied in reading order.
TEST(MarkdownTextRender, TablesAndListsAreOneDocument) {
    uitest::ThemeScope scope("ostrilan", Appearance::light);
    std::string text = "| Name | Size | Kind |\n|---|---|---|\n";
    for (int r = 0; r < 30; ++r)
        text += "| item " + std::to_string(r) + " | " + std::to_string(r * 10) + " MB | a **bold** cache |\n";
    text += "\n";
    // The indent cycles through 0, 2 and 4 spaces, giving depths 0, 1 and 2. Entry 198 (198 % 3 =
    // 0) thus has the filled bullet and entry 199 the hollow one, as the ending checked below
    // expects.
    for (int i = 0; i < 200; ++i)
        text += std::string(size_t(i % 3) * 2, ' ') + "- entry " + std::to_string(i) + "\n";
    MarkdownText view(MarkdownBlock::parse(text), 13, &ThemeColors::ink);
    // findChildren searches at every depth by default, so a widget nested inside another would be
    // found too.
    EXPECT_TRUE(view.findChildren<QWidget*>().empty());
    const std::string all = view.text().toStdString();
    EXPECT_TRUE(all.starts_with("Name\tSize\tKind\nitem 0\t0 MB\ta bold cache\nitem 1\t10 MB\t")) << all;
    EXPECT_TRUE(all.ends_with("\n\u2022 entry 198\n\u25E6 entry 199")) << all;

    // Narrower, the cells and items wrap and the document grows.
    EXPECT_GT(view.heightForWidth(120), view.heightForWidth(600));
    uitest::render(view, QSize(600, view.heightForWidth(600)), "markdown-table-list-light",
                   ThemeRuntime::resolve(ThemeRuntime::colors().card));

    // Selected before the theme changes, so that the later check can tell whether the new layout
    // keeps the selection.
    view.selectAll();
    EXPECT_EQ(view.selectedText(), view.text());
    // Another type style and appearance: laid out again, still one document, the selection kept.
    ThemeRuntime::apply(ThemeLibrary::theme("vossel-broadsheet"));
    ThemeRuntime::setColorScheme(Appearance::dark);
    EXPECT_TRUE(view.findChildren<QWidget*>().empty());
    EXPECT_EQ(view.selectedText(), view.text());
    // The height is asked again because the new type style may wrap the text differently.
    const QImage dark = uitest::render(view, QSize(600, view.heightForWidth(600)), "markdown-table-list-dark",
                                       ThemeRuntime::resolve(ThemeRuntime::colors().card));
    // Looks for the dark appearance's ink, resolved after the switch, so text still painted in the
    // former colour would not satisfy it.
    EXPECT_TRUE(uitest::contains(dark, ThemeRuntime::resolve(ThemeRuntime::colors().ink), 40));
}

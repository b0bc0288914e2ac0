/*
 * Shows Markdown blocks as read-only text that can be selected and copied across blocks. build()
 * turns the blocks into pieces, one text layout for each text, marker or table cell, and runs
 * again when the theme brings other fonts. Document::layOut() then breaks the lines for one width
 * and stacks the pieces in rows, which painting and hit-testing search by height. The document
 * holds the layout of a single width, so code that needs coordinates first compares that width
 * with the widget's. A selection is a pair of piece and character positions, independent of the
 * width.
 */
#include "ui/components/MarkdownText.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <optional>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include "ui/components/Painting.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

constexpr double unbounded = 1e6; // a line width no text reaches: the natural width

// One laid-out text: a block's text, a list marker or a table cell.
struct Piece {
    // Held by pointer because a QTextLayout cannot be copied, while the pieces must move when
    // their vector grows.
    std::unique_ptr<QTextLayout> layout;
    QString separator;      // what a copy puts before it when it follows another piece
    double lineSpacing = 0; // extra points between lines
    bool muted = false;     // drawn in `inkDull` (list markers)
    double natural = 0;     // the width of its longest line, unwrapped
    QPointF origin;         // at the current width
    double height = 0;
};

// The shapes drawn behind or between texts. Their colours are looked up while painting, so a
// change of colours needs no new layout.
enum class Fill { quoteBar, codePanel, line };

// The rectangle is in the widget's coordinates, like the origin of a piece.
struct Decoration {
    Fill fill;
    QRectF rect;
};

// What is painted together: a block, or one row of a table. Rows follow each other downwards.
struct Row {
    // Ascending tops and bottoms are what lets rowsIn() use binary search. A rule has no pieces,
    // so there `first` equals `end`.
    double top = 0, bottom = 0;
    size_t first = 0, end = 0; // its pieces
    std::vector<Decoration> decorations;
};

// QTextLayout breaks a line at U+2028, not at a line feed. One character replaces one, so offsets
// stay the same, and pieceText() turns it back for copying.
QString shown(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QLatin1Char('\n'), QChar::LineSeparator); // a line break inside the text, as typed
    return s;
}

// The text of `runs` with a format per run: italic, bold, struck out, fixed pitch.
std::unique_ptr<QTextLayout> layoutOf(const std::vector<InlineRun>& runs, const QFont& base) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const InlineRun& run : runs) {
        const QString piece = shown(run.text);
        if (run.code || run.strong || run.emphasis || run.strikethrough) {
            // Converts points to pixels at 96 to the inch before asking for the fixed-pitch font:
            // a base of 9 points asks for 12.
            QFont font = run.code ? UiFont::monospaced(base.pointSizeF() * 96.0 / 72.0, base.weight()) : base;
            // Raises the weight to bold but does not lower one that is heavier already.
            if (run.strong) font.setWeight(std::max(font.weight(), QFont::Bold));
            if (run.emphasis) font.setItalic(true);
            if (run.strikethrough) font.setStrikeOut(true);
            QTextLayout::FormatRange range;
            // Ranges count the UTF-16 units of the QString, not the UTF-8 bytes of `run.text`, so
            // the lengths are taken after the conversion.
            range.start = int(text.size());
            range.length = int(piece.size());
            range.format.setFont(font);
            formats.append(range);
        }
        text += piece;
    }
    auto layout = std::make_unique<QTextLayout>(text, base);
    layout->setFormats(formats);
    QTextOption option;
    // Breaks inside a word when it is wider than the line, as a long path in a narrow column can
    // be.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true); // shaped once; a new width only breaks the lines again
    return layout;
}

// Breaks the lines at `width`; returns the height.
double breakLines(Piece& piece, double width) {
    // A line needs its width before the next one is created, since the width decides how much text
    // it takes. Spacing goes between lines and not after the last: three lines of 20 with a
    // spacing of 3 make 66.
    QTextLayout& layout = *piece.layout;
    layout.beginLayout();
    double y = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (!first) y += piece.lineSpacing;
        first = false;
        // Insets can leave a width of zero or less in a narrow widget; one point keeps the line
        // breaking valid.
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// The distance from the top of a piece to its first baseline. It is right only once the lines are
// broken, by measuring or by placing.
double firstAscent(const Piece& piece) {
    return piece.layout->lineCount() ? piece.layout->lineAt(0).ascent() : 0;
}

} // namespace

// A place in the text: the piece's index and an offset in UTF-16 units. The defaulted comparison
// looks at the piece first and then the offset, which is reading order.
struct MarkdownText::Position {
    size_t piece = 0;
    int offset = 0;
    auto operator<=>(const Position&) const = default;
};

// The pieces and their latest layout. Lines and origins are overwritten by each layOut(), while
// the texts, fonts and separators stay as build() made them. The const methods of the widget
// change it too, when they need another width.
struct MarkdownText::Document {
    std::vector<Piece> pieces;
    struct BlockPieces {
        size_t first, end;
    };
    // One entry a block, in the same order as the blocks; a rule's range is empty.
    std::vector<BlockPieces> blockPieces;
    // The fonts this document was built with, which themeChanged() compares with the current ones.
    QFont body, code;

    // The layout at `width`.
    int width = -1;
    double height = 0;
    std::vector<Row> rows;
    mutable std::map<int, int> heights; // heights asked for at other widths

    // Where the selection began and where it ends now, in either order; readers sort the two. Both
    // are empty until something is selected.
    std::optional<Position> anchor, cursor;

    // `measured`: its natural width is needed (markers and cells).
    void addPiece(std::unique_ptr<QTextLayout> layout, QString separator, double lineSpacing = 0,
                  bool muted = false, bool measured = false) {
        Piece piece;
        piece.layout = std::move(layout);
        piece.separator = std::move(separator);
        piece.lineSpacing = lineSpacing;
        piece.muted = muted;
        if (measured) {
            // Lines still break at typed line breaks here, so the natural width is that of the
            // widest of them. These lines are provisional: place() breaks them again at the real
            // width.
            breakLines(piece, unbounded);
            for (int i = 0; i < piece.layout->lineCount(); ++i)
                piece.natural = std::max(piece.natural, piece.layout->lineAt(i).naturalTextWidth());
        }
        pieces.push_back(std::move(piece));
    }

    // Places `piece` at `x`, `y` within `width`; returns its height.
    double place(size_t index, double x, double y, double width) {
        Piece& piece = pieces[index];
        piece.origin = QPointF(x, y);
        piece.height = breakLines(piece, width);
        return piece.height;
    }

    // The reference points into `rows` and holds only until the next row is added, so callers
    // finish with it first.
    Row& row(double top, size_t first, size_t end) {
        rows.push_back(Row{top, top, first, end, {}});
        return rows.back();
    }

    void layOut(const std::vector<MarkdownBlock>& blocks, int atWidth) {
        using K = MarkdownBlock::Kind;
        // Recorded at once, as the key by which the other methods tell whether this layout fits.
        // The shaped pieces are kept; rows, origins and line breaks are made anew from the top
        // down.
        width = atWidth;
        rows.clear();
        const double w = std::max(atWidth, 1);
        double y = 0;
        for (size_t b = 0; b < blocks.size(); ++b) {
            const MarkdownBlock& block = blocks[b];
            y += topPadding(block, b ? &blocks[b - 1] : nullptr);
            const auto [first, end] = blockPieces[b];
            switch (block.kind) {
            case K::heading:
            case K::paragraph:
                row(y, first, end).bottom = y + place(first, 0, y, w);
                break;
            case K::listItem: {
                // The marker's frame, its trailing edge and the text's first baseline shared.
                const double indent = block.depth * indentPerDepth;
                // The least width gives neighbouring items the same text edge although their
                // markers differ. A bullet 5 wide at depth 0 gets a frame of 8: it starts at x 3,
                // flush with the frame's right edge, and the text starts at 15.
                const double frame = std::max(pieces[first].natural, block.marker == "\u2022" ? 8.0 : 16.0);
                const double textX = indent + frame + 7;
                const double textHeight = place(first + 1, textX, y, w - textX);
                // Lines up the two first baselines, whose fonts may differ. The text must be
                // placed before this, since its ascent is read from its broken lines; the marker
                // has lines from being measured.
                const double markerY = y + firstAscent(pieces[first + 1]) - firstAscent(pieces[first]);
                // The extra point of width keeps rounding from wrapping a marker that is exactly
                // as wide as its frame.
                const double markerHeight =
                    place(first, indent + frame - pieces[first].natural, markerY, pieces[first].natural + 1);
                row(y, first, end).bottom = std::max(y + textHeight, markerY + markerHeight);
                break;
            }
            case K::quote: {
                // The text is inset by 13: the bar of 3 and a gap of 10. Its width shrinks by as
                // much.
                const double h = place(first, 13, y, w - 13);
                Row& r = row(y, first, end);
                r.bottom = y + h;
                r.decorations.push_back({Fill::quoteBar, QRectF(0, y, 3, h)});
                break;
            }
            case K::code: {
                // The panel leaves 12 at either side and 10 above and below, hence the 24 off the
                // width and the 20 added to the height.
                const double h = place(first, 12, y + 10, w - 24);
                Row& r = row(y, first, end);
                r.bottom = y + h + 20;
                r.decorations.push_back({Fill::codePanel, QRectF(0, y, w, h + 20)});
                break;
            }
            case K::table:
                // A table adds its own rows and returns its bottom. Skipping the shared step after
                // the switch keeps the 2 points below it, which the last row's bottom does not
                // include.
                y = layOutTable(block, first, y + 2, w) + 2;
                continue;
            // A line one point high in the middle of a row of five.
            case K::rule: {
                Row& r = row(y, first, end);
                r.bottom = y + 5;
                r.decorations.push_back({Fill::line, QRectF(0, y + 2, w, 1)});
                break;
            }
            }
            // Each kind that gets here has just added its row, so the last one is this block's.
            y = rows.back().bottom;
        }
        height = y;
    }

    // The grid: columns as wide as their widest cell while they fit, else shared out so that the
    // narrow ones keep their width and the wide ones wrap. Returns the bottom.
    double layOutTable(const MarkdownBlock& block, size_t first, double y, double w) {
        const size_t columns = block.header.size();
        constexpr double hSpacing = 18, vSpacing = 7;
        std::vector<double> natural(columns, 0);
        // Cells lie row after row with the header first, so a cell's column is its index modulo
        // the column count. This relies on rows as long as the header; with no columns the loop
        // does not run and nothing is divided.
        const size_t cells = columns * (block.rows.size() + 1);
        for (size_t i = 0; i < cells; ++i)
            natural[i % columns] = std::max(natural[i % columns], pieces[first + i].natural);
        std::vector<double> widths = natural;
        // The gaps come off first: three columns in 400 leave 364 for the cells.
        double available = w - hSpacing * double(columns ? columns - 1 : 0);
        double total = 0;
        for (double n : natural)
            total += n;
        // Goes from the narrowest column to the widest, offering an equal share of what is left.
        // With 300 available and natural widths 50, 200 and 400, the first is offered 100 and
        // takes 50; the other two then get 125 each. What a narrow column leaves over thus goes to
        // the wider ones.
        if (total > available) {
            std::vector<size_t> order(columns);
            for (size_t c = 0; c < columns; ++c)
                order[c] = c;
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return natural[a] < natural[b]; });
            double remaining = available;
            for (size_t k = 0; k < columns; ++k) {
                // At least one point, even when the gaps alone use up the width.
                const double share = std::max(remaining / double(columns - k), 1.0);
                widths[order[k]] = std::min(natural[order[k]], share);
                remaining -= widths[order[k]];
            }
        }
        // Taken from the final widths, so that the line below the header ends where the grid does.
        double tableWidth = hSpacing * double(columns ? columns - 1 : 0);
        for (double c : widths)
            tableWidth += c;
        // Places one row of cells from `rowFirst` on and moves `y` to its bottom, which the
        // tallest cell sets. The extra point of width keeps a cell at its natural width from
        // wrapping through rounding.
        auto gridRow = [&](size_t rowFirst) {
            Row& r = row(y, rowFirst, rowFirst + columns);
            double x = 0, bottom = y;
            for (size_t c = 0; c < columns; ++c) {
                bottom = std::max(bottom, y + place(rowFirst + c, x, y, widths[c] + 1));
                x += widths[c] + hSpacing;
            }
            r.bottom = bottom;
            y = bottom;
        };
        gridRow(first);
        y += vSpacing;
        // The line below the header is a row without pieces, so it is painted by height like the
        // others but cannot be hit or selected.
        Row& rule = row(y, first + columns, first + columns);
        rule.bottom = y + 1;
        rule.decorations.push_back({Fill::line, QRectF(0, y, tableWidth, 1)});
        y += 1;
        for (size_t r = 0; r < block.rows.size(); ++r) {
            y += vSpacing;
            // The header takes the first set of cells, so body row 0 starts one column count
            // further on.
            gridRow(first + columns * (r + 1));
        }
        return y;
    }

    // The rows that meet the band from `top` to `bottom`.
    std::pair<size_t, size_t> rowsIn(double top, double bottom) const {
        // Finds the first row whose bottom reaches `top`, then from there the first whose top lies
        // past `bottom`. The result is half-open, and rows that just touch the band are included.
        auto begin = std::lower_bound(rows.begin(), rows.end(), top,
                                      [](const Row& r, double value) { return r.bottom < value; });
        auto end = std::upper_bound(begin, rows.end(), bottom,
                                    [](double value, const Row& r) { return value < r.top; });
        return {size_t(begin - rows.begin()), size_t(end - rows.begin())};
    }

    QString pieceText(size_t index, int from, int to) const {
        QString text = pieces[index].layout->text().mid(from, to - from);
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        return text;
    }

    // Accepts its ends in either order. Separators come before the pieces after the first, so a
    // copy that starts in mid-document has no leading break: two rows of two cells give tabs
    // within a row and a line break between rows.
    QString textBetween(Position a, Position b) const {
        if (b < a) std::swap(a, b);
        QString out;
        // The second condition covers a document without pieces, where both positions are 0 but
        // there is no piece to read.
        for (size_t i = a.piece; i <= b.piece && i < pieces.size(); ++i) {
            const int from = i == a.piece ? a.offset : 0;
            const int to = i == b.piece ? b.offset : int(pieces[i].layout->text().size());
            if (i != a.piece) out += pieces[i].separator;
            out += pieceText(i, from, to);
        }
        return out;
    }

    Position end() const {
        if (pieces.empty()) return {};
        return {pieces.size() - 1, int(pieces.back().layout->text().size())};
    }
};

MarkdownText::MarkdownText(std::vector<MarkdownBlock> blocks, double size, Tint color, QWidget* parent)
    : ThemedWidget(parent), blocks_(std::move(blocks)), size_(size), color_(color) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes Qt's layouts ask heightForWidth(), since the height depends on how the text wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A click gives the widget keyboard focus, without which the copy and select-all keys would
    // not reach it.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    // Reads `blocks_` and `size_`, so it follows their initialisation.
    build();
}

// Defaulted here, where Document is a complete type and can be destroyed.
MarkdownText::~MarkdownText() = default;

// The space above a block, the first matching case winning. A heading, a paragraph and two list
// items in a row get 0, 6, 10 and 4; a heading after a heading still gets 14.
double MarkdownText::topPadding(const MarkdownBlock& block, const MarkdownBlock* before) {
    using K = MarkdownBlock::Kind;
    if (!before) return 0;
    if (block.kind == K::heading) return 14;
    if (block.kind == K::listItem && before->kind == K::listItem) return 4;
    if (before->kind == K::heading) return 6;
    return 10;
}

// Nested bullets are drawn hollow; numbers are shown as parsed. This is also the text that a copy
// contains.
QString MarkdownText::marker(const MarkdownBlock& item) {
    if (item.marker == "\u2022") return item.depth == 0 ? QStringLiteral("\u2022") : QStringLiteral("\u25E6");
    return QString::fromStdString(item.marker);
}

// Levels 3 to 6 share one size: from a text size of 13 the headings are 17, 15.5 and 14.
double MarkdownText::headingSize(int level, double size) {
    return level == 1 ? size + 4 : level == 2 ? size + 2.5 : size + 1;
}

// Makes a whole new Document, which also discards the layout, the remembered heights and the
// selection. Pieces must be added in reading order, because positions, copying and the table
// layout all go by their index.
void MarkdownText::build() {
    using K = MarkdownBlock::Kind;
    auto d = std::make_unique<Document>();
    d->body = UiFont::font(size_);
    d->code = UiFont::monospaced(size_ - 1);
    const QFont cell = UiFont::font(size_ - 0.5), header = UiFont::font(size_ - 0.5, QFont::DemiBold);
    for (const MarkdownBlock& block : blocks_) {
        const size_t first = d->pieces.size();
        // A block starts on a new line in a copy, unless it is the first to add a piece.
        const QString next = first ? QStringLiteral("\n") : QString();
        switch (block.kind) {
        case K::heading:
            d->addPiece(layoutOf(parseInline(block.text), UiFont::font(headingSize(block.level, size_), QFont::DemiBold)),
                        next);
            break;
        case K::paragraph:
            d->addPiece(layoutOf(parseInline(block.text), d->body), next, 3);
            break;
        case K::listItem: {
            const bool bullet = block.marker == "\u2022";
            // The run is made by hand, since inline parsing could take a marker for syntax. It is
            // measured because layOut() aligns it by its natural width.
            d->addPiece(layoutOf({InlineRun{marker(block).toStdString()}},
                                 UiFont::font(size_, bullet ? QFont::Bold : QFont::Normal)),
                        next, 0, true, true);
            // The space puts marker and text on one line in a copy, as in "1. Text".
            d->addPiece(layoutOf(parseInline(block.text), d->body), QStringLiteral(" "), 3);
            break;
        }
        case K::quote:
            d->addPiece(layoutOf(parseInline(block.text), d->body), next, 3);
            break;
        case K::code:
            // Exactly as written: one plain run, no inline parsing.
            d->addPiece(layoutOf({InlineRun{block.text}}, d->code), next);
            break;
        case K::table: {
            // Adds one row's cells from left to right, measured for the column widths. A tab
            // separates them in a copy, and a line break starts a new row.
            auto cells = [&](const std::vector<std::string>& row, const QFont& font, bool firstRow) {
                for (size_t c = 0; c < row.size(); ++c) {
                    auto layout = layoutOf(parseInline(row[c]), font);
                    // Each line is laid out as wide as its column, so the option places it there.
                    const auto align =
                        c < block.alignments.size() ? block.alignments[c] : MarkdownBlock::Align::leading;
                    if (align != MarkdownBlock::Align::leading) {
                        QTextOption option = layout->textOption();
                        option.setAlignment(align == MarkdownBlock::Align::center ? Qt::AlignHCenter
                                                                                  : Qt::AlignTrailing);
                        layout->setTextOption(option);
                    }
                    d->addPiece(std::move(layout),
                                c          ? QStringLiteral("\t")
                                : firstRow ? next
                                           : QStringLiteral("\n"),
                                0, false, true);
                }
            };
            cells(block.header, header, true);
            for (const auto& row : block.rows)
                cells(row, cell, false);
            break;
        }
        case K::rule:
            break;
        }
        // A rule adds no piece but still needs its entry, because layOut() looks the ranges up by
        // block number.
        d->blockPieces.push_back({first, d->pieces.size()});
    }
    document_ = std::move(d);
    // The new text may have another height, so the parent layout has to ask again.
    updateGeometry();
    update();
}

// Answers from the current layout, then from the remembered heights, and lays out only when
// neither knows the width. Fractions round up so that the last line is not cut off.
int MarkdownText::heightForWidth(int width) const {
    if (width == document_->width) return int(std::ceil(document_->height));
    auto cached = document_->heights.find(width);
    if (cached != document_->heights.end()) return cached->second;
    // The text's shaping is kept: at another width only the lines break anew. Painting lays out
    // at the widget's own width again when this one differs.
    document_->layOut(blocks_, width);
    const int h = int(std::ceil(document_->height));
    // Keeps the map small while a window is dragged through many widths; a forgotten height is
    // simply worked out again.
    if (document_->heights.size() >= 8) document_->heights.clear();
    document_->heights[width] = h;
    return h;
}

QSize MarkdownText::sizeHint() const {
    constexpr int preferred = 480;
    return QSize(preferred, heightForWidth(preferred));
}

// Lets a parent shrink the widget freely; layOut() treats a width below 1 as 1.
QSize MarkdownText::minimumSizeHint() const {
    return QSize(0, 0);
}

void MarkdownText::themeChanged() {
    // Colours are read when painting; only a type style with other fonts needs a new layout.
    if (UiFont::font(size_) != document_->body || UiFont::monospaced(size_ - 1) != document_->code) {
        // build() drops the selection. The old positions still fit afterwards, because the same
        // blocks give the same pieces with the same texts; only the fonts differ.
        const auto anchor = document_->anchor, cursor = document_->cursor;
        build();
        document_->anchor = anchor;
        document_->cursor = cursor;
    }
    update();
}

void MarkdownText::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    if (document_->width != width()) document_->layOut(blocks_, width());
}

void MarkdownText::paintEvent(QPaintEvent* event) {
    Document& d = *document_;
    // heightForWidth() may have left the document at another width since the last resize, and
    // painting that layout would put the lines in the wrong places.
    if (d.width != width()) d.layOut(blocks_, width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colours = ThemeRuntime::colors();
    const QColor ink = color_.resolve(), dull = ThemeRuntime::resolve(colours.inkDull);
    const QRect exposed = event->rect();
    std::optional<Position> from, to;
    // Two equal positions are a mere caret, which is not drawn.
    if (d.anchor && d.cursor && *d.anchor != *d.cursor) {
        from = std::min(*d.anchor, *d.cursor);
        to = std::max(*d.anchor, *d.cursor);
    }
    QTextCharFormat selection;
    selection.setBackground(ThemeRuntime::resolve(colours.selected));
    selection.setForeground(ThemeRuntime::resolve(colours.ink));
    // QRect::bottom() is the last pixel row inside the rectangle, so one more gives its lower
    // edge.
    const auto [firstRow, endRow] = d.rowsIn(exposed.top(), exposed.bottom() + 1);
    for (size_t r = firstRow; r < endRow; ++r) {
        const Row& row = d.rows[r];
        for (const Decoration& decoration : row.decorations) {
            switch (decoration.fill) {
            case Fill::quoteBar:
                p.fillPath(Painting::roundedRect(decoration.rect, 1.5), ThemeRuntime::resolve(colours.lineStrong));
                break;
            case Fill::codePanel: {
                const double radius = Painting::cornerRadius(8, 3);
                p.fillPath(Painting::roundedRect(decoration.rect, radius), ThemeRuntime::resolve(colours.cardRaised));
                Painting::strokeInside(p, decoration.rect, radius, ThemeRuntime::resolve(colours.line), 1);
                break;
            }
            case Fill::line:
                p.fillRect(decoration.rect, ThemeRuntime::resolve(colours.line));
                break;
            }
        }
        for (size_t i = row.first; i < row.end; ++i) {
            const Piece& piece = d.pieces[i];
            QList<QTextLayout::FormatRange> selected;
            // The first selected piece is marked from its offset, the last up to its offset, and
            // those between them in full.
            if (from && to && from->piece <= i && i <= to->piece) {
                const int start = i == from->piece ? from->offset : 0;
                const int end = i == to->piece ? to->offset : int(piece.layout->text().size());
                if (end > start) {
                    QTextLayout::FormatRange range;
                    range.start = start;
                    range.length = end - start;
                    range.format = selection;
                    selected.append(range);
                }
            }
            // The pen colours the text because the run formats set fonts alone; the selection
            // brings a foreground of its own.
            p.setPen(piece.muted ? dull : ink);
            piece.layout->draw(&p, piece.origin, selected, exposed);
        }
    }
}

MarkdownText::Position MarkdownText::positionAt(QPointF point) const {
    // The origins compared below belong to one width, so they must be those of the widget as
    // shown.
    if (document_->width != width()) document_->layOut(blocks_, width());
    const Document& d = *document_;
    if (d.pieces.empty()) return {};
    // The nearest piece: first by how far the point lies above or below it, then beside it.
    size_t best = 0;
    double bestDy = 1e300, bestDx = 1e300;
    // Looking 200 points up and down limits the search to nearby rows but still bridges gaps such
    // as padding and rules.
    const auto [firstRow, endRow] = d.rowsIn(point.y() - 200, point.y() + 200);
    auto consider = [&](size_t i) {
        const Piece& piece = d.pieces[i];
        const QRectF rect(piece.origin, QSizeF(piece.layout->boundingRect().width(), piece.height));
        // Both distances are 0 inside the piece. The vertical one decides and the horizontal one
        // breaks ties, so a click right of a short cell goes to a cell of that row rather than to
        // text above or below.
        const double dy = point.y() < rect.top() ? rect.top() - point.y() : std::max(0.0, point.y() - rect.bottom());
        const double dx = point.x() < rect.left() ? rect.left() - point.x() : std::max(0.0, point.x() - rect.right());
        if (dy < bestDy || (dy == bestDy && dx < bestDx)) {
            best = i;
            bestDy = dy;
            bestDx = dx;
        }
    };
    for (size_t r = firstRow; r < endRow; ++r)
        for (size_t i = d.rows[r].first; i < d.rows[r].end; ++i)
            consider(i);
    if (bestDy == 1e300) {
        // Far from every piece: before the first or after the last.
        return point.y() < (d.rows.empty() ? 0 : d.rows.front().top) ? Position{} : d.end();
    }
    const Piece& piece = d.pieces[best];
    const QPointF local = point - piece.origin;
    const QTextLayout& layout = *piece.layout;
    int line = 0;
    // Picks the last line that starts at or above the point: the gap between two lines belongs to
    // the upper one, and a point above the text to the first.
    for (int i = 0; i < layout.lineCount(); ++i)
        if (local.y() >= layout.lineAt(i).y()) line = i;
    if (layout.lineCount() == 0) return {best, 0};
    return {best, layout.lineAt(line).xToCursor(local.x())};
}

QString MarkdownText::text() const {
    return document_->textBetween({}, document_->end());
}

QString MarkdownText::selectedText() const {
    const Document& d = *document_;
    if (!d.anchor || !d.cursor) return {};
    return d.textBetween(*d.anchor, *d.cursor);
}

void MarkdownText::selectAll() {
    document_->anchor = Position{};
    document_->cursor = document_->end();
    update();
}

void MarkdownText::copy() const {
    const QString text = selectedText();
    // With nothing selected, the clipboard keeps what it holds.
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void MarkdownText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return ThemedWidget::mousePressEvent(event);
    const Position at = positionAt(event->position());
    // Shift keeps the old anchor, so the click extends the selection; without one it starts a new
    // selection.
    if (!(event->modifiers() & Qt::ShiftModifier) || !document_->anchor) document_->anchor = at;
    document_->cursor = at;
    // Set until the left button is released; while it is off, mouse moves leave the selection
    // alone.
    selecting_ = true;
    update();
}

void MarkdownText::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return ThemedWidget::mouseMoveEvent(event);
    // The anchor stays, so dragging back past it turns the selection round, which the readers
    // allow for.
    document_->cursor = positionAt(event->position());
    update();
}

void MarkdownText::mouseReleaseEvent(QMouseEvent* event) {
    if (!selecting_ || event->button() != Qt::LeftButton) return ThemedWidget::mouseReleaseEvent(event);
    selecting_ = false;
    // The selection is also what a middle click pastes, where the desktop has one.
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = selectedText();
    if (clipboard->supportsSelection() && !text.isEmpty()) clipboard->setText(text, QClipboard::Selection);
}

void MarkdownText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || document_->pieces.empty())
        return ThemedWidget::mouseDoubleClickEvent(event);
    // The word under the pointer.
    const Position at = positionAt(event->position());
    const QString text = document_->pieces[at.piece].layout->text();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(at.offset);
    // A position on a word's first character is itself a boundary and is used as it stands;
    // otherwise the search steps back. In "one two", offsets 4 and 5 both select 4 to 7. At the
    // end of the text it steps back as well, to take the last word.
    int start = words.isAtBoundary() && at.offset < text.size() ? at.offset : words.toPreviousBoundary();
    // The step back may have moved the finder, so it is reset before looking for the end.
    words.setPosition(at.offset);
    int end = words.toNextBoundary();
    // The finder returns -1 when there is no further boundary, as at the end of the text; the
    // text's own limits then stand in.
    if (start < 0) start = 0;
    if (end < 0) end = int(text.size());
    document_->anchor = Position{at.piece, start};
    document_->cursor = Position{at.piece, end};
    // Keeps a small movement before the button is released from pulling the end away from the
    // word.
    selecting_ = false;
    update();
}

void MarkdownText::keyPressEvent(QKeyEvent* event) {
    // matches() follows the platform's own key bindings. Other keys go on to the base class.
    if (event->matches(QKeySequence::Copy)) return copy();
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    ThemedWidget::keyPressEvent(event);
}

void MarkdownText::contextMenuEvent(QContextMenuEvent* event) {
    // The menu lives just for this call, as exec() returns when it closes. Its shortcuts show the
    // keys that keyPressEvent() handles at other times.
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("Copy"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    // Greyed out without a selection, where copy() would do nothing.
    copyAction->setEnabled(!selectedText().isEmpty());
    QAction* all = menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

} // namespace ostrilan::ui

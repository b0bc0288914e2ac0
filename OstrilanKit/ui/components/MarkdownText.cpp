#include "ui/components/MarkdownText.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ui/components/Painting.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// A read-only, selectable text sized to its content: as high as its lines need at the width it
// is given, and as wide as its longest line when asked for its natural size.
class RichText : public QTextEdit {
  public:
    explicit RichText(bool natural, QWidget* parent = nullptr) : QTextEdit(parent), natural_(natural) {
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        document()->setDocumentMargin(0);
        setViewportMargins(0, 0, 0, 0);
        if (natural) setLineWrapMode(QTextEdit::NoWrap);
        QSizePolicy policy(natural ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(!natural);
        setSizePolicy(policy);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
    }

    bool hasHeightForWidth() const override { return !natural_; }
    int heightForWidth(int width) const override {
        QTextDocument* doc = document();
        const double previous = doc->textWidth();
        doc->setTextWidth(std::max(width, 1));
        const int h = int(std::ceil(doc->size().height()));
        doc->setTextWidth(previous);
        return h;
    }
    QSize sizeHint() const override {
        QTextDocument* doc = document();
        const double ideal = std::ceil(doc->idealWidth());
        if (natural_) return QSize(int(ideal) + 1, int(std::ceil(doc->size().height())));
        return QSize(int(ideal) + 1, heightForWidth(int(ideal) + 1));
    }
    QSize minimumSizeHint() const override {
        if (natural_) return sizeHint();
        return QSize(0, heightForWidth(std::max(width(), 1)));
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        updateGeometry();
    }

  private:
    bool natural_;
};

// Fills the paragraph's text with `runs`, at `lineSpacing` extra points between lines.
RichText* richText(const std::vector<InlineRun>& runs, const QFont& font, const QColor& colour,
                   double lineSpacing, bool natural = false) {
    auto* text = new RichText(natural);
    QTextCursor cursor(text->document());
    QTextBlockFormat block;
    if (lineSpacing > 0) block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    MarkdownText::insertRuns(cursor, runs, font, colour);
    return text;
}

// A filled rectangle: the quote bar or a rule.
class Fill : public QWidget {
  public:
    Fill(Color ThemeColors::*token, double radius, QMargins margins)
        : token_(token), radius_(radius), margins_(margins) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).marginsRemoved(margins_);
        p.fillPath(Painting::roundedRect(r, radius_), ThemeRuntime::resolve(ThemeRuntime::colors().*token_));
    }

  private:
    Color ThemeColors::*token_;
    double radius_;
    QMargins margins_;
};

// The code block's panel: `cardRaised`, a 1-point `line` border inside its edge.
class CodePanel : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = ThemeRuntime::colors();
        const double radius = Painting::cornerRadius(8, 3);
        p.fillPath(Painting::roundedRect(rect(), radius), ThemeRuntime::resolve(c.cardRaised));
        Painting::strokeInside(p, rect(), radius, ThemeRuntime::resolve(c.line), 1);
    }
};

// A row of `lead` and then `text`, `spacing` apart, indented by `indent`.
QWidget* besideText(QWidget* lead, Qt::Alignment leadAlignment, QWidget* text, double spacing,
                    double indent) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(int(std::lround(indent)), 0, 0, 0);
    h->setSpacing(int(std::lround(spacing)));
    h->addWidget(lead, 0, leadAlignment);
    h->addWidget(text, 1, Qt::AlignTop);
    return row;
}

} // namespace

MarkdownText::MarkdownText(std::vector<MarkdownBlock> blocks, double size, Tint color, QWidget* parent)
    : ThemedWidget(parent), blocks_(std::move(blocks)), size_(size), color_(color),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    rebuild();
}

double MarkdownText::topPadding(const MarkdownBlock& block, const MarkdownBlock* before) {
    using K = MarkdownBlock::Kind;
    if (!before) return 0;
    if (block.kind == K::heading) return 14;
    if (block.kind == K::listItem && before->kind == K::listItem) return 4;
    if (before->kind == K::heading) return 6;
    return 10;
}

QString MarkdownText::marker(const MarkdownBlock& item) {
    if (item.marker == "\u2022") return item.depth == 0 ? QStringLiteral("\u2022") : QStringLiteral("\u25E6");
    return QString::fromStdString(item.marker);
}

double MarkdownText::headingSize(int level, double size) {
    return level == 1 ? size + 4 : level == 2 ? size + 2.5 : size + 1;
}

void MarkdownText::insertRuns(QTextCursor& cursor, const std::vector<InlineRun>& runs, const QFont& base,
                              const QColor& colour) {
    for (const InlineRun& run : runs) {
        QFont font = run.code ? UiFont::monospaced(base.pointSizeF() * 96.0 / 72.0, base.weight()) : base;
        if (run.strong) font.setWeight(std::max(font.weight(), QFont::Bold));
        if (run.emphasis) font.setItalic(true);
        if (run.strikethrough) font.setStrikeOut(true);
        QTextCharFormat format;
        format.setFont(font);
        format.setForeground(colour);
        // A line break stays a line break inside the paragraph, not a new paragraph.
        QString text = QString::fromStdString(run.text);
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        cursor.insertText(text, format);
    }
}

void MarkdownText::themeChanged() {
    rebuild();
}

void MarkdownText::rebuild() {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const double padding = topPadding(blocks_[i], i ? &blocks_[i - 1] : nullptr);
        if (padding > 0) layout_->addSpacing(int(std::lround(padding)));
        layout_->addWidget(viewFor(blocks_[i]));
    }
    layout_->addStretch(1);
}

QWidget* MarkdownText::viewFor(const MarkdownBlock& block) {
    using K = MarkdownBlock::Kind;
    const QColor colour = color_.resolve();
    const QFont body = UiFont::font(size_);
    switch (block.kind) {
    case K::heading:
        return richText(parseInline(block.text),
                        UiFont::font(headingSize(block.level, size_), QFont::DemiBold), colour, 0);
    case K::paragraph:
        return richText(parseInline(block.text), body, colour, 3);
    case K::listItem: {
        const bool bullet = block.marker == "\u2022";
        auto* mark = new QLabel(marker(block));
        mark->setTextFormat(Qt::PlainText);
        mark->setFont(UiFont::font(size_, bullet ? QFont::Bold : QFont::Normal));
        mark->setAlignment(Qt::AlignRight | Qt::AlignTop);
        mark->setMinimumWidth(bullet ? 8 : 16);
        QPalette palette = mark->palette();
        palette.setColor(QPalette::WindowText, ThemeRuntime::resolve(ThemeRuntime::colors().inkDull));
        mark->setPalette(palette);
        return besideText(mark, Qt::AlignTop, richText(parseInline(block.text), body, colour, 3), 7,
                          block.depth * indentPerDepth);
    }
    case K::quote: {
        auto* bar = new Fill(&ThemeColors::lineStrong, 1.5, QMargins());
        bar->setFixedWidth(3);
        bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        return besideText(bar, {}, richText(parseInline(block.text), body, colour, 3), 10, 0);
    }
    case K::code: {
        auto* panel = new CodePanel;
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(12, 10, 12, 10);
        // Exactly as written: one plain run, no inline parsing.
        v->addWidget(richText({InlineRun{block.text}}, UiFont::monospaced(size_ - 1), colour, 0));
        return panel;
    }
    case K::table: {
        auto* table = new QWidget;
        auto* grid = new QGridLayout(table);
        grid->setContentsMargins(0, 2, 0, 2);
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(7);
        const QFont header = UiFont::font(size_ - 0.5, QFont::DemiBold);
        const QFont cell = UiFont::font(size_ - 0.5);
        const int columns = int(block.header.size());
        for (int c = 0; c < columns; ++c)
            grid->addWidget(richText(parseInline(block.header[size_t(c)]), header, colour, 0, true), 0, c,
                            Qt::AlignLeft | Qt::AlignTop);
        auto* rule = new Fill(&ThemeColors::line, 0, QMargins());
        rule->setFixedHeight(1);
        grid->addWidget(rule, 1, 0, 1, std::max(columns, 1));
        for (size_t r = 0; r < block.rows.size(); ++r)
            for (int c = 0; c < columns; ++c)
                grid->addWidget(richText(parseInline(block.rows[r][size_t(c)]), cell, colour, 0, true),
                                int(r) + 2, c, Qt::AlignLeft | Qt::AlignTop);
        grid->setColumnStretch(std::max(columns, 1), 1);
        return table;
    }
    case K::rule: {
        auto* rule = new Fill(&ThemeColors::line, 0, QMargins(0, 2, 0, 2));
        rule->setFixedHeight(5);
        return rule;
    }
    }
    return new QWidget;
}

} // namespace ostrilan::ui

#pragma once
// Model-written Markdown drawn as a vertical stack of blocks in the current theme's colours, as
// one drawn document: each text (a block's, a list marker's, a table cell's) is a text layout
// built from our own parsers' runs, so nothing of the model's text is ever read as markup and HTML
// in an answer shows as the characters typed. Only what is on screen is painted; a theme change
// repaints, and lays out again only when the theme's fonts differ. The text is selectable with
// the mouse and copied with the usual keys or the context menu.
#include <memory>
#include <vector>

#include <QFont>
#include <QString>

#include "ui/components/MarkdownBlock.h"
#include "ui/components/MarkdownInline.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class MarkdownText : public ThemedWidget {
    Q_OBJECT
  public:
    // `size` is the body font size; the assistant draws at 13 in `ink`.
    MarkdownText(std::vector<MarkdownBlock> blocks, double size, Tint color, QWidget* parent = nullptr);
    ~MarkdownText() override;
    const std::vector<MarkdownBlock>& blocks() const { return blocks_; }

    // The space above a block: none for the first; 14 above a heading, 4 between list items,
    // 6 after a heading, else 10.
    static double topPadding(const MarkdownBlock& block, const MarkdownBlock* before);
    // The marker a list item shows: "•" at depth 0, "◦" deeper, or its number.
    static QString marker(const MarkdownBlock& item);
    static constexpr double indentPerDepth = 18;
    // The heading's font size over the body size `size`.
    static double headingSize(int level, double size);

    // What copying takes: every text as shown (markers included), a line break between blocks
    // and table rows, a tab between table cells. `selectedText` is the part selected.
    QString text() const;
    QString selectedText() const;
    void selectAll();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void themeChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Document;
    struct Position;
    void build();
    Position positionAt(QPointF point) const;
    void copy() const;

    std::vector<MarkdownBlock> blocks_;
    double size_;
    Tint color_;
    std::unique_ptr<Document> document_;
    bool selecting_ = false;
};

} // namespace ostrilan::ui

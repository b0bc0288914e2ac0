#pragma once
// Model-written Markdown drawn as a vertical stack, one view per block, in the current theme's
// colours. Every text is laid out through text formats built from our own parsers' runs; nothing
// of the model's text is ever read as markup, so HTML in an answer shows as the characters typed.
// Texts are selectable and copyable.
#include <vector>

#include <QFont>

#include "ui/components/MarkdownBlock.h"
#include "ui/components/MarkdownInline.h"
#include "ui/components/ThemedWidget.h"

class QTextCursor;
class QVBoxLayout;

namespace ostrilan::ui {

class MarkdownText : public ThemedWidget {
    Q_OBJECT
  public:
    // `size` is the body font size; the assistant draws at 13 in `ink`.
    MarkdownText(std::vector<MarkdownBlock> blocks, double size, Tint color, QWidget* parent = nullptr);
    const std::vector<MarkdownBlock>& blocks() const { return blocks_; }

    // The space above a block: none for the first; 14 above a heading, 4 between list items,
    // 6 after a heading, else 10.
    static double topPadding(const MarkdownBlock& block, const MarkdownBlock* before);
    // The marker a list item shows: "•" at depth 0, "◦" deeper, or its number.
    static QString marker(const MarkdownBlock& item);
    static constexpr double indentPerDepth = 18;
    // The heading's font size over the body size `size`.
    static double headingSize(int level, double size);

    // Appends `runs` at the cursor in `base`, styled: italic, bold, struck out, fixed pitch.
    static void insertRuns(QTextCursor& cursor, const std::vector<InlineRun>& runs, const QFont& base,
                           const QColor& colour);

  protected:
    void themeChanged() override;

  private:
    void rebuild();
    QWidget* viewFor(const MarkdownBlock& block);

    std::vector<MarkdownBlock> blocks_;
    double size_;
    Tint color_;
    QVBoxLayout* layout_;
};

} // namespace ostrilan::ui

#pragma once
// A plain text in a theme colour that wraps at word boundaries onto as many lines as its width
// needs, drawn from one text layout. It sizes itself as a wrapping label does (the same hints, the
// same height for a width) but shapes its text once and keeps the size of each width it was asked
// for, so laying out a list of rows again breaks lines and shapes nothing. Widgets of the same text
// and font share one layout (rows of one kind repeat their explanation). Mouse presses go to the
// widget below it; its accessible name is its text.
#include <memory>

#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class WrappedText : public ThemedWidget {
    Q_OBJECT
  public:
    WrappedText(const QString& text, Tint colour, const QFont& font, QWidget* parent = nullptr);
    ~WrappedText() override;
    const QString& text() const { return text_; }
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

    // The shaped text and what was measured of it; shared by the widgets of one text and font.
    struct Shaped;

  private:
    QString text_;
    Tint colour_;
    std::shared_ptr<Shaped> shaped_;
};

} // namespace ostrilan::ui

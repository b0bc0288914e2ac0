#pragma once
// One line of text in a theme colour that is cut with an ellipsis (at its end or in its middle)
// when it is narrower than the text; the whole text is then its tooltip. Asks for the text's full
// width and accepts any narrower one.
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class ElidedLabel : public ThemedWidget {
    Q_OBJECT
  public:
    ElidedLabel(const QString& text, Tint colour, const QFont& font, Qt::TextElideMode mode = Qt::ElideRight,
                QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    // Another text (a list's row changed in place); measured again only when it differs.
    void setText(const QString& text);
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString text_;
    Tint colour_;
    Qt::TextElideMode mode_;
    // Measured once: the text and its font never change, and shaping text is what costs.
    QSize natural_;
    mutable int shownWidth_ = -1;
    mutable QString shown_;
};

} // namespace ostrilan::ui

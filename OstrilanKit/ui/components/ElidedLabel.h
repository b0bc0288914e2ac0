#pragma once
// A one-line themed label that ends in an ellipsis when its text does not fit, instead of widening
// its column; the whole text is then its tooltip. Its natural width is the whole text's.
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class ElidedLabel : public ThemedLabel {
    Q_OBJECT
  public:
    ElidedLabel(const QString& text, Tint colour, const QFont& font, Qt::TextElideMode mode = Qt::ElideRight,
                QWidget* parent = nullptr);
    // The whole text (what `text()` shows may be shortened).
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    QString full_;
    Qt::TextElideMode mode_;
};

} // namespace ostrilan::ui
